#include "editor/line_breaker.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHashFunctions>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace {

inline qint64 Fixed(qreal pixels) { return LineBreaker::fixed(pixels); }

// A space after which a line may break and that hangs at a line's end: the whitespace QTextLayout
// keeps apart from words (not a no-break space). A tab is one too, with rules of its own.
inline bool IsBreakableSpace(char16_t u) {
    if (u == u' ') return true;
    if (u < 0x80) return u == u'\t' || u == 0x0B || u == 0x0C || u == u'\r';
    const QChar c(u);
    return c.isSpace() && c.decompositionTag() != QChar::NoBreak;
}

// The units of a code list, decimal or hexadecimal, that a line may break between anywhere.
constexpr bool IsPlainCode(char16_t u) { return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || u == u'#'; }
// IsPlainCode or '\n', for the units below 128.
constexpr std::array<bool, 128> kPlainOrBreak = [] {
    std::array<bool, 128> table{};
    for (char16_t u = 0; u < 128; ++u) table[u] = IsPlainCode(u) || u == u'\n';
    return table;
}();

// CJK unified ideographs, each a word of its own.
inline bool IsIdeograph(char16_t u) { return u >= 0x4E00 && u <= 0x9FFF; }

// Units of break opportunities computed at a time, past the line being wrapped: few for the first
// window, as a rewrap after a key needs only a line or two, then more, up to kChunk.
constexpr qsizetype kFirstChunk = 1024;
constexpr qsizetype kChunk = 16384;
// Units before a window's first line that it covers too, for the word a line starts inside.
constexpr qsizetype kBack = 2 * LineBreaker::kShapedWord + 8;
// What a scan reads before the first line it redoes: the break opportunities' window (kBack and
// kContext before its anchor) and the script looked for 64 units back.
static_assert(LineBreaker::kReadsBack >= kBack + LineBreaker::kContext + 64);

struct Cluster {
    std::int32_t length;    // UTF-16 units
    std::int32_t advance;   // 1/64 px
    std::int32_t overhang;  // ink of its last glyph past the advance, 1/64 px
    char32_t strong;        // the character whose script its item has (0: none in the word)
};

// The script of a character for itemizing: Common for those that take their neighbours'.
inline bool HasScript(char32_t c) { return QChar::script(c) > QChar::Script_Common; }

inline bool IsEmojiModifier(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// Pictographs that a ZWJ before them joins to its cluster (Extended_Pictographic, in the ranges
// that hold nearly all of it).
inline bool IsPictographic(char32_t c) {
    return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2300 && c <= 0x23FF) ||
           (c >= 0x2B05 && c <= 0x2B55) || c == 0x00A9 || c == 0x00AE || c == 0x203C || c == 0x2049 || c == 0x2122 ||
           c == 0x2139 || (c >= 0x2194 && c <= 0x21AA) || (c >= 0x25AA && c <= 0x25FE);
}

// A character that the shaper puts into the glyph cluster of the one before it, whatever the line
// breaking rules say between them: marks, ZWJ, emoji modifiers, tags, the half-width sound marks.
// QTextLayout never ends a line inside a glyph cluster, so a line never starts with one of these
// (unless a tab, which is an item of its own, or a paragraph's start comes before it).
inline bool Continues(char32_t c) {
    if (c < 0x300) return false;
    return QChar::isMark(c) || c == 0x200D || IsEmojiModifier(c) || c == 0xFF9E || c == 0xFF9F ||
           (c >= 0xE0020 && c <= 0xE007F);
}

// The code point at `i` of `text`, and the index after it.
inline char32_t CodePointAt(QStringView text, qsizetype& i) {
    char32_t c = text[i++].unicode();
    if (QChar::isHighSurrogate(c) && i < text.size() && text[i].isLowSurrogate())
        c = QChar::surrogateToUcs4(char16_t(c), text[i++].unicode());
    return c;
}

// A word or cluster as QTextLayout shapes it alone: its glyph clusters in logical order.
struct Shaped {
    std::int32_t advance = 0;
    std::int32_t overhang = 0;  // the last cluster's
    // A soft hyphen at its end shows only where a line ends after it: `advance` leaves it out,
    // and this is its width there.
    std::int32_t hyphen = 0;
    std::vector<Cluster> clusters;  // filled when first needed: see split
    bool measured = false;
    bool split = false;
    // It starts with characters of no script of their own (digits, punctuation, emoji, marks),
    // which take the script of the text before them; and the script of its first character that
    // has one (Common if none).
    bool leadingCommon = false;
    QChar::Script script = QChar::Script_Common;
    char32_t last = 0;  // its last character with a script of its own, 0 if none
};

// A space and what the shaper puts into its glyph cluster.
struct Spacing {
    bool whole = false;  // one cluster
    std::int32_t width = 0;
};

struct Unit {
    std::int32_t advance = -1;  // -1: not measured yet
    std::int32_t overhang = 0;  // below 0: not measured, at most -overhang - 1 (IdeographTables)
};

// Two neighbouring units that QTextLayout surely keeps in one item: the same script and direction
// (surrogates and marks are taken as such, to be safe).
inline bool SameItem(QChar a, QChar b) {
    if (a.isSurrogate() || b.isSurrogate()) return false;
    return a.script() == b.script() && a.direction() == b.direction();
}

struct QStringHasher {
    std::size_t operator()(const QString& s) const noexcept { return qHash(s); }
};

enum Flag : std::uint8_t { LineBreak = 1, Grapheme = 2 };

// What a rule returns when the line goes on.
constexpr qsizetype kGoOn = std::numeric_limits<qsizetype>::min();
// What the rule for words returns when the line must break anywhere instead.
constexpr qsizetype kAnywhere = -2;

}  // namespace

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

// Widths measured in the layout font, cached for the breaker's life (or until the font changes).
struct LineBreaker::Measures {
    QFont font;
    std::unordered_map<QString, Shaped, QStringHasher> words;
    // Words of one unit, in pages of 256 made when a unit of theirs first comes: a CJK text has
    // thousands of them, each a word of its own, and a table answers faster than the words' hash.
    std::vector<std::unique_ptr<Shaped[]>> singles = std::vector<std::unique_ptr<Shaped[]>>(256);
    // Words that start with Common characters (digits, punctuation, emoji) after text of another
    // script than their own, keyed by the character that gives that script followed by the word.
    std::unordered_map<QString, Shaped, QStringHasher> inContext;
    // Words that start with a mark, keyed by the word followed by the character that gives its
    // script (null: shaped alone).
    std::unordered_map<QString, std::unique_ptr<Shaped>, QStringHasher> beforeContext;
    // One unit's measures, in pages of 256 made when a unit of theirs first comes: a text touches
    // few of them, and an editor starts without 512 KiB of table.
    std::vector<std::unique_ptr<Unit[]>> units = std::vector<std::unique_ptr<Unit[]>>(256);
    // A space's advance after a character of a script: (script << 16 | unit) -> 1/64 px.
    std::unordered_map<std::uint32_t, std::int32_t> spaces;
    // Spaces with marks after them, keyed by the context character and the cluster.
    std::unordered_map<QString, Spacing, QStringHasher> spacings;

    // The font's own distance between tab stops, measured when a tab first comes: measuring it
    // loads the font's first glyph, and with it the hinter's tables of the whole font (5.8M
    // instructions and 0.5 MiB for WenQuanYi Micro Hei), which an editor without tabs never needs.
    qint64 tabStop = 0;
    qint64 fontTabStop() {
        if (tabStop == 0) tabStop = LineBreaker::defaultTabStop(font);
        return tabStop;
    }

    // The largest overhang the font of each script's items reports for any glyph: QTextLayout
    // looks at a glyph's own only when a line would overflow by that much.
    std::unordered_map<int, qint64> overhangs;

