// The stream converter of morvane-cli, in process: the faults found by
// probing the tool, and the property that any chunking of the input gives
// the output and the error of reading it whole.
#include "cli/byte_scan.h"
#include "cli/stream.h"
#include "common/unicode.h"
#include "platform/codepage.h"
#include "tests/unicode_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using cli::Direction;
using cli::StreamConverter;
using cli::StreamError;
using cli::StreamSettings;
using Kind = StreamError::Kind;
constexpr engine::Radix kDec = engine::Radix::Decimal;
constexpr engine::Radix kHex = engine::Radix::Hexadecimal;

using test_text::Units;

struct Outcome {
    std::u16string text;  // the output decoded, without the final break a non-exact run writes
    std::string bytes;    // the output as written
    std::optional<StreamError> error;
    std::optional<cli::StreamLoss> loss;  // with strict settings
    std::size_t fedWhenFailed = 0;        // input bytes handed in when the error came
};

bool operator==(const StreamError& a, const StreamError& b) {
    return a.kind == b.kind && a.byte == b.byte && a.line == b.line && a.column == b.column && a.token == b.token &&
           a.tokenCut == b.tokenCut;
}

bool operator==(const cli::StreamLoss& a, const cli::StreamLoss& b) {
    return a.kind == b.kind && a.byte == b.byte && a.line == b.line && a.column == b.column && a.token == b.token &&
           a.tokenCut == b.tokenCut && a.partner == b.partner && a.partnerCut == b.partnerCut &&
           a.character == b.character;
}

std::string Show(const std::optional<cli::StreamLoss>& l) {
    if (!l) return "no loss";
    return "loss " + std::to_string(static_cast<int>(l->kind)) + " byte " +
           (l->byte ? std::to_string(*l->byte) : std::string("?")) + " line " + std::to_string(l->line) + " column " +
           std::to_string(l->column) + " token " + Units(l->token);
}

std::string Show(const std::optional<StreamError>& e) {
    if (!e) return "no error";
    return std::string(e->kind == Kind::BadToken ? "bad token" : "invalid input") + " byte " + std::to_string(e->byte) +
           " line " + std::to_string(e->line) + " column " + std::to_string(e->column) + " token " + Units(e->token) +
           (e->tokenCut ? "(cut)" : "");
}

// The output's text: its bytes decoded in the settings' encoding, less the
// final break that a run that is not exact ends with.
std::u16string TextOf(const StreamSettings& settings, const std::string& bytes) {
    std::string error;
    auto decoder = platform::TextDecoder::Open(settings.encoding, error);
    std::u16string text;
    EXPECT_FALSE(decoder->Decode(bytes, text, true).invalid);
    if (!settings.exact) {
        EXPECT_TRUE(!text.empty() && text.back() == u'\n') << Units(text);
        if (!text.empty()) text.pop_back();
    }
    return text;
}

// Feeds `input` cut at `cuts` (ascending offsets); the last call has `last`
// and, when `emptyLast`, no bytes.
Outcome Feed(const StreamSettings& settings, std::string_view input, const std::vector<std::size_t>& cuts,
             bool emptyLast = false) {
    std::string error;
    auto converter = StreamConverter::Open(settings, error);
    EXPECT_TRUE(converter) << error;
    Outcome o;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(input.size());
    for (std::size_t k = 0; k < ends.size() && !o.error; ++k) {
        const bool lastPiece = k + 1 == ends.size();
        o.error = converter->Feed(input.substr(from, ends[k] - from), lastPiece && !emptyLast, o.bytes);
        from = ends[k];
        o.fedWhenFailed = from;
    }
    if (emptyLast && !o.error) o.error = converter->Feed({}, true, o.bytes);
    o.loss = converter->FirstLoss();
    o.text = TextOf(settings, o.bytes);
    return o;
}

Outcome Whole(const StreamSettings& settings, std::string_view input) { return Feed(settings, input, {}); }

std::vector<std::size_t> EveryN(std::size_t size, std::size_t n) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = n; at < size; at += n) cuts.push_back(at);
    return cuts;
}

StreamSettings ToText(std::u16string separator = u"#", engine::Radix radix = kDec, std::string encoding = "UTF-8") {
    StreamSettings s;
    s.direction = Direction::ToText;
    s.separator = std::move(separator);
    s.radix = radix;
    s.encoding = std::move(encoding);
    return s;
}

StreamSettings General(StreamSettings s) {
    s.fused = false;
    return s;
}

// UTF-16 little-endian bytes of ASCII text, after a byte order mark.
std::string Utf16Bom(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string Utf32Bom(std::string_view ascii) {
    std::string out("\xFF\xFE\0\0", 4);
    for (char c : ascii) {
        out += c;
        out += std::string(3, '\0');
    }
    return out;
}

// ---------------------------------------------------------------- faults

struct FaultRow {
    const char* name;
    StreamSettings settings;
    std::string input;
    std::u16string text;
    StreamError error;
    std::size_t failsWithin;  // the error comes before this many bytes are fed (chunks of 64)
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

// A separator far longer than a read: the result of one read. (Each read
// looked again at everything held back before it, 6.7 s for this input;
// bench/cli.sh times it.)
TEST(StreamLongSeparator, ReadsInSmallPiecesGiveTheWhole) {
    const std::u16string separator = std::u16string(130000, u'#') + u"%";
    const std::string sep(130000, '#');
    const std::string input = sep + "%65" + sep + "%66";
    for (bool fused : {true, false}) {
        StreamSettings s = ToText(separator);
        s.fused = fused;
        const Outcome o = Feed(s, input, EveryN(input.size(), 16));
        EXPECT_FALSE(o.error) << Show(o.error);
        EXPECT_EQ(o.text, u"AB");
    }
}

class StreamFault : public testing::TestWithParam<FaultRow> {};

TEST_P(StreamFault, SoundBehaviour) {
    const FaultRow& row = GetParam();
    for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(row.input.size(), 64), EveryN(row.input.size(), 1)}) {
        const Outcome o = Feed(row.settings, row.input, cuts);
        EXPECT_EQ(o.text, row.text) << Units(o.text) << " chunks " << cuts.size();
        ASSERT_TRUE(o.error) << "chunks " << cuts.size();
        EXPECT_TRUE(*o.error == row.error) << Show(o.error) << " chunks " << cuts.size();
        if (cuts.size() > 1 && cuts[0] == 64) {
            EXPECT_LE(o.fedWhenFailed, row.failsWithin);
        }
    }
}

const std::u16string kOnes24(24, u'1');

INSTANTIATE_TEST_SUITE_P(Table, StreamFault,
                         testing::Values(
                             // A high-surrogate code, then a run of digits: fails as soon as the
                             // run cannot be a code (it hung, growing, before).
                             FaultRow{"HighSurrogateThenEndlessToken",
                                      ToText(),
                                      "#65#55357#" + std::string(200000, '1'),
                                      u"A?",
                                      {Kind::BadToken, 10, 1, 11, kOnes24, true},
                                      256},
                             // ... and with a run of separators between them, which was kept.
                             FaultRow{"HighSurrogateThenSeparators",
                                      ToText(),
                                      "#65#55357" + std::string(200000, '#') + "x" + std::string(100, '1'),
                                      u"A?",
                                      {Kind::BadToken, 200009, 1, 200010,
                                       std::u16string(u"x") + std::u16string(23, u'1'), true},
                                      200256},
                             // A token cut short by an invalid byte is not converted.
                             FaultRow{"TokenCutByInvalidByte",
                                      ToText(u"#", kHex),
                                      "#4F60#597\xFF"
                                      "D",
                                      u"你",
                                      {Kind::InvalidInput, 9, 1, 10, {}, false},
                                      64},
                             // The invalid byte is the fault, not the token it cuts.
                             FaultRow{"InvalidByteInsideSeparator",
                                      ToText(u"<>"),
                                      "<>65<\xFF>66",
                                      u"",
                                      {Kind::InvalidInput, 5, 1, 6, {}, false},
                                      64},
                             // A long token is placed at its start and quoted as written.
                             FaultRow{"LongTokenAsWritten",
                                      ToText(),
                                      "#65#-" + std::string(100, '0') + "x41",
                                      u"A",
                                      {Kind::BadToken, 4, 1, 5, std::u16string(u"-") + std::u16string(23, u'0'), true},
                                      128},
                             FaultRow{"LongTokenOnLaterLine",
                                      ToText(u"\n"),
                                      "65\n\n" + std::string(300, ' ') + "6x\n",
                                      u"A",
                                      {Kind::BadToken, 4, 3, 1, std::u16string(24, u' '), true},
                                      512},
                             FaultRow{"ColumnAfterShortenedToken",
                                      ToText(),
                                      "#" + std::string(500, '0') + "65#" + std::string(300, ' ') + "6y",
                                      u"A",
                                      {Kind::BadToken, 504, 1, 505, std::u16string(24, u' '), true},
                                      1024},
                             // A token of blanks is no code at any length, held in short form or
                             // not (it read as empty once shortened).
                             FaultRow{"BlankTokenAtEnd",
                                      ToText(),
                                      "#65#" + std::string(100, ' '),
                                      u"A",
                                      {Kind::BadToken, 4, 1, 5, std::u16string(24, u' '), true},
                                      128},
                             FaultRow{"BlankTokenAtEndGeneral",
                                      General(ToText()),
                                      "#65#" + std::string(100, ' '),
                                      u"A",
                                      {Kind::BadToken, 4, 1, 5, std::u16string(24, u' '), true},
                                      128},
                             // A token that can no longer read is the fault wherever the reads cut
                             // it, also when an invalid byte follows (it was the invalid byte when
                             // the reads left it shorter than 65 units).
                             FaultRow{"DeadTokenBeforeInvalidByte",
                                      ToText(),
                                      "#65#" + std::string(100, '0') + "x" + std::string(30, '1') + "\xFF",
                                      u"A",
                                      {Kind::BadToken, 4, 1, 5, std::u16string(24, u'0'), true},
                                      256},
                             FaultRow{"DeadTokenBeforeInvalidByteGeneral",
                                      General(ToText()),
                                      "#65#" + std::string(100, '0') + "x" + std::string(30, '1') + "\xFF",
                                      u"A",
                                      {Kind::BadToken, 4, 1, 5, std::u16string(24, u'0'), true},
                                      256},
                             FaultRow{"ShortDeadTokenBeforeInvalidByte",
                                      ToText(u"#", kHex),
                                      "#41#12x\xFF",
                                      u"A",
                                      {Kind::BadToken, 4, 1, 5, u"12x", false},
                                      64},
                             // Byte offsets count the input as it is: a byte order mark, shift
                             // sequences, a token held in short form.
                             FaultRow{"Utf16BomOffset",
                                      ToText(u"#", kDec, "UTF-16"),
                                      Utf16Bom("#65#6x"),
                                      u"A",
                                      {Kind::BadToken, 10, 1, 5, u"6x", false},
                                      64},
                             FaultRow{"Utf32BomOffset",
                                      ToText(u"#", kDec, "UTF-32"),
                                      Utf32Bom("#65#6x"),
                                      u"A",
                                      {Kind::BadToken, 20, 1, 5, u"6x", false},
                                      64},
                             FaultRow{"Utf16BomShortenedZeros",
                                      ToText(u"#", kDec, "UTF-16"),
                                      Utf16Bom("#" + std::string(100, '0') + "x"),
                                      u"",
                                      {Kind::BadToken, 4, 1, 2, std::u16string(24, u'0'), true},
                                      256},
                             FaultRow{"Iso2022JpOffset",
                                      ToText(u"#", kDec, "ISO-2022-JP"),
                                      "#65#\x1B$BF|\x1B(B",
                                      u"A",
                                      {Kind::BadToken, 4, 1, 5, u"日", false},
                                      64},
                             FaultRow{"Iso2022JpOffsetAfterShift",
                                      ToText(u"#", kDec, "ISO-2022-JP"),
                                      "#65#\x1B$BF|\x1B(B#6x",
                                      u"A",
                                      {Kind::BadToken, 4, 1, 5, u"日", false},
                                      64},
                             FaultRow{"Iso2022JpShiftBackBeforeToken",
                                      ToText(u"#", kDec, "ISO-2022-JP"),
                                      "#65\x1B$B\x1B(B#6x",
                                      u"A",
                                      {Kind::BadToken, 10, 1, 5, u"6x", false},
                                      64},
                             // Found by fuzz_stream: a token of a letter that begins in a block of
                             // sixteen bytes with other bytes than digits and separators, and ends
                             // in one without, read as the code 22 on the fused path.
                             FaultRow{"LetterTokenAcrossBlocks",
                                      ToText(),
                                      std::string(31, '#') + "F" + std::string(97, '#'),
                                      u"",
                                      {Kind::BadToken, 31, 1, 32, u"F", false},
                                      64},
                             // Found by fuzz_stream: code 0 gives nothing on the fused path too (it
                             // wrote a NUL byte).
                             FaultRow{"CodeZeroGivesNothing",
                                      ToText(),
                                      [] {
                                          std::string codes = "#65";
                                          for (int k = 0; k < 20; ++k) codes += "#0";
                                          codes += "#00#66";
                                          for (int k = 0; k < 10; ++k) codes += "#0";
                                          return codes + "#x";
                                      }(),
                                      u"AB",
                                      {Kind::BadToken, 70, 1, 71, u"x", false},
                                      128},
                             FaultRow{"Utf7Offset",
                                      ToText(u"#", kDec, "UTF-7"),
                                      "+ACM-65+ACM-6x",
                                      u"A",
                                      {Kind::BadToken, 12, 1, 5, u"6x", false},
                                      64}),
                         [](const auto& info) { return std::string(info.param.name); });

