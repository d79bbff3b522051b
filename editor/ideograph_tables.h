// The advances of CJK unified ideographs and a bound on their ink, read from the font's own tables.
// Included by the line breaker's own sources only.
#pragma once

#include "editor/line_break_units.h"
#include "platform/memory.h"

#include <QByteArray>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <vector>

namespace line_break {

// Advances of CJK unified ideographs read from the tables of the font that draws them ('hmtx'),
// and a bound on the ink past the advance from their outlines' boxes ('glyf'), instead of loading
// every glyph through FreeType (about 20 us each; a text of random ideographs has 20,901). Used
// only where a sample of ideographs spread over the block measures the same through QTextLayout:
// the advance exactly, the overhang within the bound. The bound is the outline's right edge at
// this size, rounded up to a whole pixel and one more where glyphs are laid out on whole pixels (two
// pixels more otherwise), for hinting: in WenQuanYi Micro Hei and its Mono face, at 9 to 32 px, the
// hinted ink of all 20,932 ideographs ends on a whole pixel and at most one past the rounded edge.
// Where a line would overflow within the bound, the unit's own overhang is measured through
// QTextLayout after all (Unit::overhang below 0 until then). With a bound two pixels past the edge,
// a line of ideographs that fills the window's text area to within a pixel had most of its last
// ideographs measured that way: 420-560 ms for a paste of 1M in one paragraph, 70-120 ms now.
class IdeographTables {
public:
    // Reads the tables of the font that `font` draws U+4E00 with; false where it has none of them
    // (an OpenType font with CFF outlines) or they are not what they should be.
    bool load(const QFont& font) {
        QTextLayout layout(QStringLiteral("\u4E00"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1) return false;
        raw_ = runs.front().rawFont();
        const QByteArray head = raw_.fontTable("head"), hhea = raw_.fontTable("hhea");
        if (head.size() < 54 || hhea.size() < 36) return false;
        unitsPerEm_ = U16(head, 18);
        if (unitsPerEm_ == 0 || !ReadBoxes(U16(hhea, 34), U16(head, 50) == 1)) return false;
        scale_ = raw_.pixelSize() / unitsPerEm_;
        return true;
    }

    // The glyph of `u` in that font, or 0 where it has none (another font draws it).
    quint32 glyph(char16_t u) const {
        const QChar c(u);
        quint32 g = 0;
        int count = 1;
        return raw_.glyphIndexesForChars(&c, 1, &g, &count) && count == 1 ? g : 0;
    }

    // The advance in 1/64 px, whole pixels where `rounded`.
    qint64 advance(quint32 glyph, bool rounded) const {
        if (glyph >= boxes_.size()) return 0;  // and no bound: overhangBound() says -1
        const qreal pixels = boxes_[glyph].advance * scale_;
        return rounded ? qint64(qRound(pixels)) * 64 : Fixed(pixels);
    }

    // At most how far the glyph's ink reaches past an advance of `advance` (1/64 px); -1 where
    // the tables do not say. Where glyphs are laid out on whole pixels (`rounded`), the ink's right
    // edge is a whole pixel too, and no further than one past the outline's edge rounded up.
    qint64 overhangBound(quint32 glyph, qint64 advance, bool rounded) const {
        if (glyph >= boxes_.size() || boxes_[glyph].right == kUnknown) return -1;
        if (boxes_[glyph].right == kNoOutline) return 0;
        const qreal right = boxes_[glyph].right * scale_;
        const qint64 edge = rounded ? qint64(std::ceil(right)) + 1 : qint64(std::ceil(right + 2));
        return std::max<qint64>(0, edge * 64 - advance);
    }

private:
    static quint16 U16(const QByteArray& t, int at) {
        const auto* d = reinterpret_cast<const uchar*>(t.constData());
        return quint16(d[at] << 8 | d[at + 1]);
    }
    // What a Box holds for a glyph other than its outline's right edge (an edge that happens to be
    // one of them is taken as unknown: its unit is then measured through QTextLayout).
    static constexpr qint16 kUnknown = INT16_MIN, kNoOutline = INT16_MAX;

    // A glyph's advance ('hmtx') and the right edge of its outline ('glyf' xMax), in font units.
    struct Box {
        quint16 advance = 0;
        qint16 right = kUnknown;
    };

    // Every glyph's Box, read out of copies of 'hmtx', 'loca' and 'glyf' that are then dropped, and
    // the heap's freed pages given back: 'glyf' is most of a font (4.6 MB of WenQuanYi Micro Hei).
    // With the tables kept whole the window held 42.8 MiB after a paste of 10k ideographs (11.9 MiB
    // of it anonymous), with 'hmtx' and the edges 39.5 MiB (7.6), with the boxes, 4 bytes a glyph
    // in all, 0.2 MiB less again (bench/startup, medians of 5 rounds). `metrics` is the number of
    // advances in 'hmtx' ('hhea'); the glyphs after them have the last one.
    bool ReadBoxes(quint32 metrics, bool longLoca) {
        {
            const QByteArray hmtx = raw_.fontTable("hmtx"), loca = raw_.fontTable("loca"),
                             glyf = raw_.fontTable("glyf");
            if (metrics == 0 || hmtx.size() < 4 * qsizetype(metrics) || loca.isEmpty() || glyf.isEmpty()) return false;
            const qsizetype glyphs = loca.size() / (longLoca ? 4 : 2) - 1;
            if (glyphs <= 0) return false;
            const auto at = [&](qsizetype g) -> qint64 {
                if (longLoca) return qint64(U16(loca, int(4 * g))) << 16 | U16(loca, int(4 * g + 2));
                return qint64(U16(loca, int(2 * g))) * 2;
            };
            boxes_.assign(std::size_t(glyphs), Box{});
            for (qsizetype g = 0; g < glyphs; ++g) {
                Box& box = boxes_[std::size_t(g)];
                box.advance = U16(hmtx, int(4 * std::min<qsizetype>(g, metrics - 1)));
                const qint64 from = at(g), to = at(g + 1);
                if (from < 0 || to < from) continue;
                if (to == from) {
                    box.right = kNoOutline;
                } else if (to - from >= 10 && to <= glyf.size()) {
                    const auto right = qint16(U16(glyf, int(from + 6)));
                    if (right != kNoOutline) box.right = right;
                }
            }
        }
        platform::ReleaseFreedMemory();
        return true;
    }

    QRawFont raw_;
    std::vector<Box> boxes_;
    int unitsPerEm_ = 0;
    qreal scale_ = 0;
};

}  // namespace line_break
