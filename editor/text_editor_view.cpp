// TextEditor's view: the font's metrics, the visual lines' geometry and the scroll range, the
// laid-out lines, the caret's blink and the paint, and the widget's own events.
#include "editor/text_editor.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Metrics and geometry

QFont TextEditor::layoutFont() const { return font_; }

void TextEditor::refreshFont() {
    font_ = font();
    font_.setKerning(false);
    breaker_.setFont(font_);
    const QFontMetricsF metrics(font_);
    ascent_ = metrics.ascent();
    lineHeight_ = std::max(1, int(std::ceil(metrics.height())));
    layouts_.setMetrics(font_, lineWidth_, ascent_, lineHeight_);
    glyphs_.reset(textSize());  // drawn again in this font
    if (glyphs_.pending()) warmLater_.start(kIdleWrapDelayMs, this);
    // The mark's wave (paintMark) may reach below its row, and glyphs of a taller fallback font past
    // either edge: a row repaints with that much of its neighbours.
    const qreal waveBottom = ascent_ + std::max<qreal>(metrics.underlinePos(), 1) + 2 * 1.5 + 1.5;
    paintPad_ = 1 + std::max(lineHeight_ / 4, int(std::ceil(waveBottom - lineHeight_)));
    verticalScrollBar()->setSingleStep(1);
    const qsizetype first = starts()[firstVisibleLine()];
    wrapAll();
    if (preeditLayout_) relayoutPreedit();  // in the new font
    updateScrollRange();
    verticalScrollBar()->setValue(int(rowOf(lineOf(first))));
    exactView();
    viewport()->update();
}

qsizetype TextEditor::lineCount() const { return qsizetype(starts().size()); }

qsizetype TextEditor::lineStart(qsizetype line) const {
    return starts()[std::clamp<qsizetype>(line, 0, lineCount() - 1)];
}

qsizetype TextEditor::lineEnd(qsizetype line) const {
    if (line + 1 >= lineCount()) return textSize();
    const qsizetype next = starts()[line + 1];
    return unit(next - 1) == u'\n' ? next - 1 : next;
}

qsizetype TextEditor::lineOf(qsizetype position) const {
    return qsizetype(std::upper_bound(starts().begin(), starts().end(), position) - starts().begin()) - 1;
}

int TextEditor::lineHeight() const { return lineHeight_; }

int TextEditor::pageLines() const { return std::max(1, (viewport()->height() - kMargin) / lineHeight_); }

// While a composition is shown, the caret's line takes as many rows as the composition wraps into,
// and the scroll bar counts rows: the lines below it sit that many rows lower.
qsizetype TextEditor::extraRows() const { return preeditLayout_ ? preeditRows_ - 1 : 0; }

qsizetype TextEditor::rowOf(qsizetype line) const { return line > preeditLine_ ? line + extraRows() : line; }

qsizetype TextEditor::lineAtRow(qsizetype row) const {
    const qsizetype extra = extraRows();
    if (extra > 0 && row > preeditLine_) row = row <= preeditLine_ + extra ? preeditLine_ : row - extra;
    return std::clamp<qsizetype>(row, 0, lineCount() - 1);
}

qsizetype TextEditor::lineAtY(qreal y) const {
    return lineAtRow(verticalScrollBar()->value() + qsizetype(std::floor((y - kMargin) / lineHeight_)));
}

qsizetype TextEditor::firstVisibleLine() const { return lineAtRow(verticalScrollBar()->value()); }

qreal TextEditor::lineTop(qsizetype line) const {
    return kMargin + qreal(rowOf(line) - verticalScrollBar()->value()) * lineHeight_;
}

void TextEditor::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int page = pageLines();
    bar->setPageStep(page);
    bar->setRange(0, int(std::max<qsizetype>(0, lineCount() + extraRows() - page)));
}

// ---------------------------------------------------------------------------------------------
// Laid-out lines

QTextLayout* TextEditor::layoutFor(qsizetype line) const {
    const qsizetype start = starts()[line];
    return layouts_.line(document_.units(), start, lineEnd(line) - start, starts()[firstVisibleLine()]);
}

void TextEditor::shiftLayoutCache(qsizetype position, qsizetype removed, qsizetype inserted) {
    layouts_.shift(position, removed, inserted);
}

