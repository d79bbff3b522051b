// What the status line and the tooltips say of characters, selections and tokens.
#include "character_info.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <ostream>
#include <string>

namespace {

// One character with the text expected for it in five places. The strings are UTF-8 literals
// compared by value; an empty utf8 means that the character has no UTF-8 form, as for a lone
// surrogate.
struct Facts {
    const char* name;  // the row's
    char32_t c;
    const char *title, *category, *script, *utf8, *utf16;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would show as a dump of the struct's bytes.
void PrintTo(const Facts& row, std::ostream* os) { *os << row.name; }

class CharacterFacts : public testing::TestWithParam<Facts> {};

// EXPECT rather than ASSERT, so a row that has one fact wrong still reports on the other four.
TEST_P(CharacterFacts, AsUnicodeHasThem) {
    const Facts& f = GetParam();
    EXPECT_EQ(info::Title(f.c).toStdString(), f.title);
    EXPECT_EQ(info::Category(f.c).toStdString(), f.category);
    EXPECT_EQ(info::Script(f.c).toStdString(), f.script);
    EXPECT_EQ(info::Utf8(f.c).toStdString(), f.utf8);
    EXPECT_EQ(info::Utf16(f.c).toStdString(), f.utf16);
}

// Rows sit on both sides of a block's end: U+4DBF is still an ideograph and U+4DC0 next to it is
// not. The last column shows the pair for a code point past U+FFFF: U+20000 less 0x10000 is
// 0x10000, whose upper ten bits 0x40 give D840 and lower ten bits 0 give DC00. Shorter code points
// are padded to four digits, so 0x41 appears as 0041. The lambda's result becomes part of the
// test's name, so a row's name must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CharacterFacts,
    testing::Values(Facts{"cjk", 0x4F60, "U+4F60 CJK UNIFIED IDEOGRAPH-4F60", "Lo", "Han", "E4 BD A0", "4F60"},
                    Facts{"cjk_first", 0x4E00, "U+4E00 CJK UNIFIED IDEOGRAPH-4E00", "Lo", "Han", "E4 B8 80", "4E00"},
                    Facts{"cjk_last", 0x9FFF, "U+9FFF CJK UNIFIED IDEOGRAPH-9FFF", "Lo", "Han", "E9 BF BF", "9FFF"},
                    Facts{"cjk_a_first", 0x3400, "U+3400 CJK UNIFIED IDEOGRAPH-3400", "Lo", "Han", "E3 90 80", "3400"},
                    Facts{"cjk_a_last", 0x4DBF, "U+4DBF CJK UNIFIED IDEOGRAPH-4DBF", "Lo", "Han", "E4 B6 BF", "4DBF"},
                    Facts{"hexagram_after_cjk_a", 0x4DC0, "U+4DC0 HEXAGRAM FOR THE CREATIVE HEAVEN", "So", "Common",
                          "E4 B7 80", "4DC0"},
                    Facts{"cjk_b", 0x20000, "U+20000 CJK UNIFIED IDEOGRAPH-20000", "Lo", "Han", "F0 A0 80 80",
                          "D840 DC00"},
                    Facts{"emoji", 0x1F44D, "U+1F44D THUMBS UP SIGN", "So", "Common", "F0 9F 91 8D", "D83D DC4D"},
                    Facts{"skin_tone", 0x1F3FD, "U+1F3FD EMOJI MODIFIER FITZPATRICK TYPE-4", "Sk", "Common",
                          "F0 9F 8F BD", "D83C DFFD"},
                    Facts{"zwj", 0x200D, "U+200D ZERO WIDTH JOINER", "Cf", "Inherited", "E2 80 8D", "200D"},
                    Facts{"latin_a", 0x41, "U+0041 LATIN CAPITAL LETTER A", "Lu", "Latin", "41", "0041"},
                    Facts{"cyrillic_a", 0x410, "U+0410 CYRILLIC CAPITAL LETTER A", "Lu", "Cyrillic", "D0 90", "0410"},
                    Facts{"no_break_space", 0xA0, "U+00A0 NO-BREAK SPACE", "Zs", "Common", "C2 A0", "00A0"},
                    Facts{"ideographic_space", 0x3000, "U+3000 IDEOGRAPHIC SPACE", "Zs", "Common", "E3 80 80", "3000"},
                    Facts{"zero_width_space", 0x200B, "U+200B ZERO WIDTH SPACE", "Cf", "Common", "E2 80 8B", "200B"},
                    Facts{"control", 0x0A, "U+000A <control-000A>", "Cc", "Common", "0A", "000A"},
                    Facts{"unassigned", 0x0378, "U+0378 <unassigned-0378>", "Cn", "Unknown", "CD B8", "0378"},
                    Facts{"lone_surrogate", 0xD800, "U+D800 <lead surrogate-D800>", "Cs", "Unknown", "", "D800"},
                    Facts{"private_use", 0xE000, "U+E000 <private use area-E000>", "Co", "Unknown", "EE 80 80", "E000"},
                    Facts{"last_plane", 0x10FFFD, "U+10FFFD <private use area-10FFFD>", "Co", "Unknown", "F4 8F BF BD",
                          "DBFF DFFD"}),
    [](const testing::TestParamInfo<Facts>& p) { return std::string(p.param.name); });

// The names, categories and scripts the status line gives the ideographs of the Basic Multilingual
// Plane itself are ICU's.
TEST(CharacterFacts, OfIdeographsAreIcus) {
    // Goes through 6592 + 20992 = 27584 code points. The checks are ASSERTs, so the first mismatch
    // ends the test instead of being repeated thousands of times.
    for (char32_t c = 0x3400; c <= 0x9FFF; ++c) {
        // Changing the loop variable here skips U+4DC0 to U+4DFF. The body goes on with U+4E00 in
        // the same round, so that code point is checked too.
        if (c == 0x4DC0) c = 0x4E00;  // the hexagrams between the blocks
        // Ample room: a name met here, such as CJK UNIFIED IDEOGRAPH-4E00, is 26 characters long.
        char name[128];
        // ICU functions return at once when the status passed in already holds a failure, so it
        // starts anew for each code point.
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = u_charName(UChar32(c), U_EXTENDED_CHAR_NAME, name, sizeof name, &status);
        ASSERT_TRUE(U_SUCCESS(status) && length > 0);
        // The expected title is put together from the code point's own text and ICU's name, joined
        // by one blank. The name is built from the returned length and does not depend on a
        // terminating null.
        ASSERT_EQ(info::Title(c).toStdString(), info::CodePoint(c).toStdString() + ' ' + std::string(name, length));
        ASSERT_EQ(u_charType(UChar32(c)), U_OTHER_LETTER) << unsigned(c);
        ASSERT_EQ(info::Category(c).toStdString(), "Lo");
        UErrorCode scriptStatus = U_ZERO_ERROR;
        ASSERT_EQ(uscript_getScript(UChar32(c), &scriptStatus), USCRIPT_HAN) << unsigned(c);
        ASSERT_EQ(info::Script(c).toStdString(), "Han");
    }
}

// The fields are joined by ideographic spaces (U+3000). The second argument is the number of code
// points in the character at the caret: 1 adds nothing, 2 adds a last field, while the other
// fields still describe the one code point given.
TEST(CaretStatus, SaysAllInOneLine) {
    EXPECT_EQ(info::CaretStatus(0x4F60, 1).toStdString(),
              "U+4F60 CJK UNIFIED IDEOGRAPH-4F60\u3000类别 Lo\u3000文字 Han\u3000UTF-8 E4 BD A0\u3000UTF-16 4F60");
    // A character of several code points says how many; a lone surrogate has no UTF-8 form.
    EXPECT_EQ(info::CaretStatus(0x1F44D, 2).toStdString(),
              "U+1F44D THUMBS UP SIGN\u3000类别 So\u3000文字 Common\u3000UTF-8 F0 9F 91 8D\u3000UTF-16 D83D "
              "DC4D\u3000此字符共 2 个码位");
    // The table above has an empty UTF-8 form for a lone surrogate; the status line puts 无 in its
    // place, so the field is not left blank.
    EXPECT_EQ(info::CaretStatus(0xDC00, 1).toStdString(),
              "U+DC00 <trail surrogate-DC00>\u3000类别 Cs\u3000文字 Unknown\u3000UTF-8 无\u3000UTF-16 DC00");
}

TEST(CodePointAt, PairsAndLoneHalves) {
    // The units at 0 to 4 are 0061, D83D, DE00, D800 and 0062. The lone half is added as a QChar
    // because a string literal cannot name a surrogate by a universal character name.
    const QString text = QStringLiteral("a\U0001F600") + QChar(0xD800) + QStringLiteral("b");
    EXPECT_EQ(info::CodePointAt(text, 0), U'a');
    EXPECT_EQ(info::CodePointAt(text, 1), U'\U0001F600');
    EXPECT_EQ(info::CodePointAt(text, 2), char32_t(0xDE00));  // the low half alone
    EXPECT_EQ(info::CodePointAt(text, 3), char32_t(0xD800));  // a high half before no low one
}

// The expected counts stand in the order characters, code points, UTF-16 units. The text ends at
// its first null unit, as fromUtf16 is given no length.
struct CountRow {
    const char* name;
    const char16_t* text;
    info::Counts counts;
};

void PrintTo(const CountRow& row, std::ostream* os) { *os << row.name; }

class SelectionCounts : public testing::TestWithParam<CountRow> {};

TEST_P(SelectionCounts, CharactersCodePointsAndUnits) {
    const CountRow& r = GetParam();
    const info::Counts counts = info::Count(QString::fromUtf16(r.text));
    EXPECT_EQ(counts.characters, r.counts.characters);
    EXPECT_EQ(counts.codePoints, r.counts.codePoints);
    EXPECT_EQ(counts.units, r.counts.units);
}

// The three counts part where one visible character is made of several pieces. The family is three
// emoji of two units each and two joiners of one: 1 character, 3 + 2 = 5 code points, 3 * 2 + 2 =
// 8 units. Four regional indicators pair up into two flags. A combining mark counts with the
// letter before it, while a line break and a zero-width space count as characters of their own.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionCounts,
    testing::Values(CountRow{"empty", u"", {0, 0, 0}}, CountRow{"cjk_after_latin", u"ab你好", {4, 4, 4}},
                    CountRow{"emoji_with_skin_tone", u"\U0001F44D\U0001F3FD", {1, 2, 4}},
                    CountRow{"zwj_family", u"\U0001F468\u200D\U0001F469\u200D\U0001F467", {1, 5, 8}},
                    CountRow{"flags", u"\U0001F1E8\U0001F1F3\U0001F1EB\U0001F1F7", {2, 4, 8}},
                    CountRow{"combining_mark", u"e\u0301x", {2, 3, 3}}, CountRow{"line_break", u"a\nb", {3, 3, 3}},
                    CountRow{"invisible", u"a\u200Bb\u00A0c", {5, 5, 5}}),
    [](const testing::TestParamInfo<CountRow>& p) { return std::string(p.param.name); });