    // That overhang for the items of the script of `strong` (0: the font's own).
    qint64 maxOverhang(char32_t strong) {
        const int script = strong ? int(QChar::script(strong)) : int(QChar::Script_Common);
        auto it = overhangs.find(script);
        if (it != overhangs.end()) return it->second;
        qreal bearing = QFontMetricsF(font).minRightBearing();
        if (script > QChar::Script_Common) {
            // The font that draws that script, and its least right side bearing (the 'hhea'
            // table), which is where QTextLayout takes it from.
            QTextLayout layout(QString::fromUcs4(&strong, 1), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            if (!runs.isEmpty()) {
                const QRawFont raw = runs.front().rawFont();
                const QByteArray hhea = raw.fontTable("hhea");
                if (hhea.size() >= 16 && raw.unitsPerEm() > 0) {
                    const auto* d = reinterpret_cast<const uchar*>(hhea.constData());
                    const auto least = qint16(quint16(d[12] << 8 | d[13]));
                    if (std::abs(int(least)) < 4 * raw.unitsPerEm())
                        bearing = least * raw.pixelSize() / raw.unitsPerEm();
                }
            }
        }
        const qint64 value = Fixed(-std::min<qreal>(0, bearing));
        overhangs.emplace(script, value);
        return value;
    }

    // Ideographs measured from the font's tables (IdeographTables): not tried yet, tried and
    // unusable, or usable with advances in whole pixels or not.
    enum class Tables { Untried, Unusable, Rounded, Exact };
    Tables tables = Tables::Untried;
    IdeographTables ideographs;

    void reset(const QFont& f) {
        font = f;
        font.setKerning(false);
        tables = Tables::Untried;
        tabStop = 0;
        overhangs.clear();
        words.clear();
        inContext.clear();
        beforeContext.clear();
        spacings.clear();
        for (auto& page : units) page.reset();
        for (auto& page : singles) page.reset();
        spaces.clear();
    }

    void trim() {
        if (words.size() > kCachedWords) words.clear();
        if (inContext.size() > kCachedWords) inContext.clear();
        if (beforeContext.size() > kCachedWords) beforeContext.clear();
    }

    qint64 advance(const QString& text) const {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        return Fixed(line.horizontalAdvance());
    }

    // A space after a character `context` (0: none): QTextLayout shapes it in the script of the
    // text before it, which may take another font than the space alone.
    std::int32_t space(char16_t u, char32_t context) {
        if (context == 0) return unit(u).advance;
        const auto script = std::uint32_t(QChar::script(context));
        const std::uint32_t key = script << 16 | u;
        auto it = spaces.find(key);
        if (it != spaces.end()) return it->second;
        const QString c = QString::fromUcs4(&context, 1);
        const auto width = std::int32_t(advance(c + QChar(u) + c) - 2 * advance(c));
        spaces.emplace(key, width);
        return width;
    }

    // A space and the marks (or the like) after it, in the script of `context` (0: none): whether
    // QTextLayout shapes them into one glyph cluster, which then hangs as a space does (they may
    // come from different fonts, and then the marks start a word), and that cluster's width.
    const Spacing& spacing(QStringView cluster, char32_t context) {
        QString c;
        if (context) c = QString::fromUcs4(&context, 1);
        QString key = c;
        key += cluster;
        auto it = spacings.find(key);
        if (it != spacings.end()) return it->second;
        Spacing m;
        const QString probe = key + c;
        QTextLayout layout(probe, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(0);
            if (line.textStart() <= c.size() && c.size() < line.textStart() + line.textLength())
                m.whole = line.textStart() + line.textLength() >= c.size() + cluster.size();
        }
        layout.endLayout();
        m.width = std::int32_t(advance(probe) - 2 * advance(c));
        return spacings.emplace(key, m).first->second;
    }

    // `text` shaped after the character `context`, for a word whose first characters take its
    // script; its clusters without the context's.
    //
    // cut() shapes a text as QTextLayout does and cuts it into glyph clusters: laid out with
    // WrapAnywhere at width 0, each line holds exactly one cluster, with its advance as the
    // paragraph's layout counts it.
    Shaped& shapeAfter(char32_t context, QStringView text) {
        QString key = QString::fromUcs4(&context, 1);
        const qsizetype skip = key.size();
        key += text;
        auto it = inContext.find(key);
        if (it != inContext.end()) return it->second;
        Shaped shaped = cut(key, skip);
        return inContext.emplace(key, std::move(shaped)).first->second;
    }

    // The same for a word that starts with a character that continues the cluster before it (a
    // mark after a tab, at a paragraph's start): the context, shaped after it, gives the script
    // its Common characters take, and does not swallow it. `alone` when the clusters do not part
    // at the word's end.
    Shaped& shapeBefore(char32_t context, QStringView text, Shaped& alone) {
        QString key = text.toString();
        key += QString::fromUcs4(&context, 1);
        auto it = beforeContext.find(key);
        if (it != beforeContext.end()) return it->second ? *it->second : alone;
        Shaped shaped = cut(key, 0);
        qsizetype length = 0;
        std::size_t k = 0;
        for (; k < shaped.clusters.size() && length < text.size(); ++k) length += shaped.clusters[k].length;
        if (length != text.size()) {
            beforeContext.emplace(key, nullptr);
            return alone;
        }
        shaped.clusters.resize(k);
        shaped.advance = 0;
        for (const Cluster& c : shaped.clusters) shaped.advance += c.advance;
        shaped.overhang = shaped.clusters.empty() ? 0 : shaped.clusters.back().overhang;
        shaped.hyphen = alone.hyphen;
        shaped.leadingCommon = alone.leadingCommon;
        shaped.script = alone.script;
        auto owned = std::make_unique<Shaped>(std::move(shaped));
        return *beforeContext.emplace(key, std::move(owned)).first->second;
    }

    Shaped cut(const QString& text, qsizetype skip) const {
        Shaped shaped;
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Characters without a script take the one before them, or at the start the first after.
        char32_t strong = 0;
        for (qsizetype i = 0; i < text.size() && strong == 0;) {
            const char32_t c = CodePointAt(text, i);
            if (HasScript(c)) strong = c;
        }
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(0);
            for (qsizetype i = line.textStart(); i < line.textStart() + line.textLength();) {
                const char32_t c = CodePointAt(text, i);
                if (HasScript(c)) strong = c;
            }
            if (line.textStart() < skip) continue;
            qint64 advance = Fixed(line.horizontalAdvance());
            qint64 natural = Fixed(line.naturalTextWidth());
            if (line.textLength() == 1 && text[line.textStart()] == QChar::SoftHyphen) {
                // Shown alone on its line here, invisible inside one.
                shaped.hyphen = std::int32_t(advance);
                advance = natural = 0;
            } else {
                shaped.hyphen = 0;
            }
            shaped.clusters.push_back(Cluster{std::int32_t(line.textLength()), std::int32_t(advance),
                                              std::int32_t(std::max<qint64>(0, natural - advance)), strong});
            shaped.advance += std::int32_t(advance);
        }
        layout.endLayout();
        // A cluster's overhang comes from the line that holds it alone, which looks up its glyph
        // wrongly when the next cluster lies in another item of the layout (another script or
        // direction). There the text up to the cluster's end is measured alone instead.
        qsizetype end = skip;
        for (std::size_t k = 0; k + 1 < shaped.clusters.size(); ++k) {
            end += shaped.clusters[k].length;
            if (SameItem(text[end - 1], text[end])) continue;
            QTextLayout upTo(text.left(end), font);
            QTextOption noWrap;
            noWrap.setWrapMode(QTextOption::NoWrap);
            upTo.setTextOption(noWrap);
            upTo.beginLayout();
            const QTextLine line = upTo.createLine();
            upTo.endLayout();
            shaped.clusters[k].overhang =
                std::int32_t(std::max<qint64>(0, Fixed(line.naturalTextWidth()) - Fixed(line.horizontalAdvance())));
        }
        if (!shaped.clusters.empty()) shaped.overhang = shaped.clusters.back().overhang;
        shaped.last = strong;
        shaped.split = true;
        return shaped;
    }

    // `text` as QTextLayout shapes it: its advance and the overhang of its last glyph. References
    // stay valid until trim().
    Shaped& shape(QStringView text) {
        if (text.size() == 1) {
            // One-unit words (each ideograph, a digit, '#') from a table indexed by the unit.
            const char16_t u = text.front().unicode();
            std::unique_ptr<Shaped[]>& page = singles[u >> 8];
            if (!page) [[unlikely]]
                page = std::make_unique<Shaped[]>(256);
            Shaped& s = page[u & 0xFF];
            if (!s.measured) [[unlikely]]
                s = measure(text);
            return s;
        }
        const QString key = QString::fromRawData(text.data(), text.size());
        auto it = words.find(key);
        if (it != words.end()) return it->second;
        return words.emplace(text.toString(), measure(text)).first->second;
    }

