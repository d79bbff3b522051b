// The advances of CJK unified ideographs and a bound on their ink, read from the font's own tables.
// Included by the line breaker's own sources only.
#pragma once

#include "editor/line_break_units.h"

#include <QByteArray>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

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
        loca_ = raw_.fontTable("loca");
        glyf_ = raw_.fontTable("glyf");
        if (head.size() < 54 || hhea.size() < 36 || hmtx_.isEmpty() || loca_.isEmpty() || glyf_.isEmpty()) return false;
        unitsPerEm_ = U16(head, 18);
        longLoca_ = U16(head, 50) == 1;
        metrics_ = U16(hhea, 34);
        if (unitsPerEm_ == 0 || metrics_ == 0 || hmtx_.size() < 4 * metrics_) return false;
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
        const qint64 from = locaAt(glyph), to = locaAt(glyph + 1);
        if (from < 0 || to < from) return -1;
        if (to == from) return 0;  // no outline
        if (to - from < 10 || to > glyf_.size()) return -1;
        const qreal right = qint16(U16(glyf_, int(from + 6))) * scale_;
        const qint64 edge = rounded ? qint64(std::ceil(right)) + 1 : qint64(std::ceil(right + 2));
        return std::max<qint64>(0, edge * 64 - advance);
    }

private:
    static quint16 U16(const QByteArray& t, int at) {
        const auto* d = reinterpret_cast<const uchar*>(t.constData());
        return quint16(d[at] << 8 | d[at + 1]);
    }
    qint64 locaAt(quint32 glyph) const {
        if (longLoca_) {
            if (qsizetype(4 * glyph + 4) > loca_.size()) return -1;
            return qint64(U16(loca_, int(4 * glyph))) << 16 | U16(loca_, int(4 * glyph + 2));
        }
        if (qsizetype(2 * glyph + 2) > loca_.size()) return -1;
        return qint64(U16(loca_, int(2 * glyph))) * 2;
    }

    QRawFont raw_;
    QByteArray hmtx_, loca_, glyf_;
    int unitsPerEm_ = 0;
    quint32 metrics_ = 0;
    bool longLoca_ = false;
    qreal scale_ = 0;
};

}  // namespace line_break