// In slices, as the window counts a long selection between events: the same counts, and every slice
// ends at a cluster boundary, never inside a pair or a cluster.
TEST(Counter, SlicesCountAsOnePass) {
    // One round adds 3 characters, 5 code points and 4 + 2 + 1 = 7 units, so 500 rounds give 1500,
    // 2500 and 3500.
    QString text;
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("\U0001F44D\U0001F3FD") + QStringLiteral("e\u0301") + QStringLiteral("你");
    info::Counter counter(4, text.size());  // after the first emoji
    int steps = 0;
    // Step returns false while there is more to count. The view handed to it must begin at the
    // counter's own position, so it is cut afresh for each call.
    while (!counter.Step(QStringView(text).sliced(counter.at()), 7)) {
        ++steps;
        const qsizetype at = counter.at();
        ASSERT_FALSE(text.at(at).isLowSurrogate());
        ASSERT_NE(text.at(at).unicode(), 0x3FD);
        // A slice that began at the combining acute would have cut it off from its e.
        ASSERT_NE(text.at(at).unicode(), 0x301);
    }
    // Shows that the work really was divided: a Step that took the whole text at once would leave
    // the checks in the loop unrun.
    EXPECT_GT(steps, 100);
    // Counting began behind the first emoji, which is 1 character, 2 code points and 4 units, so
    // these are taken off the totals.
    EXPECT_EQ(counter.counts(), (info::Counts{1500 - 1, 2500 - 2, qsizetype(text.size()) - 4}));
}