// The caret's line with the composition at the caret, wrapped anywhere at the line width as the
// text wraps, one row under the other; the input method's formats over the composition, or an
// underline when it gives none.
std::unique_ptr<QTextLayout> TextEditor::makePreeditLayout() const {
    const qsizetype start = starts()[preeditLine_];
    return layouts_.preeditLayout(document_.units(), start, lineEnd(preeditLine_), int(cursor_ - start), preedit_,
                                  preeditFormats_);
}

int TextEditor::preeditCaret() const { return int(cursor_ - starts()[preeditLine_]) + preeditCursor_; }

// Lays the composition out again at the caret (or drops it), keeping the scroll position on the
// same rows of text.
void TextEditor::relayoutPreedit() {
    QScrollBar* bar = verticalScrollBar();
    qsizetype value = bar->value();
    const qsizetype oldExtra = extraRows(), oldLine = preeditLine_;
    const bool hadPreedit = bool(preeditLayout_);
    if (oldExtra > 0 && value > preeditLine_) value = value > preeditLine_ + oldExtra ? value - oldExtra : preeditLine_;
    preeditLayout_.reset();
    preeditRows_ = 1;
    if (!preedit_.isEmpty()) {
        preeditLine_ = caretLine();
        preeditLayout_ = makePreeditLayout();
        preeditRows_ = std::max(1, preeditLayout_->lineCount());
        if (value > preeditLine_) value += preeditRows_ - 1;
    }
    updateScrollRange();
    holdView(int(value));
    // The composition's rows; where it moved or took another number of rows, all below it too.
    if (hadPreedit && preeditLayout_ && oldLine == preeditLine_ && oldExtra == extraRows())
        updateLines(preeditLine_, preeditLine_);
    else if (hadPreedit || preeditLayout_)
        updateLines(hadPreedit && preeditLayout_ ? std::min(oldLine, preeditLine_)
                    : hadPreedit                 ? oldLine
                                                 : preeditLine_,
                    -1);
}

qreal TextEditor::xOf(qsizetype line, qsizetype position) const {
    const QTextLine l = layoutFor(line)->lineAt(0);
    return kMargin + l.cursorToX(int(position - starts()[line]));
}

// A line wraps when the next visual line goes on with the same paragraph.
bool TextEditor::wraps(qsizetype line) const { return line + 1 < lineCount() && lineEnd(line) == starts()[line + 1]; }

qsizetype TextEditor::positionInLine(qsizetype line, qreal x) const {
    const QTextLayout* layout = layoutFor(line);
    // It reads the line, and a cluster window around its end.
    const qsizetype start = starts()[line], end = lineEnd(line);
    const TextPart text = document_.units().part(start - navigation::kClusterReach, end + navigation::kClusterReach);
    return navigation::PositionInLine(text.view(), layout->lineAt(0), start - text.from(), end - text.from(),
                                      wraps(line), layout->textOption().textDirection(), x - kMargin) +
           text.from();
}

QRectF TextEditor::cursorRect(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, textSize());
    qsizetype line = lineOf(position);
    if (position == cursor_) line = caretLine();
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    if (position == cursor_ && preeditLayout_) {
        // Inside the composition, where the input method puts its caret.
        const int at = preeditCaret();
        const QTextLine l = preeditLayout_->lineForTextPosition(at);
        if (l.isValid())
            return QRectF(kMargin + l.cursorToX(at), lineTop(preeditLine_) + qreal(l.lineNumber()) * lineHeight_,
                          std::max(1, width), lineHeight_);
    }
    return QRectF(xOf(line, position), lineTop(line), std::max(1, width), lineHeight_);
}

qsizetype TextEditor::positionAt(QPointF point) const { return positionInLine(lineAtY(point.y()), point.x()); }

// ---------------------------------------------------------------------------------------------
// Caret blinking and painting

