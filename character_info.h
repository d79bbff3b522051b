// What the window's status line and tooltips say of characters and codes, without widgets:
// a code point's Unicode facts (ICU), the counts of a stretch of text, and why a token of a code
// list does not read. Every function reads only what it is given.
#pragma once

#include "engine/codes.h"
#include "engine/notation.h"

#include <QString>
#include <QStringView>

namespace info {

// U+ and at least four upper-case hexadecimal digits: "U+4F60", "U+1F600".
QString CodePoint(char32_t c);

// The Unicode name, as ICU gives it; where a code point has none (a control, a surrogate, a private
// use or unassigned code point, a noncharacter), its extended name: "<control-000A>".
QString Name(char32_t c);

// "U+4F60 CJK UNIFIED IDEOGRAPH-4F60": the code point and its name.
QString Title(char32_t c);

// The general category's two-letter abbreviation ("Lo", "Zs", "Cc") and the script's name
// ("Han", "Latin", "Common", "Unknown").
QString Category(char32_t c);
QString Script(char32_t c);

// The encoded forms in hexadecimal bytes and units: "E4 BD A0" and "4F60"; "F0 9F 98 80" and
// "D83D DE00". A surrogate code point has no UTF-8 form: an empty string.
QString Utf8(char32_t c);
QString Utf16(char32_t c);

// The code point that starts at `at` (a surrogate pair's, or a lone surrogate's own).
char32_t CodePointAt(QStringView text, qsizetype at);

// The status line's text for the code point `c` at a caret, where the character (the grapheme
// cluster the caret steps over) holds `clusterCodePoints` code points, e.g.
//   U+4F60 CJK UNIFIED IDEOGRAPH-4F60　类别 Lo　文字 Han　UTF-8 E4 BD A0　UTF-16 4F60
QString CaretStatus(char32_t c, qsizetype clusterCodePoints);

// How many code points a stretch holds (a surrogate pair is one, a lone half one too).
qsizetype CodePoints(QStringView part);

// How many characters (extended grapheme clusters), code points and UTF-16 units a stretch holds.
struct Counts {
    qsizetype characters = 0, codePoints = 0, units = 0;
    bool operator==(const Counts&) const = default;
};
Counts Count(QStringView part);

// Counts a long stretch in slices, for a caller that has other work between them: each Step reads
// about `units` units from where the last one stopped, ending at a cluster boundary.
class Counter {
public:
    Counter() = default;
    Counter(qsizetype from, qsizetype to) : at_(from), to_(to), counts_{0, 0, to - from} {}
    // `part` is the text from at() to at() + units + kReach (or to the stretch's end), exactly. True
    // when done.
    bool Step(QStringView part, qsizetype units);
    bool done() const { return at_ >= to_; }
    qsizetype at() const { return at_; }
    const Counts& counts() const { return counts_; }
    static constexpr qsizetype kReach = 130;  // past a slice, what its last cluster may read

private:
    qsizetype at_ = 0, to_ = 0;
    Counts counts_;
};

// The status line's text for a selection: "已选 3 个字符，4 个码位，5 个 UTF-16 单元"; where the
// first two are not counted yet, "…" stands for them.
QString SelectionStatus(const Counts& counts, bool counted = true);

// Why a token of a code list does not read in `radix`, as the tooltip says it: "不是十进制数",
// "不是十六进制数", "超出 32 位", "码中有换行"; empty where it reads.
QString TokenTrouble(QStringView token, engine::Radix radix);
// The same in any notation, for a token as the reading found it: in a list, the text between two
// prefixes (`isLast`: none follows it), with "缺少后缀“;”", "缺少间隔“ ”", "不是一个字节" and
// "后缀后有多余的字符" besides; in text with codes, a malformed code from its prefix on, with
// "应为 4 位十六进制数" besides.
QString TokenTrouble(QStringView token, const engine::Notation& notation, bool isLast);

}  // namespace info
