#include "editor/text_editor.h"

#include "editor/text_editor_accessible.h"
#include "text/line_breaks.h"
#include "common/unicode.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 4;                   // document margin around the text, in pixels
constexpr qsizetype kSurroundingText = 512;  // units the input method sees on each side of the caret

// Whether a key's text is typed into the text, by the rule of Qt's own editors: format characters
// (ZWNJ, ZWJ, the direction marks, ...) always, since Ctrl+Shift types some of them; otherwise no
// text under Ctrl or Ctrl+Shift, and printable or private-use characters and whole pairs only.
bool IsTypedText(const QKeyEvent* e) {
    const QString text = e->text();
    if (text.isEmpty()) return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format) return true;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier)) return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (text.size() > 1 && unicode::IsPair(c.unicode(), text.at(1).unicode()));
}

}  // namespace

TextEditor::TextEditor(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setSingleStep(1);
    lineWidth_ = qint64(std::max(1, viewport()->width() - 2 * kMargin)) * 64;  // until the first resize
    breaker_.setWidth(lineWidth_);
    refreshFont();
    static const bool accessible = [] {
        QAccessible::installFactory(&TextEditorAccessible::Create);
        return true;
    }();
    (void)accessible;
}

TextEditor::~TextEditor() = default;

// ---------------------------------------------------------------------------------------------
// Content

const QString& TextEditor::text() const { return document_.text(); }

void TextEditor::setPlainText(const QString& text) {
    const bool undoWas = isUndoAvailable(), redoWas = isRedoAvailable();
    if (!preedit_.isEmpty()) {
        preedit_.clear();
        relayoutPreedit();
        QGuiApplication::inputMethod()->reset();
    }
    const QString old = QAccessible::isActive() ? document_.text() : QString();  // shared, for assistive technology
    document_.reset(breaks::Normalize(text));
    layouts_.clear();
    verticalScrollBar()->setValue(0);
    wrapAll();
    viewport()->update();
    TextEditorAccessible::notifyTextChanged(this, 0, old, document_.text());
    editTouchedCaret_ = true;
    emit contentsChange(0, old.isNull() ? document_.removedText().size() : old.size(), textSize());
    moveCursor(0, 0, true);
    setUndoRedoState(undoWas, redoWas);
}

void TextEditor::clear() { setPlainText(QString()); }

void TextEditor::replaceRange(qsizetype from, qsizetype length, const QString& text, bool join) {
    from = std::clamp<qsizetype>(from, 0, textSize());
    length = std::clamp<qsizetype>(length, 0, textSize() - from);
    const QString inserted = breaks::Normalize(text);
    if (length == 0 && inserted.isEmpty()) return;
    const qsizetype end = from + length, delta = inserted.size() - length;
    const auto map = [&](qsizetype p) { return p < from ? p : p >= end ? p + delta : from + inserted.size(); };
    edit(from, length, inserted, StepKind::Program, map(cursor_), map(anchor_), join);
}

// The one place the content changes: `make` changes the document's text, [position, position +
// removed) becoming `inserted`; then the line starts, laid-out lines and scroll position follow.
void TextEditor::applyChange(qsizetype position, qsizetype removed, const QString& inserted, qsizetype newCursor,
                             qsizetype newAnchor, const std::function<void()>& make) {
    // A change this large takes a while to lay out and to convert (a paste of a million characters,
    // about half a second): the mouse pointer says so meanwhile.
    const bool busy = removed + inserted.size() >= kBusyUnits;
    if (busy) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const auto done = qScopeGuard([busy] {
        if (busy) QGuiApplication::restoreOverrideCursor();
    });
    QScrollBar* bar = verticalScrollBar();
    const qsizetype first = std::min<qsizetype>(bar->value(), lineCount() - 1);
    const qsizetype firstStart = starts()[first];
    const QString old =
        QAccessible::isActive() ? document_.units().mid(position, removed) : QString();  // the change only
    make();
    // The window's marks follow the text they lie on.
    for (auto* range : {&highlight_, &mark_}) {
        if (range->second == 0) continue;
        const qsizetype delta = inserted.size() - removed, end = position + removed;
        const auto map = [&](qsizetype p) { return p <= position ? p : p >= end ? p + delta : position; };
        const qsizetype from = map(range->first), to = map(range->first + range->second);
        *range = {from, to - from};
    }
    shiftLayoutCache(position, removed, inserted.size());
    rewrapAfterEdit(position, removed, inserted.size());
    // Told once the lines are right, so that assistive technology may ask about them at once.
    TextEditorAccessible::notifyTextChanged(this, position, old, inserted);
    editTouchedCaret_ = cursor_ > position && cursor_ <= position + removed;
    emit contentsChange(position, removed, inserted.size());
    updateScrollRange();
    // Keep the first visible line on the same content; an edit wholly above it moves it by the lines
    // the edit added or removed.
    if (position < firstStart && position + removed <= firstStart) {
        const QScopedValueRollback keeping(keepingView_, true);
        bar->setValue(int(lineOf(firstStart + inserted.size() - removed)));
    }
    viewport()->update();
    moveCursor(newCursor, newAnchor, true);
}

void TextEditor::edit(qsizetype position, qsizetype removed, const QString& inserted, StepKind kind,
                      qsizetype newCursor, qsizetype newAnchor, bool join) {
    const bool undoWas = isUndoAvailable(), redoWas = isRedoAvailable();
    TextDocument::Step step;
    step.position = position;
    step.cursorBefore = cursor_;
    step.anchorBefore = anchor_;
    step.cursorAfter = newCursor;
    step.anchorAfter = newAnchor;
    step.kind = kind;
    // The history is complete before anyone hears of the change.
    applyChange(position, removed, inserted, newCursor, newAnchor,
                [&] { document_.change(std::move(step), removed, inserted, join); });
    setUndoRedoState(undoWas, redoWas);
}