void TextEditor::restartBlink() {
    caretShown_ = hasFocus();
    const int flash = QApplication::cursorFlashTime();
    if (caretShown_ && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    updateCaret();
}

// The caret's rectangle where it is now and where it was last drawn.
void TextEditor::updateCaret() {
    const QRect r = caretArea();
    viewport()->update(r);
    if (!caretRect_.isEmpty() && caretRect_ != r) viewport()->update(caretRect_);
}

// Where the caret draws: the height of the line it is in, which glyphs of another font may make
// taller than a row.
QRect TextEditor::caretArea() const {
    const QRectF r = cursorRect(cursor_);
    const bool inPreedit = preeditLayout_ != nullptr && preeditLine_ < lineCount();
    const QTextLayout* layout = inPreedit ? preeditLayout_.get() : layoutFor(caretLine());
    const QTextLine l = inPreedit ? layout->lineForTextPosition(preeditCaret()) : layout->lineAt(0);
    const qreal height = l.isValid() ? std::max<qreal>(r.height(), l.ascent() + l.descent()) : r.height();
    return QRectF(r.left(), r.top(), r.width(), height).toAlignedRect().adjusted(-3, -1, 3, 1);
}

QRect TextEditor::linesRect(qsizetype from, qsizetype to) const {
    const QRect view = viewport()->rect();
    const qsizetype first = std::max<qsizetype>(0, firstVisibleLine() - 1), last = lineAtY(view.height());
    from = std::max(from, first);
    const bool toEnd = to < 0 || to >= last;
    to = toEnd ? last : to;
    if (from > to || from >= lineCount()) return {};
    const qreal top = lineTop(from) - paintPad_;
    const qsizetype rows = preeditLayout_ && to == preeditLine_ ? preeditRows_ : 1;
    const qreal bottom = toEnd ? view.height() : lineTop(to) + qreal(rows) * lineHeight_ + paintPad_;
    const int y = int(std::floor(top));
    return QRect(0, y, view.width(), int(std::ceil(bottom)) - y) & view;
}

void TextEditor::updatePositions(qsizetype from, qsizetype to) {
    if (from > to) std::swap(from, to);
    // Only the view's part of a long range is looked up.
    const qsizetype n = textSize();
    from = std::clamp<qsizetype>(from, 0, n);
    to = std::clamp<qsizetype>(to, 0, n);
    const qsizetype shownFrom = starts()[std::max<qsizetype>(0, firstVisibleLine() - 1)];
    if (to < shownFrom) return;
    updateLines(lineOf(std::max(from, shownFrom)), lineOf(to));
}

void TextEditor::updateDifference(std::pair<qsizetype, qsizetype> before, std::pair<qsizetype, qsizetype> after) {
    const bool had = before.first < before.second, has = after.first < after.second;
    if (!had && !has) return;
    if (!had || !has || before.second <= after.first || after.second <= before.first) {
        if (had) updatePositions(before.first, before.second);
        if (has) updatePositions(after.first, after.second);
        return;
    }
    if (before.first != after.first) updatePositions(before.first, after.first);
    if (before.second != after.second) updatePositions(before.second, after.second);
}

TextEditor::ShownLines TextEditor::shownLines() const {
    ShownLines shown;
    shown.value = verticalScrollBar()->value();
    shown.first = std::max<qsizetype>(0, firstVisibleLine() - 1);
    shown.count = lineCount();
    const qsizetype last = std::min(lineCount() - 1, lineAtY(viewport()->height()) + 1);
    for (qsizetype line = shown.first; line <= last; ++line)
        shown.lines.push_back(
            {starts()[line], lineEnd(line), line + 1 < lineCount() ? starts()[line + 1] : textSize() + 1});
    return shown;
}

// A row keeps its pixels where its line holds the same text as before, in the same place, and the
// edit did not touch it: the rest repaint (in a text in lines usually the edited line alone; in a
// long paragraph from the edit to the view's end, where the lines after it moved).
void TextEditor::updateEdited(const ShownLines& before, qsizetype position, qsizetype removed, qsizetype inserted) {
    if (verticalScrollBar()->value() != before.value) return viewport()->update();
    const qsizetype delta = inserted - removed, n = textSize();
    const auto shifted = [&](qsizetype p) { return p < position ? p : p + delta; };
    qsizetype from = -1, to = -1;
    for (std::size_t i = 0; i < before.lines.size(); ++i) {
        const qsizetype line = before.first + qsizetype(i);
        const auto& [start, end, next] = before.lines[i];
        const bool same = line < lineCount() && (position > end || position + removed < start) &&
                          starts()[line] == shifted(start) && lineEnd(line) == shifted(end) &&
                          (line + 1 < lineCount() ? starts()[line + 1] : n + 1) == shifted(next);
        if (same) continue;
        if (from < 0) from = line;
        to = line;
    }
    if (from < 0) return;
    // Where the last line shown changed and lines came or went, the rows below it may have lines now,
    // or none.
    const bool reachesEnd = to + 1 >= before.first + qsizetype(before.lines.size());
    updateLines(from, reachesEnd && lineCount() != before.count ? -1 : to);
}

void TextEditor::relined(qsizetype line) {
    ++relinedCount_;
    updateLines(line - 1, -1);
}

void TextEditor::holdView(int value) {
    const QScopedValueRollback holding(holdingView_, true);
    verticalScrollBar()->setValue(value);
}

// A style sheet that gives the frame a background has the viewport draw none: every repaint of the
// view then paints the window, its group and the frame beneath it first. Where the frame's look, in
// the view's rectangle, is the one colour the view's palette gives but for a few pixels in its
// corners (a rounded frame), the view paints that colour itself, as an opaque widget that Qt paints
// alone (and scrolls by its blit), and leaves those corner pixels out of its mask, to the frame. A change of the
// frame's look goes back to the plain way at once, and the frame is looked at again after the event.
void TextEditor::refreshOwnBackground() {
    if (ownBackground_) {
        ownBackground_ = false;
        frameCorners_ = QRegion();
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
        viewport()->clearMask();
    }
    for (BarBack& back : barBacks_)
        if (back.own && back.box) {
            back.own = false;
            back.corners = QRegion();
            back.box->setAttribute(Qt::WA_OpaquePaintEvent, false);
            back.box->clearMask();
        }
    lookAtFrame_.start(0, this);
}

// A style sheet may give the focused frame another colour: the frame is looked at again only then
// (its border's colour, which its corners show, it paints itself).
void TextEditor::refreshFill() {
    if (ownBackground_ && viewport()->palette().brush(viewport()->backgroundRole()) != viewFill_)
        refreshOwnBackground();
}

// Whether the frame's look under `part` (a child of the frame) is `colour` but for pixels near its
// corners, which go into `corners` (in the part's coordinates).
bool TextEditor::frameShowsOnly(const QWidget* part, QRgb colour, QRegion* corners) {
    const qreal ratio = devicePixelRatioF();
    QImage look((QSizeF(part->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    look.setDevicePixelRatio(ratio);
    look.fill(Qt::transparent);
    // The frame alone, without its children: what shows through the part where it draws nothing.
    render(&look, QPoint(), QRegion(part->geometry()), QWidget::DrawWindowBackground);
    const int reach = int(std::ceil(8 * ratio));  // how far from a corner a rounded frame may reach
    *corners = QRegion();
    for (int y = 0; y < look.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(look.constScanLine(y));
        for (int x = 0; x < look.width(); ++x) {
            if (line[x] == colour) continue;
            if ((x >= reach && x < look.width() - reach) || (y >= reach && y < look.height() - reach)) return false;
            *corners += QRectF(x / ratio, y / ratio, 1 / ratio, 1 / ratio).toAlignedRect();
        }
    }
    return true;
}

// Makes `part` paint itself (or not) with the frame's corners left out of it.
static void SetOwnBackground(QWidget* part, bool own, const QRegion& corners, bool changed) {
    if (part->testAttribute(Qt::WA_OpaquePaintEvent) != own) part->setAttribute(Qt::WA_OpaquePaintEvent, own);
    // The corners stay the frame's: outside the part's mask, the frame paints them and the part never does.
    if (corners.isEmpty())
        part->clearMask();
    else if (changed)
        part->setMask(QRegion(part->rect()) - corners);
}

void TextEditor::lookAtFrame() {
    lookAtFrame_.stop();
    QWidget* view = viewport();
    const QBrush fill = view->palette().brush(view->backgroundRole());
    const bool fillsItself = view->autoFillBackground() && fill.isOpaque();
    QRegion corners;
    const bool own = !fillsItself && fill.style() == Qt::SolidPattern && fill.isOpaque() && !view->size().isEmpty() &&
                     isVisible() && frameShowsOnly(view, fill.color().rgba(), &corners);
    if (!own) corners = QRegion();
    const bool changed = corners != frameCorners_ || fill != viewFill_;
    ownBackground_ = own;
    frameCorners_ = corners;
    viewFill_ = fill;
    SetOwnBackground(view, own, corners, changed);
    if (changed) view->update();
    // The scroll bars' boxes likewise, where the bars draw on the frame's colour (a key that changes the
    // range repaints its bar, and the window beneath it otherwise).
    for (BarBack& back : barBacks_) {
        QWidget* box = (&back == &barBacks_[0] ? verticalScrollBar() : horizontalScrollBar())->parentWidget();
        QRegion boxCorners;
        const bool boxOwn = own && box && box->parentWidget() == this && box->isVisible() && !box->size().isEmpty() &&
                            frameShowsOnly(box, fill.color().rgba(), &boxCorners);
        if (!boxOwn) boxCorners = QRegion();
        if (box && box != back.box) box->installEventFilter(this);
        const bool boxChanged = box != back.box || boxOwn != back.own || boxCorners != back.corners || changed;
        back = {box, boxOwn, boxCorners};
        if (box) SetOwnBackground(box, boxOwn, boxCorners, boxChanged);
        if (box && boxChanged) box->update();
    }
}

bool TextEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint)
        for (const BarBack& back : barBacks_)
            if (back.own && watched == back.box) {
                QPainter painter(back.box);
                for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) painter.fillRect(r, viewFill_);
            }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TextEditor::paintEvent(QPaintEvent* event) {
    // Lines an edit elsewhere left to the idle wrap are made exact before they show.
    const qsizetype shown = firstVisibleLine();
    if (!breaker_.exact(shown, shown + pageLines())) exactView();
    QPainter painter(viewport());
    const QRect clip = event->rect();
    if (ownBackground_)
        for (const QRect& r : event->region()) painter.fillRect(r, viewFill_);
    const QPalette& pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const qsizetype selFrom = selectionStart(), selTo = selectionEnd();
    const QPalette::ColorGroup selectionGroup = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const qsizetype caret = caretLine();
    const int cursorWidth = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    // Every line whose drawing reaches into the region, as a paint of the whole view draws them.
    qsizetype first = lineAtY(std::max(0, clip.top() - paintPad_));
    for (qsizetype line = first; line < lineCount(); ++line) {
        const qreal top = lineTop(line);
        if (top - paintPad_ > clip.bottom()) break;
        const bool hasPreedit = preeditLayout_ && line == preeditLine_;
        if (top + lineHeight_ * (hasPreedit ? preeditRows_ : 1) + paintPad_ < clip.top()) continue;
        const qsizetype start = starts()[line], end = lineEnd(line);
        QTextLayout* layout = hasPreedit ? preeditLayout_.get() : layoutFor(line);
        // Positions in the laid-out string: the composition sits at the caret, before what follows.
        const int preeditAt = int(cursor_ - start), preeditSize = hasPreedit ? int(preedit_.size()) : 0;
        const auto at = [&](qsizetype p) {
            const int offset = int(p - start);
            return hasPreedit && offset >= preeditAt ? offset + preeditSize : offset;
        };
        QList<QTextLayout::FormatRange> selections;
        // The decorations' backgrounds, under the selection; their waves are drawn over the text.
        for (const Decorations::Range& d : decorations_.all()) {
            const qsizetype from = std::max(d.from, start), to = std::min(d.from + d.length, end);
            if (d.style != Decorations::Style::Background || d.length <= 0 || to <= from) continue;
            QTextLayout::FormatRange part;
            part.start = at(from);
            part.length = at(to) - part.start;
            part.format.setBackground(d.color);
            selections.append(part);
        }
        if (selFrom < selTo && selFrom <= end && selTo > start) {
            QTextLayout::FormatRange range;
            range.start = at(std::max(selFrom, start));
            range.length = at(std::min(selTo, end)) - range.start;
            // Without the focus the selection takes the style's inactive colours, as in Qt's editors.
            range.format.setBackground(pal.brush(selectionGroup, QPalette::Highlight));
            range.format.setForeground(pal.brush(selectionGroup, QPalette::HighlightedText));
            if (range.length > 0) selections.append(range);
            // A selected line break shows as a space-wide block after the line.
            if (selTo > end && end < textSize() && unit(end) == u'\n') {
                const int last = layout->lineCount() - 1;
                const qreal x = kMargin + layout->lineAt(last).naturalTextWidth();
                const qreal w = QFontMetricsF(font_).horizontalAdvance(QLatin1Char(' '));
                painter.fillRect(QRectF(x, top + qreal(last) * lineHeight_, w, lineHeight_),
                                 pal.brush(selectionGroup, QPalette::Highlight));
            }
        }
        layout->draw(&painter, QPointF(kMargin, top), selections);
        for (const Decorations::Range& d : decorations_.all()) {
            if (d.style != Decorations::Style::Wave || d.length <= 0) continue;
            const qsizetype markEnd = d.from + d.length;
            const qsizetype from = std::max(d.from, start), to = std::min(markEnd, end);
            const bool overBreak = end < textSize() && unit(end) == u'\n' && d.from <= end && end < markEnd;
            if (to > from || overBreak)
                paintMark(painter, *layout, at(std::min(from, end)), at(std::max(from, to)), overBreak, top);
        }
        if (line == caret && caretShown_ && (!hasPreedit || preeditCaretShown_)) {
            layout->drawCursor(&painter, QPointF(kMargin, top), hasPreedit ? preeditCaret() : int(cursor_ - start),
                               cursorWidth);
            caretRect_ = caretArea();
        }
        if (dropCaret_ >= 0 && lineOf(dropCaret_) == line)
            layout->drawCursor(&painter, QPointF(kMargin, top), at(dropCaret_), cursorWidth);
    }
}

// The mark under a token that does not read: a wave drawn with a pen of 1.5 px (3 device pixels at
// twice the density), bolder than the hairline of a wavy text underline. Where the token runs over
// the line's break, the wave goes on past the line's last character, so that a break that stopped the
// reading shows where it stands. `from` and `to` are positions in the layout, whose rows may be several
// while a composition shows.
void TextEditor::paintMark(QPainter& painter, const QTextLayout& layout, int from, int to, bool overBreak,
                           qreal top) const {
    const QFontMetricsF metrics(font_);
    const qreal amplitude = 1.5, period = 6;
    QPainterPath wave;
    const auto addWave = [&](qreal left, qreal right, qreal rowTop) {
        const qreal y = rowTop + ascent_ + std::max<qreal>(metrics.underlinePos(), 1) + amplitude;
        wave.moveTo(left, y + amplitude);
        for (int k = 1; left + (k - 1) * period / 2 < right; ++k)
            wave.lineTo(std::min(right, left + k * period / 2), y + (k % 2 ? -amplitude : amplitude));
    };
    const int rows = layout.lineCount();
    for (int row = 0; row < rows; ++row) {
        const QTextLine line = layout.lineAt(row);
        const int rowStart = line.textStart(), rowEnd = rowStart + line.textLength();
        const qreal rowTop = top + qreal(row) * lineHeight_;
        if (std::max(from, rowStart) < std::min(to, rowEnd) || (from == to && row == rows - 1 && overBreak)) {
            const qreal left = kMargin + line.cursorToX(std::max(from, rowStart));
            qreal right = kMargin + line.cursorToX(std::min(to, rowEnd));
            if (overBreak && row == rows - 1)
                right =
                    kMargin + line.naturalTextWidth() + std::max<qreal>(metrics.horizontalAdvance(QLatin1Char(' ')), 6);
            addWave(std::min(left, right), right, rowTop);
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(markColor_, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    painter.restore();
}

void TextEditor::setMarkColor(const QColor& color) {
    if (color == markColor_) return;
    markColor_ = color;
    viewport()->update();
}

void TextEditor::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        updateCaret();
    } else if (event->timerId() == autoScroll_.timerId()) {
        const QRect r = viewport()->rect();
        QScrollBar* bar = verticalScrollBar();
        if (lastMouse_.y() < r.top())
            bar->setValue(bar->value() - 1);
        else if (lastMouse_.y() > r.bottom())
            bar->setValue(bar->value() + 1);
        else
            autoScroll_.stop();
        selectByMouse(lastMouse_);
    } else if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
    } else if (event->timerId() == lookAtFrame_.timerId()) {
        lookAtFrame();
    } else if (event->timerId() == wrapLater_.timerId()) {
        finishWrapSlice();
    } else if (event->timerId() == warmLater_.timerId()) {
        warmGlyphsSlice();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// A scroll moves what shows by its rows (the scroll's blit) and paints the strip it uncovers; where the
// same text stays in place while lines above it change, or lines in view are redone meanwhile, the
// view repaints whole.
void TextEditor::scrollContentsBy(int, int dy) {
    const qint64 relined = relinedCount_;
    if (!keepingView_) exactView();
    if (keepingView_ || holdingView_ || relined != relinedCount_ || std::abs(dy) >= pageLines() + 1) {
        viewport()->update();
        return;
    }
    viewport()->scroll(0, dy * lineHeight_);
    caretRect_.translate(0, dy * lineHeight_);
    if (!frameCorners_.isEmpty()) {
        // The blit moved the frame's corner pixels too: the frame paints them again where they belong,
        // and the view where they went.
        update(frameCorners_.translated(viewport()->pos()));
        viewport()->update(frameCorners_.translated(0, dy * lineHeight_));
    }
}

void TextEditor::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    refreshOwnBackground();
    const qint64 width = qint64(std::max(1, viewport()->width() - 2 * kMargin)) * 64;
    if (width != lineWidth_) {
        const qsizetype firstStart = starts()[std::min<qsizetype>(firstVisibleLine(), lineCount() - 1)];
        lineWidth_ = width;
        breaker_.setWidth(width);
        layouts_.setMetrics(font_, lineWidth_, ascent_, lineHeight_);
        glyphs_.reset(textSize());  // drawn again in this font
        if (glyphs_.pending()) warmLater_.start(kIdleWrapDelayMs, this);
        wrapAll();
        relayoutPreedit();
        updateScrollRange();
        verticalScrollBar()->setValue(int(rowOf(lineOf(firstStart))));
        exactView();
        if (preeditLayout_) ensureCursorVisible();  // the input method's caret stays in view
    } else {
        updateScrollRange();
    }
}

bool TextEditor::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the editor even where the window has a shortcut for them, as in
        // Qt's own editors.
        static const QKeySequence::StandardKey editing[] = {QKeySequence::Copy,
                                                            QKeySequence::Cut,
                                                            QKeySequence::Paste,
                                                            QKeySequence::Undo,
                                                            QKeySequence::Redo,
                                                            QKeySequence::SelectAll,
                                                            QKeySequence::Delete,
                                                            QKeySequence::DeleteStartOfWord,
                                                            QKeySequence::DeleteEndOfWord,
                                                            QKeySequence::DeleteEndOfLine,
                                                            QKeySequence::MoveToPreviousChar,
                                                            QKeySequence::MoveToNextChar,
                                                            QKeySequence::SelectPreviousChar,
                                                            QKeySequence::SelectNextChar,
                                                            QKeySequence::MoveToPreviousWord,
                                                            QKeySequence::MoveToNextWord,
                                                            QKeySequence::SelectPreviousWord,
                                                            QKeySequence::SelectNextWord,
                                                            QKeySequence::MoveToStartOfLine,
                                                            QKeySequence::MoveToEndOfLine,
                                                            QKeySequence::SelectStartOfLine,
                                                            QKeySequence::SelectEndOfLine,
                                                            QKeySequence::MoveToStartOfDocument,
                                                            QKeySequence::MoveToEndOfDocument,
                                                            QKeySequence::SelectStartOfDocument,
                                                            QKeySequence::SelectEndOfDocument,
                                                            QKeySequence::InsertParagraphSeparator};
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        bool ours = (!key->text().isEmpty() && key->text().at(0).isPrint() && mods == Qt::NoModifier) ||
                    (!key->text().isEmpty() && key->text().at(0).category() == QChar::Other_Format) ||
                    (key->key() == Qt::Key_Backspace && mods == Qt::NoModifier) ||
                    (key->key() == Qt::Key_Y && key->modifiers() == Qt::ControlModifier);
        for (QKeySequence::StandardKey k : editing) ours = ours || key == k;
        if (ours) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextEditor::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) refreshFont();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) viewport()->update();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::EnabledChange)
        refreshOwnBackground();
}

void TextEditor::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    refreshOwnBackground();
}

void TextEditor::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    refreshFill();
    restartBlink();
    if (hasSelection()) viewport()->update();  // the selection's colours follow the focus
}

void TextEditor::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    refreshFill();
    blink_.stop();
    caretShown_ = false;
    updateCaret();
    if (hasSelection()) viewport()->update();
}