// Input that cannot be read on: the output ends in the encoding's initial
// shift state, without the final break, and nothing more comes.
TEST(StreamAbandon, ClosesTheShiftState) {
    std::string error;
    auto converter = StreamConverter::Open(ToText(u"#", kDec, "ISO-2022-JP"), error);
    std::string out;
    EXPECT_FALSE(converter->Feed("#26085#", false, out));
    EXPECT_EQ(out, "\x1B$BF|");
    converter->Abandon(out);
    EXPECT_EQ(out, "\x1B$BF|\x1B(B");
    EXPECT_FALSE(converter->Feed("65", true, out));
    EXPECT_EQ(out, "\x1B$BF|\x1B(B");
}

TEST(StreamMemory, TextToCodesOutputStaysBoundedWhateverTheSeparator) {
    StreamSettings s;
    s.separator = std::u16string(131000, u'#');
    std::string error;
    auto converter = StreamConverter::Open(s, error);
    const std::size_t chunk = converter->ChunkLimit(std::size_t{64} << 10);
    EXPECT_GE(chunk, 4u);
    std::string out;
    EXPECT_FALSE(converter->Feed(std::string(chunk, 'a'), false, out));
    EXPECT_EQ(out.size(), chunk * (131000 + 2));  // "#...#97" for each
    EXPECT_LE(out.size(), std::size_t{16} << 20);
    // An ordinary separator keeps the chunk asked for.
    auto plain = StreamConverter::Open(StreamSettings{}, error);
    EXPECT_EQ(plain->ChunkLimit(std::size_t{64} << 10), std::size_t{64} << 10);
}

// ---------------------------------------------------------------- any chunking

// Random inputs of every kind the converter cuts at: characters of one to four
// bytes, separators of one to many units that may overlap themselves, line
// breaks, high-surrogate codes apart from their partners, long tokens of
// blanks and zeros, bad tokens, invalid bytes.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }

    StreamSettings Settings() {
        static const std::u16string kSeparators[] = {
            u"#",  u"\\u", u"<>", u"##", u"#1#", u"", u"码", u"\n", u"\r\n", u",😀", std::u16string(40, u'#') + u"%",
            u", ", u"x"};
        StreamSettings s;
        s.direction = Chance(75) ? Direction::ToText : Direction::ToCodes;
        s.separator = kSeparators[Below(std::size(kSeparators))];
        s.radix = Chance(50) ? kDec : kHex;
        s.exact = Chance(30);
        s.strict = Chance(50);
        return s;
    }

    std::string Input(const StreamSettings& s) {
        std::u16string units = s.direction == Direction::ToText ? Codes(s) : Text(100 + Below(1200));
        std::string bytes = Utf8(units);
        if (s.encoding != "UTF-8") {
            std::string error;
            bytes.clear();
            platform::TextEncoder::Open(s.encoding, error)->Encode(units, bytes, true);
        }
        if (Chance(25)) bytes.insert(Below(bytes.size() + 1), Chance(50) ? "\xFF" : "\xE4\xBD");
        if (Chance(15)) bytes += "\xF0\x9F\x98";  // cut off at the end
        if (Chance(30)) bytes += Chance(50) ? "\n" : "\r\n";
        return bytes;
    }

    // Every named format and a few notations of the user's, with and without
    // kept ASCII.
    StreamSettings NotationSettings() {
        StreamSettings s = Settings();
        const auto formats = engine::NamedFormats();
        engine::Notation n = formats[Below(formats.size())].notation;
        if (Chance(25)) {
            static const std::u16string kTexts[] = {u"", u";", u" ", u"\n", u",", u"}", u"码", u"; "};
            n.prefix = Chance(80) ? n.prefix : kTexts[Below(std::size(kTexts))];
            n.suffix = kTexts[Below(std::size(kTexts))];
            n.between = kTexts[Below(std::size(kTexts))];
            n.unit = static_cast<engine::Unit>(Below(3));
            n.lowercase = Chance(50);
            n.digits = static_cast<int>(Below(7)) - 1;
            n.radix = Chance(50) ? kDec : kHex;
        }
        n.keepAscii = Chance(40);
        s.separator = n.prefix;
        s.suffix = n.suffix;
        s.between = n.between;
        s.radix = n.radix;
        s.unit = n.unit;
        s.lowercase = n.lowercase;
        s.digits = n.digits;
        s.keepAscii = n.keepAscii;
        return s;
    }

    // Text, or its codes written by the engine with faults put in: malformed
    // and cut codes, a lacking suffix, blanks and line breaks, stray text.
    std::string NotationInput(const StreamSettings& s) {
        std::u16string units = Text(50 + Below(600));
        if (s.direction == Direction::ToText) {
            units = engine::TextToCodes(units, s.Notation());
            static const std::u16string kFaults[] = {u"\\u12", u"&#x;", u"&#xZZ;", u"ZZ", u"\n", u"\r\n", u"  ",
                                                     u"%E4",   u"%C3",  u";",      u"#",  u"U+", u"}",    u"0000"};
            for (std::size_t k = Below(4); k > 0; --k) {
                const std::size_t at = Below(units.size() + 1);
                if (Chance(30) && !s.suffix.empty()) {
                    const std::size_t found = units.find(s.suffix, at);
                    if (found != std::u16string::npos) units.erase(found, s.suffix.size());
                } else {
                    units.insert(at, Chance(50) ? kFaults[Below(std::size(kFaults))] : s.separator);
                }
            }
        }
        std::string bytes = Utf8(units);
        if (s.encoding != "UTF-8") {
            std::string error;
            bytes.clear();
            platform::TextEncoder::Open(s.encoding, error)->Encode(units, bytes, true);
        }
        if (Chance(10)) bytes.insert(Below(bytes.size() + 1), Chance(50) ? "\xFF" : "\xE4\xBD");
        if (Chance(10)) bytes += "\xF0\x9F\x98";  // cut off at the end
        if (Chance(30)) bytes += Chance(50) ? "\n" : "\r\n";
        return bytes;
    }

private:
    std::u16string Text(std::size_t n) {
        std::u16string t;
        while (t.size() < n) {
            const std::size_t kind = Below(10);
            if (kind < 4)
                t += static_cast<char16_t>(u' ' + Below(95));
            else if (kind < 7)
                t += static_cast<char16_t>(0x4E00 + Below(0x5000));
            else if (kind == 7)
                t += u"😀";
            else if (kind == 8)
                t += Chance(50) ? u"\n" : u"\r\n";
            else
                t += static_cast<char16_t>(0xA0 + Below(0x700));
        }
        return t;
    }

    std::u16string Code(engine::Radix radix, std::uint32_t value) {
        char digits[16];
        std::snprintf(digits, sizeof digits, radix == kHex ? "%04X" : "%u", value);
        return std::u16string(digits, digits + std::strlen(digits));
    }

    std::u16string Codes(const StreamSettings& s) {
        std::u16string out;
        const std::size_t tokens = s.separator.empty() ? 1 : 20 + Below(160);
        for (std::size_t k = 0; k < tokens; ++k) {
            if (!s.separator.empty() && (k > 0 || Chance(70))) out += s.separator;
            const std::size_t kind = Below(40);
            if (kind < 20) {
                out +=
                    Code(s.radix, static_cast<std::uint32_t>(Chance(50) ? 0x20 + Below(95) : 0x4E00 + Below(0x5000)));
            } else if (kind < 24) {
                out += Code(s.radix, static_cast<std::uint32_t>(0xD800 + Below(0x400)));  // a high surrogate
                if (Chance(40)) out += s.separator;  // an empty token between it and its partner
                if (!s.separator.empty())
                    out += s.separator + Code(s.radix, static_cast<std::uint32_t>(0xDC00 + Below(0x400)));
            } else if (kind < 26) {
                out += Code(s.radix, static_cast<std::uint32_t>(0xD800 + Below(0x800)));  // a lone surrogate
            } else if (kind < 29) {
                // Long but valid, or long and bad: leading blanks and zeros.
                const std::size_t run = Below(300);
                out += s.radix == kDec && Chance(50) ? std::u16string(run, u' ') : u"";
                out += Chance(30) && s.radix == kDec ? u"-" : u"";
                out += std::u16string(run, u'0');
                out += Chance(50) ? Code(s.radix, 65) : (Chance(50) ? u"x41" : u"0x41");
            } else if (kind < 30) {
                out += std::u16string(20 + Below(200), u'7');  // too long
            } else if (kind < 31) {
                out += Chance(50) ? u"6x" : u"你";  // bad
            } else if (kind < 33) {
                out += Chance(50) ? u"\n" : u"\r\n";
            } else if (kind < 35 && !s.separator.empty()) {
                out += s.separator;  // an empty token
            } else {
                out += Code(s.radix, static_cast<std::uint32_t>(Below(0x110000)));
            }
        }
        return out;
    }

    static std::string Utf8(std::u16string_view units) {
        std::string s;
        for (std::size_t i = 0; i < units.size(); ++i) {
            char32_t cp = units[i];
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size())
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
            s += test_text::Utf8(cp);
        }
        return s;
    }

    std::mt19937 rng_;
};

// Every chunking, through the fused path for UTF-8 and through the general
// one, gives the bytes and the error of the general path reading it whole.
void CheckChunkings(Generator& g, const StreamSettings& s, const std::string& input, int round) {
    const Outcome whole = Whole(General(s), input);
    const auto check = [&](const std::vector<std::size_t>& cuts, bool emptyLast, const char* how) {
        for (bool fused : {true, false}) {
            StreamSettings settings = s;
            settings.fused = fused;
            const Outcome o = Feed(settings, input, cuts, emptyLast);
            ASSERT_EQ(Units(o.text), Units(whole.text)) << "round " << round << ", " << how << ", fused " << fused;
            ASSERT_EQ(o.bytes, whole.bytes) << "round " << round << ", " << how << ", fused " << fused;
            ASSERT_TRUE(o.error.has_value() == whole.error.has_value() && (!o.error || *o.error == *whole.error))
                << "round " << round << ", " << how << ", fused " << fused << ": " << Show(o.error) << " against "
                << Show(whole.error);
            // Without an error, everything converted: the first loss is the same too.
            if (!whole.error) {
                ASSERT_TRUE(o.loss.has_value() == whole.loss.has_value() && (!o.loss || *o.loss == *whole.loss))
                    << "round " << round << ", " << how << ", fused " << fused << ": " << Show(o.loss) << " against "
                    << Show(whole.loss);
            }
        }
    };
    {
        // Random chunk sizes, from one byte to 64 KiB, most of them small.
        for (int k = 0; k < 4; ++k) {
            std::vector<std::size_t> cuts;
            const std::size_t limit = std::size_t{1} << (1 + g.Below(16));
            for (std::size_t at = 1 + g.Below(limit); at < input.size(); at += 1 + g.Below(limit)) cuts.push_back(at);
            check(cuts, g.Chance(50), "random sizes");
        }
        check(EveryN(input.size(), 1), false, "one byte at a time");
        // Two chunks, cut at every byte of a stretch: inside characters,
        // separators, breaks and tokens, with much on either side.
        const std::size_t from = input.size() > 40 ? g.Below(input.size() - 40) : 0;
        for (std::size_t at = from; at <= std::min(input.size(), from + 40); ++at) check({at}, false, "two chunks");
    }
}

TEST(StreamChunks, AnyChunkingGivesTheWholeReadsOutputAndError) {
    Generator g(20261215);
    for (int round = 0; round < 200; ++round) {
        const StreamSettings s = g.Settings();
        CheckChunkings(g, s, g.Input(s), round);
    }
}

// The same in every named format and other notations, with and without kept
// ASCII: the fused writer and reader against the engine's reading through
// the general path.
TEST(StreamChunks, EveryNotation) {
    Generator g(31);
    for (int round = 0; round < 300; ++round) {
        StreamSettings s = g.NotationSettings();
        if (s.keepAscii && s.separator.empty()) s.keepAscii = false;
        const std::string input = g.NotationInput(s);
        CheckChunkings(g, s, input, round);
    }
}

// Text to codes with runs of ASCII of every length around sixteen bytes at
// every offset, between CJK and emoji, in the notations whose ASCII codes
// have a fixed width: the fused writer gives the general path's bytes.
TEST(StreamChunks, AsciiRunsInFixedWidthNotations) {
    struct Row {
        std::u16string prefix, suffix, between;
        engine::Unit unit;
        bool lowercase;
        int digits;
    };
    const Row rows[] = {{u"\\u", u"", u"", engine::Unit::Utf16, false, 4},
                        {u"U+", u"", u" ", engine::Unit::CodePoint, false, 4},
                        {u"&#x", u";", u"", engine::Unit::CodePoint, true, 2},
                        {u"#", u"", u"", engine::Unit::Utf16, true, 3},
                        {u"\\x{", u"}", u", ", engine::Unit::CodePoint, false, 6},
                        {u"\\u{", u"}", u"", engine::Unit::CodePoint, false, 1},
                        {u"%", u"", u"", engine::Unit::Utf8, false, 2},
                        {u"\\x", u"", u" ", engine::Unit::Utf8, true, 1},
                        {u"\\", u" ", u"", engine::Unit::CodePoint, true, 1},
                        {u"\\u", u"", u"", engine::Unit::CodePoint, true, 4},
                        {u"<<<<", u"", u"", engine::Unit::Utf16, false, 4}};
    std::string text;
    for (std::size_t run = 0; run < 40; ++run)
        text += std::string("\xE4\xBD\xA0") + std::string(run, static_cast<char>('!' + run)) +
                (run % 5 == 2 ? "\t" + std::string(run, '~') : "") + "\xF0\x9F\x98\x80" + std::string(run % 3, ' ') +
                "\n";
    for (const Row& row : rows) {
        StreamSettings s;
        s.direction = Direction::ToCodes;
        s.separator = row.prefix;
        s.suffix = row.suffix;
        s.between = row.between;
        s.radix = kHex;
        s.unit = row.unit;
        s.lowercase = row.lowercase;
        s.digits = row.digits;
        for (std::size_t offset = 0; offset < 17; ++offset) {
            const std::string input = std::string(offset, 'a') + text;
            const Outcome general = Whole(General(s), input);
            ASSERT_FALSE(general.error) << Show(general.error);
            for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(input.size(), 23)}) {
                const Outcome o = Feed(s, input, cuts);
                ASSERT_EQ(o.bytes, general.bytes) << Units(row.prefix) << " offset " << offset;
            }
        }
    }
}

