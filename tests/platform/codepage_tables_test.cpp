// The code-page tables (platform/codepage_tables.h) against iconv itself:
// every byte and every pair of bytes decoded, every unit of the BMP encoded,
// in every encoding the tables take, and the encodings they leave to iconv.
#include "platform/codepage.h"
#include "tests/unicode_text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>
#include <string>

namespace {

using platform::TextDecoder;
using platform::TextEncoder;
using test_text::Units;

std::unique_ptr<TextDecoder> Decoder(const std::string& name, bool tables) {
    std::string error;
    auto d = TextDecoder::Open(name, error, tables);
    EXPECT_TRUE(d) << error;
    return d;
}

std::unique_ptr<TextEncoder> Encoder(const std::string& name, bool tables) {
    std::string error;
    auto e = TextEncoder::Open(name, error, tables);
    EXPECT_TRUE(e) << error;
    return e;
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        out += buffer;
    }
    return out;
}

struct Page {
    const char* name;
    const char* encoding;
};

class Tables : public testing::TestWithParam<Page> {};

// Each byte alone and each pair after a byte of 0x80 or more, decoded as
// the end of the input and as a chunk that more may follow.
TEST_P(Tables, DecodeEveryByteAndPairAsIconvDoes) {
    const std::string encoding = GetParam().encoding;
    auto table = Decoder(encoding, true), plain = Decoder(encoding, false);
    ASSERT_TRUE(table->ByTable());
    ASSERT_FALSE(plain->ByTable());
    const auto compare = [&](const std::string& bytes, bool last) {
        std::u16string got, want;
        const auto g = table->Decode(bytes, got, last);
        const auto w = plain->Decode(bytes, want, last);
        if (!last && w.consumed < bytes.size())
            plain->Decode(bytes.substr(w.consumed), want, true);  // back to the start
        if (!last && g.consumed < bytes.size()) table->Decode(bytes.substr(g.consumed), got, true);
        EXPECT_TRUE(g.consumed == w.consumed && g.invalid == w.invalid && got == want)
            << encoding << " " << Hex(bytes) << (last ? "(last)" : "") << ": " << g.consumed << "/" << w.consumed << " "
            << g.invalid << "/" << w.invalid << " " << Units(got) << " / " << Units(want);
    };
    // A sequence that iconv takes and gives nothing for (CP949's A2 E8) sends
    // the rest of that input through iconv; the next input starts afresh.
    const auto again = [&] {
        if (!table->ByTable()) table = Decoder(encoding, true);
    };
    for (int b = 0; b < 256; ++b) {
        compare(std::string(1, static_cast<char>(b)), true);
        compare(std::string(1, static_cast<char>(b)), false);
        again();
    }
    for (int lead = 0x80; lead < 0x100; ++lead)
        for (int trail = 0; trail < 0x100; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            compare(pair, true);
            again();
            compare(pair + "A", true);
            again();
            if (trail >= 0x80) compare(pair, false);
            again();
        }
}

// Every unit of the BMP, 256 at a time, gives iconv's bytes (which of
// several sequences of a character it writes, "?" for one it lacks), and
// Lacks says what iconv says.
TEST_P(Tables, EncodeEveryUnitAsIconvDoes) {
    const std::string encoding = GetParam().encoding;
    auto table = Encoder(encoding, true), plain = Encoder(encoding, false);
    ASSERT_TRUE(table->ByTable());
    ASSERT_TRUE(table->KeepsAscii());
    for (char32_t block = 0; block < 0x10000; block += 0x100) {
        if (block >= 0xD800 && block < 0xE000) continue;
        std::u16string units;
        for (char32_t u = block; u < block + 0x100; ++u) units += static_cast<char16_t>(u);
        std::string got, want;
        table->Encode(units, got, false);
        plain->Encode(units, want, false);
        EXPECT_EQ(Hex(got), Hex(want)) << encoding << " block " << std::hex << static_cast<unsigned>(block);
        for (char32_t u = block; u < block + 0x100; ++u)
            EXPECT_EQ(table->Lacks(u), plain->Lacks(u)) << encoding << " U+" << std::hex << static_cast<unsigned>(u);
    }
    EXPECT_TRUE(table->ByTable());
}

