// The stream converter in an encoding of the code-page tables against the
// same settings through iconv itself (StreamSettings::tables): the same
// bytes out, the same error and the same loss, however the input is cut,
// text to codes and codes to text, in every form, with and without --strict.
#include "cli/stream.h"
#include "engine/notation.h"
#include "platform/codepage.h"
#include "tests/unicode_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using cli::Direction;
using cli::StreamConverter;
using cli::StreamError;
using cli::StreamLoss;
using cli::StreamSettings;
using test_text::Units;

// What a conversion shows to its caller. Two runs count as alike when all four members agree, so
// this is where a new observable result would have to be added.
struct Outcome {
    std::string bytes;
    std::optional<StreamError> error;
    std::optional<StreamLoss> loss;
    // Read from the converter after the run. Unlike `error`, it does not stop the feeding.
    std::optional<StreamError> keptBad;
};

// This text also serves as the comparison of two errors (see operator== below), so a field left
// out here would go unchecked.
std::string Show(const std::optional<StreamError>& e) {
    if (!e) return "none";
    return std::to_string(static_cast<int>(e->kind)) + " byte " + std::to_string(e->byte) + " line " +
           std::to_string(e->line) + " column " + std::to_string(e->column) + " token " + Units(e->token) +
           (e->tokenCut ? " (cut)" : "");
}

// The loss's byte offset is optional and shows as "?" when absent, so a run that knows the place
// and one that does not compare as different.
std::string Show(const std::optional<StreamLoss>& l) {
    if (!l) return "none";
    return std::to_string(static_cast<int>(l->kind)) + " byte " + (l->byte ? std::to_string(*l->byte) : "?") +
           " line " + std::to_string(l->line) + " column " + std::to_string(l->column) + " token " + Units(l->token) +
           " partner " + Units(l->partner) + " U+" + std::to_string(static_cast<unsigned>(l->character));
}

std::string Show(const Outcome& o) {
    std::string hex;
    // Room for two hexadecimal digits, a space and the terminating NUL.
    char buffer[4];
    // Only the first 400 bytes are shown, to keep failure messages readable. The loop variable is
    // unsigned because a negative char would be widened with its sign and print as FFFFFFC4
    // instead of C4.
    for (unsigned char b : o.bytes.substr(0, 400)) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        hex += buffer;
    }
    return hex + "\n  error " + Show(o.error) + "\n  loss " + Show(o.loss) + "\n  kept bad " + Show(o.keptBad);
}

// Show carries the error, the loss and the kept bad place in full but cuts the bytes at 400, hence
// the separate comparison of the bytes.
bool operator==(const Outcome& a, const Outcome& b) { return Show(a) == Show(b) && a.bytes == b.bytes; }

// Feeds `input` cut at `cuts` (ascending offsets).
Outcome Feed(const StreamSettings& settings, std::string_view input, const std::vector<std::size_t>& cuts) {
    std::string error;
    auto converter = StreamConverter::Open(settings, error);
    EXPECT_TRUE(converter) << error;
    Outcome o;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    // The end of the input closes the last piece, so there is at least one call even for an empty
    // input without cuts. For 24 bytes and the cut 7 the pieces are 0 to 7 and 7 to 24.
    ends.push_back(input.size());
    // An error ends the run: later pieces are not fed, and `bytes` keeps what was written before
    // the fault.
    for (std::size_t k = 0; k < ends.size() && !o.error; ++k) {
        // The flag for the last piece goes with the piece that ends the input, not with an extra
        // empty call. Output gathers in the same string across calls.
        o.error = converter->Feed(input.substr(from, ends[k] - from), k + 1 == ends.size(), o.bytes);
        from = ends[k];
    }
    // Asked for once the feeding is over, whether it reached the end or stopped at an error.
    o.loss = converter->FirstLoss();
    o.keptBad = converter->FirstKeptBad();
    return o;
}

// Takes its settings by value, so the caller's stay as they were and the two sides of a comparison
// differ in this one switch.
StreamSettings Through(StreamSettings s, bool tables) {
    s.tables = tables;
    return s;
}

StreamSettings Unfused(StreamSettings s) {
    s.fused = false;
    return s;
}