// Text to codes in the plain decimal list after a one-byte separator, whose
// writer takes eight ASCII bytes at once: runs of ASCII of every length
// around eight at every offset, between CJK and emoji, with codes of one,
// two and three digits (a tab, letters, DEL), and an invalid byte after a
// run: the general path's bytes and error, whole and in chunks; and one
// list written out.
TEST(StreamChunks, AsciiRunsInThePlainList) {
    {
        StreamSettings s;
        s.direction = Direction::ToCodes;
        const Outcome o = Whole(s, "\xE4\xBD\xA0\tabcdefgh~\x7F\xF0\x9F\x98\x80");
        ASSERT_FALSE(o.error) << Show(o.error);
        EXPECT_EQ(o.bytes, "#20320#9#97#98#99#100#101#102#103#104#126#127#55357#56832\n");
    }
    std::string text;
    for (std::size_t run = 0; run < 20; ++run)
        text += std::string("\xE4\xBD\xA0") + std::string(run, static_cast<char>('!' + 4 * run)) +
                (run % 4 == 1 ? "\t\x7F" + std::string(run, 'A') : "") + "\xF0\x9F\x98\x80" +
                std::string(run % 3, ' ') + "\n";
    for (const char16_t separator : {u'#', u',', u' '}) {
        StreamSettings s;
        s.direction = Direction::ToCodes;
        s.separator = std::u16string(1, separator);
        for (std::size_t offset = 0; offset < 9; ++offset) {
            for (const bool invalid : {false, true}) {
                const std::string input =
                    std::string(offset, 'a') + text + std::string(offset + 3, 'z') + (invalid ? "\xFF" : "") + "!";
                const Outcome general = Whole(General(s), input);
                ASSERT_EQ(general.error.has_value(), invalid) << Show(general.error);
                for (const auto& cuts :
                     {std::vector<std::size_t>{}, EveryN(input.size(), 7), EveryN(input.size(), 64)}) {
                    const Outcome o = Feed(s, input, cuts);
                    ASSERT_EQ(Show(o.error), Show(general.error)) << "offset " << offset;
                    ASSERT_EQ(o.bytes, general.bytes) << "offset " << offset << ", chunks " << cuts.size();
                }
            }
        }
    }
}

// Text to codes with runs of CJK of every length around eight characters
// at every offset, between ASCII, characters below 10000 and 0x1000, and
// emoji, in the notations whose codes of them have one width, and in UTF-8
// bytes: the fused writer gives the general path's bytes, whole and in
// chunks.
TEST(StreamChunks, CjkRunsInFixedWidthNotations) {
    struct Row {
        std::u16string prefix, suffix, between;
        engine::Radix radix;
        engine::Unit unit;
        int digits;
    };
    const Row rows[] = {
        {u"#", u"", u"", kDec, engine::Unit::Utf16, 1},       {u"\\u", u"", u"", kHex, engine::Unit::Utf16, 4},
        {u"&#", u";", u"", kDec, engine::Unit::CodePoint, 1}, {u"&#x", u";", u"", kHex, engine::Unit::CodePoint, 1},
        {u"U+", u"", u" ", kHex, engine::Unit::CodePoint, 4}, {u"\\u{", u"}", u"", kHex, engine::Unit::CodePoint, 1},
        {u"#", u"", u"", kHex, engine::Unit::Utf16, 1},       {u"0x", u"", u", ", kHex, engine::Unit::Utf16, 1},
        {u"%", u"", u"", kHex, engine::Unit::Utf8, 2},        {u"\\x", u"", u" ", kHex, engine::Unit::Utf8, 1},
        {u"<", u">", u"", kHex, engine::Unit::Utf8, 2},       {u"\\u", u"", u"", kHex, engine::Unit::CodePoint, 4},
        {u"<<<<", u"", u"", kHex, engine::Unit::Utf16, 4}};
    std::string text;
    for (std::size_t run = 0; run < 20; ++run) {
        for (std::size_t k = 0; k < run; ++k) text += k % 2 == 0 ? "\xE4\xBD\xA0" : "\xE9\xBE\xA5";  // 你 龥
        text += run % 3 == 0 ? "a" : run % 3 == 1 ? "\xE2\x9C\x8F" : "\xF0\x9F\x98\x80";             // a ✏ 😀
        if (run % 4 == 3) text += "\xE0\xBF\xBF\xED\x9F\xBF";                                        // U+0FFF U+D7FF
        if (run % 5 == 4) text += "\x05\xC3\xA9";  // a control character, \u00E9
    }
    for (const Row& row : rows) {
        StreamSettings s;
        s.direction = Direction::ToCodes;
        s.separator = row.prefix;
        s.suffix = row.suffix;
        s.between = row.between;
        s.radix = row.radix;
        s.unit = row.unit;
        s.digits = row.digits;
        for (std::size_t offset = 0; offset < 9; ++offset) {
            const std::string input = std::string(offset, 'b') + text;
            const Outcome general = Whole(General(s), input);
            ASSERT_FALSE(general.error) << Show(general.error);
            for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(input.size(), 23), EveryN(input.size(), 64)}) {
                const Outcome o = Feed(s, input, cuts);
                ASSERT_EQ(o.bytes, general.bytes) << Units(row.prefix) << " offset " << offset;
            }
        }
    }
    // One written out.
    StreamSettings s;
    s.direction = Direction::ToCodes;
    const Outcome o = Whole(s,
                            "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0"
                            "\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD!");
    EXPECT_EQ(o.bytes, "#20320#22909#20320#22909#20320#22909#20320#22909#20320#22909#33\n");
}

// Prefixes and suffixes of up to sixteen bytes (the joint of the AVX2
// reader at its longest, and past it), both ways, whole and in chunks: the
// fused path gives the general path's bytes and errors.
TEST(StreamChunks, LongPrefixesAndSuffixes) {
    struct Row {
        std::u16string prefix, suffix, between;
        engine::Radix radix;
    };
    const Row rows[] = {{u"<<<<<<<<<<<<<<<<", u">>>>>>>>>>>>>>>>", u"", kDec},
                        {u"<<<<<<<<", u">>>>>>>>", u"", kHex},
                        {u"<<<<<", u">>>>>>", u"=====", kDec},
                        {u"<<<<<<<<<<<<<<<<", u"", u"", kHex}};
    std::string text;
    for (int k = 0; k < 60; ++k)
        text += k % 7 == 3 ? "\xF0\x9F\x98\x80" : k % 3 == 0 ? "a b" : "\xE4\xBD\xA0\xE5\xA5\xBD";
    for (const Row& row : rows) {
        StreamSettings s;
        s.separator = row.prefix;
        s.suffix = row.suffix;
        s.between = row.between;
        s.radix = row.radix;
        s.direction = Direction::ToCodes;
        const Outcome codes = Whole(General(s), text);
        ASSERT_FALSE(codes.error);
        for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(text.size(), 5)})
            ASSERT_EQ(Feed(s, text, cuts).bytes, codes.bytes) << Units(row.prefix);
        s.direction = Direction::ToText;
        // The list, and the list with a malformed token in its middle.
        std::string list = codes.bytes.substr(0, codes.bytes.size() - 1);
        for (const std::string& input : {list, list.substr(0, list.size() / 2) + "x" + list.substr(list.size() / 2)}) {
            const Outcome general = Whole(General(s), input);
            for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(input.size(), 64), EveryN(input.size(), 7)}) {
                const Outcome o = Feed(s, input, cuts);
                ASSERT_EQ(o.bytes, general.bytes) << Units(row.prefix) << ", chunks " << cuts.size();
                ASSERT_EQ(Show(o.error), Show(general.error)) << Units(row.prefix);
            }
        }
        EXPECT_EQ(Whole(s, list).bytes, text + "\n") << Units(row.prefix);
    }
}

TEST(StreamChunks, EveryNotationInOtherEncodings) {
    Generator g(32);
    for (int round = 0; round < 60; ++round) {
        StreamSettings s = g.NotationSettings();
        static const char* const kEncodings[] = {"UTF-16", "GB18030", "ISO-2022-JP", "ISO-8859-1"};
        s.encoding = kEncodings[round % 4];
        if (s.encoding == "ISO-8859-1") s.separator.assign(1, u'#');  // the others' prefixes it lacks
        CheckChunkings(g, s, g.NotationInput(s), round);
    }
}

// In a notation other than the plain one a token is held whole until its end
// comes; one longer than 1,048,576 units is refused, in one read as in many.
TEST(StreamNotation, TooLongATokenIsRefusedWhereverTheChunksEnd) {
    StreamSettings s = ToText(u"&#");
    s.suffix = u";";
    s.unit = engine::Unit::CodePoint;
    const std::string input = "&#65;&#" + std::string((std::size_t{1} << 20) + 5, '0') + "66;&#67;";
    for (bool fused : {true, false}) {
        s.fused = fused;
        for (std::size_t chunk : {std::size_t{0}, std::size_t{65536}, std::size_t{1000003}}) {
            const Outcome o = Feed(s, input, chunk == 0 ? std::vector<std::size_t>{} : EveryN(input.size(), chunk));
            ASSERT_TRUE(o.error) << chunk;
            EXPECT_EQ(o.error->kind, Kind::LongToken) << chunk;
            EXPECT_EQ(o.error->byte, 7u) << chunk;
            EXPECT_EQ(o.error->column, 8u) << chunk;
            EXPECT_EQ(o.error->token, std::u16string(StreamConverter::kQuotedUnits, u'0')) << chunk;
            EXPECT_TRUE(o.error->tokenCut);
            EXPECT_EQ(o.text, u"A") << chunk;
        }
    }
    // Just below the limit it reads.
    const std::string shorter = "&#" + std::string((std::size_t{1} << 20) - 5, '0') + "66;";
    EXPECT_EQ(Feed(s, shorter, EveryN(shorter.size(), 65536)).text, u"B");
}

// A bad first token after a byte order mark is placed alike however the
// mark and the token arrive.
TEST(StreamNotation, FirstTokenAfterAByteOrderMark) {
    StreamSettings s = ToText(u"", kHex, "UTF-16");
    s.unit = engine::Unit::Utf8;
    s.digits = 2;
    const std::string input = Utf16Bom("D85AD83D");
    const Outcome whole = Whole(s, input);
    ASSERT_TRUE(whole.error);
    EXPECT_EQ(whole.error->kind, Kind::BadToken);
    for (const auto& cuts : {std::vector<std::size_t>{2}, std::vector<std::size_t>{1, 2, 4}, EveryN(input.size(), 1)})
        EXPECT_EQ(Show(Feed(s, input, cuts).error), Show(whole.error)) << cuts.size();
}

// The same in encodings with a byte order mark, with four-byte characters
// and with shift states, where byte offsets are found by a second decoder.
TEST(StreamChunks, OtherEncodings) {
    Generator g(16);
    for (int round = 0; round < 80; ++round) {
        StreamSettings s = g.Settings();
        static const char* const kEncodings[] = {"UTF-16", "GB18030", "ISO-2022-JP", "ISO-8859-1"};
        s.encoding = kEncodings[round % 4];
        CheckChunkings(g, s, g.Input(s), round);
    }
}

// ---------------------------------------------------------------- short forms

// The html and url forms as the fused path reads and writes them in one go
// (decimal codes with a short prefix and suffix; three UTF-8 bytes as one
// character), beside the general path: the same bytes, whole and read a
// byte at a time, and an error where it stops.
struct ShortFormRow {
    const char* name;
    Direction direction;
    const char* format;
    engine::Unit unit;
    std::string input;
    std::string out;  // exact, up to the error if any
    bool error;
};

void PrintTo(const ShortFormRow& row, std::ostream* os) { *os << row.name; }

class StreamShortForm : public testing::TestWithParam<ShortFormRow> {};

