// What the line breaker's parts share: the character classes its rules look at (spaces that hang,
// the units of a code list, ideographs, clusters' continuations), the records of what was shaped,
// and the constants of its windows. Included by the line breaker's own sources only.
#pragma once

#include "editor/line_breaker.h"

#include <QChar>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace line_break {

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
// How far before the first line it redoes a call of the line breaker reads the text (the range it
// asks the text for starts there): the break opportunities' window (kBack and kContext before its
// anchor), the script looked for 64 units back, and room.
constexpr qsizetype kReadsBack = kBack + LineBreaker::kContext + 256;
static_assert(kReadsBack >= kBack + LineBreaker::kContext + 64);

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
inline char32_t CodePointAt(const TextSpan& text, qsizetype& i) {
    char32_t c = text[i++].unicode();
    if (QChar::isHighSurrogate(c) && i < text.to() && text[i].isLowSurrogate())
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
    // Measured from its clusters alone, which no text around it changes (a run of emoji).
    bool contextFree = false;
};

// An emoji that the colour family draws as a glyph of its own in any run of such emoji: one of
// the supplementary planes' pictographs that shows as emoji by default, not a skin tone.
// (Sequences, flags, keycaps and tags are joined by a ZWJ, a regional indicator pair, a variation
// selector, U+20E3 or a tag, none of which is one of these.)
inline bool IsPlainEmoji(char32_t c) {
    return c >= 0x1F300 && c <= 0x1FAFF && !IsEmojiModifier(c) &&
           u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION);
}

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

}  // namespace line_break