// Whole, cut at every place (short inputs) and in random pieces, `settings`
// give what `reference` gives whole.
void ExpectAlike(const StreamSettings& reference, const StreamSettings& settings, const std::string& input,
                 std::mt19937& rng, const std::string& what) {
    // The reference is run once and never cut. The variation is all on the side of `settings`, so
    // a mismatch only when cut points to state carried between reads.
    const Outcome want = Feed(reference, input, {});
    EXPECT_TRUE(Feed(settings, input, {}) == want) << what << " whole:\n  " << Show(want);
    // Each cut costs a full conversion, so the work grows with the square of the length. Longer
    // inputs rely on the random pieces below.
    if (input.size() <= 80) {
        // Starts at 1 and stops before the end, so neither piece is empty. An empty input skips
        // the loop.
        for (std::size_t cut = 1; cut < input.size(); ++cut) {
            const Outcome got = Feed(settings, input, {cut});
            EXPECT_TRUE(got == want) << what << " cut at " << cut << ":\n  " << Show(got) << "\nwant\n  " << Show(want);
        }
    }
    // Rounds 0 to 2 use pieces of 1 to 7 bytes, which often split a character or token; rounds 3
    // to 5 use pieces of up to 300, after a first one of at most 7. The draws come from the
    // caller's generator, so changing the number of rounds also changes the inputs the caller
    // makes afterwards.
    for (int round = 0; round < 6; ++round) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 1 + rng() % 7; at < input.size(); at += 1 + rng() % (round < 3 ? 7 : 300))
            cuts.push_back(at);
        const Outcome got = Feed(settings, input, cuts);
        EXPECT_TRUE(got == want) << what << " in pieces (round " << round << "):\n  " << Show(got) << "\nwant\n  "
                                 << Show(want);
    }
}

// The tables give what iconv gives whole.
void ExpectAsIconv(const StreamSettings& settings, const std::string& input, std::mt19937& rng,
                   const std::string& what) {
    ExpectAlike(Through(settings, false), Through(settings, true), input, rng, what);
}

// Random text of what the encoding has, ASCII, line breaks (CR LF too) and
// characters it lacks (written as "?").
std::u16string RandomText(const std::string& encoding, std::mt19937& rng, std::size_t length) {
    std::string error;
    auto encoder = platform::TextEncoder::Open(encoding, error, false);
    std::u16string text;
    // `length` is a minimum: the longest addition is four units, so the text may end up to three
    // units over it.
    while (text.size() < length) {
        // One draw decides both the kind (its remainder by 8) and the value within that kind. Five
        // of the eight remainders go to the default case, so characters outside ASCII prevail.
        const unsigned r = static_cast<unsigned>(rng());
        switch (r % 8) {
        case 0: text += u"ab c"; break;
        case 1: text += r % 3 == 0 ? u"\r\n" : u"\n"; break;
        case 2: text += static_cast<char16_t>(0x20 + r % 0x5F); break;
        default: {
            const char16_t u = static_cast<char16_t>(r % 5 == 0 ? 0x80 + r % 0x480 : 0x3000 + r % 0x7000);
            if (u >= 0xD800 && u <= 0xDFFF) break;
            // What the encoding has is kept; of what it lacks, about one in 23 gets through,
            // enough to exercise the replacement without filling the text with it.
            if (!encoder->Lacks(u) || r % 23 == 0) text += u;
        }
        }
    }
    return text;
}

// Encodes in a single call marked as the last, so nothing of the text stays behind in the encoder.
std::string Encode(const std::string& encoding, std::u16string_view text) {
    std::string error, bytes;
    platform::TextEncoder::Open(encoding, error, false)->Encode(text, bytes, true);
    return bytes;
}

// The encoding's own name cannot always name a test, as googletest does not accept a hyphen such
// as the one in EUC-JP. So a plain name goes beside it.
struct Page {
    const char* name;
    const char* encoding;
};

class StreamTables : public testing::TestWithParam<Page> {};

