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
        hmtx_ = raw_.fontTable("hmtx");
        if (head.size() < 54 || hhea.size() < 36 || hmtx_.isEmpty()) return false;
        unitsPerEm_ = U16(head, 18);
        metrics_ = U16(hhea, 34);
        if (unitsPerEm_ == 0 || metrics_ == 0 || hmtx_.size() < 4 * metrics_) return false;
        if (!ReadRights(U16(head, 50) == 1)) return false;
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
        const quint32 at = std::min<quint32>(glyph, metrics_ - 1);
        const qreal pixels = U16(hmtx_, int(4 * at)) * scale_;
        return rounded ? qint64(qRound(pixels)) * 64 : Fixed(pixels);
    }

    // At most how far the glyph's ink reaches past an advance of `advance` (1/64 px); -1 where
    // the tables do not say. Where glyphs are laid out on whole pixels (`rounded`), the ink's right
    // edge is a whole pixel too, and no further than one past the outline's edge rounded up.
    qint64 overhangBound(quint32 glyph, qint64 advance, bool rounded) const {
        if (glyph >= rights_.size() || rights_[glyph] == kUnknown) return -1;
        if (rights_[glyph] == kNoOutline) return 0;
        const qreal right = rights_[glyph] * scale_;
        const qint64 edge = rounded ? qint64(std::ceil(right)) + 1 : qint64(std::ceil(right + 2));
        return std::max<qint64>(0, edge * 64 - advance);
    }

private:
    static quint16 U16(const QByteArray& t, int at) {
        const auto* d = reinterpret_cast<const uchar*>(t.constData());
        return quint16(d[at] << 8 | d[at + 1]);
    }
    // What rights_ holds for a glyph other than its outline's right edge.
    static constexpr std::int32_t kUnknown = INT32_MIN, kNoOutline = INT32_MAX;

    // The right edge of every glyph's outline ('glyf' xMax, in font units), read out of copies of
    // 'loca' and 'glyf' that are then dropped, and the heap's freed pages given back: 'glyf' is
    // most of a font (4.6 MB of WenQuanYi Micro Hei), and kept whole it made the window hold
    // 42.8 MiB after a paste of 10k ideographs (11.9 MiB of it anonymous) against 39.5 MiB (7.6)
    // now, where the edges take 4 bytes a glyph (bench/startup, medians of 5 rounds).
    bool ReadRights(bool longLoca) {
        {
            const QByteArray loca = raw_.fontTable("loca"), glyf = raw_.fontTable("glyf");
            if (loca.isEmpty() || glyf.isEmpty()) return false;
            const qsizetype glyphs = loca.size() / (longLoca ? 4 : 2) - 1;
            if (glyphs <= 0) return false;
            const auto at = [&](qsizetype g) -> qint64 {
                if (longLoca) return qint64(U16(loca, int(4 * g))) << 16 | U16(loca, int(4 * g + 2));
                return qint64(U16(loca, int(2 * g))) * 2;
            };
            rights_.assign(std::size_t(glyphs), kUnknown);
            for (qsizetype g = 0; g < glyphs; ++g) {
                const qint64 from = at(g), to = at(g + 1);
                if (from < 0 || to < from) continue;
                if (to == from)
                    rights_[std::size_t(g)] = kNoOutline;
                else if (to - from >= 10 && to <= glyf.size())
                    rights_[std::size_t(g)] = qint16(U16(glyf, int(from + 6)));
            }
        }
        platform::ReleaseFreedMemory();
        return true;
    }

    QRawFont raw_;
    QByteArray hmtx_;
    std::vector<std::int32_t> rights_;
    int unitsPerEm_ = 0;
    quint32 metrics_ = 0;
    qreal scale_ = 0;
};

}  // namespace line_break
