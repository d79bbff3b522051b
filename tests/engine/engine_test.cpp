/*
 * Tests the conversion of UTF-16 text into lists of numeric codes and back, in decimal and
 * hexadecimal. Tables of rows pin exact results for single cases, loops over the range of 16-bit
 * units compare with lists built by hand, and random texts must survive the trip there and back.
 * The later tests hold the quicker or piecewise forms against a plain reference: vector masks
 * against scalar ones, the separator search against the standard find, a list cut in two against
 * one call on the whole. No state passes from one test to another; each random test owns a
 * generator with a fixed seed, so its inputs depend on the order in which it draws them.
 */
#include "engine/codes.h"
#include "tests/unicode_text.h"
#include "engine/scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

using engine::CodesToText;
using engine::Radix;
using engine::ReadCode;
using engine::TextToCodes;

namespace {

// Stands for two things here: a search that found nothing, and a code list that was read to its
// end without a bad token.
constexpr auto npos = std::u16string_view::npos;
constexpr Radix kDec = Radix::Decimal;
constexpr Radix kHex = Radix::Hexadecimal;

using test_text::Units;  // readable failure output for UTF-16 strings

// ---------------------------------------------------------------- text to codes

struct ToCodesRow {
    // Becomes the last part of the GoogleTest test name, so it must be unique within its table and
    // hold only ASCII letters, digits or underscores.
    const char* name;
    // Owned as a string and not kept as a pointer to a literal, so that a row can hold a NUL unit.
    // Such a row has to be built with a count, as in std::u16string(1, u'\0'), because conversion
    // from a literal stops at the first NUL.
    std::u16string text;
    std::u16string separator;
    Radix radix;
    std::u16string codes;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the row type. Without it a failure would describe the row by its raw bytes.
void PrintTo(const ToCodesRow& row, std::ostream* os) { *os << row.name; }

// Both TEST_P bodies below use this fixture, so a row added to the table runs through the plain
// conversion and through the line break one.
class TextToCodesTest : public testing::TestWithParam<ToCodesRow> {};

TEST_P(TextToCodesTest, Converts) {
    const auto& row = GetParam();
    const auto got = TextToCodes(row.text, row.separator, row.radix);
    EXPECT_EQ(got, row.codes) << Units(got);
    // Written into a buffer of the caller's: the same list, within the room asked for.
    const std::size_t room = engine::CodesCapacity(row.text, row.separator.size(), row.radix);
    // One unit more than the room asked for. The extra unit holds a marker that no expected list
    // in the table contains, so a write that runs one past the end shows up as a changed marker
    // instead of going unnoticed.
    std::u16string buffer(room + 1, u'\xFFFF');
    const std::size_t written = engine::WriteCodes(row.text, row.separator, row.radix, buffer.data());
    ASSERT_LE(written, room);
    // Capacity is an upper bound, so only the units reported as written are compared; the rest of
    // the buffer still holds the filler.
    EXPECT_EQ(buffer.substr(0, written), row.codes);
    EXPECT_EQ(buffer[room], u'\xFFFF');  // nothing past the room
}

// A text whose breaks are LF alone, written with Breaks::CrLf, gives the list
// of the same text with CR LF breaks, within the room asked for.
TEST_P(TextToCodesTest, WritesLfAsCrLf) {
    const auto& row = GetParam();
    std::u16string lf = row.text, crlf;
    // Dropping CR first leaves bare LF breaks even in rows written with CR LF, and the loop then
    // puts exactly one CR before each LF. Rows without breaks pass through unchanged, and for them
    // both break modes must give the same list.
    std::erase(lf, u'\r');
    for (char16_t u : lf) crlf += u == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, u);
    // The capacity call needs the same break mode as the write, since an LF then yields two codes.
    // With the separator # in decimal, a lone LF becomes #13#10, six units where plain #10 takes
    // three.
    const std::size_t room = engine::CodesCapacity(lf, row.separator.size(), row.radix, engine::Breaks::CrLf);
    std::u16string buffer(room + 1, u'\xFFFF');
    const std::size_t written = engine::WriteCodes(lf, row.separator, row.radix, buffer.data(), engine::Breaks::CrLf);
    ASSERT_LE(written, room);
    EXPECT_EQ(buffer.substr(0, written), TextToCodes(crlf, row.separator, row.radix));
    EXPECT_EQ(buffer[room], u'\xFFFF');
}

// The separator goes before every code, the first included. Hexadecimal codes are padded to four
// digits, decimal ones are not padded. A surrogate without its partner is written as the code of a
// question mark, 63 or 003F, while a proper pair keeps its two codes. The literal after \xD83D is
// split in two because a hex escape takes in every hex digit that follows, and b is one.
INSTANTIATE_TEST_SUITE_P(
    Table, TextToCodesTest,
    testing::Values(ToCodesRow{"Empty", u"", u"#", kDec, u""},
                    ToCodesRow{"NihaoDecimal", u"你好", u"#", kDec, u"#20320#22909"},
                    ToCodesRow{"NihaoHex", u"你好", u"#", kHex, u"#4F60#597D"},
                    ToCodesRow{"HexIsFourDigits", u"A", u"#", kHex, u"#0041"},
                    ToCodesRow{"HexUpperCase", u"\uABCD\u00ff", u"#", kHex, u"#ABCD#00FF"},
                    ToCodesRow{"One", u"一", u"#", kDec, u"#19968"},
                    ToCodesRow{"LineBreak", u"你\r\n好", u"#", kDec, u"#20320#13#10#22909"},
                    ToCodesRow{"LineBreaksHexLongSeparator", u"\r\n\r\nA\r\n", u"<>", kHex,
                               u"<>000D<>000A<>000D<>000A<>0041<>000D<>000A"},
                    ToCodesRow{"EmptySeparator", u"你好", u"", kDec, u"2032022909"},
                    ToCodesRow{"BackslashU", u"你好", u"\\u", kHex, u"\\u4F60\\u597D"},
                    ToCodesRow{"Space", u" ", u";", kHex, u";0020"},
                    ToCodesRow{"LongSeparatorWhole", u"ab", u", ", kDec, u", 97, 98"},
                    ToCodesRow{"CjkSeparator", u"a", u"码", kDec, u"码97"},
                    ToCodesRow{"NulUnit", std::u16string(1, u'\0'), u"#", kDec, u"#0"},
                    ToCodesRow{"DecimalLengths", u"\u0009\u0063\u03E7\u270F\uFFFF", u"#", kDec,
                               u"#9#99#999#9999#65535"},
                    ToCodesRow{"DecimalPowersOfTen", u"\u000A\u0064\u03E8\u2710", u"#", kDec, u"#10#100#1000#10000"},
                    ToCodesRow{"SurrogatePairKeptDecimal", u"😀", u"#", kDec, u"#55357#56832"},
                    ToCodesRow{"SurrogatePairKeptHex", u"😀", u"#", kHex, u"#D83D#DE00"},
                    ToCodesRow{"LoneHighIsQuestionMark",
                               u"a\xD83D"
                               u"b",
                               u"#", kDec, u"#97#63#98"},
                    ToCodesRow{"LoneLowIsQuestionMark", u"\xDE00", u"#", kHex, u"#003F"},
                    ToCodesRow{"HighAtEnd", u"a\xD83D", u"#", kDec, u"#97#63"},
                    ToCodesRow{"TwoHighsThenLow", u"\xD83D\xD83D\xDE00", u"#", kHex, u"#003F#D83D#DE00"},
                    ToCodesRow{"PairThenLoneLow", u"\xD83D\xDE00\xDE00", u"#", kHex, u"#D83D#DE00#003F"},
                    ToCodesRow{"LoneSurrogateMultiUnitSeparator", u"\xDE00", u"<>", kDec, u"<>63"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- codes to text

struct ToTextRow {
    const char* name;
    std::u16string codes;
    std::u16string separator;
    Radix radix;
    // What was converted before the stop, not an empty string: a bad token ends the reading but
    // keeps the characters already produced.
    std::u16string text;
    // Offset in units of the first unit of the bad token, past its separator, or npos if there was
    // none. In #20320#abc#22909 the second separator is at 6, so abc gives 7.
    std::size_t stoppedAt;
};

void PrintTo(const ToTextRow& row, std::ostream* os) { *os << row.name; }

class CodesToTextTest : public testing::TestWithParam<ToTextRow> {};

TEST_P(CodesToTextTest, Converts) {
    const auto& row = GetParam();
    const auto got = CodesToText(row.codes, row.separator, row.radix);
    EXPECT_EQ(got.text, row.text) << Units(got.text);
    EXPECT_EQ(got.stoppedAt, row.stoppedAt);
}

// A token that is no number stops the reading, but a number that is no character only gives
// nothing: #1114112#65 still yields A. A high surrogate code waits for the next code. An empty
// token in between does not disturb it, so #55357##56832 joins into one character, while a code 0
// does, so #55357#0#56832 gives two question marks. If a bad token follows, the waiting half still
// comes out as a question mark. With an empty separator the whole list is a single token.
INSTANTIATE_TEST_SUITE_P(
    Table, CodesToTextTest,
    testing::Values(
        ToTextRow{"Empty", u"", u"#", kDec, u"", npos}, ToTextRow{"Nihao", u"#20320#22909", u"#", kDec, u"你好", npos},
        ToTextRow{"SeparatorOnlyBetween", u"20320#22909", u"#", kDec, u"你好", npos},
        ToTextRow{"EmptyTokensSkipped", u"#20320##22909#", u"#", kDec, u"你好", npos},
        ToTextRow{"Hex", u"#4F60#597D", u"#", kHex, u"你好", npos},
        ToTextRow{"HexLowerCase", u"#4f60#597d", u"#", kHex, u"你好", npos},
        ToTextRow{"AB", u"#65#66", u"#", kDec, u"AB", npos}, ToTextRow{"HexA", u"#0041", u"#", kHex, u"A", npos},
        ToTextRow{"CrLf", u"#13#10", u"#", kDec, u"\r\n", npos},
        ToTextRow{"ZeroGivesNothing", u"#0", u"#", kDec, u"", npos},
        ToTextRow{"StopsAtBadToken", u"#20320#abc#22909", u"#", kDec, u"你", 7},
        ToTextRow{"TokenWithLineBreakFails", u"#20320\r\n#22909", u"#", kDec, u"", 1},
        ToTextRow{"LeadingBlankDecimal", u"# 20320", u"#", kDec, u"你", npos},
        ToTextRow{"DollarInDecimal", u"#$4F60", u"#", kDec, u"你", npos},
        ToTextRow{"PrefixNotHexDigits", u"#0x4F60", u"#", kHex, u"", 1},
        ToTextRow{"NoSignInHex", u"#-1", u"#", kHex, u"", 1}, ToTextRow{"NoBlankInHex", u"# 41", u"#", kHex, u"", 1},
        ToTextRow{"LoneSurrogateCode", u"#55296", u"#", kDec, u"?", npos},
        // One token: a code within 32 bits but beyond Unicode gives nothing.
        ToTextRow{"EmptySeparatorOneToken", u"2032022909", u"", kDec, u"", npos},
        ToTextRow{"EmptySeparatorOverflow", u"20320229090", u"", kDec, u"", 0},
        ToTextRow{"EmptySeparatorSingleCode", u"20320", u"", kDec, u"你", npos},
        ToTextRow{"DigitSeparatorSplitsAtFirst", u"12131", u"1", kDec, u"\u0002\u0003", npos},
        ToTextRow{"MultiUnitSeparator", u"<>65<>66", u"<>", kDec, u"AB", npos},
        ToTextRow{"PartialSeparatorIsToken", u"<>65<66", u"<>", kDec, u"", 2},
        ToTextRow{"CjkSeparator", u"码20320码22909", u"码", kDec, u"你好", npos},
        ToTextRow{"NineDigitsBeyondUnicode", u"#999999999#65", u"#", kDec, u"A", npos},
        ToTextRow{"TenDigitsInRange", u"#0000000065", u"#", kDec, u"A", npos},
        ToTextRow{"LongHexWithZeros", u"#00000000041", u"#", kHex, u"A", npos},
        ToTextRow{"HexNineSignificantDigitsFail", u"#41#100000000", u"#", kHex, u"A", 4},
        ToTextRow{"FailAtEnd", u"#65#6x", u"#", kDec, u"A", 4},
        ToTextRow{"TrailingBlankFails", u"#65 #66", u"#", kDec, u"", 1},
        ToTextRow{"FullwidthDigitFails", u"#65#\uFF16\uFF16", u"#", kDec, u"A", 4},
        // A high-surrogate code right before a low-surrogate code is one character.
        ToTextRow{"PairJoinsDecimal", u"#55357#56832", u"#", kDec, u"😀", npos},
        ToTextRow{"PairJoinsHex", u"#D83D#DE00", u"#", kHex, u"😀", npos},
        ToTextRow{"PairAcrossEmptyToken", u"#55357##56832", u"#", kDec, u"😀", npos},
        ToTextRow{"LoneHigh", u"#55357#65", u"#", kDec, u"?A", npos},
        ToTextRow{"LoneLow", u"#56832#65", u"#", kDec, u"?A", npos},
        ToTextRow{"LowThenHigh", u"#DE00#D83D", u"#", kHex, u"??", npos},
        ToTextRow{"TwoHighsThenLow", u"#D83D#D83D#DE00", u"#", kHex, u"?😀", npos},
        ToTextRow{"HighThenZeroThenLow", u"#55357#0#56832", u"#", kDec, u"??", npos},
        ToTextRow{"HighBeforeBadToken", u"#65#55357#x", u"#", kDec, u"A?", 10},
        // Codes beyond one unit.
        ToTextRow{"SupplementaryCode", u"#128512", u"#", kDec, u"😀", npos},
        ToTextRow{"SupplementaryHex", u"#1F600", u"#", kHex, u"😀", npos},
        ToTextRow{"HighestCodePoint", u"#1114111", u"#", kDec, u"\U0010FFFF", npos},
        ToTextRow{"BeyondUnicodeGivesNothing", u"#1114112#65", u"#", kDec, u"A", npos},
        ToTextRow{"NegativeGivesNothing", u"#-1#65", u"#", kDec, u"A", npos},
        ToTextRow{"HexNegativeGivesNothing", u"#FFFFFFFF#41", u"#", kHex, u"A", npos}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- number syntax

struct ReadRow {
    const char* name;
    std::u16string token;
    // Holds no value when the token must be refused, which differs from holding 0, the result for
    // the token 0.
    std::optional<std::int32_t> value;
};

void PrintTo(const ReadRow& row, std::ostream* os) { *os << row.name; }

class ReadCodeTest : public testing::TestWithParam<ReadRow> {};

TEST_P(ReadCodeTest, Reads) {
    const auto& row = GetParam();
    EXPECT_EQ(ReadCode(row.token), row.value);
}

constexpr std::optional<std::int32_t> kFails = std::nullopt;

// The accepted order is blanks, one sign, one hexadecimal prefix, then digits, with nothing after
// them. Decimal values must fit a signed 32-bit integer. Hexadecimal ones are taken as a 32-bit
// pattern, so $FFFFFFFF is -1, and a minus sign negates that to 1; -$80000000 wraps round to the
// minimum again. Leading zeros do not count towards either limit.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadCodeTest,
    testing::Values(
        ReadRow{"Empty", u"", kFails}, ReadRow{"Zero", u"0", 0}, ReadRow{"LeadingZeros", u"000065", 65},
        ReadRow{"Max", u"2147483647", 2147483647}, ReadRow{"MaxPlusOne", u"2147483648", kFails},
        ReadRow{"Min", u"-2147483648", INT32_MIN}, ReadRow{"MinMinusOne", u"-2147483649", kFails},
        ReadRow{"PlusMaxPlusOne", u"+2147483648", kFails}, ReadRow{"HugeDecimal", u"99999999999999999999999", kFails},
        ReadRow{"LeadingZerosBeforeMax", u"0000002147483647", 2147483647}, ReadRow{"Plus", u"+5", 5},
        ReadRow{"Minus", u"-5", -5}, ReadRow{"SignOnly", u"-", kFails}, ReadRow{"TwoSigns", u"--5", kFails},
        ReadRow{"BlankAfterSign", u"- 5", kFails}, ReadRow{"BlanksBefore", u"   42", 42},
        ReadRow{"BlanksThenSign", u"  -42", -42}, ReadRow{"BlanksOnly", u"   ", kFails},
        ReadRow{"BlankAfter", u"42 ", kFails}, ReadRow{"TabBefore", u"\t42", kFails},
        ReadRow{"CrAfter", u"42\r", kFails}, ReadRow{"Dollar", u"$4F60", 0x4F60}, ReadRow{"SmallX", u"x4f60", 0x4F60},
        ReadRow{"BigX", u"X4F60", 0x4F60}, ReadRow{"ZeroX", u"0x4F60", 0x4F60}, ReadRow{"ZeroBigX", u"0X4F60", 0x4F60},
        ReadRow{"ZeroXNoDigits", u"0x", kFails}, ReadRow{"DollarNoDigits", u"$", kFails},
        ReadRow{"DollarBadDigit", u"$4G", kFails}, ReadRow{"DoublePrefix", u"0x$1", kFails},
        ReadRow{"MinusHex", u"-$10", -16}, ReadRow{"PlusHex", u"+0x10", 16},
        ReadRow{"HexEightDigits", u"$7FFFFFFF", 2147483647}, ReadRow{"HexHighBitIsNegative", u"$80000000", INT32_MIN},
        ReadRow{"HexAllOnes", u"$FFFFFFFF", -1}, ReadRow{"HexNineDigits", u"$100000000", kFails},
        ReadRow{"HexLeadingZerosFree", u"$000000000000FFFFFFFF", -1}, ReadRow{"MinusHexAllOnes", u"-$FFFFFFFF", 1},
        ReadRow{"MinusHexMin", u"-$80000000", INT32_MIN}, ReadRow{"FullwidthDigits", u"\uFF10\uFF11", kFails},
        ReadRow{"ArabicIndicDigit", u"\u0661", kFails}, ReadRow{"DevanagariDigit", u"\u0967", kFails},
        ReadRow{"SuperscriptTwo", u"\u00B2", kFails}, ReadRow{"FullwidthHexLetter", u"$\uFF21", kFails},
        // A unit whose low byte is an ASCII digit must not pass as that digit.
        ReadRow{"UnitWithDigitLowByte", u"\u0135", kFails}, ReadRow{"FullwidthPlus", u"\uFF0B5", kFails}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- whole range

std::u16string Decimal(unsigned v) {
    // Built with std::to_string and not with the engine, so that the expected list does not depend
    // on the code under test.
    std::u16string codes(1, u'#');
    for (char c : std::to_string(v)) codes += static_cast<char16_t>(c);
    return codes;
}

TEST(EveryUnit, EncodesAsItsOwnValueInBothRadices) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const std::u16string text(1, static_cast<char16_t>(u));
        // The text is one unit long, so any surrogate in it has no partner and must come out as
        // 63, the question mark.
        const bool lone = u >= 0xD800 && u <= 0xDFFF;
        const unsigned code = lone ? 63 : u;
        std::u16string hex = u"#";
        // Takes four bits at a time from the top, which gives the fixed four digits with their
        // leading zeros: 0x4F60 yields 4, F, 6, 0 and 0x41 yields 0, 0, 4, 1.
        for (int shift = 12; shift >= 0; shift -= 4) hex += static_cast<char16_t>(kHexDigits[(code >> shift) & 0xF]);
        ASSERT_EQ(TextToCodes(text, u"#", kDec), Decimal(code)) << u;
        ASSERT_EQ(TextToCodes(text, u"#", kHex), hex) << u;
    }
}

TEST(EveryUnit, WholeRangeRoundTripsInBothRadices) {
    std::u16string all;
    // Starts at 1 because code 0 gives no character back, and leaves out the surrogates because a
    // lone one comes back as a question mark. Neither could make the round trip.
    for (unsigned u = 1; u <= 0xFFFF; ++u)
        if (u < 0xD800 || u > 0xDFFF) all += static_cast<char16_t>(u);
    for (Radix radix : {kDec, kHex}) {
        const auto back = CodesToText(TextToCodes(all, u"#", radix), u"#", radix);
        EXPECT_EQ(back.stoppedAt, npos);
        // Compared inside EXPECT_TRUE so that a failure does not print two strings of 63487 units
        // each.
        EXPECT_TRUE(back.text == all) << "radix " << static_cast<int>(radix);
    }
}

// ---------------------------------------------------------------- random round trips

// Text with every kind of unit but lone surrogates and NUL (code 0 gives no
// character back): ASCII, CJK, other BMP units and surrogate pairs.
std::u16string RandomText(std::mt19937& rng, std::size_t length) {
    std::uniform_int_distribution<int> kind(0, 3);
    std::u16string s;
    // A surrogate pair adds two units at once, so the result can be one unit longer than asked
    // for. Cutting it to length could leave half a pair at the end.
    while (s.size() < length) {
        switch (kind(rng)) {
        case 0: s += static_cast<char16_t>(std::uniform_int_distribution<int>(1, 0x7F)(rng)); break;
        case 1: s += static_cast<char16_t>(std::uniform_int_distribution<int>(0x4E00, 0x9FFF)(rng)); break;
        case 2: {
            char16_t u = static_cast<char16_t>(std::uniform_int_distribution<int>(1, 0xFFFF)(rng));
            // Surrogates drawn here are replaced, since one standing alone would come back as a
            // question mark and break the round trip.
            s += (u >= 0xD800 && u <= 0xDFFF) ? u'\uFFFD' : u;
            break;
        }
        default: {
            const char32_t cp = std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(rng);
            // Splits the offset above 0x10000 into its upper and lower ten bits. For U+1F600 the
            // offset is 0xF600: the upper bits are 0x3D, giving 0xD83D, and the lower are 0x200,
            // giving 0xDE00.
            s += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            s += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        }
    }
    return s;
}

// A separator of 1 to 4 units holding no digit of the radix.
std::u16string RandomSeparator(std::mt19937& rng, Radix radix) {
    std::u16string sep;
    const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 4)(rng);
    while (sep.size() < length) {
        // About half of the units are printable ASCII, so that blanks, signs and prefix characters
        // often turn up in separators. Drawn from the full range alone they would be rare.
        const char16_t u = static_cast<char16_t>(rng() % 2 ? std::uniform_int_distribution<int>(0x20, 0x7E)(rng)
                                                           : std::uniform_int_distribution<int>(1, 0xFFFF)(rng));
        // A digit in the separator could match inside a code and split it, as 12131 with the
        // separator 1 falls apart into 2 and 3. Letters A to F count as digits for hexadecimal
        // only, so decimal trials may have them in separators.
        const bool digit =
            (u >= u'0' && u <= u'9') || (radix == kHex && ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')));
        if (!digit) sep += u;
    }
    return sep;
}

TEST(RoundTrip, SeededRandomTextsAndSeparators) {
    // With a fixed seed the trial number in a failure message leads back to the same input under
    // the same standard library. Adding, removing or reordering draws changes the inputs of the
    // later trials.
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 2000; ++trial) {
        const Radix radix = trial % 2 ? kHex : kDec;
        const auto text = RandomText(rng, std::uniform_int_distribution<std::size_t>(0, 64)(rng));
        const auto sep = RandomSeparator(rng, radix);
        const auto codes = TextToCodes(text, sep, radix);
        const auto back = CodesToText(codes, sep, radix);
        ASSERT_EQ(back.stoppedAt, npos) << "trial " << trial;
        ASSERT_TRUE(back.text == text) << "trial " << trial << "\ntext " << Units(text) << "\nsep  " << Units(sep)
                                       << "\nback " << Units(back.text);
    }
}

TEST(RoundTrip, LargeTextInBothRadices) {
    std::mt19937 rng(7);
    // Long enough to take the conversion far beyond the sizes of the other tests; the generator
    // may add one unit to complete a pair.
    const auto text = RandomText(rng, 300000);
    for (Radix radix : {kDec, kHex}) {
        const auto back = CodesToText(TextToCodes(text, u"#", radix), u"#", radix);
        EXPECT_EQ(back.stoppedAt, npos);
        EXPECT_TRUE(back.text == text);
    }
}

// ---------------------------------------------------------------- helpers

TEST(CodeToChar, UnitsPerCode) {
    // Joins the returned units into a string by their count, so a code that gives no character
    // appears as an empty string.
    const auto units = [](std::int32_t code) {
        const auto c = engine::CodeToChar(code);
        return std::u16string(c.unit, c.count);
    };
    EXPECT_EQ(units(0), u"");
    EXPECT_EQ(units(-1), u"");
    EXPECT_EQ(units(INT32_MIN), u"");
    EXPECT_EQ(units(0x41), u"A");
    // A surrogate code passes through unchanged at this level. Turning a lone one into a question
    // mark happens in CodesToText, which can see whether its partner follows.
    EXPECT_EQ(units(0xD800), std::u16string(1, u'\xD800'));
    EXPECT_EQ(units(0xFFFF), u"\uFFFF");
    // The first code that needs two units; 0x110000 below is the first one past the end of
    // Unicode.
    EXPECT_EQ(units(0x10000), u"\U00010000");
    EXPECT_EQ(units(0x10FFFF), u"\U0010FFFF");
    EXPECT_EQ(units(0x110000), u"");
}

}  // namespace

// ---------------------------------------------------------------- scans and pieces

namespace {

// Units from a small alphabet, so that separators and digits come often.
std::u16string RandomUnits(std::mt19937& rng, std::size_t n, std::u16string_view alphabet) {
    std::u16string s(n, u'\0');
    // The alphabet must not be empty, or the remainder would divide by zero. A unit listed twice
    // comes twice as often: aab gives a in about two of three places.
    for (auto& u : s) u = alphabet[rng() % alphabet.size()];
    return s;
}

TEST(Scan, VectorTwinsAgreeWithPlainLoops) {
#if MORVANE_ENGINE_SSE2
    std::mt19937 rng(7);
    // The last: units near the digits' range and ones that a narrowing to
    // eight bits would take for digits or separators.
    const std::u16string alphabets[] = {u"#u\\0123456789",
                                        u"##\\",
                                        u"0123456789 x-",
                                        {0xFF10, 0x0660, u'0', u'/', u':', 0xD800, 0x8030, 0x0123, 0x2330}};
    // The rounds take the alphabets in turn. In the last one 0x8030 and 0x2330 share their low
    // byte with the digit 0, and 0x0123 shares its low byte with #, while / and : are the direct
    // neighbours of the digits 0 and 9.
    for (int round = 0; round < 20000; ++round) {
        const std::u16string s = RandomUnits(rng, 17, alphabets[round % 4]);
        // Drawn from the string itself, so that both units do occur in it. Units picked
        // independently would leave many masks empty and the comparison with little to show.
        const char16_t a = s[rng() % 17], b = s[rng() % 17];
        ASSERT_EQ(engine::scan::UnitMaskSse2(s.data(), a), engine::scan::UnitMaskPlain(s.data(), a)) << Units(s);
        ASSERT_EQ(engine::scan::PairMaskSse2(s.data(), a, b), engine::scan::PairMaskPlain(s.data(), a, b)) << Units(s);
        // Lengths 1 to 5, five being the digits of the largest unit, 65535. The strings hold other
        // units besides digits, so the two forms must also agree on input that is no number.
        const std::size_t length = 1 + rng() % 5;
        ASSERT_EQ(engine::scan::Decimal5Sse2(s.data(), length), engine::scan::Decimal5Plain(s.data(), length))
            << Units(s.substr(0, length));
    }
#else
    // Reports the test as skipped, so that a build without the vector code does not count as
    // having compared it.
    GTEST_SKIP() << "built without vector paths";
#endif
}

// The reference for the search tests: the standard find, with the same start offset and the same
// npos for a miss.
std::size_t NaiveFind(std::u16string_view s, std::u16string_view sep, std::size_t from) { return s.find(sep, from); }

TEST(SeparatorSearch, FindsWhatFindFinds) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        // Two letters only, so that separators often overlap themselves, as abab does. There a
        // search that skips too far after a partial match would miss a hit.
        const std::u16string sep = RandomUnits(rng, 1 + rng() % 6, u"ab");
        const std::u16string s = RandomUnits(rng, rng() % 80, u"aab");
        const engine::SeparatorSearch search(sep);
        // Runs up to and including the length of the text, where a separator of at least one unit
        // can no longer be found and both sides must say npos. The text may also be empty or
        // shorter than the separator.
        for (std::size_t from = 0; from <= s.size(); ++from)
            ASSERT_EQ(search.Find(s, from), NaiveFind(s, sep, from))
                << Units(sep) << " in " << Units(s) << " from " << from;
    }
}

// Every way of cutting a code list into two pieces gives the whole list's text
// and stop; separators of one, two and more units, overlapping themselves too.
TEST(CodesToTextPiece, TwoPiecesGiveTheWhole) {
    std::mt19937 rng(13);
    // The separator #1# overlaps itself, as in #1#1#, and contains a digit. The empty one makes
    // the whole list a single token that a cut can split anywhere.
    const std::u16string_view separators[] = {u"#", u"\\u", u"##", u"#1#", u"<<>", u""};
    for (int round = 0; round < 600; ++round) {
        const std::u16string_view sep = separators[round % std::size(separators)];
        const Radix radix = round % 2 ? kHex : kDec;
        const std::u16string codes = RandomUnits(rng, rng() % 60, radix == kHex ? u"#\\uD8DC0F<>" : u"#\\u5563<>1 -x");
        const auto whole = CodesToText(codes, sep, radix);
        // Both ends are included, so the first piece or the second may be empty.
        for (std::size_t cut = 0; cut <= codes.size(); ++cut) {
            // Zero means that nothing is pending from earlier text, and false that more of the
            // list is to come, so the end of this piece must not be taken for the end of a token.
            auto first = engine::CodesToTextPiece(std::u16string_view(codes).substr(0, cut), sep, radix, 0, false);
            std::u16string text = first.text;
            std::size_t stoppedAt = first.stoppedAt;
            if (stoppedAt == npos) {
                // The second call starts at first.rest and not at the cut, so what the first call
                // left unread is seen again together with the new units. The pending value has to
                // be handed on, and true marks the end of the list.
                auto second = engine::CodesToTextPiece(std::u16string_view(codes).substr(first.rest), sep, radix,
                                                       first.pending, true);
                text += second.text;
                // The second stop counts from first.rest and has to be moved to the start of the
                // list. For #65#6x with a rest of 3, the second piece #6x stops at 1, which makes
                // 4. A stop in the first piece needs no change, since that piece starts at 0.
                if (second.stoppedAt != npos) stoppedAt = first.rest + second.stoppedAt;
            }
            ASSERT_EQ(Units(text), Units(whole.text)) << Units(codes) << " cut at " << cut;
            ASSERT_EQ(stoppedAt, whole.stoppedAt) << Units(codes) << " cut at " << cut;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- tokens in pieces

namespace {

// Every token of up to `length` units over `alphabet`, in order of length.
std::vector<std::u16string> AllTokens(std::u16string_view alphabet, std::size_t length) {
    std::vector<std::u16string> all = {u""};
    // The range from..to holds the tokens of the previous length, and each is extended by every
    // unit. Over ab with length 2 this gives the empty token, a, b, aa, ab, ba, bb. Indexes are
    // used because push_back may move the elements and would leave iterators dangling.
    for (std::size_t from = 0, size = 1; size <= length; ++size) {
        const std::size_t to = all.size();
        for (std::size_t k = from; k < to; ++k)
            for (char16_t c : alphabet) all.push_back(all[k] + c);
        from = to;
    }
    return all;
}

// The units a token may hold where the syntax decides something: blank, the
// signs, the prefixes, zero, a small and a large digit, a hexadecimal letter,
// and a unit that is no part of a number.
constexpr std::u16string_view kSyntax = u" -+$xX019Fg";

// Whether some token that starts with `start` reads: searched by trying every
// continuation of up to `more` units. Four is enough for these starts: a sign
// or a prefix and a digit, or a digit alone.
bool SomeContinuationReads(std::u16string_view start, Radix radix, const std::vector<std::u16string>& continuations) {
    if (start.empty()) return true;
    // Stops at the first continuation that reads. The empty one is among them, so a start that is
    // already a full number counts as able to read.
    for (const auto& c : continuations)
        if (engine::ReadToken(std::u16string(start) + c, radix)) return true;
    return false;
}

TEST(CanStillRead, AgreesWithASearchOfContinuations) {
    // Eleven units with lengths up to 4 make 16105 starts, each tried against up to 156
    // continuations in both radices. A longer length multiplies the work by eleven per unit.
    // Starts this short never come near the 32-bit limits, which the table further down covers.
    const auto starts = AllTokens(kSyntax, 4);
    const auto continuations = AllTokens(u"019Fx", 3);
    for (Radix radix : {kDec, kHex})
        for (const auto& start : starts)
            ASSERT_EQ(engine::CanStillRead(start, radix), SomeContinuationReads(start, radix, continuations))
                << Units(start) << " radix " << static_cast<int>(radix);
}

struct StillRow {
    const char* name;
    std::u16string start;
    Radix radix;
    // Whether the start can still grow into a token that reads, not whether it reads now: 0x is no
    // number yet but can become one, while 65 followed by a blank never can.
    bool reads;
};

void PrintTo(const StillRow& row, std::ostream* os) { *os << row.name; }

class CanStillReadTest : public testing::TestWithParam<StillRow> {};

TEST_P(CanStillReadTest, Decides) {
    const auto& row = GetParam();
    EXPECT_EQ(engine::CanStillRead(row.start, row.radix), row.reads);
}

// The limits lie where one more digit decides: 2147483647 reads as it stands, so the answer is
// true, but with a further digit it is too large whatever follows. Blanks may lead a decimal token
// but not a hexadecimal code, and 40 zeros in front of a digit do not use up the eight significant
// ones.
INSTANTIATE_TEST_SUITE_P(
    Table, CanStillReadTest,
    testing::Values(StillRow{"Empty", u"", kDec, true}, StillRow{"Blanks", u"      ", kDec, true},
                    StillRow{"BlanksInHex", u" ", kHex, false}, StillRow{"NineDigits", u"214748364", kDec, true},
                    StillRow{"TenDigitsAtTheLimit", u"2147483647", kDec, true},
                    StillRow{"ElevenDigits", u"21474836470", kDec, false},
                    StillRow{"MinusAtTheLimit", u"-214748364", kDec, true}, StillRow{"ZeroZeroX", u"00x", kDec, false},
                    StillRow{"ZeroX", u"0x", kDec, true}, StillRow{"EightHexDigits", u"FFFFFFFF", kHex, true},
                    StillRow{"NineHexDigits", u"FFFFFFFF0", kHex, false},
                    StillRow{"LeadingZerosHex", std::u16string(40, u'0') + u"1", kHex, true},
                    StillRow{"TrailingBlank", u"65 ", kDec, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The short form reads as the start does after any continuation, and one
// that can still read stays short however long its runs of blanks and zeros.
TEST(ShortTokenStart, ReadsAsTheStartWhateverFollows) {
    std::mt19937 rng(17);
    const auto continuations = AllTokens(u"0x5 -$", 3);
    for (int round = 0; round < 4000; ++round) {
        // Runs of up to 89 blanks here and 89 zeros below give the short form something to
        // shorten; at least a quarter of the rounds have no blanks. The parts are added in the
        // order the syntax expects, so many starts can still read.
        std::u16string start(rng() % 4 == 0 ? 0 : rng() % 90, u' ');
        const char16_t* signs[] = {u"", u"-", u"+"};
        const char16_t* prefixes[] = {u"", u"$", u"x", u"0x", u"X"};
        start += signs[rng() % 3];
        start += prefixes[rng() % 5];
        start += std::u16string(rng() % 90, u'0');
        start += RandomUnits(rng, rng() % 4, u"0159AFx ");
        for (Radix radix : {kDec, kHex}) {
            const std::u16string shorter = engine::ShortTokenStart(start, radix);
            // A blank, a sign, a prefix, two zeros and what came after them.
            if (engine::CanStillRead(start, radix)) {
                // At most 9 units, where the start itself may have 89 + 1 + 2 + 89 + 3 = 184. A
                // start that can no longer read is not held to this bound; its short form only has
                // to stay unreadable.
                ASSERT_LE(shorter.size(), 1 + 1 + 2 + 2 + 3u) << Units(start);
            }
            ASSERT_EQ(engine::CanStillRead(shorter, radix), engine::CanStillRead(start, radix)) << Units(start);
            // Continuations that begin with x are why a run of zeros may not shrink to one zero.
            // In decimal 00 followed by x5 fails, but 0 followed by x5 is the prefixed number 5.
            for (const auto& c : continuations)
                ASSERT_EQ(engine::ReadToken(shorter + c, radix), engine::ReadToken(start + c, radix))
                    << Units(start) << " + " << Units(c) << " radix " << static_cast<int>(radix);
        }
    }
}

// Searching a list piece by piece, the state carried between the pieces,
// finds the separators one search of the whole finds.
TEST(SeparatorSearch, ResumedPieceByPieceFindsWhatFindFinds) {
    std::mt19937 rng(19);
    for (int round = 0; round < 3000; ++round) {
        const std::u16string sep = RandomUnits(rng, 1 + rng() % 6, u"ab");
        const std::u16string s = RandomUnits(rng, rng() % 80, u"aab");
        const engine::SeparatorSearch search(sep);
        std::vector<std::size_t> whole;
        // Goes on behind each hit, so hits do not overlap: aa in aaaa is found at 0 and 2, not at
        // 1. The piecewise search below has to advance in the same way to be comparable.
        for (std::size_t from = 0, at; (at = search.Find(s, from)) != npos; from = at + sep.size()) whole.push_back(at);
        // The pieces end at random places; each call sees the text up to its end.
        std::vector<std::size_t> pieces;
        // Progress of a partial match, kept by the search from one call to the next. The test sets
        // it once for the whole text and never resets it, not even after a hit.
        std::size_t matched = 0;
        for (std::size_t from = 0, end = 0; from < s.size() || end < s.size();) {
            // Adds 1 to 7 units in each pass, held to the length of the text, so the end keeps
            // moving until it is reached.
            end = std::min(s.size(), end + 1 + rng() % 7);
            const std::size_t at = search.Resume(std::u16string_view(s).substr(0, end), from, matched);
            if (at == npos) {
                // After a miss nothing before the end is searched again, yet a separator may have
                // begun there. With ab cut after a, the first call misses and the second starts at
                // 1 but must still report 0, which it can know only from the carried state.
                from = end;
                continue;
            }
            pieces.push_back(at);
            from = at + sep.size();
            end = std::max(end, from);
        }
        ASSERT_EQ(pieces, whole) << Units(sep) << " in " << Units(s);
    }
}

}  // namespace