TEST_P(StreamShortForm, FusedGivesTheGeneralPathsBytes) {
    const ShortFormRow& row = GetParam();
    StreamSettings s;
    const engine::Notation n = *engine::FormatByName(row.format);
    s.direction = row.direction;
    s.separator = n.prefix;
    s.suffix = n.suffix;
    s.between = n.between;
    s.radix = n.radix;
    s.unit = row.unit;
    s.lowercase = n.lowercase;
    s.digits = n.digits;
    s.exact = true;
    const Outcome fused = Whole(s, row.input);
    EXPECT_EQ(fused.bytes, row.out);
    EXPECT_EQ(fused.error.has_value(), row.error) << Show(fused.error);
    const Outcome bytewise = Feed(s, row.input, EveryN(row.input.size(), 1));
    EXPECT_EQ(bytewise.bytes, row.out);
    StreamSettings general = s;
    general.fused = false;
    const Outcome slow = Whole(general, row.input);
    EXPECT_EQ(slow.bytes, row.out);
    EXPECT_EQ(Show(fused.error), Show(slow.error));
    EXPECT_EQ(Show(bytewise.error), Show(slow.error));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamShortForm,
    testing::Values(ShortFormRow{"HtmlCjkEmojiAscii", Direction::ToCodes, "html", engine::Unit::CodePoint,
                                 "\xE4\xBD\xA0\xF0\x9F\x98\x80"
                                 "a\xC3\xA9\n",
                                 "&#20320;&#128512;&#97;&#233;&#10;", false},
                    ShortFormRow{"HtmlUnitsOfAPair", Direction::ToCodes, "html", engine::Unit::Utf16,
                                 "\xF0\x9F\x98\x80\xEF\xBF\xBF", "&#55357;&#56832;&#65535;", false},
                    ShortFormRow{"HtmlStopsAtALoneSurrogate", Direction::ToCodes, "html", engine::Unit::CodePoint,
                                 "A\xED\xA0\x80"
                                 "B",
                                 "&#65;", true},
                    ShortFormRow{"HtmlStopsAtACutCharacter", Direction::ToCodes, "html", engine::Unit::CodePoint,
                                 "AB\xF0\x9F\x98", "&#65;&#66;", true},
                    ShortFormRow{"HtmlReadCjkAsciiBreak", Direction::ToText, "html", engine::Unit::CodePoint,
                                 "&#20320;&#22909;&#97;&#10;&#20320;&#22909;&#20320;&#22909;",
                                 "\xE4\xBD\xA0\xE5\xA5\xBD"
                                 "a\n\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD",
                                 false},
                    ShortFormRow{"HtmlReadSixDigits", Direction::ToText, "html", engine::Unit::CodePoint,
                                 "&#128512;&#20320;&#22909;&#20320;&#22909;",
                                 "\xF0\x9F\x98\x80\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD", false},
                    ShortFormRow{"HtmlReadUnitsOfAPair", Direction::ToText, "html", engine::Unit::Utf16,
                                 "&#55357;&#56832;&#20320;&#22909;&#20320;&#22909;",
                                 "\xF0\x9F\x98\x80\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD", false},
                    ShortFormRow{"HtmlReadStopsWithoutTheSuffix", Direction::ToText, "html", engine::Unit::CodePoint,
                                 "&#20320;&#22909&#20320;&#22909;&#20320;&#22909;", "\xE4\xBD\xA0", true},
                    ShortFormRow{"UrlThreeBytesThenAscii", Direction::ToText, "url", engine::Unit::Utf8,
                                 "%E4%BD%A0%e5%a5%bd%41%F0%9F%98%80%E4%BD%A0",
                                 "\xE4\xBD\xA0\xE5\xA5\xBD"
                                 "A\xF0\x9F\x98\x80\xE4\xBD\xA0",
                                 false},
                    ShortFormRow{"UrlOverlongLeadStops", Direction::ToText, "url", engine::Unit::Utf8,
                                 "%41%E0%80%80%41%41", "A", true},
                    ShortFormRow{"UrlSurrogateStops", Direction::ToText, "url", engine::Unit::Utf8,
                                 "%41%ED%A0%80%41%41", "A", true},
                    ShortFormRow{"UrlBadContinuationStops", Direction::ToText, "url", engine::Unit::Utf8,
                                 "%E4%BD%41%41%41%41", "", true},
                    ShortFormRow{"UrlSequenceCutAtTheEnd", Direction::ToText, "url", engine::Unit::Utf8,
                                 "%41%42%43%E4%BD", "ABC", true}));

// ---------------------------------------------------------------- held characters

// Converters that hold a character back for a combining mark that may follow
// (CP1255, CP1258 and TCVN reading; BIG5-HKSCS, EUC-JISX0213 and
// Shift_JISX0213 writing) give it before what follows it, however the input
// is cut: two reads, the held character at the end of the first. The bytes
// are Python's codecs' (TCVN5712-1, which Python lacks, iconv's).
struct HeldRow {
    const char* name;
    Direction direction;
    const char* encoding;
    std::string first;
    std::string second;
    std::string out;  // exact
};

void PrintTo(const HeldRow& row, std::ostream* os) { *os << row.name; }

class StreamHeld : public testing::TestWithParam<HeldRow> {};