// Characters beyond U+FFFF (a pair is one character: one "?" where the
// encoding lacks it), surrogates without their partner, and a pair cut by
// the end of a chunk.
TEST_P(Tables, EncodePairsAndLoneSurrogatesAsIconvDoes) {
    const std::string encoding = GetParam().encoding;
    const std::u16string text = u"a\U0001F600b\U00020000\U0010FFFF\U00010000c" + std::u16string(1, u'\xD800') + u"d" +
                                std::u16string(1, u'\xDC00') + u"e" + std::u16string(2, u'\xD83D') + u"\xDE00" +
                                std::u16string(1, u'\xD83D');
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        auto table = Encoder(encoding, true), plain = Encoder(encoding, false);
        std::string got, want;
        for (auto* e : {table.get(), plain.get()}) {
            std::string& out = e == table.get() ? got : want;
            e->Encode(std::u16string_view(text).substr(0, cut), out, false);
            e->Encode(std::u16string_view(text).substr(cut), out, true);
        }
        EXPECT_EQ(Hex(got), Hex(want)) << encoding << " cut at " << cut;
    }
    auto table = Encoder(encoding, true), plain = Encoder(encoding, false);
    for (char32_t c : {U'\U0001F600', U'\U00020000', U'\U0010FFFF', U'\U00010000', U'\xD800', char32_t{0x110000}})
        EXPECT_EQ(table->Lacks(c), plain->Lacks(c)) << encoding << " U+" << std::hex << static_cast<unsigned>(c);
}

