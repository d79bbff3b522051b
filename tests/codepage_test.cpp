// The narrow-text layer: UTF-8 (hand-written fast paths) and iconv encodings.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TextDecoder;
using platform::TextEncoder;

// Value-returning helpers cannot use ASSERT_TRUE, which needs a void function, so a failed open is
// recorded with its error text by EXPECT_TRUE.
std::unique_ptr<TextDecoder> Decoder(const char* name) {
    std::string error;
    auto d = TextDecoder::Open(name, error);
    EXPECT_TRUE(d) << error;
    return d;
}

std::unique_ptr<TextEncoder> Encoder(const char* name) {
    std::string error;
    auto e = TextEncoder::Open(name, error);
    EXPECT_TRUE(e) << error;
    return e;
}

// UTF-8 written out by the definition, to check the decoder against.
std::string Utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The shifts bind tighter than the |, so U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes
        // C3 A9.
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // U+1F600 comes out as F0 9F 98 80: its bits are cut into groups of 3, 6, 6 and 6, here 0,
        // 0x1F, 0x18 and 0.
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::u16string Utf16(char32_t cp) {
    if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
    // The pair carries the 20 bits left after this subtraction, ten in each half: U+1F600 leaves
    // 0xF600, which splits into 0x3D and 0x200, giving D83D DE00.
    cp -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

TEST(Utf8, EveryCodePointBothWays) {
    std::string bytes;
    std::u16string units;
    // Code points below 0x20000 are all taken, the higher ones in steps of 97; the odd step keeps
    // the low six bits changing.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x20000 ? 1 : 97)) {
        // Surrogates have no valid UTF-8 form, and one in the input would stop the decoder.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        bytes += Utf8(cp);
        units += Utf16(cp);
    }
    std::u16string decoded;
    const auto result = Decoder("UTF-8")->Decode(bytes, decoded, true);
    EXPECT_FALSE(result.invalid);
    EXPECT_EQ(result.consumed, bytes.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print both strings of over 200,000
    // units.
    EXPECT_TRUE(decoded == units);
    std::string encoded;
    // The encoder is opened under another spelling of the name, so both spellings have to work.
    Encoder("utf8")->Encode(units, encoded, true);
    EXPECT_EQ(encoded, bytes);
}

TEST(Utf8, AnySplitDecodesAsWhole) {
    const std::string text = "a你😀bc\xC3\xA9" "一二三四五六七八九十" "abcdefghijklmnopqrstuvwxyz" "é😀";
    std::u16string whole;
    Decoder("UTF-8")->Decode(text, whole, true);
    for (std::size_t split = 0; split <= text.size(); ++split) {
        auto decoder = Decoder("UTF-8");
        std::u16string out;
        const auto first = decoder->Decode(std::string_view(text).substr(0, split), out, false);
        ASSERT_FALSE(first.invalid) << split;
        // Resumes at first.consumed rather than at the split, as the bytes of a cut character are
        // left to the caller to pass again. A split at 2 falls inside 你, so the first call
        // consumes 1 and this one starts at byte 1.
        const auto second = decoder->Decode(std::string_view(text).substr(first.consumed), out, true);
        ASSERT_FALSE(second.invalid) << split;
        EXPECT_TRUE(out == whole) << "split at " << split;
    }
}

struct BadRow {
    const char* name;
    std::string bytes;
    // Offset of the first byte of the bad sequence, not of the byte that proves it bad: "ab", E4
    // BD, "c" gives 2, not 4.
    std::size_t faultAt;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const BadRow& row, std::ostream* os) { *os << row.name; }

class Utf8Invalid : public testing::TestWithParam<BadRow> {};

TEST_P(Utf8Invalid, StopsAtTheFault) {
    const BadRow& row = GetParam();
    std::u16string out;
    const auto result = Decoder("UTF-8")->Decode(row.bytes, out, true);
    EXPECT_TRUE(result.invalid);
    EXPECT_EQ(result.consumed, row.faultAt);
    EXPECT_EQ(out.size(), row.faultAt);  // the ASCII before the fault, one unit each
}

// Some literals are broken before a letter such as c, which would otherwise be read as another
// digit of the hex escape. The row names become test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Invalid,
    testing::Values(BadRow{"LoneContinuation", "ab\x80", 2}, BadRow{"OverlongTwo", "a\xC0\xAF", 1},
                    BadRow{"OverlongC1", "a\xC1\xBF", 1}, BadRow{"OverlongThree", "a\xE0\x80\xAF", 1},
                    BadRow{"EncodedSurrogate", "a\xED\xA0\x80", 1}, BadRow{"OverlongFour", "a\xF0\x80\x80\xAF", 1},
                    BadRow{"BeyondUnicode", "a\xF4\x90\x80\x80", 1}, BadRow{"LeadF5", "a\xF5\x80\x80\x80", 1},
                    BadRow{"LeadFF", "\xFF", 0}, BadRow{"ShortThreeBeforeAscii", "ab\xE4\xBD" "c", 2},
                    BadRow{"ShortFourBeforeAscii", "\xF0\x9F\x98" "abcd", 0},
                    BadRow{"CutOffAtEnd", "abc\xE4\xBD", 3},
                    BadRow{"FaultAfterLongAsciiRun", std::string(40, 'x') + "\xC3", 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, CutOffCharacterWaitsForMoreUnlessLast) {
    std::u16string out;
    auto decoder = Decoder("UTF-8");
    const auto result = decoder->Decode("a\xF0\x9F\x98", out, false);
    EXPECT_FALSE(result.invalid);
    EXPECT_EQ(result.consumed, 1u);
    EXPECT_EQ(out, u"a");
}

TEST(Utf8, LoneSurrogatesEncodeAsQuestionMarks) {
    std::string out;
    // The last unit is a high surrogate with nothing after it; it becomes a question mark because
    // the call is marked as the last.
    const std::u16string units = {u'a', 0xD83D, u'b', 0xDE00, 0xDE00, 0xD83D};
    Encoder("UTF-8")->Encode(units, out, true);
    EXPECT_EQ(out, "a?b???");
}

TEST(Utf8, PairSplitAcrossCallsJoins) {
    auto encoder = Encoder("UTF-8");
    std::string out;
    // Unlike the decoder, the encoder keeps the unfinished half itself, so one encoder must serve
    // both calls and the high surrogate is not passed again.
    encoder->Encode(std::u16string(1, 0xD83D), out, false);
    encoder->Encode(std::u16string(1, 0xDE00), out, true);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

TEST(Iconv, GbkBothWaysAndQuestionMarks) {
    std::u16string text;
    EXPECT_FALSE(Decoder("GBK")->Decode("\xC4\xE3\xBA\xC3", text, true).invalid);
    EXPECT_EQ(text, u"你好");
    std::string out;
    // GBK lacks the Thai letter, one unit and so one question mark; the emoji is two units and
    // gives two.
    Encoder("GBK")->Encode(u"你\u0E01好😀", out, true);
    EXPECT_EQ(out, "\xC4\xE3?\xBA\xC3??");
}

TEST(Iconv, GbkCharacterSplitAcrossChunks) {
    auto decoder = Decoder("GBK");
    std::u16string out;
    const auto first = decoder->Decode("a\xC4", out, false);
    EXPECT_FALSE(first.invalid);
    EXPECT_EQ(first.consumed, 1u);
    // The lead byte C4 was not consumed before, so it is passed again with its trail byte; the
    // output is appended to the "a" already there.
    EXPECT_FALSE(decoder->Decode("\xC4\xE3", out, true).invalid);
    EXPECT_EQ(out, u"a你");
}

TEST(Iconv, UnknownEncodingIsAnError) {
    std::string error;
    EXPECT_FALSE(TextDecoder::Open("NO-SUCH-ENCODING", error));
    EXPECT_NE(error.find("NO-SUCH-ENCODING"), std::string::npos);
    EXPECT_FALSE(TextEncoder::Open("NO-SUCH-ENCODING", error));
}

}  // namespace
