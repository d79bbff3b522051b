/*
 * Keeps one range of waiting units and a bitmap of the characters already drawn. Edits widen the
 * range; slice() eats it from the front, passes each character through take(), and hands the new
 * ones in small batches to Draw(), whose image is thrown away. Each edit has to be reported, in
 * order, or the range no longer lies on the units it stands for.
 */
#include "editor/glyph_warm.h"

#include "editor/emoji_font.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr char32_t kPageBits = 4096;

// The characters laid out as the view lays out a line, and drawn.
void Draw(const QString& characters, const QFont& font) {
    // Same emoji formats as the view, otherwise the glyphs would be loaded from another family
    // than the one it draws with.
    QTextLayout layout(characters, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    emoji::Apply(layout);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    QImage image(std::max(1, int(line.naturalTextWidth()) + 2), std::max(1, int(line.height()) + 2),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    layout.draw(&painter, QPointF(0, 0));
}

}  // namespace

void GlyphWarm::changed(qsizetype position, qsizetype removed, qsizetype inserted) {
    // With nothing waiting, the old bounds mean nothing and must not be merged in; a pure removal
    // leaves the range empty.
    if (from_ >= to_) {
        from_ = position;
        to_ = position + inserted;
        return;
    }
    // The waiting range follows the edit, and takes in what it brought.
    const auto follow = [&](qsizetype p) {
        return p <= position ? p : p >= position + removed ? p + inserted - removed : position;
    };
    // One range covers both, with whatever lies between: [100, 200) waiting and 5 units inserted
    // at 500 give [100, 505). Units read again cost only the read, since take() refuses known
    // characters.
    from_ = std::min(follow(from_), position);
    to_ = std::max(follow(to_), position + inserted);
}

void GlyphWarm::reset(qsizetype size) {
    pages_.clear();
    asciiDrawn_ = false;
    from_ = 0;
    to_ = size;
}

bool GlyphWarm::drawn(char32_t c) const {
    const std::size_t page = c / kPageBits;
    if (page >= pages_.size() || !pages_[page]) return false;
    const char32_t bit = c % kPageBits;
    return ((*pages_[page])[bit / 64] >> (bit % 64)) & 1;
}

bool GlyphWarm::take(char32_t c) {
    const std::size_t page = c / kPageBits;
    if (page >= pages_.size()) pages_.resize(page + 1);
    if (!pages_[page]) pages_[page] = std::make_unique<Page>();
    std::uint64_t& word = (*pages_[page])[(c % kPageBits) / 64];
    // c % 64 equals the bit within the page, as 4096 is a multiple of 64: U+4E00 is page 4, word
    // 56, bit 0.
    const std::uint64_t bit = std::uint64_t(1) << (c % 64);
    if (word & bit) return false;
    word |= bit;
    return true;
}

qsizetype GlyphWarm::slice(const TextReads& text, const QFont& font, qint64 budgetNs) {
    QElapsedTimer clock;
    clock.start();
    to_ = std::min(to_, text.size());
    qsizetype count = 0;
    QString fresh;
    while (from_ < to_ && clock.nsecsElapsed() < budgetNs) {
        const TextPart part = text.part(from_, std::min(to_, from_ + kReadUnits));
        const QStringView units = part.view();
        qsizetype i = 0;
        for (; i < units.size() && fresh.size() < kDrawAtOnce; ++i) {
            if (asciiDrawn_) {  // runs of ASCII, all drawn: a code list reads at memory speed
                while (i + 32 <= units.size()) {
                    // The OR reaches 0x80 exactly when one of the 32 units does.
                    char16_t any = 0;
                    for (int k = 0; k < 32; ++k) any |= units[i + k].unicode();
                    if (any >= 0x80) break;
                    i += 32;
                }
                if (i >= units.size()) break;
            }
            char32_t c = units[i].unicode();
            if (c >= 0x20 && c < 0x7F && !asciiDrawn_) {  // all of printable ASCII at once
                asciiDrawn_ = true;
                for (char16_t a = 0x20; a < 0x7F; ++a)
                    if (take(a)) {
                        fresh.append(QChar(a));
                        ++count;
                    }
                continue;
            }
            qsizetype n = 1;
            if (QChar::isHighSurrogate(c)) {
                if (i + 1 < units.size() && units[i + 1].isLowSurrogate()) {
                    c = QChar::surrogateToUcs4(char16_t(c), units[i + 1].unicode());
                    n = 2;
                } else if (i + 1 == units.size() && part.to() < to_) {
                    // i stays on the high half, so the next read starts with it.
                    break;  // its low half comes with the next read
                }
            }
            if (c >= 0x20 && !(c >= 0xD800 && c < 0xE000) && take(c)) {
                fresh.append(units.mid(i, n));
                ++count;
            }
            i += n - 1;
        }
        // At least one unit forward, so that the loop always advances.
        from_ = part.from() + std::max<qsizetype>(i, 1);
        if (fresh.size() >= kDrawAtOnce || from_ >= to_) {
            Draw(fresh, font);
            fresh.clear();
        }
    }
    // take() has already marked these as drawn, so they can't be left for a later slice.
    if (!fresh.isEmpty()) Draw(fresh, font);
    return count;
}
