/*
 * Builds QTextLayouts for a text editor's visual lines and reuses them while their start and
 * length match. On a miss, line() reads the text around the line and makeLine() lays it out, in
 * the direction LineOption() gets from ParagraphDirection(). The metrics from setMetrics() shape
 * each layout, so they must be set first. A lookup does not compare the text, so an edit must be
 * followed by shift() or clear() before the next one. preeditLayout() follows the same metrics and
 * direction rules, but its result goes to the caller uncached.
 */
#include "editor/layout_cache.h"

#include "editor/emoji_font.h"

#include <QTextLine>

#include <algorithm>

// Cached lines are found by start and length alone, so ones laid out with the old font or width
// would still match if they stayed.
void LayoutCache::setMetrics(const QFont& font, qint64 lineWidth, qreal ascent, int lineHeight) {
    font_ = font;
    lineWidth_ = lineWidth;
    ascent_ = ascent;
    lineHeight_ = lineHeight;
    lines_.clear();
}

Qt::LayoutDirection LayoutCache::ParagraphDirection(QStringView text, qsizetype position) {
    qsizetype i = std::max<qsizetype>(0, position - kLook);
    if (const qsizetype lastBreak = text.mid(i, position - i).lastIndexOf(u'\n'); lastBreak >= 0) i += lastBreak + 1;
    // Without a line feed in the look-back, i stays at position - kLook and this end is at most
    // the position itself: only text before the line is read.
    const qsizetype end = std::min(text.size(), i + kLook);
    while (i < end) {
        char32_t c = text.at(i).unicode();
        if (c < 0x80) {
            // ASCII at once: its letters are the only strong characters in it (a code list's digits
            // and signs are weak or neutral, read for thousands of units on each line laid out).
            ++i;
            if (c == u'\n') break;
            // Setting bit 0x20 folds upper case onto lower (0x41 becomes 0x61), so one range test
            // covers both.
            if ((c | 0x20) >= u'a' && (c | 0x20) <= u'z') return Qt::LeftToRight;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        ++i;
        switch (QChar::direction(c)) {
        case QChar::DirL: return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL: return Qt::RightToLeft;
        default: break;
        }
    }
    return Qt::LeftToRight;
}

QTextOption LayoutCache::LineOption(QStringView text, qsizetype start, QTextOption::WrapMode wrap) {
    QTextOption option;
    option.setWrapMode(wrap);
    const Qt::LayoutDirection direction = ParagraphDirection(text, start);
    option.setTextDirection(direction);
    // AlignAbsolute keeps Qt from mirroring left and right in a right-to-left layout, which would
    // put the line on the wrong side.
    option.setAlignment(direction == Qt::RightToLeft ? Qt::AlignRight | Qt::AlignAbsolute
                                                     : Qt::AlignLeft | Qt::AlignAbsolute);
    return option;
}

std::unique_ptr<QTextLayout> LayoutCache::makeLine(QStringView text, qsizetype start, qsizetype length) const {
    auto layout = std::make_unique<QTextLayout>(text.mid(start, length).toString(), font_);
    layout->setTextOption(LineOption(text, start, QTextOption::NoWrap));
    emoji::Apply(*layout);  // emoji in colour, as the line breaker measures them
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    // The stored width is in 1/64 px, so 640 gives 10 px; anything under 64 is raised to one
    // pixel.
    line.setLineWidth(std::max<qreal>(1, qreal(lineWidth_) / 64));
    // Lines share one baseline offset, whichever fallback font a line uses.
    line.setPosition(QPointF(0, ascent_ - line.ascent()));
    layout->endLayout();
    return layout;
}

// The cache owns the returned layout: the pointer dies when its line is evicted, dropped by
// shift() or cleared.
QTextLayout* LayoutCache::line(const TextReads& text, qsizetype start, qsizetype length, qsizetype near) {
    for (Line& c : lines_)
        if (c.start == start && c.length == length) return c.layout.get();
    if (lines_.size() >= kLines) {
        // Drop the line farthest from the view.
        auto far = std::max_element(lines_.begin(), lines_.end(), [near](const Line& a, const Line& b) {
            return std::abs(a.start - near) < std::abs(b.start - near);
        });
        lines_.erase(far);
    }
    const TextPart around = Around(text, start, length);
    // makeLine() indexes into the excerpt, so the start is rebased, while the entry keeps the
    // position in the whole text.
    lines_.push_back({start, length, makeLine(around.view(), start - around.from(), length)});
    return lines_.back().layout.get();
}

// Lines that merely touch the edit go too. With position 10, removed 2 and inserted 5, a line
// ending at 9 stays, one ending at 10 or starting at 12 is dropped, and one starting at 13 moves
// to 16.
void LayoutCache::shift(qsizetype position, qsizetype removed, qsizetype inserted) {
    const qsizetype end = position + removed, delta = inserted - removed;
    std::erase_if(lines_, [&](Line& c) {
        if (c.start + c.length < position) return false;
        if (c.start > end) {
            c.start += delta;
            return false;
        }
        return true;
    });
}

std::unique_ptr<QTextLayout> LayoutCache::preeditLayout(const TextReads& units, qsizetype start, qsizetype end, int at,
                                                        const QString& preedit,
                                                        const QList<QTextLayout::FormatRange>& formats) const {
    const TextPart around = Around(units, start, end - start);
    const QStringView text = around.view();
    auto layout = std::make_unique<QTextLayout>(text.mid(start - around.from(), end - start).toString(), font_);
    layout->setTextOption(LineOption(text, start - around.from(), QTextOption::WrapAtWordBoundaryOrAnywhere));
    layout->setPreeditArea(at, preedit);
    QList<QTextLayout::FormatRange> shown = formats;
    if (shown.isEmpty()) {
        QTextLayout::FormatRange underline;
        underline.start = 0;
        underline.length = int(preedit.size());
        underline.format.setFontUnderline(true);
        shown.append(underline);
    }
    // Formats count from the composition's start, but the layout counts from the line's: with `at`
    // 5, a 3-unit underline covers 5 to 8.
    for (QTextLayout::FormatRange& f : shown) f.start += at;
    layout->setFormats(shown);
    layout->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max<qreal>(1, qreal(lineWidth_) / 64));
        // Subtracting the row's own ascent puts its baseline at row * lineHeight_ + ascent_,
        // whatever fonts it mixes: row 2 with height 20 and ascent 15 gives 55.
        line.setPosition(QPointF(0, qreal(row) * lineHeight_ + ascent_ - line.ascent()));
    }
    layout->endLayout();
    return layout;
}