// With false as the second argument the characters and code points appear as …, while the units
// are shown as given: a string's length is known without a pass over it.
TEST(SelectionStatus, CountedAndNotYet) {
    EXPECT_EQ(info::SelectionStatus({3, 4, 5}).toStdString(), "已选 3 个字符，4 个码位，5 个 UTF-16 单元");
    EXPECT_EQ(info::SelectionStatus({0, 0, 12000000}, false).toStdString(),
              "已选 … 个字符，… 个码位，12000000 个 UTF-16 单元");
}

// A token judged by a radix alone. The why strings are compared whole, so a change of wording in
// the messages must be made here too.
struct Trouble {
    const char* name;
    const char16_t* token;
    engine::Radix radix;
    const char* why;  // empty where the token reads
};

void PrintTo(const Trouble& row, std::ostream* os) { *os << row.name; }

class TokenTrouble : public testing::TestWithParam<Trouble> {};

// Uses the overload that takes a radix; the one that takes a notation is tested further down.
TEST_P(TokenTrouble, SaysWhyItDoesNotRead) {
    const Trouble& t = GetParam();
    EXPECT_EQ(info::TokenTrouble(QString::fromUtf16(t.token), t.radix).toStdString(), t.why);
}

constexpr engine::Radix kDec = engine::Radix::Decimal, kHex = engine::Radix::Hexadecimal;