TEST_P(StreamHeld, ComesBeforeWhatFollowsIt) {
    const HeldRow& row = GetParam();
    StreamSettings s;
    s.direction = row.direction;
    s.encoding = row.encoding;
    s.exact = true;
    const std::string input = row.first + row.second;
    EXPECT_EQ(Whole(s, input).bytes, row.out);
    const Outcome twoReads = Feed(s, input, {row.first.size()});
    EXPECT_FALSE(twoReads.error) << Show(twoReads.error);
    EXPECT_EQ(twoReads.bytes, row.out);
    EXPECT_EQ(Feed(s, input, EveryN(input.size(), 1)).bytes, row.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamHeld,
    testing::Values(
        // b'\xe0A'.decode('cp1255') == '\u05d0A'
        HeldRow{"Cp1255ThenAscii", Direction::ToCodes, "CP1255", "\xE0", "A", "#1488#65"},
        HeldRow{"Cp1255ThenLetter", Direction::ToCodes, "CP1255", "a\xE0", "\xE1", "#97#1488#1489"},
        // b'\xc3A'.decode('cp1258') == '\u0102A'
        HeldRow{"Cp1258ThenAscii", Direction::ToCodes, "CP1258", "\xC3", "A,", "#258#65#44"},
        HeldRow{"TcvnThenAscii", Direction::ToCodes, "TCVN5712-1", "A", ",", "#65#44"},
        // '\xca,A'.encode('big5hkscs') == b'\x88\x66,A'
        HeldRow{"Big5HkscsThenAscii", Direction::ToText, "BIG5-HKSCS", "#202#4", "4#65", "\x88\x66,A"},
        HeldRow{"Big5HkscsThenCodeOfAscii", Direction::ToText, "BIG5-HKSCS", "#234", "#65",
                "\x88\xA7"
                "A"},
        // 'か-A'.encode('euc_jisx0213') == b'\xa4\xab-A'
        HeldRow{"EucJisx0213ThenAscii", Direction::ToText, "EUC-JISX0213", "#12363#4", "5#65", "\xA4\xAB-A"},
        // 'か-A'.encode('shift_jisx0213') == b'\x82\xa9-A'
        HeldRow{"ShiftJisx0213ThenAscii", Direction::ToText, "SHIFT_JISX0213", "#12363#4", "5#65", "\x82\xA9-A"},
        // 'か\u309a'.encode('euc_jisx0213') == b'\xa4\xf7': joined across the reads
        HeldRow{"EucJisx0213JoinsAcrossReads", Direction::ToText, "EUC-JISX0213", "#12363#12", "442", "\xA4\xF7"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes and the error of `input` fed in pieces cut at `cuts`, the output
// left as it is.
Outcome Converted(const StreamSettings& settings, std::string_view input, const std::vector<std::size_t>& cuts) {
    std::string error;
    auto converter = StreamConverter::Open(settings, error);
    EXPECT_TRUE(converter) << error;
    Outcome o;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= cuts.size() && !o.error; ++k) {
        const std::size_t to = k < cuts.size() ? cuts[k] : input.size();
        o.error = converter->Feed(input.substr(from, to - from), k == cuts.size(), o.bytes);
        from = to;
    }
    return o;
}

// The names `iconv -l` lists.
std::vector<std::string> IconvNames() {
    std::vector<std::string> names;
    FILE* list = popen("iconv -l 2>/dev/null", "r");
    if (!list) return names;
    std::string all;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, list)) > 0;) all.append(buffer, n);
    pclose(list);
    std::string name;
    for (const char c : all + "\n") {
        if (c == ',' || c == '\n' || c == ' ') {
            while (!name.empty() && name.back() == '/') name.pop_back();
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    return names;
}

// Text with what converters hold back and what joins them: letters that take
// a mark (Latin, Vietnamese, Hebrew, kana, IPA), each followed by ASCII, by a
// combining mark, by another such letter and by a break.
std::u16string HeldText() {
    const std::u16string letters = u"AaEeOoUuYyÊêÂâĂăƠơƯưÆæאבשוかきくけこカキクケコセツトㇷɔʌəɚ˩˥ЖΩ你日한ก";
    const std::u16string marks = u"\u0300\u0301\u0303\u0309\u0323\u0304\u030C\u309A\u02E5\u05B0\u05B7\u05BC\u05C1";
    std::u16string text;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const char16_t c = letters[k];
        text += c;
        text += u",";
        text += c;
        text += marks[k % marks.size()];
        text += c;
        text += letters[(k * 7 + 3) % letters.size()];
        text += k % 5 == 0 ? u"\n" : u"x";
    }
    return text + u"😀";
}

// Any reads give what one read gives, in every encoding iconv lists (its
// aliases, which convert this text to the same bytes, once), both ways: the
// converters that hold a character back keep it in its place.
TEST(StreamChunks, EveryIconvEncodingKeepsTheOrder) {
    const std::vector<std::string> names = IconvNames();
    if (names.empty()) GTEST_SKIP() << "iconv -l lists nothing";
    const std::u16string text = HeldText();
    const std::u16string codes = engine::TextToCodes(text, u"#", kDec);
    std::u16string wide;
    for (char32_t c = 0x20; c < 0x3400; ++c) wide += static_cast<char16_t>(c);
    for (char32_t c = 0x4E00; c < 0xA000; c += 7) wide += static_cast<char16_t>(c);
    for (char32_t c = 0xAC00; c < 0xD7A4; c += 5) wide += static_cast<char16_t>(c);
    for (char32_t c = 0xF900; c < 0xFFFE; ++c) wide += static_cast<char16_t>(c);
    std::set<std::string> seen;
    std::size_t checked = 0;
    std::mt19937 rng(35);
    for (const std::string& name : names) {
        std::string error;
        auto encoder = platform::TextEncoder::Open(name, error);
        auto decoder = platform::TextDecoder::Open(name, error);
        if (!encoder || !decoder) continue;
        std::string bytes, list;
        encoder->Encode(text, bytes, true);
        platform::TextEncoder::Open(name, error)->Encode(codes, list, true);
        // Aliases: the same bytes for the text, its list and a wide range of
        // characters.
        std::string key = bytes + '\0' + list + '\0';
        platform::TextEncoder::Open(name, error)->Encode(wide, key, true);
        if (!seen.insert(key).second) continue;
        ++checked;
        for (const Direction direction : {Direction::ToCodes, Direction::ToText}) {
            StreamSettings s;
            s.direction = direction;
            s.encoding = name;
            s.exact = true;
            const std::string& input = direction == Direction::ToCodes ? bytes : list;
            const Outcome whole = Converted(s, input, {});
            std::vector<std::size_t> random;
            for (std::size_t at = 1 + rng() % 5; at < input.size(); at += 1 + rng() % 5) random.push_back(at);
            for (const auto& cuts : {EveryN(input.size(), 1), random}) {
                const Outcome o = Converted(s, input, cuts);
                ASSERT_TRUE(o.bytes == whole.bytes)
                    << name << (direction == Direction::ToCodes ? " to codes" : " to text") << ", reads "
                    << cuts.size() + 1;
                ASSERT_EQ(Show(o.error), Show(whole.error)) << name;
            }
        }
    }
    EXPECT_GT(checked, 100u);
}

// ---------------------------------------------------------------- surrogate pairs

// Lists of many characters beyond U+FFFF, as pairs of codes, with lone
// surrogates among them: the fused readers (which join pairs themselves)
// give the general path's bytes, error and first loss, with the pairs at
// every offset of the readers' sixteen-byte blocks.
struct PairRow {
    const char* name;
    std::u16string separator;
    engine::Radix radix;
    std::string tail;   // after the run of pairs
    int tailPairs = 0;  // pairs in it
};

void PrintTo(const PairRow& row, std::ostream* os) { *os << row.name; }

class StreamPairs : public testing::TestWithParam<PairRow> {};

TEST_P(StreamPairs, FusedAsGeneral) {
    const PairRow& row = GetParam();
    const std::string sep(row.separator.begin(), row.separator.end());  // ASCII
    const auto code = [&](std::uint32_t v) {
        char digits[16];
        std::snprintf(digits, sizeof digits, row.radix == kHex ? "%04X" : "%u", v);
        return sep + digits;
    };
    for (std::size_t offset = 0; offset < 20; ++offset) {
        std::string input = sep + std::string(offset, '0') + "65";
        std::ptrdiff_t pairs = row.tailPairs;
        for (std::uint32_t k = 0; k < 200; ++k, ++pairs) {
            const char32_t c = 0x1F600 + k * 37;
            input += code(0xD800 + ((c - 0x10000) >> 10)) + code(0xDC00 + ((c - 0x10000) & 0x3FF));
            if (k % 7 == 3) input += code(0x4E00 + k);
            if (k % 11 == 5) input += sep;  // an empty token, also between the halves of a pair
            if (k % 11 == 5) {
                input += code(0xD83D) + sep + code(0xDE00);
                ++pairs;
            }
        }
        input += row.tail;
        StreamSettings fused = ToText(row.separator, row.radix);
        fused.strict = true;
        const Outcome general = Whole(General(fused), input);
        for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(input.size(), 100), EveryN(input.size(), 7)}) {
            const Outcome o = Feed(fused, input, cuts);
            ASSERT_EQ(o.bytes, general.bytes) << "offset " << offset << ", chunks " << cuts.size();
            ASSERT_EQ(Show(o.error), Show(general.error)) << "offset " << offset;
            ASSERT_EQ(Show(o.loss), Show(general.loss)) << "offset " << offset;
        }
        // The pairs came out as characters.
        EXPECT_EQ(std::count(general.bytes.begin(), general.bytes.end(), '\xF0'), pairs) << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamPairs,
    testing::Values(PairRow{"DecimalHash", u"#", kDec, ""}, PairRow{"HexHash", u"#", kHex, ""},
                    PairRow{"HexBackslashU", u"\\u", kHex, ""}, PairRow{"DecimalCommaSpace", u", ", kDec, ""},
                    PairRow{"DecimalLong", u"<=>", kDec, ""}, PairRow{"HexLong", u"<=>", kHex, ""},
                    PairRow{"LoneHighAtEnd", u"#", kDec, "#55357"},
                    PairRow{"HighThenHigh", u"#", kDec, "#55357#55357#56832#65", 1},
                    PairRow{"LoneLow", u"#", kDec, "#56832#65"}, PairRow{"HighThenCodeZero", u"#", kDec, "#55357#0#65"},
                    PairRow{"HighThenBadToken", u"#", kHex, "#D83D#x"},
                    PairRow{"HexLoneLow", u"\\u", kHex, "\\uDC00\\u0041\\u4E00\\u4E01\\u4E02"},
                    PairRow{"HexHighThenZero", u"\\u", kHex, "\\uD83D\\u0000\\u0041"},
                    PairRow{"HexShortToken", u"\\u", kHex, "\\u41\\u4E00\\u4E01\\u4E02\\u4E03"},
                    PairRow{"HexAsciiAndCjkRuns", u"\\u", kHex,
                            "\\u0041\\u0042\\u0043\\u0044\\u0045\\u4E00\\u4E01\\u4E02\\u4E03\\uFFFD"
                            "\\u0800\\u0041\\u0000\\u0042\\u0043\\u0044\\u007F\\u0001\\u0080\\u07FF"
                            "\\uD7FF\\uE000\\uFFFF\\u0800\\u0041"},
                    PairRow{"HexLowerCase", u"#", kHex, "#4e00#d83d#de00#abcd#0041#0042#0043", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- SIMD twins

// The vector scans give the plain loops' answers, for every byte at every
// lane (all 256 values, with the separators and digits around them).
TEST(StreamScan, VectorTwinsMatchPlainLoops) {
#if MORVANE_BYTE_SCAN_SSE2
    std::mt19937 rng(7);
    unsigned char block[16];
    for (int round = 0; round < 20000; ++round) {
        const auto a = static_cast<unsigned char>(round < 256 ? round : rng() % 256);
        for (auto& b : block) {
            const unsigned pick = rng() % 4;
            b = static_cast<unsigned char>(pick == 0 ? a : pick == 1 ? '0' + rng() % 10 : rng() % 256);
        }
        ASSERT_EQ(cli::scan::ByteMaskSse2(block, a), cli::scan::ByteMaskPlain(block, a)) << round;
        ASSERT_EQ(cli::scan::DigitOrMaskSse2(block, a), cli::scan::DigitOrMaskPlain(block, a)) << round;
    }
#else
    GTEST_SKIP() << "built without SSE2";
#endif
}

// The 64-byte block scan and the UTF-8 counts: every twin the build and the
// processor have gives the plain twin's answer, on blocks of separators,
// digits and any other byte, and on every length around the vector widths.
TEST(StreamScan, WideTwinsMatchPlainLoops) {
    std::mt19937 rng(11);
    const simd::Level level = simd::Supported();
    alignas(64) unsigned char block[64 + 200];
    for (int round = 0; round < 5000; ++round) {
        const auto a = static_cast<unsigned char>(round < 256 ? round : "#,;"[rng() % 3]);
        const unsigned others = rng() % 3;  // 0: digits and separators only
        for (auto& b : block) {
            const unsigned pick = rng() % 16;
            b = static_cast<unsigned char>(pick < 4 ? a : pick < 15 || others == 0 ? '0' + rng() % 10 : rng() % 256);
        }
        bool plainWant = false;
        const std::uint64_t want = cli::scan::BlockMaskPlain(block, a, plainWant);
        // The counts over a copy with line breaks and bytes of UTF-8 in it.
        unsigned char text[sizeof block];
        std::memcpy(text, block, sizeof block);
        std::size_t breaksWant = 0, charactersWant = 0;
        const std::size_t n = rng() % (sizeof text + 1);
        for (std::size_t k = 0; k < n; ++k)
            if (rng() % 8 == 0) text[k] = static_cast<unsigned char>("\n\xE4\xBD\xA0\x80"[rng() % 5]);
        cli::scan::CountUtf8Plain(text, n, breaksWant, charactersWant);
        bool plainGot = false;
        std::size_t breaks = 0, characters = 0;
#if MORVANE_BYTE_SCAN_SSE2
        ASSERT_EQ(cli::scan::BlockMaskSse2(block, a, plainGot), want) << round;
        ASSERT_EQ(plainGot, plainWant) << round;
        cli::scan::CountUtf8Sse2(text, n, breaks, characters);
        ASSERT_EQ(breaks, breaksWant) << round << " length " << n;
        ASSERT_EQ(characters, charactersWant) << round << " length " << n;
#endif
#if MORVANE_SIMD_DISPATCH
        if (level >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::BlockMaskAvx2(block, a, plainGot), want) << round;
            ASSERT_EQ(plainGot, plainWant) << round;
            cli::scan::CountUtf8Avx2(text, n, breaks, characters);
            ASSERT_EQ(breaks, breaksWant) << round << " length " << n;
            ASSERT_EQ(characters, charactersWant) << round << " length " << n;
        }
#endif
        (void)level, (void)want, (void)plainGot, (void)breaks, (void)characters;
    }
}

// Four tokens of four hexadecimal digits and their separators: the SSSE3
// twin gives the plain twin's answer (and its values where both accept), on
// tokens of upper- and lower-case digits with a byte changed now and then.
TEST(StreamScan, HexQuadsTwinsMatch) {
#if MORVANE_SIMD_DISPATCH
    if (simd::Supported() < simd::Level::Ssse3) GTEST_SKIP() << "no SSSE3";
    std::mt19937 rng(13);
    const char* hex = "0123456789ABCDEFabcdef";
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string sep = round % 2 == 0 ? "\\u" : "#";
        unsigned char block[48];
        for (auto& b : block) b = static_cast<unsigned char>(hex[rng() % 22]);
        for (std::size_t j = 0; j < 4; ++j) std::memcpy(block + j * (4 + sep.size()) + 4, sep.data(), sep.size());
        if (rng() % 2 == 0) block[rng() % 24] = static_cast<unsigned char>(rng() % 256);
        std::uint32_t want[4], got[4];
        const bool ok =
            cli::scan::HexQuadsPlain(block, reinterpret_cast<const unsigned char*>(sep.data()), sep.size(), want);
        ASSERT_EQ(cli::scan::HexQuadsSsse3(block, reinterpret_cast<const unsigned char*>(sep.data()), sep.size(), got),
                  ok)
            << round;
        if (ok) {
            ++accepted;
            for (std::size_t j = 0; j < 4; ++j) ASSERT_EQ(got[j], want[j]) << round << " token " << j;
        }
    }
    EXPECT_GT(accepted, 5000);
    // One block written out: \u4F60\u597D\uD83D\ude00 and the next separator.
    const std::string list = "4F60\\u597D\\uD83D\\ude00\\u" + std::string(16, '0');
    std::uint32_t values[4];
    ASSERT_TRUE(cli::scan::HexQuadsSsse3(reinterpret_cast<const unsigned char*>(list.data()),
                                         reinterpret_cast<const unsigned char*>("\\u"), 2, values));
    EXPECT_EQ(values[0], 0x4F60u);
    EXPECT_EQ(values[1], 0x597Du);
    EXPECT_EQ(values[2], 0xD83Du);
    EXPECT_EQ(values[3], 0xDE00u);
#else
    GTEST_SKIP() << "built without the wider twins";
#endif
}

// Eight tokens of four hexadecimal digits made UTF-8 at once: the AVX2 twin
// gives the plain twin's answer and bytes, after "\\u" and "#", on tokens
// of either case around the edges of the UTF-8 lengths and the surrogates,
// with a byte changed now and then (the last token's and separator's too);
// and a few written out.
TEST(StreamScan, HexEightsTwinsMatch) {
    std::mt19937 rng(29);
    const std::uint32_t picks[] = {0,      1,      0x0A,   0x7F,   0x80,   0x7FF,  0x800, 0x4F60,
                                   0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string sep = round % 2 == 0 ? "\\u" : "#";
        const std::size_t stride = 4 + sep.size();
        std::string list;
        for (std::size_t j = 0; j < 8; ++j) {
            const std::uint32_t v = rng() % 4 == 0 ? picks[rng() % (sizeof picks / sizeof picks[0])]
                                                   : 1 + static_cast<std::uint32_t>(rng() % 0xD7FF);
            char text[8];
            std::snprintf(text, sizeof text, rng() % 2 == 0 ? "%04X" : "%04x", static_cast<unsigned>(v));
            list += text;
            list += sep;
        }
        if (rng() % 4 == 0) list[rng() % (8 * stride)] = static_cast<char>(rng() % 256);
        list += std::string(16, '0');
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        const auto* q = reinterpret_cast<const unsigned char*>(sep.data());
        char want[32], got[32];
        std::size_t wantLength = 0, gotLength = 0;
        const bool ok = cli::scan::HexEightsPlain(p, q, sep.size(), want, wantLength);
        accepted += ok;
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::HexEightsAvx2(p, q, sep.size(), got, gotLength), ok) << list;
            if (ok) {
                ASSERT_EQ(gotLength, wantLength) << list;
                ASSERT_EQ(std::string(got, gotLength), std::string(want, wantLength)) << list;
            }
        }
#endif
        (void)got, (void)gotLength;
    }
    EXPECT_GT(accepted, 1000);
    struct Row {
        const char* list;  // the digits of the first token on
        const char* sep;
        bool ok;
        std::string text;
    };
    const Row rows[] = {
        {"4F60\\u0041\\u597d\\u000A\\u0001\\u007F\\u0080\\u07FF\\u", "\\u", true,
         "\xE4\xBD\xA0"
         "A"
         "\xE5\xA5\xBD"
         "\n\x01\x7F\xC2\x80\xDF\xBF"},
        {"0800#D7FF#E000#FFFF#4F60#4F60#4F60#4F60#", "#", true,
         "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
         "\xE4\xBD\xA0\xE4\xBD\xA0\xE4\xBD\xA0\xE4\xBD\xA0"},
        {"0000#0041#0042#0043#0044#0045#0046#0047#", "#", false, ""},                    // code 0 first
        {"0041#0042#0043#0044#D83D#DE00#0046#0047#", "#", false, ""},                    // a pair of surrogates
        {"0041#0042#0043#0044#0045#0046#0047#DFFF#", "#", false, ""},                    // a low surrogate last
        {"0041#0042#0043#0044#0045#0046#0047#004G#", "#", false, ""},                    // no digit last
        {"0041#0042#0043#0044#0045#0046#0047#0048%", "#", false, ""},                    // the last separator wrong
        {"0041\\u0042\\u0043\\u0044\\u0045\\u0046\\u0047\\u0048\\v", "\\u", false, ""},  // its second byte
    };
    for (const Row& row : rows) {
        const std::string list = std::string(row.list) + std::string(16, '0');
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        const auto* q = reinterpret_cast<const unsigned char*>(row.sep);
        char out[32];
        std::size_t length = 0;
        ASSERT_EQ(cli::scan::HexEightsPlain(p, q, std::strlen(row.sep), out, length), row.ok) << row.list;
        if (row.ok) {
            EXPECT_EQ(std::string(out, length), row.text) << row.list;
        }
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::HexEightsAvx2(p, q, std::strlen(row.sep), out, length), row.ok) << row.list;
            if (row.ok) {
                EXPECT_EQ(std::string(out, length), row.text) << row.list;
            }
        }
#endif
    }
}

// Four tokens of five decimal digits and their one-byte separators: the
// SSSE3 twin gives the plain twin's answer (and its values where both
// accept), on tokens with a byte changed now and then, and on one block
// written out.
TEST(StreamScan, DecimalQuadsTwinsMatch) {
    std::mt19937 rng(17);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const unsigned char sep = round % 2 == 0 ? '#' : ',';
        unsigned char block[48];
        for (auto& b : block) b = static_cast<unsigned char>('0' + rng() % 10);
        for (std::size_t j = 0; j < 4; ++j) block[6 * j + 5] = sep;
        if (rng() % 2 == 0) block[rng() % 24] = static_cast<unsigned char>(rng() % 256);
        std::uint32_t want[4];
        const bool ok = cli::scan::DecimalQuadsPlain(block, sep, want);
        accepted += ok;
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Ssse3) {
            std::uint32_t got[4];
            ASSERT_EQ(cli::scan::DecimalQuadsSsse3(block, sep, got), ok) << round;
            if (ok) {
                for (std::size_t j = 0; j < 4; ++j) ASSERT_EQ(got[j], want[j]) << round << " token " << j;
            }
        }
#endif
    }
    EXPECT_GT(accepted, 5000);
    struct Row {
        const char* list;
        bool ok;
        std::uint32_t values[4];
    };
    const Row rows[] = {
        {"20320#22909#55357#56832#0000000000", true, {20320, 22909, 55357, 56832}},
        {"00000#99999#00065#70000#0000000000", true, {0, 99999, 65, 70000}},
        {"20320#22909#55357#5683##0000000000", false, {}},  // four digits
        {"20320#22909#553570#5683#000000000", false, {}},   // six digits
        {"20320#2290:#55357#56832#000000000", false, {}},   // ':' just past '9'
        {"20320#22909#55357#56832,000000000", false, {}},   // another separator
        {"/0320#22909#55357#56832#000000000", false, {}},   // '/' just before '0'
    };
    for (const Row& row : rows) {
        std::uint32_t values[4];
        const auto* p = reinterpret_cast<const unsigned char*>(row.list);
        ASSERT_EQ(cli::scan::DecimalQuadsPlain(p, '#', values), row.ok) << row.list;
        if (row.ok) {
            for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(values[j], row.values[j]) << row.list;
        }
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Ssse3) {
            ASSERT_EQ(cli::scan::DecimalQuadsSsse3(p, '#', values), row.ok) << row.list;
            if (row.ok) {
                for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(values[j], row.values[j]) << row.list;
            }
        }
#endif
    }
}

