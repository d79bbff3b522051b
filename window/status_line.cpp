#include "window/status_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <tuple>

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

qint64 Sixty4ths(qreal v) { return std::llround(v * 64); }

}  // namespace

bool StatusLine::Glyph::operator<(const Glyph& o) const {
    return std::tie(x, y, font, index) < std::tie(o.x, o.y, o.font, o.index);
}

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    static const bool installed = (QAccessible::installFactory(&StatusLineAccessibleFactory), true);
    (void)installed;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    const std::vector<Glyph> before = std::move(glyphs_);
    const bool wasClipped = clipped_;
    LayOut();
    if (wasClipped != clipped_) {
        update();
    } else {
        // What is not drawn where it was: the old glyphs that go, the new ones that come.
        QRegion dirty;
        const auto differs = [&](const std::vector<Glyph>& from, const std::vector<Glyph>& in) {
            for (const Glyph& g : from) {
                const auto at = std::lower_bound(in.begin(), in.end(), g);
                if (at == in.end() || !at->sameAs(g)) dirty += g.box;
            }
        };
        differs(before, glyphs_);
        differs(glyphs_, before);
        if (!dirty.isEmpty()) update(clipped_ ? dirty & TextRect() : dirty);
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
    const bool rightToLeft = text_.isRightToLeft();
    if (indent_ > 0) {
        if (rightToLeft)
            r.setRight(r.right() - indent_);
        else
            r.setLeft(r.left() + indent_);
    }
    return r;
}

// The layout QPainter::drawText gives a one-line rectangle with Qt::AlignLeft | Qt::AlignVCenter,
// at the same place: lines on whole pixels below each other, centred as a block.
void StatusLine::LayOut() {
    glyphs_.clear();
    QString shown = text_;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_.clearLayout();
    layout_.setText(shown);
    layout_.setFont(font());
    layout_.setCacheEnabled(true);
    const bool rightToLeft = text_.isRightToLeft();
    QTextOption option;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    const QFontMetricsF fm(font());
    option.setTabStopDistance(fm.horizontalAdvance(QLatin1Char('x')) * 8);
    layout_.setTextOption(option);
    const QRect r = TextRect();
    clipped_ = false;
    if (shown.isEmpty()) return;
    layout_.beginLayout();
    const qreal leading = fm.leading();
    qreal height = -leading, width = 0;
    for (;;) {
        QTextLine line = layout_.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(0x01000000);
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        if (height >= r.height()) break;
    }
    layout_.endLayout();
    height = std::ceil(height);
    const qreal yoff = (r.height() - height) / 2;
    origin_ = QPointF(r.x(), r.y() + yoff);
    clipped_ = !QRectF(r).contains(QRectF(r.x(), r.y() + yoff, width, height));
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        const qreal xoff = rightToLeft ? r.width() - line.horizontalAdvance() : 0;
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            auto known = std::find(fonts_.begin(), fonts_.end(), raw);
            if (known == fonts_.end()) known = fonts_.insert(fonts_.end(), raw);
            const int font = int(known - fonts_.begin());
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size(); ++g) {
                const QPointF at = positions[g] + origin_ + QPointF(xoff, 0);
                // The glyph's ink, a pixel more for antialiasing on every side.
                const QRect box = raw.boundingRect(indexes[g]).translated(at).toAlignedRect().adjusted(-2, -2, 2, 2);
                glyphs_.push_back({font, indexes[g], Sixty4ths(at.x()), Sixty4ths(at.y()), box});
            }
        }
    }
    std::sort(glyphs_.begin(), glyphs_.end());
}

void StatusLine::Renew() {
    fonts_.clear();
    LayOut();
    update();
}

void StatusLine::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    const QRect r = TextRect();
    if (clipped_) painter.setClipRect(r, Qt::IntersectClip);
    const bool rightToLeft = text_.isRightToLeft();
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        const qreal xoff = rightToLeft ? r.width() - line.horizontalAdvance() : 0;
        line.draw(&painter, origin_ + QPointF(xoff, 0));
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