    Shaped measure(QStringView text) {
        Shaped shaped;
        shaped.measured = true;
        {
            QTextLayout layout(text.toString(), font);
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            const qint64 advance = Fixed(line.horizontalAdvance());
            shaped.advance = std::int32_t(advance);
            shaped.overhang = std::int32_t(std::max<qint64>(0, Fixed(line.naturalTextWidth()) - advance));
        }
        if (text.size() > 1 && text.back() == QChar::SoftHyphen) {
            // The layout's line ends after it, which shows it.
            shaped.hyphen = std::int32_t(std::min<qint64>(shaped.advance, unit(QChar::SoftHyphen).advance));
            shaped.advance -= shaped.hyphen;
        }
        for (qsizetype i = 0; i < text.size();) {
            const char32_t c = CodePointAt(text, i);
            if (HasScript(c)) {
                if (shaped.last == 0) shaped.script = QChar::script(c);
                shaped.last = c;
            } else if (shaped.last == 0) {
                shaped.leadingCommon = true;
            }
        }
        return shaped;
    }

    // One unit alone: a space's advance, or a one-unit cluster's advance and overhang.
    const Unit& unit(char16_t u) {
        if (const Unit* page = units[u >> 8].get()) [[likely]] {
            const Unit& m = page[u & 0xFF];
            if (m.advance >= 0) [[likely]]
                return m;
        }
        return measureUnit(u);
    }

    // An ideograph's advance, and a bound on its overhang, from the font's tables, where they
    // agreed with QTextLayout on a sample: false where they did not (or the font has none).
    bool fromTables(char16_t u, Unit& m) {
        if (tables == Tables::Untried) tables = tryTables();
        if (tables == Tables::Unusable) return false;
        const quint32 glyph = ideographs.glyph(u);
        if (glyph == 0) return false;
        const qint64 advance = ideographs.advance(glyph, tables == Tables::Rounded);
        const qint64 bound = ideographs.overhangBound(glyph, advance, tables == Tables::Rounded);
        if (bound < 0) return false;
        m.advance = std::int32_t(advance);
        m.overhang = bound == 0 ? 0 : std::int32_t(-bound - 1);
        return true;
    }

    // The tables are used where 64 ideographs spread over the block measure through QTextLayout
    // as the tables say: the same advance (in whole pixels or not), an overhang within the bound.
    Tables tryTables() {
        if (!ideographs.load(font)) return Tables::Unusable;
        bool rounded = true, exact = true;
        for (char16_t u = 0x4E00; u <= 0x9FA5 - 327; u += 327) {
            const quint32 glyph = ideographs.glyph(u);
            if (glyph == 0) continue;
            const char16_t one[1] = {u};
            const Shaped& s = shape(QStringView(one, 1));
            for (bool whole : {true, false}) {
                const qint64 advance = ideographs.advance(glyph, whole);
                const qint64 bound = ideographs.overhangBound(glyph, advance, whole);
                const bool agrees = advance == s.advance && bound >= 0 && s.overhang <= bound;
                (whole ? rounded : exact) &= agrees;
            }
        }
        return rounded ? Tables::Rounded : exact ? Tables::Exact : Tables::Unusable;
    }

    // The overhang of a unit whose table gave only a bound, measured now: a line may overflow
    // within that bound.
    [[gnu::noinline]] qint64 exactOverhang(char16_t u) {
        Unit& m = units[u >> 8][u & 0xFF];
        const char16_t one[1] = {u};
        const Shaped& s = shape(QStringView(one, 1));
        m.overhang = s.overhang;
        if (s.advance != m.advance) {
            // The sample did not show it: the tables are left alone from here on.
            m.advance = s.advance;
            tables = Tables::Unusable;
        }
        return m.overhang;
    }

    // Measures a unit for unit(); out of the line loops that look units up.
    [[gnu::noinline]] const Unit& measureUnit(char16_t u) {
        std::unique_ptr<Unit[]>& page = units[u >> 8];
        if (!page) page = std::make_unique<Unit[]>(256);
        Unit& m = page[u & 0xFF];
        if (IsIdeograph(u) && fromTables(u, m)) return m;
        if (IsBreakableSpace(u)) {
            const QString s(QChar{u});
            QTextLayout layout(s, font);
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            option.setFlags(QTextOption::IncludeTrailingSpaces);
            layout.setTextOption(option);
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            m.advance = std::int32_t(Fixed(line.horizontalAdvance()));
            m.overhang = 0;
        } else {
            const char16_t one[1] = {u};
            const Shaped& s = shape(QStringView(one, 1));
            m.advance = s.advance;
            m.overhang = s.overhang;
        }
        return m;
    }
};

// The work on one text between two calls: break opportunities of a window of a paragraph, and the
// line rules.
class LineBreaker::Scan {
public:
    Scan(QStringView text, Measures& measures, qint64 width, qint64 tabStop)
        : t_(text), d_(text.data()), n_(text.size()), m_(measures), width_(width), tabStop_(tabStop) {}

    // The start of the line after the one starting at `start`, or -1 when it is the text's last.
    qsizetype next(qsizetype start) {
        m_.trim();
        line_ = start;
        if (const qsizetype end = uniformRunLine(start); end != kGoOn) return end;
        qsizetype end = wordLine(start);
        // The first word alone is wider than the line: the line breaks anywhere instead.
        if (end == kAnywhere) end = anywhereLine(start);
        // Every line holds at least one unit; a wrap always ends.
        Q_ASSERT(end < 0 || end > start);
        return end < 0 || end > start ? end : start + 1;
    }

private:
    bool paragraphEnd(qsizetype i) const { return i >= n_ || d_[i] == u'\n'; }
    // What follows a line that reaches its paragraph's end.
    qsizetype afterParagraph(qsizetype i) const { return i >= n_ ? -1 : i + 1; }

    // Break opportunities and grapheme boundaries at `pos`; none inside a glyph cluster, before a
    // character that continues the one before it (after a tab it starts an item of its own).
    std::uint8_t flags(qsizetype pos) {
        if (pos < validStart_ || pos > validEnd_) compute(pos);
        const std::uint8_t f = flags_[std::size_t(pos - ctxStart_)];
        return f && pos < n_ && d_[pos].unicode() >= 0x300 && joins(pos) ? 0 : f;
    }