// Text to codes: the bytes of the text, with a byte the encoding does not
// have, or a character cut off by the input's end, here and there.
TEST_P(StreamTables, ToCodesAsIconv) {
    const std::string encoding = GetParam().encoding;
    // A fixed seed makes a failure repeatable: the input number in the message leads to the same
    // input on the next run.
    std::mt19937 rng(7);
    std::vector<StreamSettings> forms;
    StreamSettings plain;
    plain.encoding = encoding;
    forms.push_back(plain);
    plain.radix = engine::Radix::Hexadecimal;
    plain.separator = u"\\u";
    forms.push_back(plain);
    plain = forms[0];
    plain.strict = true;
    plain.exact = true;
    forms.push_back(plain);
    for (const char* name : {"html", "url"}) {
        StreamSettings named = forms[0];
        const engine::Notation n = *engine::FormatByName(name);
        named.separator = n.prefix;
        named.suffix = n.suffix;
        named.between = n.between;
        named.radix = n.radix;
        named.unit = n.unit;
        named.keepAscii = std::string(name) == "html";
        forms.push_back(named);
    }
    // The first 20 texts have at most 15 units. At no more than four bytes a unit, plus a two-byte
    // tail, they stay under the 80 bytes up to which ExpectAlike tries every cut.
    for (int k = 0; k < 40; ++k) {
        std::string input = Encode(encoding, RandomText(encoding, rng, k < 20 ? 12 : 3000));
        const std::string bad[] = {"", "\xFF", "\x80", "\x81", "\xA1\x20", "\x81\x30", "\x8F\xB0", "\xFE"};
        // The sequence follows k modulo 8 and its position k modulo 3. As these share no factor,
        // the 40 inputs put every sequence at the very end at least once. The empty one leaves the
        // input as encoded.
        const std::string& tail = bad[k % std::size(bad)];
        if (k % 3 == 0)
            input += tail;
        else
            input.insert(rng() % (input.size() + 1), tail);
        for (std::size_t f = 0; f < forms.size(); ++f)
            ExpectAsIconv(forms[f], input, rng,
                          encoding + " to codes, form " + std::to_string(f) + ", input " + std::to_string(k));
    }
}

// Text to codes written straight from the tables against the same tables
// through UTF-16 (StreamSettings::fused), in every plain form the writer
// takes: text with characters beyond U+FFFF and the longer sequences
// (GB18030's four bytes, EUC-JP's three) among the ones it writes, invalid
// and cut sequences, line breaks at the end or before a fault.
TEST_P(StreamTables, ToCodesWrittenFromTheTablesAsThroughUnits) {
    const std::string encoding = GetParam().encoding;
    std::mt19937 rng(13);
    struct Form {
        const char16_t* separator;
        engine::Radix radix;
        bool exact;
        bool strict;
    };
    const Form forms[] = {
        {u"#", engine::Radix::Decimal, false, false},       {u"#", engine::Radix::Decimal, true, true},
        {u"\\u", engine::Radix::Hexadecimal, false, false}, {u"#", engine::Radix::Hexadecimal, true, false},
        {u", ", engine::Radix::Decimal, false, true},       {u"", engine::Radix::Decimal, true, false}};
    for (int k = 0; k < 36; ++k) {
        std::u16string text = RandomText(encoding, rng, k < 18 ? 10 : 2500);
        // U+1F600 takes four bytes in GB18030 (94 39 FC 36) and U+00E9 three in EUC-JP. The lone
        // "\r" and "\n" put breaks at arbitrary places.
        const std::u16string extras[] = {u"\U0001F600", u"\u3400", u"\u00E9", u"\r", u"\n"};
        for (int e = 0; e < 3; ++e) text.insert(rng() % (text.size() + 1), extras[rng() % std::size(extras)]);
        std::string input = Encode(encoding, text);
        // The "\n" before A1 20 sets a break directly ahead of a fault, and the last two entries
        // end some inputs with a break. Ten entries against the modulo 3 below still bring each
        // one to the end within 36 inputs.
        const std::string bad[] = {"",         "\xFF",     "\x80", "\x81", "\n\xA1\x20",
                                   "\x81\x30", "\x8F\xB0", "\xFE", "\r\n", "\n"};
        const std::string& tail = bad[k % std::size(bad)];
        if (k % 3 == 0)
            input += tail;
        else
            input.insert(rng() % (input.size() + 1), tail);
        for (std::size_t f = 0; f < std::size(forms); ++f) {
            StreamSettings s;
            s.encoding = encoding;
            s.separator = forms[f].separator;
            s.radix = forms[f].radix;
            s.exact = forms[f].exact;
            s.strict = forms[f].strict;
            // Both sides keep the same `tables` setting and differ only in `fused`, so this
            // compares two ways of writing and not the tables with iconv.
            ExpectAlike(
                Unfused(s), s, input, rng,
                encoding + " to codes from the tables, form " + std::to_string(f) + ", input " + std::to_string(k));
        }
    }
}