// Valid UTF-8 gives what its units give.
TEST_P(Tables, EncodeUtf8AsItsUnits) {
    const std::string encoding = GetParam().encoding;
    std::mt19937 rng(5);
    std::u16string units;
    std::string utf8;
    for (int k = 0; k < 20000; ++k) {
        const unsigned r = static_cast<unsigned>(rng());
        char32_t c = r % 4 == 0 ? 0x20 + r % 0x5F : r % 4 == 1 ? 0x80 + r % 0x780 : 0x800 + r % 0xF800;
        if (r % 97 == 0) c = 0x10000 + r % 0x100000;
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else {
            units += static_cast<char16_t>(0xD7C0 + (c >> 10));
            units += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
        utf8 += test_text::Utf8(c);
    }
    auto table = Encoder(encoding, true);
    std::string got, want;
    table->EncodeUtf8(utf8, got);
    Encoder(encoding, false)->Encode(units, want, false);
    EXPECT_TRUE(got == want) << encoding;
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, Tables,
    testing::Values(Page{"Gbk", "GBK"}, Page{"Cp936", "CP936"}, Page{"Gb2312", "GB2312"}, Page{"EucCn", "EUC-CN"},
                    Page{"Gb18030", "GB18030"}, Page{"Big5", "BIG5"}, Page{"Cp950", "CP950"}, Page{"Cp932", "CP932"},
                    Page{"EucJp", "EUC-JP"}, Page{"EucKr", "EUC-KR"}, Page{"Cp949", "CP949"}, Page{"EucTw", "EUC-TW"},
                    Page{"Cp1250", "CP1250"}, Page{"Cp1251", "CP1251"}, Page{"Cp1252", "CP1252"},
                    Page{"Cp1253", "CP1253"}, Page{"Cp1254", "CP1254"}, Page{"Cp1256", "CP1256"},
                    Page{"Cp1257", "CP1257"}, Page{"Iso8859_1", "ISO-8859-1"}, Page{"Iso8859_2", "ISO-8859-2"},
                    Page{"Iso8859_5", "ISO-8859-5"}, Page{"Iso8859_7", "ISO-8859-7"}, Page{"Iso8859_8", "ISO-8859-8"},
                    Page{"Iso8859_11", "ISO-8859-11"}, Page{"Iso8859_15", "ISO-8859-15"}, Page{"Koi8R", "KOI8-R"},
                    Page{"Koi8U", "KOI8-U"}, Page{"Cp437", "CP437"}, Page{"Cp866", "CP866"}),
    [](const auto& info) { return std::string(info.param.name); });

// Encodings whose converter holds a character back or joins it with a mark
// (CP1255, CP1258, TCVN, BIG5-HKSCS, the JIS X 0213 ones), or that have a
// state or do not keep ASCII (iconv's SHIFT_JIS reads "\\" as "¥" and "~" as
// "‾"): iconv itself.
class NoTables : public testing::TestWithParam<Page> {};

TEST_P(NoTables, GoThroughIconv) {
    EXPECT_FALSE(Decoder(GetParam().encoding, true)->ByTable());
    EXPECT_FALSE(Encoder(GetParam().encoding, true)->ByTable());
}

INSTANTIATE_TEST_SUITE_P(Encodings, NoTables,
                         testing::Values(Page{"Cp1255", "CP1255"}, Page{"Cp1258", "CP1258"}, Page{"Tcvn", "TCVN"},
                                         Page{"Big5Hkscs", "BIG5-HKSCS"}, Page{"EucJisx0213", "EUC-JISX0213"},
                                         Page{"ShiftJisx0213", "SHIFT_JISX0213"}, Page{"Iso2022Jp", "ISO-2022-JP"},
                                         Page{"Iso2022Kr", "ISO-2022-KR"}, Page{"Utf7", "UTF-7"},
                                         Page{"Utf16", "UTF-16"}, Page{"Utf16Le", "UTF-16LE"}, Page{"Ibm037", "IBM037"},
                                         Page{"Ibm1390", "IBM1390"}, Page{"ShiftJis", "SHIFT_JIS"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Written out by hand: what the tables give for a few characters.
TEST(TablesByHand, KnownCharacters) {
    struct Case {
        const char* encoding;
        std::u16string units;
        std::string bytes;
    };
    for (const Case& c : {Case{"GBK", u"你好", "\xC4\xE3\xBA\xC3"}, Case{"BIG5", u"中文", "\xA4\xA4\xA4\xE5"},
                          Case{"CP932", u"日本", "\x93\xFA\x96\x7B"}, Case{"EUC-KR", u"한국", "\xC7\xD1\xB1\xB9"},
                          Case{"KOI8-R", u"Мир", "\xED\xC9\xD2"}, Case{"CP1252", u"€é", "\x80\xE9"},
                          Case{"GB18030", u"\U0001F600\u0080", "\x94\x39\xFC\x36\x81\x30\x81\x30"},
                          Case{"EUC-JP", u"\u4E02", "\x8F\xB0\xA1"}, Case{"GBK", u"\U0001F600\u0E01x", "??x"}}) {
        std::string bytes;
        Encoder(c.encoding, true)->Encode(c.units, bytes, true);
        EXPECT_EQ(Hex(bytes), Hex(c.bytes)) << c.encoding;
        std::u16string units;
        const auto r = Decoder(c.encoding, true)->Decode(c.bytes, units, true);
        if (c.bytes.find('?') == std::string::npos) {
            EXPECT_FALSE(r.invalid) << c.encoding;
            EXPECT_EQ(Units(units), Units(c.units)) << c.encoding;
        }
    }
}

// A cut character waits; an invalid one stops where it begins.
TEST(TablesByHand, CutAndInvalidSequences) {
    auto gbk = Decoder("GBK", true);
    std::u16string units;
    auto r = gbk->Decode("a\xC4", units, false);
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_FALSE(r.invalid);
    r = gbk->Decode("\xC4", units, true);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_TRUE(r.invalid);
    units.clear();
    r = gbk->Decode("ab\xC4\x20x", units, true);
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_TRUE(r.invalid);
    EXPECT_EQ(Units(units), Units(u"ab"));
    auto gb18030 = Decoder("GB18030", true);
    units.clear();
    r = gb18030->Decode("x\x81\x30\x81", units, false);  // three bytes of four
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_FALSE(r.invalid);
    r = gb18030->Decode("\x81\x30\x81\x30y", units, true);
    EXPECT_EQ(r.consumed, 5u);
    EXPECT_EQ(Units(units), Units(u"x\u0080y"));
}

}  // namespace

namespace {

// iconv over the whole text, a "?" (through iconv, in its state) for each
// character it refuses: a pair is one.
std::string ReferenceEncode(const std::string& encoding, std::u16string_view text) {
    iconv_t cd = iconv_open(encoding.c_str(), "UTF-16LE");
    std::string out;
    char buffer[1 << 16];
    char* src = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t left = text.size() * 2;
    const auto put = [&](char** from, std::size_t* size) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t rc = iconv(cd, from, size, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        return rc;
    };
    while (left > 0) {
        if (put(&src, &left) != static_cast<std::size_t>(-1)) break;
        char16_t question = u'?';
        char* q = reinterpret_cast<char*>(&question);
        std::size_t qLeft = 2;
        put(&q, &qLeft);
        const bool pair = left >= 4 && (src[1] & 0xFC) == 0xD8 && (src[3] & 0xFC) == 0xDC;
        src += pair ? 4 : 2;
        left -= pair ? 4 : 2;
    }
    put(nullptr, nullptr);
    iconv_close(cd);
    return out;
}

class IconvLacking : public testing::TestWithParam<Page> {};

// A text mostly of characters the encoding lacks, with the ones it holds
// for a mark and those marks among them: whole and in pieces, the bytes
// of iconv over the whole text.
TEST_P(IconvLacking, AsIconvOverTheWhole) {
    const std::string encoding = GetParam().encoding;
    std::mt19937 rng(3);
    const std::u16string pieces[] = {u"a",      u"Ê",  u"ê",      u"\u0304",     u"\u030C", u"か",
                                     u"\u309A", u"カ", u"\u00E6", u"\u0300",     u"ש",      u"\u05B7",
                                     u"\u05BC", u"中", u"\u0E01", u"\U0001F600", u"日"};
    for (int round = 0; round < 30; ++round) {
        std::u16string text;
        for (int k = 0; k < 300; ++k) text += pieces[rng() % std::size(pieces)];
        const std::string want = ReferenceEncode(encoding, text);
        auto whole = Encoder(encoding, true);
        // (As --strict asks of every character first.)
        if (round % 2 == 1)
            for (const std::u16string& piece : pieces)
                if (piece.size() == 1) whole->Lacks(piece[0]);
        std::string got;
        whole->Encode(text, got, true);
        EXPECT_EQ(Hex(got), Hex(want)) << encoding << " round " << round;
        auto cut = Encoder(encoding, true);
        got.clear();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + rng() % 40);
            cut->Encode(std::u16string_view(text).substr(at, n), got, false);
            at += n;
        }
        cut->Encode(u"", got, true);
        EXPECT_EQ(Hex(got), Hex(want)) << encoding << " in pieces, round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, IconvLacking,
                         testing::Values(Page{"Big5Hkscs", "BIG5-HKSCS"}, Page{"EucJisx0213", "EUC-JISX0213"},
                                         Page{"ShiftJisx0213", "SHIFT_JISX0213"}, Page{"Cp1255", "CP1255"},
                                         Page{"Cp1258", "CP1258"}, Page{"Iso2022Jp", "ISO-2022-JP"},
                                         Page{"Iso2022Jp3", "ISO-2022-JP-3"}, Page{"Ibm1390", "IBM1390"},
                                         Page{"Ibm930", "IBM930"}, Page{"Gbk", "GBK"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