void TextEditor::setUndoRedoState(bool undoWas, bool redoWas) {
    if (undoWas != isUndoAvailable()) emit undoAvailable(isUndoAvailable());
    if (redoWas != isRedoAvailable()) emit redoAvailable(isRedoAvailable());
}

bool TextEditor::isUndoAvailable() const { return document_.canUndo(); }
bool TextEditor::isRedoAvailable() const { return document_.canRedo(); }

void TextEditor::undo() {
    if (!document_.canUndo()) return;
    const bool undoWas = isUndoAvailable(), redoWas = isRedoAvailable();
    const TextDocument::Change change = document_.undoChange();
    applyChange(change.position, change.removed, change.inserted, change.cursor, change.anchor,
                [&] { document_.undo(); });
    setUndoRedoState(undoWas, redoWas);
    ensureCursorVisible();
}

void TextEditor::redo() {
    if (!document_.canRedo()) return;
    const bool undoWas = isUndoAvailable(), redoWas = isRedoAvailable();
    const TextDocument::Change change = document_.redoChange();
    applyChange(change.position, change.removed, change.inserted, change.cursor, change.anchor,
                [&] { document_.redo(); });
    setUndoRedoState(undoWas, redoWas);
    ensureCursorVisible();
}

void TextEditor::insertTyped(const QString& text, StepKind kind) {
    const qsizetype from = selectionStart(), length = selectionEnd() - from;
    const qsizetype caret = from + text.size();
    edit(from, length, text, kind, caret, caret);
    ensureCursorVisible();
}

void TextEditor::removeSelection(StepKind kind) {
    if (!hasSelection()) return;
    const qsizetype from = selectionStart();
    edit(from, selectionEnd() - from, QString(), kind, from, from);
    ensureCursorVisible();
}

void TextEditor::deleteBackward(bool word) {
    if (hasSelection()) return removeSelection();
    if (cursor_ == 0) return;
    // A word deletion stops at the line's start; at the start it takes the line break alone.
    // Backspace takes one code point, so a mark comes off its base alone, as in Qt's editors.
    qsizetype from = previousChar(cursor_);
    if (word && unit(cursor_ - 1) != u'\n') from = previousWord(cursor_);  // never before the line's start
    edit(from, cursor_ - from, QString(), word ? StepKind::Other : StepKind::Backspace, from, from);
    ensureCursorVisible();
}

void TextEditor::deleteForward(bool word) {
    if (hasSelection()) return removeSelection();
    if (cursor_ >= textSize()) return;
    // Delete takes a whole grapheme cluster; a word deletion stops at the line's end, where it takes
    // the line break alone.
    qsizetype to = nextCluster(cursor_);
    if (word && unit(cursor_) != u'\n') to = nextWord(cursor_);  // never past the line's end
    edit(cursor_, to - cursor_, QString(), word ? StepKind::Other : StepKind::Delete, cursor_, cursor_);
    ensureCursorVisible();
}

// ---------------------------------------------------------------------------------------------
// Metrics and wrapping

QFont TextEditor::layoutFont() const { return font_; }

void TextEditor::refreshFont() {
    font_ = font();
    font_.setKerning(false);
    breaker_.setFont(font_);
    const QFontMetricsF metrics(font_);
    ascent_ = metrics.ascent();
    lineHeight_ = std::max(1, int(std::ceil(metrics.height())));
    layouts_.setMetrics(font_, lineWidth_, ascent_, lineHeight_);
    verticalScrollBar()->setSingleStep(1);
    const qsizetype first = starts()[firstVisibleLine()];
    wrapAll();
    if (preeditLayout_) relayoutPreedit();  // in the new font
    updateScrollRange();
    verticalScrollBar()->setValue(int(rowOf(lineOf(first))));
    exactView();
    viewport()->update();
}

// Wraps the whole text anew: a long one only through the view's lines at once, the rest in idle time.
void TextEditor::wrapAll() {
    breaker_.wrap(document_.units(), firstVisibleLine() + 3 * pageLines() + kExactLines);
    if (breaker_.pending())
        wrapLater_.start(kIdleWrapDelayMs, this);
    else
        wrapLater_.stop();
    updateScrollRange();
}

// Recomputes line starts after [position, position + removed) became `inserted` units, from the line
// before the edit until they fall back in step with the old ones, or, in a long paragraph whose lines
// never do (a code list), through the edit's lines and a few pages more: the rest is finished in idle
// time, so that a key costs the same anywhere in any text. Most of a paste's lines wait too, with
// provisional starts (LineBreaker::rewrap), until they are about to show.
//
// The view's own lines are left to the paint (paintEvent), for the view usually goes to the edit
// first: the caret does, and so does the other area when the mirror writes into it. Wrapping from an
// edit at the start of a code list of 61.5M units through a view left at its end cost the first key
// there 150 ms.
void TextEditor::rewrapAfterEdit(qsizetype position, qsizetype removed, qsizetype inserted) {
    const qsizetype page = pageLines(), line = lineOf(position);
    // A paste wraps only what shows now: the view may well go to its end next.
    const qsizetype through = inserted >= breaker_.lazyUnits() ? line + page + 1 : line + 3 * page + kExactLines;
    breaker_.rewrap(document_.units(), position, removed, inserted, through);
    if (breaker_.pending()) wrapLater_.start(kIdleWrapDelayMs, this);
}