    // Break opportunities and grapheme boundaries for a window around `from`, reaching back over the
    // line being wrapped, with kContext units of text on each side (within the paragraph).
    void compute(qsizetype from) {
        const qsizetype anchor = (line_ <= from && from - line_ < kChunk / 2) ? line_ : from;
        qsizetype lo = anchor;
        const qsizetype lowest = std::max<qsizetype>(0, anchor - kBack - kContext);
        while (lo > lowest && d_[lo - 1] != u'\n') --lo;
        const bool startKnown = lo == 0 || d_[lo - 1] == u'\n';
        const qsizetype highest = std::min<qsizetype>(n_, from + chunk_ + kContext);
        chunk_ = std::min(2 * chunk_, kChunk);
        const qsizetype hi = std::find(d_ + from, d_ + highest, QChar(u'\n')) - d_;
        const bool endKnown = hi >= n_ || d_[hi] == u'\n';
        ctxStart_ = lo;
        validStart_ = startKnown ? lo : std::min(anchor - kBack, from);
        validStart_ = std::max(validStart_, lo);
        validEnd_ = endKnown ? hi : std::max(from, hi - kContext);
        const qsizetype len = hi - lo;
        flags_.assign(std::size_t(len + 1), 0);
        if (len > 0) {
            buffer_.resize(std::size_t(len + 1));
            const QStringView window(d_ + lo, len);
            {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window, buffer_.data(),
                                           qsizetype(buffer_.size()));
                for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
                    flags_[std::size_t(p)] |= Grapheme;
            }
            {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Line, window, buffer_.data(),
                                           qsizetype(buffer_.size()));
                for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
                    flags_[std::size_t(p)] |= LineBreak;
            }
        }
        flags_[0] = startKnown ? (LineBreak | Grapheme) : 0;
        flags_[std::size_t(len)] = endKnown ? (LineBreak | Grapheme) : flags_[std::size_t(len)];
    }

    // A word starts or ends at `pos`: a break opportunity, a breakable space on either side, or a
    // paragraph's edge.
    bool wordEdge(qsizetype pos) {
        if (pos <= 0 || pos >= n_) return true;
        const char16_t before = d_[pos - 1].unicode(), at = d_[pos].unicode();
        if (before == u'\n' || at == u'\n') return true;
        if (at >= 0x300 && joins(pos)) return false;
        if (IsBreakableSpace(before) || IsBreakableSpace(at)) return true;
        if (before >= 0x300 && spaceCluster(pos - 1)) return true;
        return flags(pos) & LineBreak;
    }

    // The character at `pos` belongs to the glyph cluster of the one before it (see Continues).
    bool joins(qsizetype pos) const {
        if (pos <= 0 || pos >= n_) return false;
        // Most text, and all of Latin, CJK and Hangul syllables, without looking further.
        const char16_t at = d_[pos].unicode();
        if (at < 0x300 || (at >= 0x3400 && at <= 0x9FFF) || (at >= 0xAC00 && at <= 0xD7A3)) return false;
        return joinsCluster(pos);
    }

    // The rest of joins(), out of line: few units need it.
    [[gnu::noinline]] bool joinsCluster(qsizetype pos) const {
        const char16_t before = d_[pos - 1].unicode();
        // A tab and an object replacement character are items of their own.
        if (before == u'\t' || before == u'\n' || before == QChar::ObjectReplacementCharacter) return false;
        if (d_[pos].isLowSurrogate()) return QChar::isHighSurrogate(before);  // inside a pair
        qsizetype i = pos;
        const char32_t c = CodePointAt(t_, i);
        if (!Continues(c)) return before == 0x200D && IsPictographic(c);
        // After a space (with marks between), or an emoji modifier (from an emoji font), only where
        // QTextLayout puts them all into one cluster: they may come from different fonts.
        qsizetype base = QChar::isLowSurrogate(before) && pos >= 2 && d_[pos - 2].isHighSurrogate() ? pos - 2 : pos - 1;
        if (!IsEmojiModifier(c)) {
            constexpr qsizetype kLook = 32;
            while (base > 0 && pos - base < kLook && d_[base].unicode() >= 0x300 && QChar::isMark(d_[base].unicode()))
                --base;
            if (d_[base] == u'\t' || !IsBreakableSpace(d_[base].unicode())) return true;
        }
        return m_.spacing(t_.sliced(base, i - base), context(base)).whole;
    }

    // A unit in the glyph cluster of a breakable space (not a tab): the space hangs with it.
    [[gnu::noinline]] bool spaceCluster(qsizetype pos) const {
        constexpr qsizetype kLook = 32;
        for (qsizetype j = pos; j >= 0 && pos - j < kLook; --j) {
            if (!joins(j)) return d_[j] != u'\t' && IsBreakableSpace(d_[j].unicode());
        }
        return false;
    }

    // The word holding unit `i` (not a space): [from, to) when it is at most kShapedWord long;
    // otherwise false, and it is measured cluster by cluster.
    bool shortWord(qsizetype i, qsizetype& from, qsizetype& to) {
        if (memoFrom_ < i && i <= memoTo_) return false;
        qsizetype w = i;
        while (!wordEdge(w)) {
            if (i - w >= kShapedWord) {
                memoFrom_ = w - 1;
                memoTo_ = i;
                return false;
            }
            --w;
        }
        qsizetype e = i + 1;
        while (!wordEdge(e)) {
            if (e - w >= kShapedWord) {
                memoFrom_ = w;
                memoTo_ = e;
                return false;
            }
            ++e;
        }
        from = w;
        to = e;
        return true;
    }

    // The grapheme cluster starting at `i`, inside a long run: its end, advance and overhang.
    qsizetype runCluster(qsizetype i, qint64& advance, qint64& overhang) {
        qsizetype g = i + 1;
        while (g < n_ && !(flags(g) & Grapheme)) ++g;
        if (g == i + 1) {
            const char16_t c = d_[i].unicode();
            if (m_.unit(c).overhang < 0) m_.exactOverhang(c);  // a bound alone does not do here
            const Unit& u = m_.unit(c);
            advance = u.advance;
            overhang = u.overhang;
        } else {
            const Shaped& s = m_.shape(t_.sliced(i, g - i));
            advance = s.advance;
            overhang = s.overhang;
        }
        // The run goes on at least to here; the next line inside it need not look again.
        if (memoFrom_ < i && i <= memoTo_)
            while (memoTo_ < g && !wordEdge(memoTo_ + 1)) ++memoTo_;
        return g;
    }

    // The character whose script Common characters at `from` take, as QTextLayout itemizes a
    // paragraph: the nearest one before them in the paragraph with a script of its own, else (at
    // the paragraph's start) the nearest from there on; 0 if none is close.
    char32_t context(qsizetype from) const {
        constexpr qsizetype kLook = 64;
        for (qsizetype j = from; j > 0 && from - j < kLook && d_[j - 1] != u'\n';) {
            char32_t c = d_[--j].unicode();
            if (QChar::isLowSurrogate(c) && j > 0 && d_[j - 1].isHighSurrogate())
                c = QChar::surrogateToUcs4(d_[--j].unicode(), char16_t(c));
            if (QChar::script(c) > QChar::Script_Common) return c;
        }
        for (qsizetype j = from; j < n_ && j - from < kLook && d_[j] != u'\n'; ++j) {
            char32_t c = d_[j].unicode();
            if (QChar::isHighSurrogate(c) && j + 1 < n_ && d_[j + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(char16_t(c), d_[++j].unicode());
            if (QChar::script(c) > QChar::Script_Common) return c;
        }
        return 0;
    }

    // The word [from, to) as QTextLayout shapes it in this paragraph: characters with no script of
    // their own at its start belong to the script of the text before it.
    Shaped& word(qsizetype from, qsizetype to) {
        const QStringView text = t_.sliced(from, to - from);
        Shaped& alone = m_.shape(text);
        if (!alone.leadingCommon) return alone;
        const char32_t c = context(from);
        if (c == 0 || QChar::script(c) == alone.script) return alone;
        // A leading mark would join the context's cluster: the context goes after the word then.
        qsizetype i = 0;
        if (Continues(CodePointAt(text, i))) return m_.shapeBefore(c, text, alone);
        return m_.shapeAfter(c, text);
    }

    // The same with its glyph clusters, for a line that starts or breaks inside it.
    const Shaped& split(qsizetype from, qsizetype to) {
        Shaped& s = word(from, to);
        if (!s.split) {
            s.clusters = m_.cut(t_.sliced(from, to - from).toString(), 0).clusters;
            s.split = true;
        }
        return s;
    }

    // Adds the run of breakable spaces at `i` (no tab) and moves past it. A run wider than the line
    // ends it, hanging, whatever follows. Returns that end, or 0 to go on.
    qsizetype spaceRun(qsizetype& i, qint64& spaces) {
        const char32_t c = context(i);
        qsizetype j = i;
        while (j < n_ && d_[j] != u'\t' && IsBreakableSpace(d_[j].unicode())) {
            // Marks and the like in a space's glyph cluster hang with it.
            qsizetype k = j + 1;
            while (k < n_ && joins(k)) ++k;
            spaces += k == j + 1 ? m_.space(d_[j].unicode(), c) : m_.spacing(t_.sliced(j, k - j), c).width;
            j = k;
        }
        i = j;
        if (spaces > width_) return paragraphEnd(j) ? afterParagraph(j) : j;
        return 0;
    }

    // A tab reaches the next tab stop. The spaces before it must fit first; then the tab joins the
    // line, or ends it when it reaches past the width. Returns the line's end, or kGoOn.
    qsizetype tab(qsizetype i, qint64& used, qint64& spaces, bool& empty) const {
        if (!empty && used + std::min(spaces, width_) > width_) return i;
        used += std::min(spaces, width_);
        // Spaces before the tab now belong to the line, even at its start: the tab must fit.
        if (i > line_ && d_[i - 1] != u'\t' && (IsBreakableSpace(d_[i - 1].unicode()) || spaceCluster(i - 1)))
            empty = false;
        const qint64 stop = tabStop_ > 0 ? tabStop_ : m_.fontTabStop();
        // The stop's number as QFixed division rounds it, then truncated.
        const qint64 index = (used * 64 + stop / 2) / stop / 64;
        spaces = (index + 1) * stop - used;
        if (!empty && used + spaces > width_) return paragraphEnd(i + 1) ? afterParagraph(i + 1) : i + 1;
        used += spaces;
        spaces = 0;
        empty = false;
        return kGoOn;
    }

    // The line from `start` broken between words; kAnywhere when QTextLayout would break it anywhere
    // instead: its first word is wider than the line. That width is the one QTextLayout checks when
    // the line ends: the advances plus the overhang of the glyph before the end, which is the last
    // word's last glyph, or nothing when spaces or a tab come after it.
    qsizetype wordLine(qsizetype start) {
        qint64 used = 0, spaces = 0, bearing = 0, shown = 0;
        bool empty = true, spaced = false;
        // A soft hyphen that ends the line shows, and must fit too.
        auto finish = [&](qsizetype end) { return used + (spaced ? 0 : bearing + shown) > width_ ? kAnywhere : end; };
        for (qsizetype i = start;;) {
            if (paragraphEnd(i)) return finish(afterParagraph(i));
            const char16_t u = d_[i].unicode();
            if (u == u'\t') {
                spaced = true;
                const qsizetype end = tab(i, used, spaces, empty);
                if (end != kGoOn) return finish(end);
                ++i;
                continue;
            }
            if (IsBreakableSpace(u)) {
                spaced = true;
                const qsizetype end = spaceRun(i, spaces);
                if (end != 0) return finish(end);
                continue;
            }
            const qint64 base = used + std::min(spaces, width_);
            qint64 advance = 0, overhang = 0, hyphen = 0;
            qsizetype from = 0, to = 0;
            bool fits = true;
            char32_t strong = 0;  // gives the script of the word's last item
            if (shortWord(i, from, to)) {
                const Shaped& s = from == i ? word(from, to) : split(from, to);
                strong = s.last;
                if (from == i) {
                    advance = s.advance;
                } else {
                    qsizetype at = from;
                    for (const Cluster& c : s.clusters) {
                        at += c.length;
                        if (at > i) advance += c.advance;
                    }
                }
                overhang = s.overhang;
                hyphen = s.hyphen;
                if (empty && base + advance > width_) return kAnywhere;
            } else {
                // A long run: add its clusters until it ends or no longer fits.
                qint64 a = 0, o = 0;
                to = i;
                strong = context(i);
                do {
                    to = runCluster(to, a, o);
                    advance += a;
                    overhang = o;
                    if (base + advance > width_) {
                        if (empty) return kAnywhere;
                        fits = false;
                        break;
                    }
                } while (!wordEdge(to));
            }
            // QTextLayout looks at the word's overhang only when it could make the line overflow.
            if (strong == 0) strong = context(i);
            const qint64 seen = base + advance + hyphen + m_.maxOverhang(strong) <= width_ ? 0 : overhang;
            // The first word of a line always joins it; another must fit with the soft hyphen it
            // ends with, which shows if the line ends there.
            fits = empty || (fits && base + advance + hyphen + seen <= width_);
            if (!fits) return finish(i);
            used = base + advance;
            bearing = overhang;
            shown = hyphen;
            spaces = 0;
            empty = false;
            spaced = false;
            i = to;
        }
    }

    // A line that a run of one-unit clusters of equal standing fills, measured from one table of
    // advances without the boundary finders: each unit that `member` takes joins while it fits
    // (with its overhang, where QTextLayout looks at it, in the font of the script of `strong`),
    // and the line breaks before the first that does not. kGoOn when the run ends before the line
    // does (or at the paragraph's end, unless `paragraphEnds`): the general rules then take it.
    template <typename Member>
    qsizetype uniformLine(qsizetype start, Member member, char32_t strong, bool paragraphEnds) {
        const qint64 overhangs = m_.maxOverhang(strong);
        qint64 used = 0;
        for (qsizetype i = start;; ++i) {
            if (paragraphEnd(i)) return paragraphEnds ? afterParagraph(i) : kGoOn;
            const char16_t u = d_[i].unicode();
            if (!member(u)) return kGoOn;
            const Unit& m = m_.unit(u);
            const qint64 candidate = used + m.advance;
            qint64 overhang = candidate + overhangs <= width_ ? 0 : m.overhang;
            // Only a bound is known: it matters where the unit fits but its ink might not.
            if (overhang < 0)
                overhang = candidate > width_ || candidate - overhang - 1 <= width_ ? 0 : m_.exactOverhang(u);
            if (i > start && candidate + overhang > width_) return i;
            used = candidate;
        }
    }

    // The lines that uniformLine takes, or kGoOn:
    // - in a run of digits, the upper-case letters A to F and '#' (a code list such as
    //   #20320#22909, or the same in hexadecimal): no break opportunity, no ligature and no cluster
    //   of more than one unit in it, so it breaks anywhere. The run takes the script of the text
    //   before it (the digits after Devanagari come from another font), so that must be Latin or
    //   none. A code list of 6M units wraps in 27 ms instead of 460 (bench/text_editor_bench).
    // - in a run of CJK unified ideographs (U+4E00 to U+9FFF): each is a word of one unit, with a
    //   break opportunity between any two, so the line breaks before the first that does not fit,
    //   or at the paragraph's end; a line that would end next to anything else is left to the
    //   general rules. A key in the middle of a paragraph of 6M ideographs rewraps the rest of it,
    //   as every line after the key moves by one: 3.7 ms instead of 376 (bench/text_editor_bench).
    //   A paste of 10M ideographs in lines of 40 lays out in 1.85 s instead of 2.3-2.6 s, as the
    //   last line of each paragraph no longer needs the boundary finders (bench/keystroke --paste).
    qsizetype uniformRunLine(qsizetype start) {
        if (start >= n_) return kGoOn;
        const char16_t first = d_[start].unicode();
        if (IsPlainCode(first)) {
            // The context is looked for within 64 units on either side; where all of them are
            // plain too, it can only be Latin or none, and needs no look-up of scripts. Lines in a
            // row look at what the line before looked at again: the span known plain is kept.
            constexpr qsizetype kLook = 64;
            const qsizetype from = std::max<qsizetype>(0, start - kLook), to = std::min(n_, start + kLook);
            if (from < plainFrom_ || from > plainTo_) plainFrom_ = plainTo_ = from;
            qsizetype p = plainTo_;
            const char16_t* d = reinterpret_cast<const char16_t*>(d_);
            while (p < to && d[p] < 128 && kPlainOrBreak[d[p]]) ++p;
            plainTo_ = p;
            const bool allPlain = plainTo_ >= to;
            if (allPlain) return plainLine(start);
            const char32_t c = context(start);
            if (c != 0 && QChar::script(c) != QChar::Script_Latin) return kGoOn;
            return uniformLine(start, IsPlainCode, c, true);
        }
        if (IsIdeograph(first)) return uniformLine(start, IsIdeograph, first, true);
        return kGoOn;
    }

    // uniformLine over plain code units in a Latin context (or none), from a table of their
    // advances in the Scan, with the span known plain kept from line to line, eight units at a time
    // away from the line's end: a code list wraps in 0.76 ns a unit instead of 4.6 (bench/line_breaker_bench
    // Wrap/kind:1, 1M units).
    qsizetype plainLine(qsizetype start) {
        if (!plainReady_) {
            plainReady_ = true;
            plainOverhangs_ = m_.maxOverhang(0);
            for (char16_t u = 0; u < 128; ++u) {
                if (!IsPlainCode(u)) {
                    plainAdvance_[u] = kNotPlain;
                    continue;
                }
                const Unit& m = m_.unit(u);
                plainAdvance_[u] = m.advance;
                plainOverhang_[u] = m.overhang;
            }
        }
        qint64 used = 0;
        const qint64 plainWidth = width_ - plainOverhangs_;  // no overhang is looked at below it
        // Eight units at a time while all of them fit far from the edge; a unit that is not a plain
        // code unit (or not ASCII) weighs more than any line, so that the units go one by one there.
        qsizetype i = start;
        for (const char16_t* d = reinterpret_cast<const char16_t*>(d_); i + 8 <= n_;) {
            const char16_t* p = d + i;
            unsigned high = 0;
            qint64 sum = 0;
            for (int j = 0; j < 8; ++j) {
                high |= p[j];
                sum += plainAdvance_[p[j] & 127];
            }
            if ((high >> 7) != 0 || used + sum > plainWidth) break;
            used += sum;
            i += 8;
        }
        for (;; ++i) {
            if (i >= n_) return -1;
            const char16_t u = d_[i].unicode();
            if (u == u'\n') return i + 1;
            if (u >= 128 || !IsPlainCode(u)) return kGoOn;
            const qint64 candidate = used + plainAdvance_[u];
            if (i > start && candidate + (candidate > plainWidth ? plainOverhang_[u] : 0) > width_) return i;
            used = candidate;
        }
    }

    // The line from `start` broken at any cluster: each joins while it fits with its overhang.
    qsizetype anywhereLine(qsizetype start) {
        qint64 used = 0, spaces = 0;
        bool empty = true;
        for (qsizetype i = start;;) {
            if (paragraphEnd(i)) return afterParagraph(i);
            const char16_t u = d_[i].unicode();
            if (u == u'\t') {
                const qsizetype end = tab(i, used, spaces, empty);
                if (end != kGoOn) return end;
                ++i;
                continue;
            }
            if (IsBreakableSpace(u)) {
                const qsizetype end = spaceRun(i, spaces);
                if (end != 0) return end;
                continue;
            }
            // Returns false when the cluster at `at` does not join the line.
            // A soft hyphen has no width unless the line ends after it; so it must fit there.
            auto join = [&](qint64 advance, qint64 overhang, char32_t strong, qint64 shown = 0) {
                const qint64 candidate = used + std::min(spaces, width_) + advance;
                if (candidate + m_.maxOverhang(strong) <= width_) overhang = 0;  // not looked at
                if (!empty && candidate + shown + overhang > width_) return false;
                used = candidate;
                spaces = 0;
                empty = false;
                return true;
            };
            qsizetype from = 0, to = 0;
            if (shortWord(i, from, to)) {
                const Shaped& s = split(from, to);
                qsizetype at = from;
                for (const Cluster& c : s.clusters) {
                    const qsizetype clusterStart = at;
                    at += c.length;
                    if (at <= i) continue;
                    const qint64 shown = d_[clusterStart] == QChar::SoftHyphen && wordEdge(at) ? s.hyphen : 0;
                    if (!join(c.advance, c.overhang, c.strong ? c.strong : context(from), shown))
                        return std::max(clusterStart, i);
                }
                i = to;
            } else {
                qint64 a = 0, o = 0;
                const char32_t strong = context(i);
                do {
                    const qsizetype g = runCluster(i, a, o);
                    if (!join(a, o, strong)) return i;
                    i = g;
                } while (!wordEdge(i));
            }
        }
    }

    QStringView t_;
    const QChar* d_;
    qsizetype n_;
    Measures& m_;
    qint64 width_;
    qint64 tabStop_;

    qsizetype line_ = 0;  // start of the line being wrapped
    // Units known to be plain code units or '\n' (plainLine), and their measures.
    qsizetype plainFrom_ = 0, plainTo_ = 0;
    bool plainReady_ = false;
    qint64 plainOverhangs_ = 0;
    static constexpr qint64 kNotPlain = qint64(1) << 40;  // the advance of a unit that is not one
    std::array<qint64, 128> plainAdvance_{};
    std::array<qint32, 128> plainOverhang_{};
    // A long run known to have no word edge in (memoFrom_, memoTo_].
    qsizetype memoFrom_ = -1, memoTo_ = -1;

    qsizetype chunk_ = kFirstChunk;
    qsizetype ctxStart_ = 0;
    qsizetype validStart_ = 1, validEnd_ = 0;  // nothing computed yet
    std::vector<std::uint8_t> flags_;
    std::vector<unsigned char> buffer_;
};

LineBreaker::LineBreaker() : measures_(std::make_unique<Measures>()) { measures_->reset(QFont()); }

LineBreaker::~LineBreaker() = default;

void LineBreaker::setFont(const QFont& font) { measures_->reset(font); }

QFont LineBreaker::font() const { return measures_->font; }

void LineBreaker::setWidth(qint64 width) { width_ = std::max<qint64>(0, width); }

void LineBreaker::setTabStop(qint64 stop) { tabStop_ = stop <= 0 ? 0 : std::max<qint64>(64, stop); }

qint64 LineBreaker::tabStop() const { return tabStop_ > 0 ? tabStop_ : measures_->fontTabStop(); }

qint64 LineBreaker::defaultTabStop(const QFont& font) {
    QFont f = font;
    f.setKerning(false);
    QTextLayout tab(QStringLiteral("\tx"), f);
    tab.beginLayout();
    const QTextLine line = tab.createLine();
    tab.endLayout();
    return std::max<qint64>(64, Fixed(line.cursorToX(1)));
}

qsizetype LineBreaker::nextLineStart(const GapText& units, qsizetype start) {
    Scan scan(units.from(start - kReadsBack), *measures_, width_, tabStop_);
    return scan.next(start);
}

void LineBreaker::clearPending() {
    pendingFrom_ = -1;
    trustedFrom_ = std::numeric_limits<qsizetype>::max();
    islandFrom_ = islandTo_ = -1;
}

void LineBreaker::wrap(const GapText& text, qsizetype exactThrough) { wrapIn(text.from(0), exactThrough); }

void LineBreaker::wrapIn(QStringView text, qsizetype exactThrough) {
    starts_.clear();
    starts_.push_back(0);
    clearPending();
    textSize_ = text.size();
    Scan scan(text, *measures_, width_, tabStop_);
    for (qsizetype s = 0; (s = scan.next(s)) >= 0;) {
        starts_.push_back(s);
        if (qsizetype(starts_.size()) > exactThrough && text.size() - s > lazyUnits_) {
            const std::vector<qsizetype> wrapped = starts_.toVector();  // the lines in view: a few
            learn(text, 0, wrapped.data() + 1, wrapped.size() - 1);
            pendingFrom_ = qsizetype(starts_.size());
            reserveProvisional(text, s, text.size());
            provisional(text, s, text.size() + 1, starts_);
            return;
        }
    }
}

// A provisional start is never inside a surrogate pair, nor before a mark, a joiner, a variation
// selector or an emoji modifier: it falls on a cluster boundary in nearly every text, and where it
// does not, the line is redone before it shows.
static qsizetype ProvisionalBoundary(QStringView text, qsizetype p, qsizetype end) {
    for (int i = 0; i < 32 && p < end; ++i) {
        const char16_t u = text[p].unicode();
        const bool modifier =
            u == 0xD83C && p + 1 < end && text[p + 1].unicode() >= 0xDFFB && text[p + 1].unicode() <= 0xDFFF;
        const bool joins = QChar::isLowSurrogate(u) || u == 0x200D || modifier || QChar::isMark(u);
        if (!joins) break;
        p += modifier ? 2 : 1;
    }
    return p;
}

template <class Out>
void LineBreaker::provisional(QStringView text, qsizetype from, qsizetype to, Out& out) const {
    const qsizetype every = std::max<qsizetype>(1, unitsPerLine_);
    const qsizetype limit = std::min(to, text.size());  // starts inside the text go below this
    qsizetype s = from;
    while (s < limit) {
        const qsizetype found = text.mid(s, limit - s).indexOf(u'\n');
        const qsizetype paragraphEnd = found < 0 ? limit : s + found;  // its '\n', or the limit
        for (qsizetype p = s + every; p < paragraphEnd; p += every) {
            p = ProvisionalBoundary(text, p, paragraphEnd);
            if (p >= paragraphEnd) break;
            out.push_back(p);
        }
        if (found < 0) break;
        s = paragraphEnd + 1;  // the next paragraph's start: always a line start
        if (s < to) out.push_back(s);
    }
}

// Room for the provisional starts of [from, to) at the end of the starts, at once: a vector that
// grows by doubling would leave its old blocks behind, and the allocator keeps them.
void LineBreaker::reserveProvisional(QStringView text, qsizetype from, qsizetype to) {
    const QStringView range = text.mid(from, to - from);
    const auto breaks = qsizetype(std::count(range.begin(), range.end(), u'\n'));
    starts_.reserve(starts_.size() + std::size_t(range.size() / std::max<qsizetype>(1, unitsPerLine_) + breaks + 2));
}

void LineBreaker::learn(QStringView text, qsizetype start, const qsizetype* next, std::size_t count) {
    qsizetype units = 0, lines = 0;
    for (std::size_t i = 0; i < count; start = next[i++]) {
        if (text[next[i] - 1] == u'\n') continue;  // a paragraph's last line need not be full
        units += next[i] - start;
        ++lines;
    }
    if (lines > 0) unitsPerLine_ = std::max<qsizetype>(1, units / lines);
}

bool LineBreaker::islandCovers(qsizetype fromLine, qsizetype toLine) const {
    if (islandFrom_ < 0 || starts_[fromLine] < islandFrom_) return false;
    return toLine + 1 < qsizetype(starts_.size()) ? starts_[toLine + 1] <= islandTo_ : islandTo_ >= textSize_;
}

bool LineBreaker::exact(qsizetype fromLine, qsizetype toLine) const {
    const auto last = qsizetype(starts_.size()) - 1;
    fromLine = std::clamp<qsizetype>(fromLine, 0, last);
    toLine = std::clamp<qsizetype>(toLine, fromLine, last);
    // The line before the first pending one starts right, but may end wrong.
    return !pending() || toLine + 1 < pendingFrom_ || islandCovers(fromLine, toLine);
}

// The lines from well before the edit are redone: the edit may pull units back onto the line before
// it, and a word that the edit changed is shaped anew as a whole, which may move the breaks inside
// it. The work stops at the first new line start that matches an old one and lies far enough past
// the edit that neither the words nor the break opportunities around it changed.
qsizetype LineBreaker::rewrap(const GapText& text, qsizetype position, qsizetype removed, qsizetype inserted,
                              qsizetype exactThrough) {
    // From the line before the one rewrapIn starts from.
    auto line = qsizetype(std::upper_bound(starts_.begin(), starts_.end(), std::max<qsizetype>(0, position - kBack)) -
                          starts_.begin()) -
                1;
    if (line > 0) --line;
    return rewrapIn(text.from(starts_[line] - kReadsBack), position, removed, inserted, exactThrough);
}

qsizetype LineBreaker::rewrapIn(QStringView text, qsizetype position, qsizetype removed, qsizetype inserted,
                                qsizetype exactThrough) {
    const qsizetype delta = inserted - removed;
    const qsizetype back = std::max<qsizetype>(0, position - kBack);
    auto line = qsizetype(std::upper_bound(starts_.begin(), starts_.end(), back) - starts_.begin()) - 1;
    if (line > 0 && text[starts_[line] - 1] != u'\n') --line;
    const qsizetype settled = position + inserted + kShapedWord + 2;
    const auto oldCount = qsizetype(starts_.size());
    textSize_ = text.size();
    // Old starts at or before the first redone line are never a match.
    auto k = std::max(
        line + 1, qsizetype(std::lower_bound(starts_.begin(), starts_.end(), position + removed) - starts_.begin()));
    Scan scan(text, *measures_, width_, tabStop_);
    std::vector<qsizetype> fresh;
    qsizetype s = starts_[line];
    // Lines already waiting for finish(): the redone lines are exact only where they start from an
    // exact line, and kept starts meet them in step only where they are trusted.
    const bool waiting = pendingFrom_ >= 0;
    const bool fromExact = !waiting || line < pendingFrom_;
    constexpr qsizetype kNever = std::numeric_limits<qsizetype>::max();
    if (waiting && trustedFrom_ != kNever)
        trustedFrom_ = trustedFrom_ >= position ? std::max(trustedFrom_ + delta, position + inserted) : trustedFrom_;
    // The exact stretch away from the start: an edit before it moves it, one inside it that is redone
    // from inside it keeps it, one that reaches over its edges ends it. Its kept starts are trusted.
    qsizetype islandFrom = -1, islandTo = -1;  // after the edit
    bool inIsland = false;
    if (waiting && islandFrom_ >= 0) {
        const bool reachesEnd = islandTo_ >= text.size() - delta;  // the text's end before the edit
        if (position + removed < islandFrom_) {
            islandFrom = islandFrom_ + delta;
            islandTo = reachesEnd ? kNever : islandTo_ + delta;
        } else if (position > islandTo_) {
            islandFrom = islandFrom_;
            islandTo = islandTo_;
        } else if (starts_[line] >= islandFrom_ && position + removed <= islandTo_) {
            inIsland = true;
            islandFrom = islandFrom_;
            islandTo = reachesEnd ? kNever : islandTo_ + delta;
        }
    }
    const auto done = [&](qsizetype result) {
        islandFrom_ = islandFrom;
        islandTo_ = islandFrom < 0 ? -1 : islandTo == kNever ? text.size() : islandTo;
        if (pendingFrom_ < 0) clearPending();
        return result;
    };
    for (;;) {
        const qsizetype next = scan.next(s);
        if (next < 0) {
            replaceStarts(line + 1, qsizetype(starts_.size()), fresh);
            if (fromExact) pendingFrom_ = -1;  // every line after the edit is redone
            if (inIsland) islandTo = kNever;
            return done(line + 1);
        }
        while (k < oldCount && starts_[k] + delta < next) ++k;
        const bool far = next >= settled || (next >= position + inserted && text[next - 1] == u'\n');
        const bool matches = far && k < oldCount && starts_[k] + delta == next;
        const bool byIsland =
            matches && islandFrom >= 0 && next >= islandFrom && next <= islandTo && next >= position + inserted;
        const bool trusted = !waiting || k < pendingFrom_ || next >= trustedFrom_;
        const bool inStep = matches && (trusted || byIsland);
        const bool lines = line + 1 + qsizetype(fresh.size()) >= exactThrough;
        // A paste: most of what it inserted gets provisional starts.
        const bool lazy = !inStep && lines && next >= position && position + inserted - next > lazyUnits_;
        const bool bounded = !inStep && lines && (next >= settled || lazy);
        if (inStep || bounded) {
            qsizetype exactLines = qsizetype(fresh.size());  // of the fresh starts, the exact ones
            qsizetype kept = kNever;                         // the first kept start, after the edit
            if (bounded) {
                fresh.push_back(next);
                exactLines = qsizetype(fresh.size());
                if (lazy) {
                    learn(text, starts_[line], fresh.data(), fresh.size());
                    // Old starts before the settled point go; from there on they are kept, shifted.
                    // The exact stretch is kept whole.
                    const qsizetype until = islandFrom > next ? std::min(settled, islandFrom - 1) : settled;
                    while (k < oldCount && starts_[k] + delta <= until) ++k;
                    kept = k < oldCount ? starts_[k] + delta : kNever;
                    // Nothing kept after them: they go straight to the end of the starts.
                    if (kept != kNever) provisional(text, next, kept, fresh);
                } else {
                    while (k < oldCount && starts_[k] + delta <= next) ++k;
                    kept = k < oldCount ? starts_[k] + delta : kNever;
                }
            }
            const qsizetype grown = qsizetype(fresh.size()) - (k - (line + 1));  // lines added
            starts_.shiftFrom(k, delta);
            replaceStarts(line + 1, k, fresh);
            if (lazy && kept == kNever) {
                reserveProvisional(text, next, text.size());
                provisional(text, next, text.size() + 1, starts_);
            }
            const qsizetype redoneEnd = line + 1 + exactLines;  // the first line not redone exactly
            if (bounded) {
                // The last redone line ends where the kept ones begin, or at the text's end where
                // none are left: either may be wrong until finish() gets there.
                if (fromExact) pendingFrom_ = redoneEnd;
                // Kept starts are trusted from the first kept one on, if what was kept before the
                // edit was trusted too; none are where the text's last line waits (no start after it
                // says where its continuation ends).
                trustedFrom_ = !waiting ? kept : trustedFrom_ == kNever ? kNever : std::max(trustedFrom_, kept);
                if (inIsland) islandTo = fresh[std::size_t(exactLines - 1)];
            } else if (waiting && fromExact) {
                // In step: what came after stays as it was, the waiting lines moved with it, or, met
                // among them at a trusted start, are all exact now; met at the exact stretch's start,
                // the exact lines go on through it.
                if (k < pendingFrom_) {
                    pendingFrom_ += grown;
                } else if (trusted) {
                    pendingFrom_ = -1;
                } else {
                    pendingFrom_ =
                        islandTo == kNever
                            ? -1
                            : qsizetype(std::lower_bound(starts_.begin(), starts_.end(), islandTo) - starts_.begin());
                    if (pendingFrom_ >= qsizetype(starts_.size())) pendingFrom_ = -1;
                    islandFrom = islandTo = -1;
                }
            }
            return done(line + 1);
        }
        fresh.push_back(next);
        s = next;
    }
}

// Redoes lines from the first pending one until a redone start meets a kept one that is trusted, or
// the exact stretch, or the text ends, or `lines` lines are done.
qsizetype LineBreaker::finish(const GapText& text, qsizetype lines) {
    if (pendingFrom_ < 0) return -1;
    return finishIn(text.from(starts_[pendingFrom_ - 1] - kReadsBack), lines);
}

qsizetype LineBreaker::finishIn(QStringView text, qsizetype lines) {
    if (pendingFrom_ < 0) return -1;
    const qsizetype from = pendingFrom_;  // starts_[from - 1] is exact
    const auto oldCount = qsizetype(starts_.size());
    textSize_ = text.size();
    Scan scan(text, *measures_, width_, tabStop_);
    if (trustedFrom_ == std::numeric_limits<qsizetype>::max() && islandFrom_ < 0 && lines >= oldCount - from) {
        // Every line to the end is to be redone, and no kept start can meet them: in place.
        starts_.truncate(from);
        for (qsizetype s = starts_.back(); (s = scan.next(s)) >= 0;) starts_.push_back(s);
        clearPending();
        return from;
    }
    std::vector<qsizetype> fresh;
    fresh.reserve(std::size_t(std::min(lines, oldCount - from + 1)));  // about as many as they were
    qsizetype k = from;
    qsizetype s = starts_[from - 1];
    for (;;) {
        const qsizetype next = scan.next(s);
        if (next < 0) {
            const bool changed = replaceStarts(from, oldCount, fresh);
            clearPending();
            return changed ? from : -1;
        }
        while (k < oldCount && starts_[k] < next) ++k;
        if (islandFrom_ >= 0 && next == islandFrom_ && k < oldCount && starts_[k] == next) {
            // The exact stretch: the lines go on exact through it.
            const bool changed = replaceStarts(from, k, fresh);
            const auto to = qsizetype(std::lower_bound(starts_.begin(), starts_.end(), islandTo_) - starts_.begin());
            if (islandTo_ >= textSize_ || to >= qsizetype(starts_.size())) {
                clearPending();
            } else {
                pendingFrom_ = to;
                islandFrom_ = islandTo_ = -1;
            }
            return changed ? from : -1;
        }
        const bool met = k < oldCount && starts_[k] == next && next >= trustedFrom_;
        const bool enough = qsizetype(fresh.size()) + 1 >= lines;
        if (met || enough) {
            if (enough && !met) {
                fresh.push_back(next);
                while (k < oldCount && starts_[k] <= next) ++k;
            }
            const bool changed = replaceStarts(from, k, fresh);
            if (met) {
                clearPending();
            } else {
                // Redone lines meet the kept ones here, unchecked: only kept starts past this point
                // may be trusted, and none where the text's last line waits.
                pendingFrom_ = from + qsizetype(fresh.size());
                trustedFrom_ = pendingFrom_ < qsizetype(starts_.size()) ? std::max(trustedFrom_, starts_[pendingFrom_])
                                                                        : std::numeric_limits<qsizetype>::max();
            }
            return changed ? from : -1;
        }
        fresh.push_back(next);
        s = next;
    }
}

qsizetype LineBreaker::makeExact(const GapText& text, qsizetype fromLine, qsizetype toLine) {
    if (!pending()) return -1;
    const qsizetype at = starts_[std::clamp<qsizetype>(fromLine, 0, qsizetype(starts_.size()) - 1)];
    return makeExactIn(text.from(std::min(at, starts_[pendingFrom_ - 1]) - kReadsBack), fromLine, toLine);
}

qsizetype LineBreaker::makeExactIn(QStringView text, qsizetype fromLine, qsizetype toLine) {
    if (!pending()) return -1;
    textSize_ = text.size();
    const auto last = qsizetype(starts_.size()) - 1;
    fromLine = std::clamp<qsizetype>(fromLine, 0, last);
    toLine = std::clamp<qsizetype>(toLine, fromLine, last);
    if (toLine + 1 < pendingFrom_ || islandCovers(fromLine, toLine)) return -1;
    const bool toEnd = toLine == last;  // through the last line, however many there are once exact
    const qsizetype at = starts_[fromLine];
    // The paragraph's start, looked for no further back than where it would be near the exact lines.
    // Whether there is one at all is asked forward first, which Qt searches for many units at a time:
    // in a code list there is none, and looking back over its 30M units for one took 26 ms.
    const qsizetype near = std::min(at, starts_[pendingFrom_ - 1] + lazyUnits_);
    const QStringView between = text.mid(near, at - near);
    const qsizetype found = between.indexOf(u'\n') < 0 ? -1 : between.lastIndexOf(u'\n');
    const qsizetype paragraph = found < 0 ? near : near + found + 1;
    const auto first = qsizetype(std::lower_bound(starts_.begin(), starts_.end(), paragraph) - starts_.begin());
    if (fromLine <= pendingFrom_ || paragraph <= starts_[pendingFrom_ - 1] + lazyUnits_ ||
        starts_[first] != paragraph) {
        // Near the exact lines (or in the paragraph they end in): they go on through these, as many
        // lines from the one that holds `at` as were asked for.
        qsizetype changed = -1;
        const auto through = [&] {
            return qsizetype(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1 +
                   (toLine - fromLine);
        };
        while (pending() && (toEnd || pendingFrom_ <= through() + 1)) {
            const qsizetype from = finishIn(text, toEnd ? last + 1 : through() - pendingFrom_ + 2);
            if (from >= 0 && (changed < 0 || from < changed)) changed = from;
        }
        return changed;
    }
    // From the paragraph's start, through as many lines from `at` on as were asked for.
    Scan scan(text, *measures_, width_, tabStop_);
    std::vector<qsizetype> fresh;
    const qsizetype wanted = toLine - fromLine + 1;
    qsizetype counted = 0, end = -1;
    for (qsizetype s = paragraph;;) {
        const qsizetype next = scan.next(s);
        if (next < 0) break;
        fresh.push_back(next);
        if (next > at && ++counted >= wanted && !toEnd) {
            end = next;
            break;
        }
        s = next;
    }
    auto k = qsizetype(starts_.size());
    if (end >= 0) {
        k = qsizetype(std::lower_bound(starts_.begin(), starts_.end(), end) - starts_.begin());
        if (k < qsizetype(starts_.size()) && starts_[k] == end) fresh.pop_back();
    }
    learn(text, paragraph, fresh.data(), fresh.size());
    const bool changed = replaceStarts(first + 1, k, fresh);
    islandFrom_ = paragraph;
    islandTo_ = end >= 0 ? end : text.size();
    return changed ? first + 1 : -1;
}

bool LineBreaker::replaceStarts(qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh) {
    const auto size = qsizetype(fresh.size());
    if (to - from == size && std::equal(fresh.begin(), fresh.end(), starts_.begin() + from)) return false;
    starts_.replace(from, to, fresh.data(), size);
    return true;
}