// Four decimal tokens of up to five digits between known separators: the
// AVX2 twin gives the plain twin's answer and bytes, on tokens of every
// length from 0 to 6 digits with codes of one, two and three bytes of UTF-8,
// zeros, surrogates and codes above U+FFFF among them; and a few written out.
TEST(StreamScan, DecimalFoursTwinsMatch) {
    std::mt19937 rng(19);
    const std::uint32_t picks[] = {0,     1,     9,     10,    65,    127,   128,   2047, 2048,
                                   20320, 55295, 55296, 57343, 57344, 65535, 65536, 99999};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string list;
        std::uint32_t ends[4];
        for (std::size_t j = 0; j < 4; ++j) {
            const unsigned digits = rng() % 8;
            std::string token;
            if (digits == 7) {
                char text[8];
                std::snprintf(text, sizeof text, "%u", picks[rng() % (sizeof picks / sizeof picks[0])]);
                token = text;
            } else {
                for (unsigned k = 0; k < std::min(digits, 6u); ++k) token += static_cast<char>('0' + rng() % 10);
            }
            list += token;
            ends[j] = static_cast<std::uint32_t>(list.size());
            list += '#';
        }
        list += std::string(40, '0');
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        char want[16], got[16];
        std::size_t wantLength = 0, gotLength = 0;
        const bool ok = cli::scan::DecimalFoursPlain(p, 0, ends, want, wantLength);
        accepted += ok;
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::DecimalFoursAvx2(p, 0, ends, got, gotLength), ok) << list;
            if (ok) {
                ASSERT_EQ(gotLength, wantLength) << list;
                ASSERT_EQ(std::string(got, gotLength), std::string(want, wantLength)) << list;
            }
        }
#endif
        (void)got, (void)gotLength;
    }
    EXPECT_GT(accepted, 1000);
    struct Row {
        const char* list;
        std::uint32_t start;
        bool ok;
        std::string text;
    };
    const Row rows[] = {
        {"#20320#65#22909#10#", 1, true,
         "\xE4\xBD\xA0"
         "A"
         "\xE5\xA5\xBD"
         "\n"},
        {"#1#127#128#2047#", 1, true, "\x01\x7F\xC2\x80\xDF\xBF"},
        {"#2048#55295#57344#65535#", 1, true, "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {"#00065#0097#098#99#", 1, true, "Aabc"},
        {"#65#66##67#", 1, false, ""},          // an empty token
        {"#65#66#0#67#", 1, false, ""},         // code 0
        {"#65#55357#56832#67#", 1, false, ""},  // a pair of surrogates
        {"#65#65536#66#67#", 1, false, ""},     // above U+FFFF
        {"#65#020320#66#67#", 1, false, ""},    // six digits
    };
    for (const Row& row : rows) {
        std::string list = std::string(row.list) + std::string(40, '0');
        std::uint32_t ends[4];
        std::size_t found = 0;
        for (std::uint32_t k = row.start; k < std::strlen(row.list) && found < 4; ++k)
            if (list[k] == '#') ends[found++] = k;
        ASSERT_EQ(found, 4u) << row.list;
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        char out[16];
        std::size_t length = 0;
        ASSERT_EQ(cli::scan::DecimalFoursPlain(p, row.start, ends, out, length), row.ok) << row.list;
        if (row.ok) {
            EXPECT_EQ(std::string(out, length), row.text) << row.list;
        }
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::DecimalFoursAvx2(p, row.start, ends, out, length), row.ok) << row.list;
            if (row.ok) {
                EXPECT_EQ(std::string(out, length), row.text) << row.list;
            }
        }
#endif
    }
}

// Eight decimal tokens at once: the AVX2 twin gives the plain twin's answer
// and bytes on random tokens as above (a bad one anywhere among the eight
// refuses all), and a few written out, with the bad token first, in the
// middle and last.
TEST(StreamScan, DecimalEightsTwinsMatch) {
    std::mt19937 rng(23);
    const std::uint32_t picks[] = {0,     1,     9,     10,    65,    127,   128,   2047, 2048,
                                   20320, 55295, 55296, 57343, 57344, 65535, 65536, 99999};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string list;
        std::uint32_t ends[8];
        // Mostly good tokens, so that all eight are good now and then.
        for (std::size_t j = 0; j < 8; ++j) {
            const unsigned kind = rng() % 16;
            std::string token;
            if (kind < 3) {
                char text[8];
                std::snprintf(text, sizeof text, "%u", picks[rng() % (sizeof picks / sizeof picks[0])]);
                token = text;
            } else if (kind == 3) {
                for (unsigned k = 0, digits = rng() % 7; k < digits; ++k) token += static_cast<char>('0' + rng() % 10);
            } else {
                char text[8];
                std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(1 + rng() % 0xD7FF));
                token = text;
            }
            list += token;
            ends[j] = static_cast<std::uint32_t>(list.size());
            list += '#';
        }
        list += std::string(40, '0');
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        char want[32], got[32];
        std::size_t wantLength = 0, gotLength = 0;
        const bool ok = cli::scan::DecimalEightsPlain(p, 0, ends, want, wantLength);
        accepted += ok;
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::DecimalEightsAvx2(p, 0, ends, got, gotLength), ok) << list;
            if (ok) {
                ASSERT_EQ(gotLength, wantLength) << list;
                ASSERT_EQ(std::string(got, gotLength), std::string(want, wantLength)) << list;
            }
        }
#endif
        (void)got, (void)gotLength;
    }
    EXPECT_GT(accepted, 1000);
    struct Row {
        const char* list;
        bool ok;
        std::string text;
    };
    const Row rows[] = {
        {"#20320#65#22909#10#1#127#128#2047#", true,
         "\xE4\xBD\xA0"
         "A"
         "\xE5\xA5\xBD"
         "\n\x01\x7F\xC2\x80\xDF\xBF"},
        {"#2048#55295#57344#65535#20320#20320#20320#20320#", true,
         "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
         "\xE4\xBD\xA0\xE4\xBD\xA0\xE4\xBD\xA0\xE4\xBD\xA0"},
        {"#00065#0097#098#99#1#01#001#0001#", true, "Aabc\x01\x01\x01\x01"},
        {"#10#13#10#65#10#10#32#10#", true, "\n\r\nA\n\n \n"},
        {"#0#65#66#67#68#69#70#71#", false, ""},         // code 0 first
        {"#65#66#67#68#55357#56832#70#71#", false, ""},  // a pair of surrogates in the second four
        {"#65#66#67#68#69#70#71#65536#", false, ""},     // above U+FFFF last
        {"#65#66#67#68#69#70#71##", false, ""},          // an empty token last
        {"#65#66#67#68#020320#70#71#72#", false, ""},    // six digits
        {"#65#66#67#68#69#70#71#57343#", false, ""},     // a low surrogate last
    };
    for (const Row& row : rows) {
        std::string list = std::string(row.list) + std::string(40, '0');
        std::uint32_t ends[8];
        std::size_t found = 0;
        for (std::uint32_t k = 1; k < std::strlen(row.list) && found < 8; ++k)
            if (list[k] == '#') ends[found++] = k;
        ASSERT_EQ(found, 8u) << row.list;
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        char out[32];
        std::size_t length = 0;
        ASSERT_EQ(cli::scan::DecimalEightsPlain(p, 1, ends, out, length), row.ok) << row.list;
        if (row.ok) {
            EXPECT_EQ(std::string(out, length), row.text) << row.list;
        }
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::DecimalEightsAvx2(p, 1, ends, out, length), row.ok) << row.list;
            if (row.ok) {
                EXPECT_EQ(std::string(out, length), row.text) << row.list;
            }
        }
#endif
    }
}

// The codes of eight characters of three bytes in a fixed-width layout: the
// SSSE3 twin gives the plain twin's answer and bytes, in decimal and
// hexadecimal layouts with texts before and after the digits, on runs with a
// byte changed now and then and values around the edges of the widths; and
// a few written out.
TEST(StreamScan, ThreeByteCodesTwinsMatch) {
    struct Layout {
        std::string head, tail;
        bool hex;
    };
    const Layout layouts[] = {{"#", "", false},   {"&#", ";", false}, {"\\u", "", true},
                              {"&#x", ";", true}, {" U+", "", true},  {"\\u{", "}", true}};
    const char32_t edges[] = {0x0800, 0x0FFF, 0x1000, 0x270F, 0x2710, 0x4E00, 0x9FA5, 0xD7FF, 0xE000, 0xFFFF};
    std::mt19937 rng(23);
    for (const Layout& l : layouts) {
        cli::scan::ThreeByteLayout layout;
        ASSERT_TRUE(
            cli::scan::MakeThreeByteLayout(l.head.data(), l.head.size(), l.hex, l.tail.data(), l.tail.size(), layout));
        int accepted = 0;
        for (int round = 0; round < 5000; ++round) {
            unsigned char text[32];
            for (std::size_t c = 0; c < 8; ++c) {
                const char32_t cp = rng() % 4 == 0 ? edges[rng() % 10] : 0x4E00 + rng() % 0x51A6;
                char bytes[4];
                unicode::PutUtf8(bytes, cp);
                std::memcpy(text + 3 * c, bytes, 3);
            }
            for (std::size_t k = 24; k < 32; ++k) text[k] = 'a';
            if (rng() % 4 == 0) text[rng() % 24] = static_cast<unsigned char>(rng() % 256);
            char want[64] = {}, got[64] = {};
            const bool ok = cli::scan::ThreeByteCodesPlain(text, layout, "0123456789abcdef", want);
            accepted += ok;
#if MORVANE_SIMD_DISPATCH
            if (simd::Supported() >= simd::Level::Ssse3) {
                ASSERT_EQ(cli::scan::ThreeByteCodesSsse3(text, layout, "0123456789abcdef", got), ok) << l.head << round;
                if (ok) {
                    ASSERT_EQ(std::string(got, 8 * layout.stride), std::string(want, 8 * layout.stride))
                        << l.head << round;
                }
            }
#endif
            (void)got;
        }
        EXPECT_GT(accepted, 500) << l.head;
    }
    struct Row {
        std::string text;  // eight characters and four bytes more
        Layout layout;
        bool ok;
        std::string codes;
    };
    const std::string niHao = "\xE4\xBD\xA0\xE5\xA5\xBD";
    const Row rows[] = {
        {niHao + niHao + niHao + niHao + "abcd",
         {"#", "", false},
         true,
         "#20320#22909#20320#22909#20320#22909#20320#22909"},
        {niHao + niHao + niHao + niHao + "abcd",
         {"\\u", "", true},
         true,
         "\\u4F60\\u597D\\u4F60\\u597D\\u4F60\\u597D\\u4F60\\u597D"},
        // U+2710 has five decimal digits, U+1000 four hexadecimal ones.
        {"\xE2\x9C\x90\xE1\x80\x80\xEF\xBF\xBF" + niHao + niHao +
             "\xE4\xBD\xA0"
             "abcd",
         {"&#", ";", false},
         false,
         ""},
        {"\xE2\x9C\x90\xE1\x80\x80\xEF\xBF\xBF" + niHao + niHao +
             "\xE4\xBD\xA0"
             "abcd",
         {"&#x", ";", true},
         true,
         "&#x2710;&#x1000;&#xFFFF;&#x4F60;&#x597D;&#x4F60;&#x597D;&#x4F60;"},
        {"\xE2\x9C\x90\xE2\x9C\x90" + niHao + niHao + niHao + "abcd",
         {"&#", ";", false},
         true,
         "&#10000;&#10000;&#20320;&#22909;&#20320;&#22909;&#20320;&#22909;"},
        {"\xE2\x9C\x8F" + niHao + niHao + niHao +
             "\xE4\xBD\xA0"
             "abcd",
         {"#", "", false},
         false,
         ""},  // 9999
        {"\xED\x9F\xBF" + niHao + niHao + niHao +
             "\xE4\xBD\xA0"
             "abcd",
         {"\\u", "", true},
         false,
         ""},  // lead ED
        {niHao + niHao + niHao +
             "\xE4\xBD"
             "a"
             "abcd",
         {"#", "", false},
         false,
         ""},  // cut character
    };
    for (const Row& row : rows) {
        cli::scan::ThreeByteLayout layout;
        ASSERT_TRUE(cli::scan::MakeThreeByteLayout(row.layout.head.data(), row.layout.head.size(), row.layout.hex,
                                                   row.layout.tail.data(), row.layout.tail.size(), layout));
        const auto* p = reinterpret_cast<const unsigned char*>(row.text.data());
        char out[64];
        ASSERT_EQ(cli::scan::ThreeByteCodesPlain(p, layout, "0123456789ABCDEF", out), row.ok) << row.codes;
        if (row.ok) {
            EXPECT_EQ(std::string(out, 8 * layout.stride), row.codes);
        }
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Ssse3) {
            ASSERT_EQ(cli::scan::ThreeByteCodesSsse3(p, layout, "0123456789ABCDEF", out), row.ok) << row.codes;
            if (row.ok) {
                EXPECT_EQ(std::string(out, 8 * layout.stride), row.codes);
            }
        }
#endif
    }
}