// One slice of the idle wrap: a few milliseconds of lines made exact, then the event loop again. Lines
// that change above the view move it by as many lines, so that it goes on showing the same text.
void TextEditor::finishWrapSlice() {
    QElapsedTimer spent;
    spent.start();
    const qsizetype firstStart = starts()[firstVisibleLine()];
    qsizetype changed = -1;
    while (breaker_.pending() && spent.elapsed() < kIdleWrapSliceMs) {
        const qsizetype from = breaker_.finish(document_.units(), kIdleWrapLines);
        if (from >= 0 && (changed < 0 || from < changed)) changed = from;
    }
    if (breaker_.pending())
        wrapLater_.start(0, this);
    else
        wrapLater_.stop();
    if (changed >= 0) linesChanged(changed, firstStart);
}

// After the lines from `changed` on were redone: the scroll range, the composition's line and, where
// lines above it changed, the view, kept on the line that holds `firstStart`.
void TextEditor::linesChanged(qsizetype changed, qsizetype firstStart) {
    if (preeditLayout_) preeditLine_ = caretLine();
    updateScrollRange();
    if (changed <= lineOf(firstStart)) {
        QScrollBar* bar = verticalScrollBar();
        const int value = int(rowOf(lineOf(firstStart)));
        if (value != bar->value()) {
            bar->setValue(value);
            return;  // scrollContentsBy() repaints
        }
    }
    if (changed <= firstVisibleLine() + pageLines() + 1) viewport()->update();
}

// The lines from..to exact now, for what is about to be shown or walked over.
void TextEditor::exactLines(qsizetype from, qsizetype to) {
    if (breaker_.exact(from, to)) return;
    const qsizetype firstStart = starts()[firstVisibleLine()];
    const qsizetype changed = breaker_.makeExact(document_.units(), from, to);
    if (!breaker_.pending()) wrapLater_.stop();
    if (changed >= 0) linesChanged(changed, firstStart);
}

// The lines around a position exact, a page above its line and two below, before the view goes there.
void TextEditor::exactAround(qsizetype position) {
    const qsizetype line = lineOf(std::clamp<qsizetype>(position, 0, textSize()));
    exactLines(line - pageLines(), line + 2 * pageLines() + kExactLines);
}

// The view's lines, a page above them and two below exact.
void TextEditor::exactView() {
    const qsizetype first = firstVisibleLine(), page = pageLines();
    exactLines(first - page, first + 3 * page + kExactLines);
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
    const qsizetype oldExtra = extraRows();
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
    bar->setValue(int(value));
    viewport()->update();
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
    const QStringView text = document_.units().span(start - navigation::kClusterReach, end + navigation::kClusterReach);
    return navigation::PositionInLine(text, layout->lineAt(0), start, end, wraps(line),
                                      layout->textOption().textDirection(), x - kMargin);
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
// Caret and selection

qsizetype TextEditor::cursorPosition() const { return cursor_; }
qsizetype TextEditor::anchor() const { return anchor_; }
bool TextEditor::hasSelection() const { return cursor_ != anchor_; }
qsizetype TextEditor::selectionStart() const { return std::min(cursor_, anchor_); }
qsizetype TextEditor::selectionEnd() const { return std::max(cursor_, anchor_); }
QString TextEditor::selectedText() const {
    return document_.units().mid(selectionStart(), selectionEnd() - selectionStart());
}
QString TextEditor::preeditText() const { return preedit_; }

void TextEditor::setCursorPosition(qsizetype position, bool keepAnchor) {
    goalX_ = -1;
    position = snapped(position);
    moveCursor(position, keepAnchor ? anchor_ : position);
}

// Sets the caret and the anchor and tells about it; after a change of the content, textChanged goes
// first, with the caret already in its new place.
void TextEditor::moveCursor(qsizetype position, qsizetype anchor, bool contentChanged) {
    position = snapped(position);
    anchor = snapped(anchor);
    const qsizetype oldStart = selectionStart(), oldEnd = selectionEnd();
    const bool hadSelection = hasSelection(), moved = position != cursor_;
    if (!verticalMove_ && (moved || contentChanged || anchor != anchor_)) goalX_ = -1;
    if (!paging_ && (moved || contentChanged)) pageY_ = -1;
    if (!contentChanged && (moved || anchor != anchor_)) updateCaret();  // old place
    cursor_ = position;
    anchor_ = anchor;
    if (preeditLayout_ && (moved || contentChanged)) relayoutPreedit();
    const bool selectionMoved =
        (hadSelection || hasSelection()) && (oldStart != selectionStart() || oldEnd != selectionEnd());
    if (selectionMoved) viewport()->update();
    restartBlink();
    updateMicroFocus();
    // As QPlainTextEdit: the caret when it moved or an edit went over it, then the selection.
    if (moved || (contentChanged && editTouchedCaret_)) TextEditorAccessible::notifyCaretMoved(this);
    if (selectionMoved) TextEditorAccessible::notifySelectionChanged(this);
    editTouchedCaret_ = false;
    if (contentChanged) emit textChanged();
    if (moved) emit cursorPositionChanged();
    if (selectionMoved) emit selectionChanged();
    if (hadSelection != hasSelection()) emit copyAvailable(hasSelection());
}

qsizetype TextEditor::caretLine() const { return lineOf(cursor_); }

qsizetype TextEditor::verticalMove(qsizetype lines) {
    exactLines(caretLine() - std::abs(lines) - 1, caretLine() + std::abs(lines) + 1);
    const qsizetype line = caretLine();
    if (goalX_ < 0) goalX_ = xOf(line, cursor_);
    const qsizetype target = line + lines;
    if (target < 0) return 0;
    if (target >= lineCount()) return textSize();
    return positionInLine(target, goalX_);
}

// PageUp and PageDown as QPlainTextEdit pages: the view scrolls so that the first line not wholly in
// view (below for PageDown, a page above for PageUp) comes to the top, and the caret keeps its
// height in the view, going line by line until it reaches it. The count of lines follows
// QPlainTextEdit's geometry, where the top margin shows only at the top of the text; at the last
// (first) line, the caret goes to the text's end (start), as Down (Up) does there.
qsizetype TextEditor::pageMove(bool down) {
    QScrollBar* bar = verticalScrollBar();
    const qreal height = viewport()->height();
    const auto top = [this](qsizetype line, qsizetype value) {
        return (value == 0 ? kMargin : 0) + qreal(line - value) * lineHeight_;
    };
    ensureCursorVisible();
    const qsizetype value = bar->value(), caret = caretLine(), last = lineCount() - 1;
    // Pages in a row keep the height the caret had before the first.
    if (pageY_ < 0) pageY_ = top(caret, value);
    qreal caretY = pageY_;
    if (down) {
        qsizetype first = value;
        while (first <= last && top(first, value) + lineHeight_ <= height) ++first;
        if (first > last)
            caretY = height;  // the last line shows whole: the caret goes to it
        else
            bar->setValue(int(first));
        if (caret == last) return textSize();
        qsizetype line = caret;
        do ++line;
        while (line < last && top(line, bar->value()) < caretY);
        return verticalMove(line - caret);
    }
    if (value == 0) caretY = 0;  // at the top already: the caret goes to the first line
    bar->setValue(int(std::max<qsizetype>(0, value - qsizetype(std::floor(height / lineHeight_)))));
    if (caret == 0) return 0;
    qsizetype line = caret;
    do --line;
    while (line > 0 && top(line, bar->value()) > caretY);
    return verticalMove(line - caret);
}

void TextEditor::ensurePositionVisible(qsizetype position) {
    exactAround(position);
    qsizetype line = rowOf(position == cursor_ ? caretLine() : lineOf(std::clamp<qsizetype>(position, 0, textSize())));
    if (position == cursor_ && preeditLayout_) {
        const QTextLine l = preeditLayout_->lineForTextPosition(preeditCaret());
        if (l.isValid()) line += l.lineNumber();
    }
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value())
        bar->setValue(int(line));
    else if (line >= bar->value() + pageLines())
        bar->setValue(int(line - pageLines() + 1));
}