// Codes to text: the codes of text with characters the encoding has and
// lacks, pairs of surrogate codes, lone ones, 0, and a bad token at times.
TEST_P(StreamTables, ToTextAsIconv) {
    const std::string encoding = GetParam().encoding;
    std::mt19937 rng(11);
    for (int k = 0; k < 40; ++k) {
        std::u16string text = RandomText(encoding, rng, k < 20 ? 6 : 2000);
        const std::u16string extras[] = {u"\U0001F600", u"\U00020000", std::u16string(1, u'\xD800'),
                                         std::u16string(1, u'\xDC00'), u"\u0E01"};
        // Offsets count UTF-16 units, so a later insertion may fall between the halves of a pair
        // inserted earlier and leave two more lone surrogates.
        for (int e = 0; e < 3; ++e) text.insert(rng() % (text.size() + 1), extras[rng() % std::size(extras)]);
        for (const char* name : {"hash", "hash16", "js", "html", "url", "hashlong", "js-mixed"}) {
            StreamSettings s;
            s.direction = Direction::ToText;
            s.encoding = encoding;
            const std::string form = name;
            // "hash", "hash16", "hashlong" and "js-mixed" are labels of this test and are handled
            // before the final lookup. Only "js", "html" and "url" reach FormatByName, whose
            // result is dereferenced unchecked, so a new label needs its own branch.
            engine::Notation n = form == "hash16"     ? engine::PlainNotation(u"#", engine::Radix::Hexadecimal)
                                 : form == "hashlong" ? engine::PlainNotation(u"<>", engine::Radix::Decimal)
                                 : form == "hash"     ? engine::PlainNotation(u"#", engine::Radix::Decimal)
                                 : form == "js-mixed" ? *engine::FormatByName("js")
                                                      : *engine::FormatByName(form);
            // Set for every form, so ASCII is kept in "js-mixed" alone whatever the named format
            // says. The same value goes to the reader's settings and, through `n`, to the list
            // written below, which must agree.
            n.keepAscii = form == "js-mixed";
            s.keepAscii = n.keepAscii;
            s.separator = n.prefix;
            s.suffix = n.suffix;
            s.between = n.between;
            s.radix = n.radix;
            s.unit = n.unit;
            // Strict on odd inputs. The faults below come every 5th and every 7th input, so both
            // fall on strict and non-strict runs.
            s.strict = k % 2 == 1;
            std::u16string codes = engine::TextToCodes(text, n);
            // "x" is no digit in either radix, so in the "#" forms this makes a bad token. It may
            // also split a code that was good.
            if (k % 5 == 4) codes.insert(rng() % (codes.size() + 1), u"#x");
            if (k % 7 == 6) codes += u"#0";
            std::string input, error;
            // The converter reads the list in `encoding`, yet UTF-8 serves here because the list
            // is all ASCII and the suite's encodings write ASCII as the same bytes. An encoding
            // such as UTF-16 could not join the suite without changing this.
            platform::TextEncoder::Open("UTF-8", error)->Encode(codes, input, true);
            ExpectAsIconv(s, input, rng, encoding + " to text, " + form + ", input " + std::to_string(k));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, StreamTables,
                         testing::Values(Page{"Gbk", "GBK"}, Page{"Big5", "BIG5"}, Page{"Cp949", "CP949"},
                                         Page{"Cp932", "CP932"}, Page{"Gb18030", "GB18030"}, Page{"EucJp", "EUC-JP"},
                                         Page{"Koi8R", "KOI8-R"}, Page{"Cp1252", "CP1252"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Written out by hand: a character GBK lacks, and one beyond U+FFFF (one
// character, one "?"), under --strict; an invalid byte's place.
TEST(StreamTablesByHand, LossAndFaultPlaces) {
    StreamSettings s;
    s.direction = Direction::ToText;
    s.encoding = "GBK";
    s.strict = true;
    // The cut falls after "#20320#", so the pair opens the second read. Its offset of 7 and column
    // of 8 hold only if places are counted over the whole input.
    const Outcome o = Feed(s, "#20320#55357#56832#22909", {7});
    // The final line break is not in the input: a run that is not exact adds it.
    EXPECT_EQ(o.bytes, "\xC4\xE3?\xBA\xC3\n");
    // Stops the test when there is no loss, since the lines below dereference it.
    ASSERT_TRUE(o.loss);
    EXPECT_EQ(o.loss->kind, StreamLoss::Kind::Lacking);
    EXPECT_EQ(o.loss->column, 8u);
    EXPECT_EQ(o.loss->byte, 7u);
    EXPECT_EQ(Units(o.loss->token), Units(u"55357"));
    EXPECT_EQ(Units(o.loss->partner), Units(u"56832"));
    EXPECT_EQ(o.loss->character, U'\U0001F600');

    StreamSettings codes;
    codes.encoding = "GBK";
    // The cut at 3 splits the character C4 E3 between the reads. FF is at offset 6, on the second
    // line after two characters, hence column 3: columns count characters, not bytes.
    const Outcome bad = Feed(codes, "a\n\xC4\xE3\xBA\xC3\xFF", {3});
    EXPECT_EQ(bad.bytes, "#97#10#20320#22909\n");
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->kind, StreamError::Kind::InvalidInput);
    EXPECT_EQ(bad.error->byte, 6u);
    EXPECT_EQ(bad.error->line, 2u);
    EXPECT_EQ(bad.error->column, 3u);
}

// Written out by hand: codes written from the tables, and where a fault
// stops them, fed whole and a byte at a time.
struct ByHandCodes {
    const char* name;
    const char* encoding;
    const char16_t* separator;
    engine::Radix radix;
    const char* input;
    const char* codes;
    bool fault;
    // Looked at only when `fault` is set. The byte offset counts from 0, line and column from 1.
    std::uint64_t byte, line, column;
};

class StreamTablesCodesByHand : public testing::TestWithParam<ByHandCodes> {};

TEST_P(StreamTablesCodesByHand, CodesAndFault) {
    const ByHandCodes& c = GetParam();
    StreamSettings s;
    s.encoding = c.encoding;
    s.separator = c.separator;
    s.radix = c.radix;
    // Built from a C string, so a row's input cannot contain a NUL byte: it would end there.
    const std::string input = c.input;
    std::vector<std::size_t> everyByte;
    for (std::size_t at = 1; at < input.size(); ++at) everyByte.push_back(at);
    // No cuts is one read of the whole; `everyByte` gives reads of one byte, which split every
    // multi-byte character.
    for (const auto& cuts : {std::vector<std::size_t>{}, everyByte}) {
        const Outcome o = Feed(s, input, cuts);
        EXPECT_EQ(o.bytes, c.codes) << cuts.size() << " cuts";
        // Must stop the test on a mismatch, because the checks after it dereference the error.
        ASSERT_EQ(o.error.has_value(), c.fault) << cuts.size() << " cuts";
        if (!c.fault) continue;
        EXPECT_EQ(o.error->kind, StreamError::Kind::InvalidInput);
        EXPECT_EQ(o.error->byte, c.byte) << cuts.size() << " cuts";
        EXPECT_EQ(o.error->line, c.line) << cuts.size() << " cuts";
        EXPECT_EQ(o.error->column, c.column) << cuts.size() << " cuts";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StreamTablesCodesByHand,
                         testing::Values(ByHandCodes{"GbkDecimal", "GBK", u"#", engine::Radix::Decimal,
                                                     "\xC4\xE3"
                                                     "a\r\n\xBA\xC3\n",
                                                     "#20320#97#13#10#22909\n", false, 0, 0, 0},
                                         ByHandCodes{"GbkHexAfterBackslashU", "GBK", u"\\u", engine::Radix::Hexadecimal,
                                                     "\xC4\xE3\x80z", "\\u4F60\\u20AC\\u007A\n", false, 0, 0, 0},
                                         ByHandCodes{"GbkCutAtTheEnd", "GBK", u"#", engine::Radix::Decimal,
                                                     "a\n\xC4\xE3\xC4", "#97#10#20320\n", true, 4, 2, 2},
                                         ByHandCodes{"GbkBreakBeforeAFault", "GBK", u"#", engine::Radix::Decimal,
                                                     "\xC4\xE3\n\xFF", "#20320#10\n", true, 3, 2, 1},
                                         ByHandCodes{"Big5TwoByteSeparator", "BIG5", u", ", engine::Radix::Decimal,
                                                     "\xA4\xA4x\xA4\xE5", ", 20013, 120, 25991\n", false, 0, 0, 0},
                                         ByHandCodes{"Koi8rLettersAndSpace", "KOI8-R", u"#", engine::Radix::Decimal,
                                                     "\xC1\xC2 \xC1\n", "#1072#1073#32#1072\n", false, 0, 0, 0},
                                         ByHandCodes{"Gb18030FourBytesAmongTwo", "GB18030", u"#",
                                                     engine::Radix::Decimal, "\xC4\xE3\x94\x39\xFC\x36\xBA\xC3",
                                                     "#20320#55357#56832#22909\n", false, 0, 0, 0},
                                         ByHandCodes{"Cp1252NoByteAt81", "CP1252", u"#", engine::Radix::Decimal,
                                                     "\x80\xE9\n\x81", "#8364#233#10\n", true, 3, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