// Eight tokens between joints made UTF-8 at once: the AVX2 twin gives the
// plain twin's answer and bytes on tokens of the notations' joints, mostly
// good ones (a letter or a byte of the joint among the digits now and
// then, eight hexadecimal digits up to FFFFFFFF, which pass 2^31); and rows
// written out with the odd token first, in the middle and last.
TEST(StreamScan, JointEightsTwinsMatch) {
    std::mt19937 rng(31);
    const std::string joints[] = {"#", ";&#", "}\\u{", " U+", " \\"};
    const char* chars = "0123456789abcdefABCDEFxg;";
    const char* wide[] = {"FFFFFFFF", "80000000", "7FFFFFFF", "00010000", "0000FFFF", "0000D800"};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string& joint = joints[round % 5];
        const bool hex = round % 3 != 0;
        std::string list;
        std::uint32_t ends[8];
        for (std::size_t j = 0; j < 8; ++j) {
            if (hex && rng() % 16 == 0) {
                list += wide[rng() % 6];
            } else {
                const unsigned digits = 1 + rng() % 4;
                for (unsigned k = 0; k < digits; ++k) list += chars[rng() % (rng() % 64 == 0 ? 25 : hex ? 16 : 10)];
            }
            ends[j] = static_cast<std::uint32_t>(list.size());
            list += joint;
        }
        list += std::string(80, '0');
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        char want[32], got[32];
        std::size_t wantLength = 0, gotLength = 0;
        const auto J = static_cast<std::uint32_t>(joint.size());
        const bool ok = cli::scan::JointEightsPlain(p, 0, ends, J, hex, hex ? 8 : 7, want, wantLength);
        accepted += ok;
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::JointEightsAvx2(p, 0, ends, J, hex, hex ? 8 : 7, got, gotLength), ok) << list;
            if (ok) {
                ASSERT_EQ(std::string(got, gotLength), std::string(want, wantLength)) << list;
            }
        }
#endif
        (void)got, (void)gotLength;
    }
    EXPECT_GT(accepted, 1000);
    struct Row {
        const char* list;  // from the first token's digits, joints ";&#"
        bool hex;
        bool ok;
        std::string text;
    };
    const Row rows[] = {
        {"20320;&#65;&#0022909;&#10;&#1;&#127;&#128;&#2047;&#", false, true,
         "\xE4\xBD\xA0"
         "A"
         "\xE5\xA5\xBD"
         "\n\x01\x7F\xC2\x80\xDF\xBF"},
        {"4f60;&#41;&#597D;&#a;&#1;&#7f;&#80;&#7FF;&#", true, true,
         "\xE4\xBD\xA0"
         "A"
         "\xE5\xA5\xBD"
         "\n\x01\x7F\xC2\x80\xDF\xBF"},
        {"0;&#65;&#66;&#67;&#68;&#69;&#70;&#71;&#", false, false, ""},         // code 0 first
        {"65;&#66;&#67;&#68;&#55357;&#56832;&#70;&#71;&#", false, false, ""},  // surrogates in the middle
        {"41;&#42;&#43;&#44;&#45;&#46;&#47;&#80000041;&#", true, false, ""},   // past 2^31 last
        {"41;&#42;&#43;&#44;&#45;&#46;&#47;&#10000;&#", true, false, ""},      // above U+FFFF last
        {"65;&#66;&#67;&#68;&#69;&#70;&#71;&#7x;&#", false, false, ""},        // no digit last
        {"65;&#66;&#67;&#68;&#69;&#70;&#71;&#12345678;&#", false, false, ""},  // eight digits last
    };
    for (const Row& row : rows) {
        const std::string list = std::string(row.list) + std::string(80, '0');
        std::uint32_t ends[8];
        std::size_t found = 0;
        for (std::size_t k = 0; k + 3 <= std::strlen(row.list) && found < 8; ++k)
            if (list.compare(k, 3, ";&#") == 0) ends[found++] = static_cast<std::uint32_t>(k);
        ASSERT_EQ(found, 8u) << row.list;
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        char out[32];
        std::size_t length = 0;
        ASSERT_EQ(cli::scan::JointEightsPlain(p, 0, ends, 3, row.hex, row.hex ? 8 : 7, out, length), row.ok)
            << row.list;
        if (row.ok) {
            EXPECT_EQ(std::string(out, length), row.text) << row.list;
        }
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::JointEightsAvx2(p, 0, ends, 3, row.hex, row.hex ? 8 : 7, out, length), row.ok)
                << row.list;
            if (row.ok) {
                EXPECT_EQ(std::string(out, length), row.text) << row.list;
            }
        }
#endif
    }
}

// The joints' places and four tokens of any notation: the AVX2 twins give
// the plain twins' answers, on lists of decimal and hexadecimal tokens
// (either case, 0 to 9 digits, bytes that are no digits among them) between
// joints of one to four bytes.
TEST(StreamScan, JointFoursTwinsMatch) {
    std::mt19937 rng(29);
    const std::string joints[] = {"#", ";&#", "}\\u{", " U+", " \\"};
    const char* chars = "0123456789abcdefABCDEFxg;";
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string& joint = joints[round % 5];
        const bool hex = round % 3 != 0;
        std::string list;
        std::uint32_t ends[4];
        for (std::size_t j = 0; j < 4; ++j) {
            const unsigned digits = rng() % 10;
            for (unsigned k = 0; k < digits; ++k) list += chars[rng() % (rng() % 8 == 0 ? 25 : hex ? 16 : 10)];
            ends[j] = static_cast<std::uint32_t>(list.size());
            list += joint;
        }
        list += std::string(80, '0');
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        const auto* text = reinterpret_cast<const unsigned char*>(joint.data());
        const std::uint64_t wantMask = cli::scan::TextMaskPlain(p, text, joint.size());
        char want[16], got[16];
        std::size_t wantLength = 0, gotLength = 0;
        const auto J = static_cast<std::uint32_t>(joint.size());
        const bool ok = cli::scan::JointFoursPlain(p, 0, ends, J, hex, hex ? 8 : 7, want, wantLength);
        accepted += ok;
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::TextMaskAvx2(p, text, joint.size()), wantMask) << list;
            ASSERT_EQ(cli::scan::JointFoursAvx2(p, 0, ends, J, hex, hex ? 8 : 7, got, gotLength), ok) << list;
            if (ok) {
                ASSERT_EQ(std::string(got, gotLength), std::string(want, wantLength)) << list;
            }
        }
#endif
        (void)wantMask, (void)got, (void)gotLength;
    }
    EXPECT_GT(accepted, 300);
    // Written out: where the joints stand, and what four tokens give.
    const std::string html = "20320;&#65;&#0022909;&#10;&#" + std::string(80, '0');
    const auto* p = reinterpret_cast<const unsigned char*>(html.data());
    EXPECT_EQ(cli::scan::TextMaskPlain(p, reinterpret_cast<const unsigned char*>(";&#"), 3),
              (1u << 5) | (1u << 10) | (1u << 20) | (1u << 25));
    const std::uint32_t ends[4] = {5, 10, 20, 25};
    char out[16];
    std::size_t length = 0;
    ASSERT_TRUE(cli::scan::JointFoursPlain(p, 0, ends, 3, false, 7, out, length));
    EXPECT_EQ(std::string(out, length),
              "\xE4\xBD\xA0"
              "A"
              "\xE5\xA5\xBD"
              "\n");
    EXPECT_FALSE(cli::scan::JointFoursPlain(p, 0, ends, 3, false, 5, out, length));  // seven digits
#if MORVANE_SIMD_DISPATCH
    if (simd::Supported() >= simd::Level::Avx2) {
        ASSERT_TRUE(cli::scan::JointFoursAvx2(p, 0, ends, 3, false, 7, out, length));
        EXPECT_EQ(std::string(out, length),
                  "\xE4\xBD\xA0"
                  "A"
                  "\xE5\xA5\xBD"
                  "\n");
        EXPECT_FALSE(cli::scan::JointFoursAvx2(p, 0, ends, 3, false, 5, out, length));
    }
#endif
}

// One odd token in a long run of codes of a named format, at every place of
// the AVX2 reader's groups of four and blocks of 64: the general path's
// bytes and error, whole and in chunks.
struct FormatOddRow {
    const char* name;
    const char* format;
    std::string token;  // as written
};

void PrintTo(const FormatOddRow& row, std::ostream* os) { *os << row.name; }

class StreamFormatOdd : public testing::TestWithParam<FormatOddRow> {};

TEST_P(StreamFormatOdd, InARunOfCodes) {
    const FormatOddRow& row = GetParam();
    const engine::Notation n = *engine::FormatByName(row.format);
    StreamSettings s;
    s.direction = Direction::ToText;
    s.separator = n.prefix;
    s.suffix = n.suffix;
    s.between = n.between;
    s.radix = n.radix;
    s.unit = n.unit;
    s.lowercase = n.lowercase;
    s.digits = n.digits;
    s.strict = true;
    // The codes of 你 and A in the format, as the writer writes them.
    StreamSettings writer = s;
    writer.direction = Direction::ToCodes;
    writer.exact = true;
    const std::string ni = Whole(writer, "\xE4\xBD\xA0").bytes, a = Whole(writer, "A").bytes;
    const std::string between(n.between.begin(), n.between.end());  // ASCII
    for (std::size_t before = 0; before < 12; ++before) {
        std::string input;
        for (std::size_t k = 0; k < before; ++k) input += (k % 3 == 2 ? a : ni) + between;
        input += row.token + between;
        for (std::size_t k = 0; k < 40; ++k) input += (k % 5 == 4 ? a : ni) + (k < 39 ? between : "");
        const Outcome general = Whole(General(s), input);
        for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(input.size(), 64), EveryN(input.size(), 7)}) {
            const Outcome o = Feed(s, input, cuts);
            ASSERT_EQ(o.bytes, general.bytes) << before << " before, chunks " << cuts.size();
            ASSERT_EQ(Show(o.error), Show(general.error)) << before;
            ASSERT_EQ(Show(o.loss), Show(general.loss)) << before;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamFormatOdd,
    testing::Values(
        FormatOddRow{"HtmlLeadingZeros", "html", "&#0000065;"}, FormatOddRow{"HtmlEightDigits", "html", "&#00000065;"},
        FormatOddRow{"HtmlEmoji", "html", "&#128512;"}, FormatOddRow{"HtmlZero", "html", "&#0;"},
        FormatOddRow{"HtmlBeyondUnicode", "html", "&#1114112;"}, FormatOddRow{"HtmlSurrogate", "html", "&#55357;"},
        FormatOddRow{"HtmlHexInDecimal", "html", "&#x41;"}, FormatOddRow{"HtmlNoDigits", "html", "&#;"},
        FormatOddRow{"HtmlLineBreak", "html", "&#6\n5;"}, FormatOddRow{"HtmlHexLowerCase", "html-hex", "&#x4f60;"},
        FormatOddRow{"HtmlHexNineDigits", "html-hex", "&#x000004F60;"},
        FormatOddRow{"HtmlHexEmoji", "html-hex", "&#x1F600;"}, FormatOddRow{"Es6Emoji", "es6", "\\u{1F600}"},
        FormatOddRow{"Es6Empty", "es6", "\\u{}"}, FormatOddRow{"Es6BadDigit", "es6", "\\u{4G60}"},
        FormatOddRow{"UplusPair", "uplus", "U+D83D U+DE00"}, FormatOddRow{"UplusLoneHigh", "uplus", "U+D83D"},
        FormatOddRow{"CssFiveDigits", "css", "\\1F600"}, FormatOddRow{"CssZero", "css", "\\0"},
        FormatOddRow{"UrlTwoBytes", "url", "%C3%A9"}, FormatOddRow{"UrlEmoji", "url", "%F0%9F%98%80"},
        FormatOddRow{"UrlLowerCase", "url", "%e4%bd%a0"}, FormatOddRow{"UrlZero", "url", "%00"},
        FormatOddRow{"UrlCutCharacter", "url", "%E4%BD"}, FormatOddRow{"UrlSurrogate", "url", "%ED%A0%80"},
        FormatOddRow{"UrlOverlong", "url", "%E0%80%80"}, FormatOddRow{"UrlOneDigit", "url", "%4"},
        FormatOddRow{"UrlBadDigit", "url", "%G4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two pairs of surrogates in four five-digit tokens: the SSSE3 twin gives
// the plain twin's answer and bytes, on random halves and the edges of
// their ranges; and rows written out.
TEST(StreamScan, DecimalPairQuadsTwinsMatch) {
    std::mt19937 rng(37);
    const std::uint32_t edges[] = {55295, 55296, 56319, 56320, 57343, 57344, 20320};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string list;
        for (std::size_t j = 0; j < 4; ++j) {
            const std::uint32_t v = rng() % 3 == 0 ? edges[rng() % 7] : (j % 2 == 0 ? 0xD800 : 0xDC00) + rng() % 0x400;
            list += std::to_string(v) + "#";
        }
        list += std::string(16, '0');
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        char want[16] = {}, got[16] = {};
        const bool ok = cli::scan::DecimalPairQuadsPlain(p, '#', want);
        accepted += ok;
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Ssse3) {
            ASSERT_EQ(cli::scan::DecimalPairQuadsSsse3(p, '#', got), ok) << list;
            if (ok) {
                ASSERT_EQ(std::string(got, 8), std::string(want, 8)) << list;
            }
        }
#endif
        (void)got;
    }
    EXPECT_GT(accepted, 3000);
    struct Row {
        const char* list;
        bool ok;
        std::string text;
    };
    const Row rows[] = {
        {"55357#56832#55357#56833#0000000000", true, "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"},
        {"55296#56320#56319#57343#0000000000", true, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"55357#56832#56832#55357#0000000000", false, ""},  // low before high
        {"55357#56832#20320#22909#0000000000", false, ""},  // CJK after the pair
        {"55357#56832#55357#5683##0000000000", false, ""},  // four digits
    };
    for (const Row& row : rows) {
        const auto* p = reinterpret_cast<const unsigned char*>(row.list);
        char out[16];
        ASSERT_EQ(cli::scan::DecimalPairQuadsPlain(p, '#', out), row.ok) << row.list;
        if (row.ok) {
            EXPECT_EQ(std::string(out, 8), row.text) << row.list;
        }
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Ssse3) {
            ASSERT_EQ(cli::scan::DecimalPairQuadsSsse3(p, '#', out), row.ok) << row.list;
            if (row.ok) {
                EXPECT_EQ(std::string(out, 8), row.text) << row.list;
            }
        }
#endif
    }
}