void TextEditor::ensureCursorVisible() { ensurePositionVisible(cursor_); }

void TextEditor::setHighlight(qsizetype from, qsizetype length) { setRange(highlight_, from, length); }

void TextEditor::setMark(qsizetype from, qsizetype length) { setRange(mark_, from, length); }

void TextEditor::setRange(std::pair<qsizetype, qsizetype>& range, qsizetype from, qsizetype length) {
    const std::pair<qsizetype, qsizetype> wanted = length > 0
                                                       ? std::pair{std::clamp<qsizetype>(from, 0, textSize()), length}
                                                       : std::pair<qsizetype, qsizetype>{0, 0};
    if (wanted == range) return;
    range = wanted;
    viewport()->update();
}

void TextEditor::revealRange(qsizetype from, qsizetype to) {
    from = std::clamp<qsizetype>(from, 0, textSize());
    to = std::clamp<qsizetype>(to, from, textSize());
    exactAround(from);
    QScrollBar* bar = verticalScrollBar();
    const qsizetype first = rowOf(lineOf(from)), last = rowOf(lineOf(to > from ? to - 1 : to));
    if (first >= bar->value() && last < bar->value() + pageLines()) return;
    // Into view with a little context above it.
    bar->setValue(int(std::max<qsizetype>(0, first - pageLines() / 3)));
}

void TextEditor::selectAll() {
    moveCursor(textSize(), 0);
    offerPrimarySelection();
}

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

void TextEditor::updateCaret() {
    const QRectF r = cursorRect(cursor_);
    viewport()->update(QRect(0, int(r.top()), viewport()->width(), int(std::ceil(r.height())) + 1));
}

