#include "window/status_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

// Read as a QLabel is: static text whose name is what it says.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine* line) : QAccessibleWidget(line, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const StatusLine*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* StatusLineAccessibleFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("StatusLine") || !object || !object->isWidgetType()) return nullptr;
    return new StatusLineAccessible(static_cast<StatusLine*>(object));
}

// Characters that a line laid out word by word draws as the whole line does: left to right, each
// word shaped apart from the next (no marks to join to the space before, no joining scripts).
bool ByWords(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x20 && u < 0x0300) || (u >= 0x0370 && u < 0x0590) || (u >= 0x3000 && u < 0xA000) ||
            (u >= 0xFF00 && u < 0xFFF0) || u == 0x2026)
            continue;
        return false;
    }
    return true;
}

bool EndsWord(QChar c) { return c == QLatin1Char(' ') || c == QChar(0x3000); }

// The words laid out lately that are kept: enough for the texts of many keys.
constexpr qsizetype kPiecesKept = 256;

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    static const bool installed = (QAccessible::installFactory(&StatusLineAccessibleFactory), true);
    (void)installed;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    const std::vector<Placed> before = std::move(placed_);
    const QPointF origin = origin_;
    const qreal ascent = ascent_;
    const bool wasClipped = clipped_;
    LayOut();
    if (wasClipped != clipped_ || origin != origin_ || ascent != ascent_) {
        update();
    } else {
        // What is not drawn where it was: the words that go, the words that come.
        QRegion dirty;
        auto old = before.begin();
        for (const Placed& now : placed_) {
            for (; old != before.end() && old->x < now.x; ++old) dirty += BoxOf(*old);
            if (old != before.end() && old->x == now.x && old->text == now.text)
                ++old;
            else
                dirty += BoxOf(now);
        }
        for (; old != before.end(); ++old) dirty += BoxOf(*old);
        if (!dirty.isEmpty()) update(dirty);
    }
#if QT_CONFIG(accessibility)
    if (accessibleName().isEmpty()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void StatusLine::setMargin(int margin) {
    if (margin == margin_) return;
    margin_ = margin;
    Renew();
}

void StatusLine::setIndent(int indent) {
    if (indent == indent_) return;
    indent_ = indent;
    Renew();
}

QSize StatusLine::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(QLatin1Char('x')) * 40 + 2 * margin_ + std::max(indent_, 0) + m.left() + m.right(),
            fm.height() + 2 * margin_ + m.top() + m.bottom()};
}

QSize StatusLine::minimumSizeHint() const { return {0, sizeHint().height()}; }

// As QLabel places a left-aligned text: inside the margin, after the indent.
QRect StatusLine::TextRect() const {
    QRect r = contentsRect().adjusted(margin_, margin_, -margin_, -margin_);
    if (indent_ > 0) {
        if (text_.isRightToLeft())
            r.setRight(r.right() - indent_);
        else
            r.setLeft(r.left() + indent_);
    }
    return r;
}

// A word, or with `lines` a whole text, laid out as QPainter::drawText lays out a text for a
// one-line rectangle: lines on whole pixels below each other.
std::shared_ptr<const StatusLine::Piece> StatusLine::PieceFor(const QString& text, bool lines) {
    if (!lines)
        if (auto known = pieces_.constFind(text); known != pieces_.cend()) return *known;
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // In the font as it is drawn here, whose metrics follow the screen's density.
    auto piece = std::make_shared<Piece>(shown, font(), this);
    piece->layout.setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    const QFontMetricsF fm(font(), this);
    option.setTabStopDistance(fm.horizontalAdvance(QLatin1Char('x')) * 8);
    piece->layout.setTextOption(option);
    piece->layout.beginLayout();
    const qreal leading = fm.leading();
    const int most = TextRect().height();
    qreal height = -leading;
    for (;;) {
        QTextLine line = piece->layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(0x01000000);
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        if (line.lineNumber() == 0) piece->ascent = line.ascent();
        height += line.ascent() + line.descent();
        piece->width = std::max(piece->width, line.naturalTextWidth());
        if (!lines || height >= most) break;
    }
    piece->layout.endLayout();
    piece->descent = height - piece->ascent;
    if (!lines) pieces_.insert(text, piece);
    return piece;
}

// As QPainter::drawText places a text in a one-line rectangle with Qt::AlignLeft | Qt::AlignVCenter:
// the block of lines centred. A line is as high as the highest of its fonts above and below the
// baseline, so the words of a line share the baseline of the highest.
void StatusLine::LayOut() {
    placed_.clear();
    clipped_ = false;
    const QRect r = TextRect();
    if (text_.isEmpty()) return;
    if (pieces_.size() > kPiecesKept) pieces_.clear();
    qreal width = 0, above = 0, below = 0;
    const auto place = [&](const QString& text, bool lines) {
        std::shared_ptr<const Piece> piece = PieceFor(text, lines);
        above = std::max(above, piece->ascent);
        below = std::max(below, piece->descent);
        placed_.push_back({piece, text, width});
        width += piece->width;
    };
    if (!ByWords(text_)) {
        place(text_, true);
    } else {
        // The words beyond the edge are cut away: they are not laid out.
        qsizetype start = 0;
        for (qsizetype i = 0; i < text_.size() && width < r.width(); ++i)
            if (EndsWord(text_[i]) || i + 1 == text_.size()) {
                place(text_.mid(start, i + 1 - start), false);
                start = i + 1;
            }
        if (start < text_.size()) width = std::max<qreal>(width, r.width() + 1);
    }
    ascent_ = above;
    const qreal height = above + below;
    const qreal yoff = (r.height() - height) / 2;
    origin_ = QPointF(r.x(), r.y() + yoff);
    clipped_ = !QRectF(r).contains(QRectF(r.x(), r.y() + yoff, width, height));
}

// The pixels a word may touch: its advance and a few pixels either side where glyphs reach out.
QRect StatusLine::BoxOf(const Placed& placed) const {
    if (placed.piece->layout.lineCount() != 1 || text_.isRightToLeft()) return rect();
    const int reach = fontMetrics().height() / 4 + 2;
    const int left = int(std::floor(origin_.x() + placed.x)) - reach;
    const int right = int(std::ceil(origin_.x() + placed.x + placed.piece->width)) + reach;
    return QRect(left, 0, right - left, height());
}

void StatusLine::Renew() {
    pieces_.clear();
    LayOut();
    update();
}

void StatusLine::paintEvent(QPaintEvent* event) {
    if (placed_.empty()) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    const QRect r = TextRect();
    if (clipped_) painter.setClipRect(r, Qt::IntersectClip);
    const bool rightToLeft = text_.isRightToLeft();
    for (const Placed& placed : placed_) {
        if (!BoxOf(placed).intersects(event->rect())) continue;
        const QTextLayout& layout = placed.piece->layout;
        const QPointF at = origin_ + QPointF(placed.x, ascent_ - placed.piece->ascent);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const qreal xoff = rightToLeft ? r.width() - line.horizontalAdvance() : 0;
            line.draw(&painter, at + QPointF(xoff, 0));
        }
    }
}

void StatusLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) Renew();
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Renew();
}