// Four pairs of surrogates in eight five-digit tokens: the AVX2 twin gives
// the plain twin's answer and bytes, on random halves with the edges of
// their ranges and a changed byte now and then (in the second four too); and
// rows written out, the odd token first, in the middle and last.
TEST(StreamScan, DecimalPairEightsTwinsMatch) {
    std::mt19937 rng(41);
    const std::uint32_t edges[] = {55295, 55296, 56319, 56320, 57343, 57344, 20320};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string list;
        for (std::size_t j = 0; j < 8; ++j) {
            const std::uint32_t v = rng() % 12 == 0 ? edges[rng() % 7] : (j % 2 == 0 ? 0xD800 : 0xDC00) + rng() % 0x400;
            list += std::to_string(v) + "#";
        }
        if (rng() % 8 == 0) list[rng() % 48] = static_cast<char>(rng() % 256);
        list += std::string(16, '0');
        const auto* p = reinterpret_cast<const unsigned char*>(list.data());
        char want[16] = {}, got[16] = {};
        const bool ok = cli::scan::DecimalPairEightsPlain(p, '#', want);
        accepted += ok;
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::DecimalPairEightsAvx2(p, '#', got), ok) << list;
            if (ok) {
                ASSERT_EQ(std::string(got, 16), std::string(want, 16)) << list;
            }
        }
#endif
        (void)got;
    }
    EXPECT_GT(accepted, 3000);
    struct Row {
        const char* list;
        bool ok;
        std::string text;
    };
    const Row rows[] = {
        {"55357#56832#55357#56833#55296#56320#56319#57343#0000000000000000", true,
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"56832#55357#55357#56833#55357#56832#55357#56833#0000000000000000", false, ""},  // low before high first
        {"55357#56832#55357#56833#55357#20320#55357#56833#0000000000000000", false, ""},  // CJK in the second four
        {"55357#56832#55357#56833#55357#56832#55357#5683##0000000000000000", false, ""},  // four digits last
        {"55357#56832#55357#56833#55357#56832#55357#56833,0000000000000000", false, ""},  // the last separator
    };
    for (const Row& row : rows) {
        const auto* p = reinterpret_cast<const unsigned char*>(row.list);
        char out[16];
        ASSERT_EQ(cli::scan::DecimalPairEightsPlain(p, '#', out), row.ok) << row.list;
        if (row.ok) {
            EXPECT_EQ(std::string(out, 16), row.text) << row.list;
        }
#if MORVANE_SIMD_DISPATCH
        if (simd::Supported() >= simd::Level::Avx2) {
            ASSERT_EQ(cli::scan::DecimalPairEightsAvx2(p, '#', out), row.ok) << row.list;
            if (row.ok) {
                EXPECT_EQ(std::string(out, 16), row.text) << row.list;
            }
        }
#endif
    }
}

// One odd token in a long run of five-digit codes, at every place the
// readers' groups of four and blocks of 64 can put it, cut into chunks or
// not: the text written out by hand, the error where the general path has
// one.
struct OddTokenRow {
    const char* name;
    std::string token;  // as written, with its separator
    std::string text;   // what it gives
    bool bad = false;   // a malformed token: the error is the general path's
};

void PrintTo(const OddTokenRow& row, std::ostream* os) { *os << row.name; }

class StreamOddToken : public testing::TestWithParam<OddTokenRow> {};

TEST_P(StreamOddToken, InARunOfFiveDigitCodes) {
    const OddTokenRow& row = GetParam();
    const StreamSettings s = ToText();
    for (std::size_t before = 0; before < 24; ++before) {
        std::string input, want;
        for (std::size_t k = 0; k < before; ++k) input += "#20320", want += "\xE4\xBD\xA0";  // 你
        input += row.token;
        want += row.text;
        for (std::size_t k = 0; k < 20; ++k) input += "#22909", want += "\xE5\xA5\xBD";  // 好
        // Short inputs end before the readers' groups fit; a long tail of
        // the same codes after them moves every place into the groups, and
        // a longer one past the AVX2 reader's batches of 1 KiB.
        for (const std::size_t tail : {std::size_t{0}, std::size_t{30}, std::size_t{200}}) {
            std::string in = input, text = want;
            for (std::size_t k = 0; k < tail; ++k) in += "#20320", text += "\xE4\xBD\xA0";
            const Outcome general = Whole(General(s), in);
            for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(in.size(), 64), EveryN(in.size(), 7)}) {
                const Outcome o = Feed(s, in, cuts);
                ASSERT_EQ(Show(o.error), Show(general.error)) << before << " before, tail " << tail;
                if (row.bad) {
                    ASSERT_TRUE(o.error.has_value());
                    ASSERT_EQ(o.bytes, general.bytes) << before << " before, tail " << tail;
                } else {
                    ASSERT_EQ(o.bytes, text + "\n") << before << " before, tail " << tail << ", chunks " << cuts.size();
                }
            }
        }
    }
}

// The same token in a run of emoji (pairs of five-digit codes, which the
// AVX2 reader takes eight or four tokens at a time, and past the end of its
// batch of 1 KiB from the bytes themselves), at every place in those groups
// and around that end: after a code of CJK or not.
TEST_P(StreamOddToken, InARunOfEmoji) {
    const OddTokenRow& row = GetParam();
    const StreamSettings s = ToText();
    std::vector<std::size_t> befores;
    for (std::size_t before = 0; before < 12; ++before) befores.push_back(before);
    for (std::size_t before = 78; before < 96; ++before) befores.push_back(before);
    for (const bool lead : {false, true}) {
        for (const std::size_t before : befores) {
            std::string input = lead ? "#20320" : "", want = lead ? "\xE4\xBD\xA0" : "";                   // 你
            for (std::size_t k = 0; k < before; ++k) input += "#55357#56832", want += "\xF0\x9F\x98\x80";  // 😀
            input += row.token;
            want += row.text;
            for (std::size_t k = 0; k < 40; ++k) input += "#55357#56833", want += "\xF0\x9F\x98\x81";  // 😁
            for (const std::size_t tail : {std::size_t{0}, std::size_t{200}}) {
                std::string in = input, text = want;
                for (std::size_t k = 0; k < tail; ++k) in += "#55357#56832", text += "\xF0\x9F\x98\x80";
                const Outcome general = Whole(General(s), in);
                for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(in.size(), 64), EveryN(in.size(), 7)}) {
                    const Outcome o = Feed(s, in, cuts);
                    ASSERT_EQ(Show(o.error), Show(general.error)) << lead << " " << before << " before, tail " << tail;
                    if (row.bad) {
                        ASSERT_TRUE(o.error.has_value());
                        ASSERT_EQ(o.bytes, general.bytes) << before << " before, tail " << tail;
                    } else {
                        ASSERT_EQ(o.bytes, text + "\n") << lead << " " << before << " before, tail " << tail;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamOddToken,
    testing::Values(OddTokenRow{"LeadingZeroSixDigits", "#020320", "\xE4\xBD\xA0"},
                    OddTokenRow{"AsciiInFiveDigits", "#00065", "A"},
                    OddTokenRow{"AboveFFFF", "#70000", "\xF0\x91\x85\xB0"},
                    OddTokenRow{"LargestFiveDigits", "#99999", "\xF0\x98\x9A\x9F"},
                    OddTokenRow{"SixDigits", "#123456", "\xF0\x9E\x89\x80"}, OddTokenRow{"Zero", "#00000", ""},
                    OddTokenRow{"Pair", "#55357#56832", "\xF0\x9F\x98\x80"},
                    OddTokenRow{"PairThenPair", "#55357#56832#55357#56833", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81"},
                    OddTokenRow{"LoneHigh", "#55357", "?"}, OddTokenRow{"LoneLow", "#56832", "?"},
                    OddTokenRow{"EmptyToken", "#", ""}, OddTokenRow{"LineFeedCode", "#10", "\n"},
                    OddTokenRow{"ShortCodes", "#65#66#6#7#8", "AB\x06\x07\x08"},
                    OddTokenRow{"Malformed", "#2x320", "", true}, OddTokenRow{"LineBreakInList", "\n", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The codes of sixteen ASCII bytes in a fixed-width layout: the SSSE3 twin
// writes the plain twin's bytes for every head, width and tail it takes.
TEST(StreamScan, AsciiHexCodesTwinsMatch) {
    struct Layout {
        const char* head;
        std::size_t least;
        const char* tail;
    };
    const Layout layouts[] = {{"\\u", 4, ""},  {"#", 4, ""}, {" U+", 4, ""},         {"%", 2, ""},
                              {"&#x", 3, ";"}, {"", 2, ""},  {"<<<<<<<", 4, ">>>>>"}};
    const unsigned char text[17] = "Hi\n~ 09AZaz{}\t\x7F";
    {
        cli::scan::AsciiHexLayout layout;
        ASSERT_TRUE(cli::scan::MakeAsciiHexLayout("\\u", 2, 4, "", 0, layout));
        char out[96];
        cli::scan::AsciiHexCodesPlain(text, layout, "0123456789ABCDEF", out);
        EXPECT_EQ(std::string(out, 18), "\\u0048\\u0069\\u000A");
        EXPECT_EQ(std::string(out + 78, 18), "\\u0009\\u007F\\u0000");
    }
#if MORVANE_SIMD_DISPATCH
    if (simd::Supported() < simd::Level::Ssse3) GTEST_SKIP() << "no SSSE3";
    std::mt19937 rng(17);
    for (const Layout& l : layouts) {
        cli::scan::AsciiHexLayout layout;
        ASSERT_TRUE(
            cli::scan::MakeAsciiHexLayout(l.head, std::strlen(l.head), l.least, l.tail, std::strlen(l.tail), layout))
            << l.head;
        for (int round = 0; round < 200; ++round) {
            unsigned char bytes[16];
            for (auto& b : bytes) b = static_cast<unsigned char>(round == 0 ? text[&b - bytes] : rng() % 128);
            for (const char* digits : {"0123456789ABCDEF", "0123456789abcdef"}) {
                char want[256], got[256];
                cli::scan::AsciiHexCodesPlain(bytes, layout, digits, want);
                cli::scan::AsciiHexCodesSsse3(bytes, layout, digits, got);
                ASSERT_EQ(std::string(got, 16 * layout.stride), std::string(want, 16 * layout.stride))
                    << l.head << " round " << round;
            }
        }
    }
#endif
    (void)layouts;  // without the wider twins
    cli::scan::AsciiHexLayout wide;
    EXPECT_FALSE(cli::scan::MakeAsciiHexLayout("<<<<<<<<", 8, 4, ">>>>>", 5, wide));  // 17 bytes a code
    EXPECT_FALSE(cli::scan::MakeAsciiHexLayout("&#x", 3, 1, ";", 1, wide));           // one digit for "\n"
}

// Counts that pass what one byte counter holds (255 rounds of a vector):
// line breaks and characters of a long text.
TEST(StreamScan, CountsOfLongTexts) {
    std::string text;
    for (int k = 0; k < 20000; ++k) text += k % 3 == 0 ? "\xE4\xBD\xA0\n" : "ab";  // 你, a break, or two letters
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t breaks = 0, characters = 0;
    cli::scan::CountUtf8(p, text.size(), breaks, characters);
    EXPECT_EQ(breaks, 6667u);
    EXPECT_EQ(characters, 6667u * 2 + 13333u * 2);
}

// The level a name in MORVANE_SIMD_LEVEL gives: never above what there is.
TEST(StreamScan, LevelFromTheEnvironment) {
    using simd::Level;
    EXPECT_EQ(simd::Lowered("plain", Level::Avx2), Level::Plain);
    EXPECT_EQ(simd::Lowered("ssse3", Level::Avx2), Level::Ssse3);
    EXPECT_EQ(simd::Lowered("avx2", Level::Sse2), Level::Sse2);
    EXPECT_EQ(simd::Lowered("avx512", Level::Ssse3), Level::Ssse3);
    EXPECT_EQ(simd::Lowered(nullptr, Level::Avx2), Level::Avx2);
}

// ---------------------------------------------------------------- ASCII-keeping encodings

// Text to codes in an encoding that keeps ASCII writes the list's bytes
// itself: they are the engine's list, whatever the chunks.
TEST(StreamAsciiCodes, TheEnginesList) {
    Generator g(23);
    for (const char* encoding : {"GBK", "GB18030", "ISO-8859-1", "BIG5", "EUC-JP"}) {
        for (const std::u16string separator : {u"#", u"\\u", u", ", u""}) {
            for (const engine::Radix radix : {kDec, kHex}) {
                StreamSettings s;
                s.encoding = encoding;
                s.separator = separator;
                s.radix = radix;
                s.exact = true;
                // Random text as the encoding has it: what it lacks became "?".
                std::u16string units;
                for (int k = 0; k < 3000; ++k) {
                    const std::size_t kind = g.Below(4);
                    units += kind == 0   ? static_cast<char16_t>(0x20 + g.Below(95))
                             : kind == 1 ? static_cast<char16_t>(0x4E00 + g.Below(0x5000))
                             : kind == 2 ? static_cast<char16_t>(0xA0 + g.Below(0x300))
                                         : u'\n';
                    if (g.Below(50) == 0) units += u"😀";
                }
                std::string bytes, error;
                platform::TextEncoder::Open(encoding, error)->Encode(units, bytes, true);
                std::u16string text;
                ASSERT_FALSE(platform::TextDecoder::Open(encoding, error)->Decode(bytes, text, true).invalid);
                const std::u16string list = engine::TextToCodes(text, separator, radix);
                const std::string expected(list.begin(), list.end());  // ASCII
                for (const auto& cuts : {std::vector<std::size_t>{}, EveryN(bytes.size(), 7)}) {
                    const Outcome o = Feed(s, bytes, cuts);
                    ASSERT_FALSE(o.error) << Show(o.error);
                    ASSERT_TRUE(o.bytes == expected)
                        << encoding << " " << Units(separator) << " chunks " << cuts.size();
                }
            }
        }
    }
}

}  // namespace