void TextEditor::paintEvent(QPaintEvent* event) {
    // Lines an edit elsewhere left to the idle wrap are made exact before they show.
    const qsizetype shown = firstVisibleLine();
    if (!breaker_.exact(shown, shown + pageLines())) exactView();
    QPainter painter(viewport());
    const QRect clip = event->rect();
    const QPalette& pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    const qsizetype selFrom = selectionStart(), selTo = selectionEnd();
    const qsizetype caret = caretLine();
    const int cursorWidth = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    qsizetype first = lineAtY(std::max(0, clip.top()));
    for (qsizetype line = first; line < lineCount(); ++line) {
        const qreal top = lineTop(line);
        if (top > clip.bottom()) break;
        const bool hasPreedit = preeditLayout_ && line == preeditLine_;
        if (top + lineHeight_ * (hasPreedit ? preeditRows_ : 1) < clip.top()) continue;
        const qsizetype start = starts()[line], end = lineEnd(line);
        QTextLayout* layout = hasPreedit ? preeditLayout_.get() : layoutFor(line);
        // Positions in the laid-out string: the composition sits at the caret, before what follows.
        const int preeditAt = int(cursor_ - start), preeditSize = hasPreedit ? int(preedit_.size()) : 0;
        const auto at = [&](qsizetype p) {
            const int offset = int(p - start);
            return hasPreedit && offset >= preeditAt ? offset + preeditSize : offset;
        };
        QList<QTextLayout::FormatRange> selections;
        // The highlight, under the selection; the mark is drawn over the text.
        if (const qsizetype from = std::max(highlight_.first, start),
            to = std::min(highlight_.first + highlight_.second, end);
            highlight_.second > 0 && to > from) {
            QTextLayout::FormatRange part;
            part.start = at(from);
            part.length = at(to) - part.start;
            part.format.setBackground(QColor(255, 214, 102, 140));
            selections.append(part);
        }
        if (selFrom < selTo && selFrom <= end && selTo > start) {
            QTextLayout::FormatRange range;
            range.start = at(std::max(selFrom, start));
            range.length = at(std::min(selTo, end)) - range.start;
            range.format.setBackground(pal.brush(QPalette::Highlight));
            range.format.setForeground(pal.brush(QPalette::HighlightedText));
            if (range.length > 0) selections.append(range);
            // A selected line break shows as a space-wide block after the line.
            if (selTo > end && end < textSize() && unit(end) == u'\n') {
                const int last = layout->lineCount() - 1;
                const qreal x = kMargin + layout->lineAt(last).naturalTextWidth();
                const qreal w = QFontMetricsF(font_).horizontalAdvance(QLatin1Char(' '));
                painter.fillRect(QRectF(x, top + qreal(last) * lineHeight_, w, lineHeight_),
                                 pal.brush(QPalette::Highlight));
            }
        }
        layout->draw(&painter, QPointF(kMargin, top), selections);
        if (mark_.second > 0) {
            const qsizetype markEnd = mark_.first + mark_.second;
            const qsizetype from = std::max(mark_.first, start), to = std::min(markEnd, end);
            const bool overBreak = end < textSize() && unit(end) == u'\n' && mark_.first <= end && end < markEnd;
            if (to > from || overBreak)
                paintMark(painter, *layout, at(std::min(from, end)), at(std::max(from, to)), overBreak, top);
        }
        if (line == caret && caretShown_ && (!hasPreedit || preeditCaretShown_))
            layout->drawCursor(&painter, QPointF(kMargin, top), hasPreedit ? preeditCaret() : int(cursor_ - start),
                               cursorWidth);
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
    } else if (event->timerId() == wrapLater_.timerId()) {
        finishWrapSlice();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TextEditor::scrollContentsBy(int, int) {
    if (!keepingView_) exactView();
    viewport()->update();
}

void TextEditor::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const qint64 width = qint64(std::max(1, viewport()->width() - 2 * kMargin)) * 64;
    if (width != lineWidth_) {
        const qsizetype firstStart = starts()[std::min<qsizetype>(firstVisibleLine(), lineCount() - 1)];
        lineWidth_ = width;
        breaker_.setWidth(width);
        layouts_.setMetrics(font_, lineWidth_, ascent_, lineHeight_);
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
}

void TextEditor::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void TextEditor::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    caretShown_ = false;
    updateCaret();
}

// ---------------------------------------------------------------------------------------------
// Keys

void TextEditor::keyPressEvent(QKeyEvent* e) {
    struct Move {
        QKeySequence::StandardKey move, select;
        int op;
    };
    enum {
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
        PageUp,
        PageDown,
        Home,
        End,
        BlockStart,
        BlockEnd,
        DocStart,
        DocEnd
    };
    static const Move moves[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Left},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Right},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, WordLeft},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, WordRight},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Up},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Down},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, PageUp},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, PageDown},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Home},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, End},
        {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, BlockStart},
        {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, BlockEnd},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, DocStart},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, DocEnd},
    };
    for (const Move& m : moves) {
        const bool select = e->matches(m.select);
        if (!select && !e->matches(m.move)) continue;
        qsizetype p = cursor_;
        const bool vertical = m.op == Up || m.op == Down || m.op == PageUp || m.op == PageDown;
        switch (m.op) {
        // Left and Right (with Ctrl, by words) go the way the caret's paragraph is drawn; without
        // Shift, over a selection they go to its edge on that side.
        case Left:
        case Right:
        case WordLeft:
        case WordRight: {
            const Qt::LayoutDirection direction =
                LayoutCache::ParagraphDirection(LayoutCache::Around(document_.units(), cursor_, 0), cursor_);
            const auto move = m.op == Left       ? navigation::Move::Left
                              : m.op == Right    ? navigation::Move::Right
                              : m.op == WordLeft ? navigation::Move::WordLeft
                                                 : navigation::Move::WordRight;
            if ((m.op == Left || m.op == Right) && hasSelection() && !select)
                p = (m.op == Left) == (direction == Qt::RightToLeft) ? selectionEnd() : selectionStart();
            else
                p = m.op == Left || m.op == Right ? navigation::Moved(near(cursor_), cursor_, move, direction)
                                                  : wordMoved(cursor_, move, direction);
            break;
        }
        case Up: p = verticalMove(-1); break;
        case Down: p = verticalMove(1); break;
        case PageUp:
        case PageDown: p = pageMove(m.op == PageDown); break;
        case Home: p = starts()[caretLine()]; break;
        case End: {
            const qsizetype line = caretLine(), end = lineEnd(line);
            p = navigation::LineEndStop(document_.units().span(end - 1, end), starts()[line], end, wraps(line));
            break;
        }
        case BlockStart: p = paragraphAt(cursor_).first; break;
        case BlockEnd: {
            const auto [from, to] = paragraphAt(cursor_);
            p = to > from && unit(to - 1) == u'\n' ? to - 1 : to;
            break;
        }
        case DocStart: p = 0; break;
        case DocEnd: p = textSize(); break;
        }
        verticalMove_ = vertical;
        paging_ = m.op == PageUp || m.op == PageDown;
        moveCursor(p, select ? anchor_ : p);
        verticalMove_ = paging_ = false;
        ensureCursorVisible();
        if (select) offerPrimarySelection();
        e->accept();
        return;
    }

    // Keys that neither move the caret nor edit (a bare Shift, Ctrl+C) keep the column that Up and
    // Down aim for; moveCursor forgets it on anything else.
    if (e == QKeySequence::Undo) return undo();
    if (e == QKeySequence::Redo || (e->key() == Qt::Key_Y && e->modifiers() == Qt::ControlModifier)) return redo();
    if (e == QKeySequence::Copy) return copy();
    if (e == QKeySequence::Cut) return cut();
    if (e == QKeySequence::Paste) return paste();
    if (e == QKeySequence::SelectAll) return selectAll();
    if (e == QKeySequence::DeleteStartOfWord) return deleteBackward(true);
    if (e == QKeySequence::DeleteEndOfWord) return deleteForward(true);
    if (e == QKeySequence::Delete) return deleteForward(false);
    if (e == QKeySequence::DeleteEndOfLine) {
        // To the end of the paragraph; at its end, the line break.
        if (hasSelection()) return removeSelection();
        const qsizetype end = paragraphAt(cursor_).second;
        const qsizetype to = end > cursor_ + 1 && unit(end - 1) == u'\n' ? end - 1 : end;
        if (to > cursor_) {
            edit(cursor_, to - cursor_, QString(), StepKind::Other, cursor_, cursor_);
        }
        return;
    }
    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        return deleteBackward(false);
    if (e == QKeySequence::InsertParagraphSeparator || e == QKeySequence::InsertLineSeparator) {
        // A line break is a step of its own, so undo takes back typing a line at a time.
        insertTyped(QStringLiteral("\n"), StepKind::Other);
        return;
    }
    if (e->key() == Qt::Key_Insert || e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    if (IsTypedText(e)) {
        QString clean;
        for (QChar c : e->text())
            if (c.isPrint() || c.isSurrogate() || c.category() == QChar::Other_Format ||
                c.category() == QChar::Other_PrivateUse)
                clean += c;
        // A typed line or paragraph separator is a line break here, as the text area keeps it.
        clean = breaks::Normalize(std::move(clean));
        if (!clean.isEmpty()) insertTyped(clean, clean == u"\n" ? StepKind::Other : StepKind::Typing);
        e->accept();
        return;
    }
    e->ignore();
}

