// The narrow-text layer: UTF-8 (hand-written fast paths) and iconv encodings.
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "tests/unicode_text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>
#include <string>

namespace {

using platform::TextDecoder;
using platform::TextEncoder;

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

using test_text::Units;
using test_text::Utf8;  // UTF-8 written out by the definition, to check the decoder against

std::u16string Utf16(char32_t cp) {
    if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
    cp -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

TEST(Utf8, EveryCodePointBothWays) {
    std::string bytes;
    std::u16string units;
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x20000 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        bytes += Utf8(cp);
        units += Utf16(cp);
    }
    std::u16string decoded;
    const auto result = Decoder("UTF-8")->Decode(bytes, decoded, true);
    EXPECT_FALSE(result.invalid);
    EXPECT_EQ(result.consumed, bytes.size());
    EXPECT_TRUE(decoded == units);
    std::string encoded;
    Encoder("utf8")->Encode(units, encoded, true);
    EXPECT_EQ(encoded, bytes);
}

TEST(Utf8, AnySplitDecodesAsWhole) {
    const std::string text =
        "a你😀bc\xC3\xA9"
        "一二三四五六七八九十"
        "abcdefghijklmnopqrstuvwxyz"
        "é😀";
    std::u16string whole;
    Decoder("UTF-8")->Decode(text, whole, true);
    for (std::size_t split = 0; split <= text.size(); ++split) {
        auto decoder = Decoder("UTF-8");
        std::u16string out;
        const auto first = decoder->Decode(std::string_view(text).substr(0, split), out, false);
        ASSERT_FALSE(first.invalid) << split;
        const auto second = decoder->Decode(std::string_view(text).substr(first.consumed), out, true);
        ASSERT_FALSE(second.invalid) << split;
        EXPECT_TRUE(out == whole) << "split at " << split;
    }
}

struct BadRow {
    const char* name;
    std::string bytes;
    std::size_t faultAt;
};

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

INSTANTIATE_TEST_SUITE_P(Table, Utf8Invalid,
                         testing::Values(BadRow{"LoneContinuation", "ab\x80", 2}, BadRow{"OverlongTwo", "a\xC0\xAF", 1},
                                         BadRow{"OverlongC1", "a\xC1\xBF", 1},
                                         BadRow{"OverlongThree", "a\xE0\x80\xAF", 1},
                                         BadRow{"EncodedSurrogate", "a\xED\xA0\x80", 1},
                                         BadRow{"OverlongFour", "a\xF0\x80\x80\xAF", 1},
                                         BadRow{"BeyondUnicode", "a\xF4\x90\x80\x80", 1},
                                         BadRow{"LeadF5", "a\xF5\x80\x80\x80", 1}, BadRow{"LeadFF", "\xFF", 0},
                                         BadRow{"ShortThreeBeforeAscii",
                                                "ab\xE4\xBD"
                                                "c",
                                                2},
                                         BadRow{"ShortFourBeforeAscii",
                                                "\xF0\x9F\x98"
                                                "abcd",
                                                0},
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
    const std::u16string units = {u'a', 0xD83D, u'b', 0xDE00, 0xDE00, 0xD83D};
    Encoder("UTF-8")->Encode(units, out, true);
    EXPECT_EQ(out, "a?b???");
}

TEST(Utf8, PairSplitAcrossCallsJoins) {
    auto encoder = Encoder("UTF-8");
    std::string out;
    encoder->Encode(std::u16string(1, 0xD83D), out, false);
    encoder->Encode(std::u16string(1, 0xDE00), out, true);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

TEST(Iconv, GbkBothWaysAndQuestionMarks) {
    std::u16string text;
    EXPECT_FALSE(Decoder("GBK")->Decode("\xC4\xE3\xBA\xC3", text, true).invalid);
    EXPECT_EQ(text, u"你好");
    std::string out;
    Encoder("GBK")->Encode(u"你\u0E01好😀", out, true);
    EXPECT_EQ(out, "\xC4\xE3?\xBA\xC3?");
}

// A character the encoding lacks is one "?", a surrogate pair too, whether
// the table of a single-byte code page or iconv writes it, and wherever the
// calls cut the text; a lone surrogate is one "?" as well.
TEST(Iconv, OneQuestionMarkPerCharacter) {
    const std::u16string text =
        u"A😀B\xD83D"
        u"C\xDE00"
        u"D";
    for (const char* encoding :
         {"ISO-8859-1", "CP1252", "KOI8-R", "GBK", "BIG5", "SHIFT_JIS", "EUC-KR", "ISO-2022-JP"}) {
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            auto encoder = Encoder(encoding);
            std::string out;
            encoder->Encode(std::u16string_view(text).substr(0, cut), out, false);
            encoder->Encode(std::u16string_view(text).substr(cut), out, true);
            EXPECT_EQ(out, "A?B?C?D") << encoding << ", cut " << cut;
        }
    }
}

TEST(Iconv, GbkCharacterSplitAcrossChunks) {
    auto decoder = Decoder("GBK");
    std::u16string out;
    const auto first = decoder->Decode("a\xC4", out, false);
    EXPECT_FALSE(first.invalid);
    EXPECT_EQ(first.consumed, 1u);
    EXPECT_FALSE(decoder->Decode("\xC4\xE3", out, true).invalid);
    EXPECT_EQ(out, u"a你");
}

// A suffix changes what iconv reports (with //IGNORE glibc fails after
// converting the whole buffer): refused with a message, never converted.
TEST(Iconv, SuffixIsRefused) {
    for (const char* name : {"ISO-8859-1//IGNORE", "GBK//TRANSLIT", "UTF-16//IGNORE"}) {
        std::string error;
        EXPECT_FALSE(TextDecoder::Open(name, error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
        error.clear();
        EXPECT_FALSE(TextEncoder::Open(name, error)) << name;
        EXPECT_NE(error.find("suffix"), std::string::npos) << error;
    }
}

// Decoders that hold a character back for a combining mark that may follow
// give it at the end; the encoders of those code pages lose nothing either.
struct HeldRow {
    const char* name;
    const char* encoding;
    std::string bytes;
    std::u16string text;
};

void PrintTo(const HeldRow& row, std::ostream* os) { *os << row.name; }

class IconvHeldCharacter : public testing::TestWithParam<HeldRow> {};

TEST_P(IconvHeldCharacter, DecodesToTheLastCharacterAndBack) {
    const HeldRow& row = GetParam();
    // Whole, and a byte at a time.
    for (bool bytewise : {false, true}) {
        auto decoder = Decoder(row.encoding);
        std::u16string text;
        std::size_t from = 0;
        while (bytewise && from + 1 < row.bytes.size()) {
            const auto r = decoder->Decode(std::string_view(row.bytes).substr(from, 1), text, false);
            ASSERT_FALSE(r.invalid);
            from += r.consumed;
        }
        const auto r = decoder->Decode(std::string_view(row.bytes).substr(from), text, true);
        EXPECT_FALSE(r.invalid);
        EXPECT_EQ(Units(text), Units(row.text)) << "bytewise " << bytewise;
    }
    std::string bytes;
    Encoder(row.encoding)->Encode(row.text, bytes, true);
    EXPECT_EQ(bytes, row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, IconvHeldCharacter,
                         testing::Values(HeldRow{"Cp1258", "CP1258", "Hello", u"Hello"},
                                         HeldRow{"Cp1258J", "CP1258", "J", u"J"},
                                         HeldRow{"Tcvn", "TCVN5712-1", "Hello", u"Hello"},
                                         HeldRow{"Cp1255Alef", "CP1255", "\xE0", u"\u05D0"},
                                         HeldRow{"Cp1255Text", "CP1255", "ab\xE0\xE1", u"ab\u05D0\u05D1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A character and the mark that joins it (か and U+309A) give one code in
// JIS X 0213 encodings, whether they reach the encoder in one call or in two,
// and after a character it lacks (after which iconv gets the text in short
// windows) at any distance: as iconv gives them in one call, with "?" for
// the lacking one. (IBM1390 and IBM1399 join them only within one call.)
TEST(IconvJoins, MarkInTheNextChunkOrWindowJoins) {
    for (const char* encoding : {"IBM1390", "IBM1399", "EUC-JISX0213", "SHIFT_JISX0213"}) {
        for (std::size_t pad = 60; pad < 68; ++pad) {
            const std::u16string text = u"\u0E01" + std::u16string(pad, u'\u30A2') + u"\u304B\u309Ax";
            std::u16string marked = text;
            marked[0] = u'?';
            std::string want(1024, '\0');
            iconv_t cd = iconv_open(encoding, "UTF-16LE");
            ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
            char* src = reinterpret_cast<char*>(marked.data());
            std::size_t srcLeft = marked.size() * 2;
            char* dst = want.data();
            std::size_t dstLeft = want.size();
            ASSERT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), static_cast<std::size_t>(-1)) << encoding;
            iconv(cd, nullptr, nullptr, &dst, &dstLeft);
            iconv_close(cd);
            want.resize(want.size() - dstLeft);
            for (std::size_t cut : {std::size_t{0}, pad + 2, text.size()}) {
                auto encoder = Encoder(encoding);
                std::string out;
                encoder->Encode(std::u16string_view(text).substr(0, cut), out, false);
                encoder->Encode(std::u16string_view(text).substr(cut), out, true);
                EXPECT_EQ(out, want) << encoding << ", pad " << pad << ", cut " << cut;
            }
        }
    }
}

// In an encoding with shift states the "?" for a unit it lacks is written in
// the state the converter is in: the bytes read back as the text with "?".
struct ShiftRow {
    const char* name;
    const char* encoding;
    std::u16string text;  // U+0E01 (Thai) and U+00E9 are lacking in each
};

void PrintTo(const ShiftRow& row, std::ostream* os) { *os << row.name; }

class IconvShiftState : public testing::TestWithParam<ShiftRow> {};

TEST_P(IconvShiftState, QuestionMarkReadsBack) {
    const ShiftRow& row = GetParam();
    std::u16string want = row.text;
    for (auto& u : want)
        if (u == 0x0E01 || u == 0x00E9) u = u'?';
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        auto encoder = Encoder(row.encoding);
        std::string bytes;
        encoder->Encode(std::u16string_view(row.text).substr(0, cut), bytes, false);
        encoder->Encode(std::u16string_view(row.text).substr(cut), bytes, true);
        std::u16string back;
        const auto r = Decoder(row.encoding)->Decode(bytes, back, true);
        EXPECT_FALSE(r.invalid) << "cut " << cut;
        EXPECT_EQ(Units(back), Units(want)) << "cut " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, IconvShiftState,
                         testing::Values(ShiftRow{"Iso2022Jp", "ISO-2022-JP", u"日\u00E9本\u0E01語"},
                                         ShiftRow{"Iso2022Kr", "ISO-2022-KR", u"한\u0E01국"},
                                         ShiftRow{"Iso2022Cn", "ISO-2022-CN", u"中\u0E01文"},
                                         ShiftRow{"Iso2022CnExt", "ISO-2022-CN-EXT", u"中\u0E01文"},
                                         ShiftRow{"Ibm930", "IBM930", u"日\u0E01本"},
                                         ShiftRow{"Ibm933", "IBM933", u"한\u0E01국"},
                                         ShiftRow{"Ibm935", "IBM935", u"中\u0E01文"},
                                         ShiftRow{"Ibm937", "IBM937", u"中\u0E01文"},
                                         ShiftRow{"Ibm939", "IBM939", u"日\u0E01本"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Single-byte code pages go through a table of what each unit gives: it must
// give what iconv gives unit by unit, "?" where iconv fails.
TEST(IconvSingleByte, TableAgreesWithIconvUnitByUnit) {
    std::mt19937 rng(16);
    for (const char* encoding : {"ISO-8859-1", "ISO-8859-7", "CP1252", "KOI8-R", "IBM037"}) {
        std::u16string text;
        for (int k = 0; k < 4000; ++k) {
            const unsigned r = static_cast<unsigned>(rng());
            text += static_cast<char16_t>(r % 3 == 0 ? r % 0x80 : r % 3 == 1 ? 0x80 + r % 0x500 : 0x2000 + r % 0xB000);
        }
        std::string want;
        iconv_t cd = iconv_open(encoding, "UTF-16LE");
        std::string mark;
        Encoder(encoding)->Encode(u"?", mark, true);
        for (char16_t u : text) {
            char* src = reinterpret_cast<char*>(&u);
            std::size_t srcLeft = 2;
            char buffer[8];
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
                want += mark;
            else
                want.append(buffer, static_cast<std::size_t>(dst - buffer));
        }
        iconv_close(cd);
        auto encoder = Encoder(encoding);
        std::string got;
        encoder->Encode(std::u16string_view(text).substr(0, 1000), got, false);
        encoder->Encode(std::u16string_view(text).substr(1000), got, true);
        EXPECT_EQ(got, want) << encoding;
    }
}

TEST(Iconv, UnknownEncodingIsAnError) {
    std::string error;
    EXPECT_FALSE(TextDecoder::Open("NO-SUCH-ENCODING", error));
    EXPECT_NE(error.find("NO-SUCH-ENCODING"), std::string::npos);
    EXPECT_FALSE(TextEncoder::Open("NO-SUCH-ENCODING", error));
}

}  // namespace

// ---------------------------------------------------------------- against iconv

#include <iconv.h>

#include <random>

namespace {

// iconv's own UTF-8 to UTF-16 (in the order of char16_t in memory), the
// reference for the hand-written codec: what it gives up to the first fault,
// and where that fault is.
struct Reference {
    std::u16string units;
    std::size_t consumed;
    bool invalid;
};

Reference IconvUtf8(std::string_view bytes) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
#else
    iconv_t cd = iconv_open("UTF-16BE", "UTF-8");
#endif
    Reference r{std::u16string(bytes.size() + 1, u'\0'), 0, false};
    char* src = const_cast<char*>(bytes.data());
    std::size_t srcLeft = bytes.size();
    char* dst = reinterpret_cast<char*>(r.units.data());
    std::size_t dstLeft = r.units.size() * sizeof(char16_t);
    r.invalid = iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1);
    iconv_close(cd);
    r.units.resize(r.units.size() - dstLeft / sizeof(char16_t));
    r.consumed = bytes.size() - srcLeft;
    return r;
}

std::string IconvFromUtf16(std::u16string_view units) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
#else
    iconv_t cd = iconv_open("UTF-8", "UTF-16BE");
#endif
    std::string out(units.size() * 3 + 4, '\0');
    char* src = const_cast<char*>(reinterpret_cast<const char*>(units.data()));
    std::size_t srcLeft = units.size() * sizeof(char16_t);
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), static_cast<std::size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

TEST(Utf8AgainstIconv, EveryCodePointBothWays) {
    // Every scalar value, each after a run of ASCII now and then so that
    // both the vector and the character paths see it.
    std::string bytes;
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp % 61 == 0) bytes += "abcdefghijklmnopq";
        bytes += Utf8(cp);
    }
    const Reference want = IconvUtf8(bytes);
    ASSERT_FALSE(want.invalid);
    std::u16string got;
    const auto result = Decoder("UTF-8")->Decode(bytes, got, true);
    EXPECT_FALSE(result.invalid);
    EXPECT_EQ(result.consumed, bytes.size());
    ASSERT_TRUE(got == want.units);

    std::string back;
    Encoder("UTF-8")->Encode(got, back, true);
    EXPECT_TRUE(back == IconvFromUtf16(got));
    EXPECT_TRUE(back == bytes);
}

TEST(Utf8AgainstIconv, RandomBytesStopWhereIconvStops) {
    std::mt19937 rng(20261215);
    // Bytes drawn mostly from the places where UTF-8 is decided: ASCII, the
    // continuation range, each lead byte and the never-valid ones.
    const unsigned char kInteresting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                          0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 200000; ++round) {
        std::string bytes(1 + rng() % 40, '\0');
        const bool asciiRuns = round % 3 == 0;
        for (auto& b : bytes) {
            const unsigned r = static_cast<unsigned>(rng());
            b = static_cast<char>(asciiRuns && r % 4 != 0 ? 0x20 + r % 90 : kInteresting[r % std::size(kInteresting)]);
        }
        const Reference want = IconvUtf8(bytes);
        std::u16string got;
        const auto result = Decoder("UTF-8")->Decode(bytes, got, true);
        ASSERT_EQ(result.invalid, want.invalid) << testing::PrintToString(bytes);
        ASSERT_EQ(result.consumed, want.consumed) << testing::PrintToString(bytes);
        ASSERT_TRUE(got == want.units) << testing::PrintToString(bytes);
    }
}

TEST(Ascii, VectorTwinsAgreeWithPlainLoops) {
#if MORVANE_CODEPAGE_SSE2
    std::mt19937 rng(3);
    for (int round = 0; round < 100000; ++round) {
        // Mostly ASCII, so that both answers come often; one byte or unit
        // past the ASCII range now and then, at any place.
        unsigned char bytes[16];
        char16_t units[8];
        for (auto& b : bytes) b = static_cast<unsigned char>(rng() % 128);
        for (auto& u : units) u = static_cast<char16_t>(rng() % 128);
        if (round % 2) bytes[rng() % 16] = static_cast<unsigned char>(0x80 | rng());
        if (round % 2) units[rng() % 8] = static_cast<char16_t>(rng() % 3 == 0 ? 0x80 + rng() % 0x80 : rng());
        char16_t wide[2][16] = {};
        char narrow[2][8] = {};
        ASSERT_EQ(platform::ascii::Widen16Sse2(bytes, wide[0]), platform::ascii::Widen16Plain(bytes, wide[1]));
        ASSERT_EQ(std::u16string_view(wide[0], 16), std::u16string_view(wide[1], 16));
        ASSERT_EQ(platform::ascii::Narrow8Sse2(units, narrow[0]), platform::ascii::Narrow8Plain(units, narrow[1]));
        ASSERT_EQ(std::string_view(narrow[0], 8), std::string_view(narrow[1], 8));
    }
#else
    GTEST_SKIP() << "built without vector paths";
#endif
}

}  // namespace