// The decimal rows sit at the ends of a signed 32-bit number: 2147483647 reads, and -2147483649 is
// one below the lowest. In hexadecimal the value decides and not the length: 123456789 needs 33
// bits and fails, while 000000004F60 has twelve digits and reads. A prefix such as 0x lets
// hexadecimal digits in under the decimal radix; a bare 4F60 fails there. A line break has a
// message of its own, though the digits before it would read.
INSTANTIATE_TEST_SUITE_P(Table, TokenTrouble,
                         testing::Values(Trouble{"decimal_reads", u"20320", kDec, ""},
                                         Trouble{"blank_and_sign_read", u" -5", kDec, ""},
                                         Trouble{"largest_reads", u"2147483647", kDec, ""},
                                         Trouble{"prefixed_hex_reads_in_decimal", u"0x4F60", kDec, ""},
                                         Trouble{"letters", u"zz", kDec, "不是十进制数"},
                                         Trouble{"hex_digits_in_decimal", u"4F60", kDec, "不是十进制数"},
                                         Trouble{"inner_blank", u"1 2", kDec, "不是十进制数"},
                                         Trouble{"bad_prefixed_digits", u"0xZZ", kDec, "不是十进制数"},
                                         Trouble{"past_32_bits", u"99999999999", kDec, "超出 32 位"},
                                         Trouble{"below_32_bits", u"-2147483649", kDec, "超出 32 位"},
                                         Trouble{"prefixed_past_32_bits", u"$1FFFFFFFF", kDec, "超出 32 位"},
                                         Trouble{"hex_reads", u"4f60", kHex, ""},
                                         Trouble{"not_hex", u"zz", kHex, "不是十六进制数"},
                                         Trouble{"sign_in_hex", u"-5", kHex, "不是十六进制数"},
                                         Trouble{"hex_past_32_bits", u"123456789", kHex, "超出 32 位"},
                                         Trouble{"hex_leading_zeros_read", u"000000004F60", kHex, ""},
                                         Trouble{"line_break", u"66\n", kDec, "码中有换行"}),
                         [](const testing::TestParamInfo<Trouble>& p) { return std::string(p.param.name); });

// A token judged by a named format. isLast matters for the suffix: the last token of a list may
// lack it, one further inside may not.
struct FormatTrouble {
    const char* name;
    const char* format;
    bool keepAscii;
    const char16_t* token;  // as the reading found it
    bool isLast;
    const char* why;
};

void PrintTo(const FormatTrouble& row, std::ostream* os) { *os << row.name; }

class FormatTokenTrouble : public testing::TestWithParam<FormatTrouble> {};

// In the named formats: what the format wants besides the number.
TEST_P(FormatTokenTrouble, SaysWhyItDoesNotRead) {
    // A row must name a format that FormatByName knows, as the result is dereferenced straight
    // away. n is a copy, so setting keepAscii for one row does not reach the next.
    const FormatTrouble& t = GetParam();
    engine::Notation n = *engine::FormatByName(t.format);
    n.keepAscii = t.keepAscii;
    EXPECT_EQ(info::TokenTrouble(QString::fromUtf16(t.token), n, t.isLast).toStdString(), t.why);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatTokenTrouble,
    testing::Values(FormatTrouble{"html_reads", "html", false, u"20320;", false, ""},
                    FormatTrouble{"html_last_without_suffix_reads", "html", false, u"20320", true, ""},
                    FormatTrouble{"html_without_suffix", "html", false, u"20320", false, "缺少后缀“;”"},
                    FormatTrouble{"html_other_text", "html", false, u"20320:", false, "缺少后缀“;”，却有“:”"},
                    FormatTrouble{"html_letters", "html", false, u"zz;", false, "不是十进制数"},
                    FormatTrouble{"uplus_without_between", "uplus", false, u"4F60", false, "缺少间隔“ ”"},
                    FormatTrouble{"es6_past_32_bits", "es6", false, u"123456789}", false, "超出 32 位"},
                    FormatTrouble{"url_not_a_byte", "url", false, u"100", false, "不是一个字节"},
                    FormatTrouble{"js_line_break", "js", false, u"4F60\n", false, "码中有换行"},
                    FormatTrouble{"mixed_js_short", "js", true, u"\\u12", false, "应为 4 位十六进制数"},
                    FormatTrouble{"mixed_html_hex_no_digits", "html-hex", true, u"&#x;", false, "不是十六进制数"},
                    FormatTrouble{"mixed_html_no_suffix", "html", true, u"&#65", false, "缺少后缀“;”"}),
    [](const testing::TestParamInfo<FormatTrouble>& p) { return std::string(p.param.name); });

}  // namespace