// ---------------------------------------------------------------------------------------------
// Clipboard

void TextEditor::copy() {
    if (!hasSelection()) return;
    QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Clipboard);
}

void TextEditor::cut() {
    if (!hasSelection()) return;
    copy();
    removeSelection();
}

bool TextEditor::canPaste() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText();
}

void TextEditor::paste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // An empty clipboard changes nothing, not even a selection, as in Qt's editors.
    if (data && data->hasText() && !data->text().isEmpty()) insertPlainText(data->text());
}

void TextEditor::insertPlainText(const QString& text) {
    const QString clean = breaks::Normalize(text);
    if (clean.isEmpty() && !hasSelection()) return;
    insertTyped(clean, StepKind::Other);
}

void TextEditor::offerPrimarySelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

// ---------------------------------------------------------------------------------------------
// Context menu

QMenu* TextEditor::createStandardContextMenu() {
    auto* menu = new QMenu(this);
    const auto accel = [](QKeySequence::StandardKey key) {
        if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)) return QString();
        const QKeySequence sequence(key);
        return sequence.isEmpty() ? QString() : QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
    };
    const auto tr = [](const char* text) { return QCoreApplication::translate("QWidgetTextControl", text); };
    const auto add = [&](const char* text, QKeySequence::StandardKey key, const char* icon, const char* name,
                         bool enabled, void (TextEditor::*slot)()) {
        QAction* a = menu->addAction(tr(text) + accel(key));
        a->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add("&Undo", QKeySequence::Undo, "edit-undo", "edit-undo", isUndoAvailable(), &TextEditor::undo);
    add("&Redo", QKeySequence::Redo, "edit-redo", "edit-redo", isRedoAvailable(), &TextEditor::redo);
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", "edit-cut", hasSelection(), &TextEditor::cut);
    add("&Copy", QKeySequence::Copy, "edit-copy", "edit-copy", hasSelection(), &TextEditor::copy);
    add("&Paste", QKeySequence::Paste, "edit-paste", "edit-paste", canPaste(), &TextEditor::paste);
    QAction* remove = menu->addAction(tr("Delete"));
    remove->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    remove->setObjectName(QStringLiteral("edit-delete"));
    remove->setEnabled(hasSelection());
    connect(remove, &QAction::triggered, this, [this] { removeSelection(); });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "edit-select-all", "select-all", textSize() > 0, &TextEditor::selectAll);
    return menu;
}

void TextEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TextEditor::selectByMouse(QPointF point) {
    const qsizetype line = lineAtY(point.y());
    qsizetype p = point.y() < 0 && firstVisibleLine() == 0 ? 0 : positionInLine(line, point.x());
    if (mouseMode_ == MouseMode::Words) return extendByWords(p, point.x());
    if (mouseMode_ == MouseMode::Paragraphs) {
        const auto [from, to] = paragraphAt(p);
        if (p < mouseOrigin_.first)
            moveCursor(from, mouseOrigin_.second);
        else
            moveCursor(std::max(to, mouseOrigin_.second), mouseOrigin_.first);
        return;
    }
    moveCursor(p, anchor_);
}

