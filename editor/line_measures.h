// The line breaker's shaping cache (LineBreaker::Measures): the widths of words, clusters, spaces
// and single units as QTextLayout shapes them in the layout font, kept until the font changes.
// Included by the line breaker's own sources only.
#pragma once

#include "editor/emoji_font.h"
#include "editor/ideograph_tables.h"
#include "editor/line_break_units.h"

#include <QFontMetricsF>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <bitset>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The line breaker's own sources alone include this: its shared names come in unqualified.
using namespace line_break;  // NOLINT(google-build-using-namespace)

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
            const QString alone = QString::fromUcs4(&strong, 1);
            settle(alone);
            QTextLayout layout(alone, font);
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

    // Whether a word of printable ASCII measures as the sum of its characters alone: the layout
    // font draws all of them, substitutes no glyph and positions none but by kerning (which is
    // off): no GSUB feature, no GPOS feature but 'kern', no AAT table. Looked at once per font.
    enum class Additive { Untried, No, Yes };
    Additive ascii = Additive::Untried;
    bool asciiAdditive() {
        if (ascii == Additive::Untried) ascii = tryAscii() ? Additive::Yes : Additive::No;
        return ascii == Additive::Yes;
    }
    // The feature tags of a GSUB or GPOS table, or nullopt where it cannot be read.
    static std::optional<std::vector<quint32>> FeatureTags(const QByteArray& table) {
        std::vector<quint32> tags;
        if (table.isEmpty()) return tags;
        const auto* d = reinterpret_cast<const uchar*>(table.constData());
        const auto at16 = [&](qsizetype i) { return quint32(d[i] << 8 | d[i + 1]); };
        if (table.size() < 10) return std::nullopt;
        const qsizetype list = at16(6);
        if (list + 2 > table.size()) return std::nullopt;
        const qsizetype count = at16(list);
        if (list + 2 + 6 * count > table.size()) return std::nullopt;
        for (qsizetype k = 0; k < count; ++k) {
            const qsizetype r = list + 2 + 6 * k;
            tags.push_back(quint32(at16(r)) << 16 | at16(r + 2));
        }
        return tags;
    }
    bool tryAscii() const {
        const QRawFont raw = QRawFont::fromFont(font);
        if (!raw.isValid()) return false;
        for (char16_t u = 0x21; u < 0x7F; ++u)
            if (!raw.supportsCharacter(QChar(u))) return false;
        if (!raw.fontTable("morx").isEmpty() || !raw.fontTable("mort").isEmpty()) return false;
        const auto gsub = FeatureTags(raw.fontTable("GSUB")), gpos = FeatureTags(raw.fontTable("GPOS"));
        if (!gsub || !gpos || !gsub->empty()) return false;
        constexpr quint32 kKern = quint32('k') << 24 | quint32('e') << 16 | quint32('r') << 8 | quint32('n');
        return std::all_of(gpos->begin(), gpos->end(), [&](quint32 tag) { return tag == kKern; });
    }

    // Where a code list's lines break (LineBreaker::setCodeList); kept through a change of font.
    std::optional<LineBreaker::CodeList> codeList;
    void setCodeList(std::optional<LineBreaker::CodeList> list) { codeList = std::move(list); }

    // QTextLayout gives the items of a script the font that draws it, with the layout font among
    // its fallbacks, loaded only when a character of such an item first needs it. A character that
    // no font claims (U+0000) takes its glyph from the first loaded font that has one: before that
    // load the script font's missing glyph (15.59 px after Devanagari here), after it the layout
    // font's (15 px). So the layout of a word changes once any text of the process has shown such
    // a character in that script. The first text of a script measured here lays out the script's
    // character beside characters of the layout font first, so that every width cached afterwards
    // is the one the view and any later layout get.
    mutable std::bitset<256> settled;
    // Characters of the layout font that script fonts seldom have, found when first needed.
    mutable std::optional<QString> settlers;
    void settle(QStringView text) const {
        for (qsizetype i = 0; i < text.size();) {
            const char32_t c = CodePointAt(text, i);
            const int script = int(QChar::script(c));
            if (script <= QChar::Script_Common || script >= int(settled.size()) || settled[std::size_t(script)])
                continue;
            settled.set(std::size_t(script));
            if (!settlers) {
                settlers.emplace();
                const QFontMetricsF metrics(font);
                for (const char16_t u : {u'\uFF0C', u'\u3001', u'\u3002', u'\u2026', u'\u00B7'})
                    if (metrics.inFont(QChar(u))) *settlers += QChar(u);
            }
            if (settlers->isEmpty()) continue;
            QTextLayout layout(QString::fromUcs4(&c, 1) + *settlers, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
        }
    }

    void reset(const QFont& f) {
        font = f;
        font.setKerning(false);
        settled.reset();
        settlers.reset();
        tables = Tables::Untried;
        ascii = Additive::Untried;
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

    // The advance and the width of the ink of `text` laid out alone on one line, unwrapped, in 1/64 px.
    struct LineWidths {
        qint64 advance = 0, natural = 0;
    };
    LineWidths OneLine(const QString& text, QTextOption::Flags flags = {}) const {
        settle(text);
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setFlags(flags);
        layout.setTextOption(option);
        emoji::Apply(layout);  // as the view draws them
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        return {Fixed(line.horizontalAdvance()), Fixed(line.naturalTextWidth())};
    }

    qint64 advance(const QString& text) const { return OneLine(text).advance; }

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
        settle(probe);
        QTextLayout layout(probe, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        emoji::Apply(layout);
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
        settle(text);
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        emoji::Apply(layout);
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
            const LineWidths upTo = OneLine(text.left(end));
            shaped.clusters[k].overhang = std::int32_t(std::max<qint64>(0, upTo.natural - upTo.advance));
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
        if (std::optional<Shaped> run = emojiRun(text))
            return words.emplace(text.toString(), std::move(*run)).first->second;
        if (std::optional<Shaped> sum = asciiWord(text))
            return words.emplace(text.toString(), std::move(*sum)).first->second;
        return words.emplace(text.toString(), measure(text)).first->second;
    }

    // A word of printable ASCII as the sum of its characters alone, where the font draws them so
    // (asciiAdditive()): what measure() gives, without a layout of the word.
    std::optional<Shaped> asciiWord(QStringView text) {
        for (const QChar c : text)
            if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) return std::nullopt;
        if (!asciiAdditive()) return std::nullopt;
        Shaped shaped;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            shaped.advance += unit(u).advance;
            if (HasScript(u)) {
                if (shaped.last == 0) shaped.script = QChar::script(u);
                shaped.last = u;
            } else if (shaped.last == 0) {
                shaped.leadingCommon = true;
            }
        }
        shaped.measured = true;
        shaped.overhang = unit(text.back().unicode()).overhang;
        return shaped;
    }

    // Each plain emoji (IsPlainEmoji) as drawn after a character of a script (0: alone), keyed by
    // that script and the emoji: its cluster.
    std::unordered_map<std::uint64_t, Cluster> emoji;

    // A word of plain emoji, after a character `context` of another script (0: none), from their
    // clusters: each is a glyph of its own, from the first font of the run that has it, and no
    // neighbour changes its advance or ink. QTextLayout decodes a colour glyph's bitmap each time it
    // shapes it (for its advance and its bounds), so a text of many emoji words costs that for each
    // word shaped; here each emoji is shaped once in each script's run. Nothing where the word holds
    // anything else, or no colour family is installed.
    std::optional<Shaped> emojiRun(QStringView text, char32_t context = 0) {
        if (text.size() < 2 || !text.front().isHighSurrogate() || emoji::Family().isEmpty()) return std::nullopt;
        const QString before = context ? QString::fromUcs4(&context, 1) : QString();
        const std::uint64_t script = context ? std::uint64_t(QChar::script(context)) + 1 : 0;
        Shaped shaped;
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype at = i;
            const char32_t c = CodePointAt(text, i);
            if (!IsPlainEmoji(c)) return std::nullopt;
            const std::uint64_t key = script << 32 | c;
            auto it = emoji.find(key);
            if (it == emoji.end()) {
                const Shaped alone = cut(before + text.sliced(at, i - at).toString(), before.size());
                if (alone.clusters.size() != 1) return std::nullopt;
                it = emoji.emplace(key, alone.clusters.front()).first;
            }
            shaped.clusters.push_back(it->second);
            shaped.advance += it->second.advance;
        }
        shaped.overhang = shaped.clusters.back().overhang;
        shaped.measured = shaped.split = shaped.contextFree = shaped.leadingCommon = true;
        shaped.last = context;
        return shaped;
    }

    // The same after `context`, kept with the words shaped after a character.
    Shaped* emojiRunAfter(char32_t context, QStringView text) {
        QString key = QString::fromUcs4(&context, 1);
        key += text;
        auto it = inContext.find(key);
        if (it != inContext.end()) return &it->second;
        std::optional<Shaped> run = emojiRun(text, context);
        if (!run) return nullptr;
        return &inContext.emplace(key, std::move(*run)).first->second;
    }

    Shaped measure(QStringView text) {
        Shaped shaped;
        shaped.measured = true;
        {
            const LineWidths whole = OneLine(text.toString());
            shaped.advance = std::int32_t(whole.advance);
            shaped.overhang = std::int32_t(std::max<qint64>(0, whole.natural - whole.advance));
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
            // Measured, not kept: each sample is on a page of its own of `singles` (14 KiB), and
            // where the tables serve, the ideographs never go there. Kept, the 64 samples made the
            // window hold 0.9 MiB more after its first paste of ideographs (bench/startup).
            const char16_t one[1] = {u};
            const Shaped s = measure(QStringView(one, 1));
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
            m.advance = std::int32_t(OneLine(QString(QChar{u}), QTextOption::IncludeTrailingSpaces).advance);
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