// A selection that began with a double click grows by words, as in QPlainTextEdit: inside the word
// first clicked, that word; elsewhere it takes in the word under the pointer up to its start or its
// end, whichever the pointer is nearer, and only while the pointer is over that word on its line.
void TextEditor::extendByWords(qsizetype p, qreal x) {
    const auto [from, to] = mouseOrigin_;
    if (p >= from && p <= to) return moveCursor(to, from);
    const qsizetype start = startOfWord(p);
    if (start < 0) return;
    const qsizetype end = endOfWord(start);
    const qsizetype line = lineOf(start);
    if (end <= start || lineOf(end) != line) return;
    const qreal startX = xOf(line, start), endX = xOf(line, end);
    if (x < startX || x > endX) return;
    moveCursor(x - startX < endX - x ? start : end, p < to ? to : from);
}

void TextEditor::mousePressEvent(QMouseEvent* e) {
    if (!preedit_.isEmpty()) QGuiApplication::inputMethod()->commit();  // a click ends the composition
    const QPointF point = e->position();
    if (e->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
            if (data && data->hasText()) {
                // The primary selection goes in at the click, the caret after it, nothing selected.
                const qsizetype p = positionAt(point);
                moveCursor(p, p);
                insertFromMime(data, p, false);
            }
        }
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    goalX_ = -1;
    pressPoint_ = point.toPoint();
    lastMouse_ = point;
    const qsizetype p = positionAt(point);
    if (tripleClick_.isActive() &&
        (point.toPoint() - doubleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
        tripleClick_.stop();
        mouseMode_ = extendMode_ = MouseMode::Paragraphs;
        mouseOrigin_ = paragraphAt(p);
        moveCursor(mouseOrigin_.second, mouseOrigin_.first);
        return;
    }
    if (e->modifiers() & Qt::ShiftModifier) {
        // After a double (triple) click, Shift+click goes on by words (paragraphs).
        mouseMode_ = extendMode_;
        if (mouseMode_ == MouseMode::Chars)
            moveCursor(p, anchor_);
        else
            selectByMouse(point);
        return;
    }
    if (hasSelection() && p >= selectionStart() && p < selectionEnd()) {
        mouseMode_ = MouseMode::MaybeDrag;
        return;
    }
    mouseMode_ = extendMode_ = MouseMode::Chars;
    moveCursor(p, p);
}

void TextEditor::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return mousePressEvent(e);
    const qsizetype p = positionAt(e->position());
    mouseMode_ = extendMode_ = MouseMode::Words;
    mouseOrigin_ = wordAt(p);
    moveCursor(mouseOrigin_.second, mouseOrigin_.first);
    doubleClickPoint_ = e->position().toPoint();
    tripleClick_.start(QApplication::doubleClickInterval(), this);
}

void TextEditor::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    lastMouse_ = e->position();
    if (mouseMode_ == MouseMode::MaybeDrag) {
        if ((e->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
        mouseMode_ = MouseMode::None;
        auto* data = new QMimeData;
        data->setText(selectedText());
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        dragging_ = true;
        droppedInside_ = false;
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        dragging_ = false;
        if (action == Qt::MoveAction && !droppedInside_) removeSelection();
        return;
    }
    if (mouseMode_ == MouseMode::None) return;
    if (!viewport()->rect().contains(e->position().toPoint())) {
        if (!autoScroll_.isActive()) autoScroll_.start(50, this);
    } else {
        autoScroll_.stop();
    }
    selectByMouse(e->position());
}

void TextEditor::mouseReleaseEvent(QMouseEvent* e) {
    autoScroll_.stop();
    if (e->button() != Qt::LeftButton) return;
    if (mouseMode_ == MouseMode::MaybeDrag) {
        const qsizetype p = positionAt(e->position());
        extendMode_ = MouseMode::Chars;
        moveCursor(p, p);
    }
    mouseMode_ = MouseMode::None;
    offerPrimarySelection();
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

void TextEditor::insertFromMime(const QMimeData* data, qsizetype position, bool select) {
    const QString text = breaks::Normalize(data->text());
    if (text.isEmpty()) return;
    position = snapped(position);
    const qsizetype end = position + text.size();
    edit(position, 0, text, StepKind::Other, end, select ? position : end);
    ensureCursorVisible();
}

void TextEditor::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText()) {
        event->acceptProposedAction();
        dropCaret_ = positionAt(event->position());
        viewport()->update();
    } else {
        event->ignore();
    }
}

void TextEditor::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) return event->ignore();
    const qsizetype p = positionAt(event->position());
    if (dragging_ && p > selectionStart() && p < selectionEnd()) {
        event->ignore();  // no drop into the text being dragged
    } else {
        event->acceptProposedAction();
    }
    if (p != dropCaret_) {
        dropCaret_ = p;
        viewport()->update();
    }
    const int edge = lineHeight_;
    QScrollBar* bar = verticalScrollBar();
    if (event->position().y() < edge)
        bar->setValue(bar->value() - 1);
    else if (event->position().y() > viewport()->height() - edge)
        bar->setValue(bar->value() + 1);
}

void TextEditor::dragLeaveEvent(QDragLeaveEvent*) {
    dropCaret_ = -1;
    viewport()->update();
}

void TextEditor::dropEvent(QDropEvent* event) {
    dropCaret_ = -1;
    viewport()->update();
    if (!event->mimeData()->hasText()) return event->ignore();
    const qsizetype p = snapped(positionAt(event->position()));
    if (dragging_ && event->source() == this &&
        (event->dropAction() == Qt::MoveAction || event->proposedAction() == Qt::MoveAction)) {
        // A move within the area: one replacement of the span from the dragged text to the drop point.
        const qsizetype from = selectionStart(), to = selectionEnd();
        if (p >= from && p <= to) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
        droppedInside_ = true;
        const QString moved = document_.units().mid(from, to - from);
        if (p < from) {
            const QString span = moved + document_.units().mid(p, from - p);
            edit(p, to - p, span, StepKind::Other, p + moved.size(), p);
        } else {
            const QString span = document_.units().mid(to, p - to) + moved;
            edit(from, p - from, span, StepKind::Other, p, p - moved.size());
        }
        ensureCursorVisible();
        return;
    }
    event->acceptProposedAction();
    insertFromMime(event->mimeData(), p);
}

// ---------------------------------------------------------------------------------------------
// Input method

// As Qt's own editors take it: a commit or a changed composition first removes the selection; the
// commit then replaces the range the event names relative to the caret; a Selection attribute
// selects in the text the input method was shown (ImSurroundingText); the composition shows at the
// caret with its own caret (Cursor) and formats (TextFormat).
void TextEditor::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = breaks::Normalize(e->commitString());
    const bool gettingInput = !commit.isEmpty() || e->preeditString() != preedit_ || e->replacementLength() > 0;
    if (!gettingInput && e->attributes().isEmpty()) {
        e->ignore();
        return;
    }
    const qsizetype shownFrom = surroundingWindow().first;
    if (!commit.isEmpty() || e->replacementLength() > 0) {
        // One step: the selection [s, t) removed, then [a, b) of what remains replaced by the commit.
        const qsizetype s = selectionStart(), t = selectionEnd(), removed = t - s;
        // An end of the range outside the text stays where it was, as a QTextCursor does.
        const qsizetype size = textSize() - removed;
        qsizetype a = s + e->replacementStart(), b = 0;
        if (a < 0 || a > size) a = s;
        b = a + e->replacementLength();
        if (b < 0 || b > size) b = a;
        if (b < a) std::swap(a, b);
        const auto original = [&](qsizetype p) { return p <= s ? p : p + removed; };
        const qsizetype from = std::min(original(a), s), to = std::max(original(b), t);
        QString span = document_.units().mid(from, to - from);
        span.remove(s - from, removed);
        span.replace(a - from, b - a, commit);
        const qsizetype caret = s < a ? s : s >= b ? s - (b - a) + commit.size() : a + commit.size();
        if (to > from || !span.isEmpty()) {
            edit(from, to - from, span, StepKind::Other, caret, caret);
        }
    } else if (gettingInput && hasSelection()) {
        removeSelection();
    }
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type != QInputMethodEvent::Selection) continue;
        const qsizetype from = std::clamp<qsizetype>(shownFrom + a.start, 0, textSize());
        const qsizetype to = std::clamp<qsizetype>(from + a.length, 0, textSize());
        moveCursor(to, from);
    }
    preedit_ = e->preeditString();
    preeditCursor_ = int(preedit_.size());
    preeditCaretShown_ = true;
    preeditFormats_.clear();
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = std::clamp(a.start, 0, int(preedit_.size()));
            preeditCaretShown_ = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            const int from = std::clamp(a.start, 0, int(preedit_.size()));
            const int to = std::clamp(a.start + a.length, from, int(preedit_.size()));
            if (!format.isValid() || to == from) continue;
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format = format;
            preeditFormats_.append(range);
        }
    }
    relayoutPreedit();
    ensureCursorVisible();
    restartBlink();  // the caret shows at once, as after a typed key
    updateMicroFocus();
    e->accept();
}

std::pair<qsizetype, qsizetype> TextEditor::surroundingWindow() const {
    const qsizetype from = snapped(std::max<qsizetype>(0, cursor_ - kSurroundingText));
    const qsizetype to = snapped(std::min<qsizetype>(textSize(), cursor_ + kSurroundingText));
    return {from, to};
}

QVariant TextEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method sees a window of the text around the caret, not the whole of it.
    const auto window = [this] { return surroundingWindow(); };
    switch (query) {
    case Qt::ImEnabled: return true;
    // Rectangles in the widget's coordinates, where the input method looks for them.
    case Qt::ImCursorRectangle: return cursorRect(cursor_).translated(viewport()->pos()).toRect();
    case Qt::ImAnchorRectangle: return cursorRect(anchor_).translated(viewport()->pos()).toRect();
    case Qt::ImInputItemClipRectangle: return viewport()->geometry();
    case Qt::ImFont: return font_;
    case Qt::ImHints: return int(inputMethodHints());
    case Qt::ImMaximumTextLength: return QVariant();  // no limit
    case Qt::ImAbsolutePosition: return qlonglong(cursor_);
    case Qt::ImSurroundingText: {
        const auto [from, to] = window();
        return document_.units().mid(from, to - from);
    }
    case Qt::ImCursorPosition: return int(cursor_ - window().first);
    case Qt::ImAnchorPosition: {
        const auto [from, to] = window();
        return int(std::clamp(anchor_, from, to) - from);
    }
    case Qt::ImCurrentSelection: {
        const auto [from, to] = window();
        const qsizetype a = std::clamp(selectionStart(), from, to), b = std::clamp(selectionEnd(), from, to);
        return document_.units().mid(a, b - a);
    }
    case Qt::ImTextBeforeCursor: {
        const qsizetype from = window().first;
        return document_.units().mid(from, cursor_ - from);
    }
    case Qt::ImTextAfterCursor: {
        const qsizetype to = window().second;
        return document_.units().mid(cursor_, to - cursor_);
    }
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}
