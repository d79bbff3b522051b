// The map between a code list's tokens and the text positions they give,
// checked against what the engine reads.
#include "engine/code_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using engine::CodeMap;
using engine::Radix;
using Span = CodeMap::Span;

namespace {

std::u16string U16(const char* ascii) { return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)); }

// Text positions of what the engine reads, as a text area counts them.
std::size_t Positions(std::u16string_view text) {
    std::size_t n = text.size();
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i - 1] == u'\r' && text[i] == u'\n') --n;
    return n;
}

struct Case {
    const char* name;
    const char* codes;
    const char* separator;
    Radix radix;
    Span code;  // a caret (from == to) or a selection in the codes
    Span text;  // the positions those codes gave
};

void PrintTo(const Case& row, std::ostream* os) { *os << row.name; }

class CodeMapTextOf : public testing::TestWithParam<Case> {};

TEST_P(CodeMapTextOf, FindsTheCharactersOfCodes) {
    const Case& c = GetParam();
    CodeMap map(U16(c.separator), c.radix);
    const std::u16string codes = U16(c.codes);
    EXPECT_EQ(map.TextOf(codes, c.code), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodeMapTextOf,
    testing::Values(Case{"caret_in_first_code", "#20320#22909", "#", Radix::Decimal, {3, 3}, {0, 1}},
                    Case{"caret_at_end_of_code", "#20320#22909", "#", Radix::Decimal, {6, 6}, {0, 1}},
                    Case{"caret_after_separator", "#20320#22909", "#", Radix::Decimal, {7, 7}, {1, 2}},
                    Case{"caret_before_first_separator", "#20320#22909", "#", Radix::Decimal, {0, 0}, {0, 0}},
                    Case{"selection_over_both", "#20320#22909", "#", Radix::Decimal, {2, 9}, {0, 2}},
                    Case{"crlf_is_one_break", "#65#13#10#66", "#", Radix::Decimal, {8, 8}, {1, 2}},
                    Case{"cr_of_crlf", "#65#13#10#66", "#", Radix::Decimal, {5, 5}, {1, 2}},
                    Case{"after_the_break", "#65#13#10#66", "#", Radix::Decimal, {11, 11}, {2, 3}},
                    Case{"pair_high_half", "#D83D#DE00#41", "#", Radix::Hexadecimal, {2, 2}, {0, 1}},
                    Case{"pair_low_half", "#D83D#DE00#41", "#", Radix::Hexadecimal, {7, 7}, {1, 2}},
                    Case{"supplementary_code", "#128512#65", "#", Radix::Decimal, {3, 3}, {0, 2}},
                    Case{"code_zero_gives_nothing", "#0#65", "#", Radix::Decimal, {1, 1}, {0, 0}},
                    Case{"empty_tokens_skipped", "##65###66", "#", Radix::Decimal, {7, 7}, {1, 2}},
                    Case{"after_bad_token_nothing", "#65#zz#66", "#", Radix::Decimal, {8, 8}, {0, 0}},
                    Case{"before_bad_token", "#65#zz#66", "#", Radix::Decimal, {2, 2}, {0, 1}},
                    Case{"two_unit_separator", "<>65<>66", "<>", Radix::Decimal, {7, 7}, {1, 2}},
                    Case{"inside_separator", "<>65<>66", "<>", Radix::Decimal, {5, 5}, {0, 0}},
                    Case{"empty_separator_one_token", "6566", "", Radix::Decimal, {1, 1}, {0, 1}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Random code lists of every token kind; the map must agree with the engine
// token by token, whatever order the look-ups come in and however the list
// changes between them.
struct Sample {
    std::u16string codes;
    std::vector<Span> tokens;    // each token's codes, in order
    std::vector<Span> expected;  // the positions each gave (merged line feeds: the break's)
};

Sample MakeSample(std::mt19937& rng, std::u16string_view sep, Radix radix, int tokens) {
    static const std::vector<std::u16string> kDecimal = {u"65", u"13", u"10",     u"20320", u"55357", u"56832",
                                                         u"0",  u"-5", u"128512", u"",      u"  66",  u"9999999"};
    static const std::vector<std::u16string> kHex = {u"41",   u"D", u"A",     u"4F60", u"D83D",
                                                     u"DE00", u"0", u"1F600", u"",     u"ffff"};
    const auto& pool = radix == Radix::Decimal ? kDecimal : kHex;
    Sample s;
    for (int i = 0; i < tokens; ++i) {
        s.codes += sep;
        s.codes += pool[rng() % pool.size()];
    }
    // Expected positions from what the engine reads of each prefix's tokens.
    std::size_t start = 0, textBefore = 0;
    bool afterCr = false;
    while (true) {
        std::size_t end = sep.empty() ? std::u16string::npos : s.codes.find(sep, start);
        const bool last = end == std::u16string::npos;
        if (last) end = s.codes.size();
        std::u16string one(sep);
        one += s.codes.substr(start, end - start);
        const auto read = engine::CodesToText(one, sep.empty() ? u"#" : sep, radix);
        Span given{textBefore, textBefore};
        for (char16_t u : read.text) {
            if (u == u'\n' && afterCr) {
                given.from = textBefore - 1;
                afterCr = false;
            } else {
                ++textBefore;
                afterCr = u == u'\r';
            }
        }
        given.to = textBefore;
        s.tokens.push_back({start, end});
        s.expected.push_back(given);
        if (last) break;
        start = end + sep.size();
    }
    // The additive reading matches one whole read.
    EXPECT_EQ(Positions(engine::CodesToText(s.codes, sep, radix).text), textBefore);
    return s;
}

TEST(CodeMapProperty, AgreesWithTheEngineInAnyOrder) {
    std::mt19937 rng(20261215);
    for (const char* sepAscii : {"#", "<>", "\\u"}) {
        for (Radix radix : {Radix::Decimal, Radix::Hexadecimal}) {
            const std::u16string sep = U16(sepAscii);
            const Sample s = MakeSample(rng, sep, radix, 600);
            CodeMap map(sep, radix, 16);
            std::vector<std::size_t> order(s.tokens.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), rng);
            for (std::size_t i : order) {
                const Span token = s.tokens[i], want = s.expected[i];
                SCOPED_TRACE(testing::Message() << sepAscii << " token " << i);
                const Span got = map.TextOf(s.codes, {token.from, token.to});
                if (token.to > token.from) {
                    EXPECT_EQ(got, want.to > want.from ? want : Span{});
                }
                if (want.to > want.from) {
                    // The codes of those positions reach back to this token.
                    const Span codes = map.CodesOf(s.codes, want);
                    EXPECT_LE(codes.from, token.from);
                    EXPECT_GE(codes.to, token.to);
                }
            }
        }
    }
}

TEST(CodeMapProperty, StopsWhereReadingStops) {
    const std::u16string codes = u"#65#66#6x7#67#68";
    CodeMap map(u"#", Radix::Decimal, 1);
    EXPECT_EQ(map.TextOf(codes, {14, 14}), Span{});
    EXPECT_EQ(map.TextOf(codes, {5, 5}), (Span{1, 2}));
    EXPECT_EQ(map.CodesOf(codes, {1, 3}), (Span{4, 6}));
    // Mending the bad token lets the map read on.
    const std::u16string mended = u"#65#66#67#67#68";
    map.Invalidate(7);
    EXPECT_EQ(map.TextOf(mended, {14, 14}), (Span{4, 5}));
}

TEST(CodeMapProperty, InvalidatingKeepsAgreementAfterEdits) {
    std::mt19937 rng(7);
    const std::u16string sep = u"#";
    Sample s = MakeSample(rng, sep, Radix::Decimal, 400);
    CodeMap map(sep, Radix::Decimal, 8);
    // Walk the whole list once so checkpoints exist everywhere.
    map.TextOf(s.codes, {s.codes.size(), s.codes.size()});
    for (int round = 0; round < 20; ++round) {
        const Sample next = MakeSample(rng, sep, Radix::Decimal, 400);
        // Keep a random prefix of the old list and a new tail.
        const std::size_t keep = rng() % s.codes.size();
        std::u16string edited = s.codes.substr(0, keep) + next.codes.substr(std::min(keep, next.codes.size()));
        map.Invalidate(keep);
        CodeMap fresh(sep, Radix::Decimal, 8);
        for (std::size_t probe = 0; probe <= edited.size(); probe += 1 + rng() % 37) {
            SCOPED_TRACE(testing::Message() << "round " << round << " probe " << probe);
            EXPECT_EQ(map.TextOf(edited, {probe, probe}), fresh.TextOf(edited, {probe, probe}));
            const std::size_t p = rng() % 300;
            EXPECT_EQ(map.CodesOf(edited, {p, p + 1}), fresh.CodesOf(edited, {p, p + 1}));
        }
        s.codes = edited;
    }
}

// The text as a text area holds it: CR LF, a lone CR and a lone LF each one
// line break.
std::u16string AsShown(std::u16string_view text) {
    std::u16string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        shown += text[i] == u'\r' || text[i] == u'\n' ? u'\u2029' : text[i];
    }
    return shown;
}

struct RereadCase {
    const char* name;
    const char* separator;
    Radix radix;
};

void PrintTo(const RereadCase& row, std::ostream* os) { *os << row.name; }

class CodeMapReread : public testing::TestWithParam<RereadCase> {};

// Random edits of a code list, each read again around itself only: the text
// patched with what Reread gives is always the whole list's reading, and a
// stop it reports is the whole reading's stop.
TEST_P(CodeMapReread, PatchedTextEqualsWholeReading) {
    const RereadCase& c = GetParam();
    const std::u16string sep = U16(c.separator);
    std::mt19937 rng(99);
    static const std::vector<std::u16string> kDecimal = {u"65", u"13", u"10", u"20320", u"55357", u"56832", u"0", u"x",
                                                         u"1",  u"",   u" 7", u"#",     u"<",     u">",     u"\n"};
    static const std::vector<std::u16string> kHex = {u"41", u"D", u"A", u"4F60", u"D83D", u"DE00", u"0",
                                                     u"g",  u"1", u"",  u"#",    u"<",    u">",    u"\n"};
    const auto& pool = c.radix == Radix::Decimal ? kDecimal : kHex;
    for (int list = 0; list < 8; ++list) {
        std::u16string codes = MakeSample(rng, sep, c.radix, 60 + static_cast<int>(rng() % 200)).codes;
        CodeMap map(sep, c.radix, 1 + rng() % 4);
        std::u16string shown;
        {
            const CodeMap::Change all = map.Reread(codes);
            ASSERT_EQ(all.textFrom, 0u);
            shown = AsShown(all.text);
        }
        for (int round = 0; round < 120; ++round) {
            // Look-ups in between leave checkpoints behind for later edits.
            if (rng() % 2) map.TextOf(codes, {rng() % (codes.size() + 1), rng() % (codes.size() + 1)});
            if (rng() % 3 == 0) map.CodesOf(codes, {0, shown.size()});
            const std::size_t at = rng() % (codes.size() + 1);
            const std::size_t removed = std::min<std::size_t>(rng() % 6, codes.size() - at);
            std::u16string inserted;
            for (int k = static_cast<int>(rng() % 3); k > 0; --k)
                inserted += (rng() % 2 ? sep : u"") + pool[rng() % pool.size()];
            codes.replace(at, removed, inserted);
            map.Edit(at, removed, inserted.size());
            // Now and then two edits before one reading.
            if (rng() % 5 == 0 && !codes.empty()) {
                const std::size_t at2 = rng() % codes.size();
                codes.erase(at2, 1);
                map.Edit(at2, 1, 0);
            }
            const CodeMap::Change change = map.Reread(codes);
            ASSERT_LE(change.textFrom, shown.size());
            const std::size_t to = change.textTo == std::u16string_view::npos ? shown.size() : change.textTo;
            ASSERT_LE(to, shown.size());
            ASSERT_LE(change.textFrom, to);
            shown.replace(change.textFrom, to - change.textFrom, AsShown(change.text));
            const engine::CodesResult whole = engine::CodesToText(codes, sep, c.radix);
            ASSERT_EQ(shown, AsShown(whole.text)) << "list " << list << " round " << round;
            if (change.stoppedAt != std::u16string_view::npos) {
                ASSERT_EQ(change.stoppedAt, whole.stoppedAt);
            } else if (change.textTo == std::u16string_view::npos) {
                ASSERT_EQ(whole.stoppedAt, std::u16string_view::npos);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Separators, CodeMapReread,
                         testing::Values(RereadCase{"hash_decimal", "#", Radix::Decimal},
                                         RereadCase{"hash_hexadecimal", "#", Radix::Hexadecimal},
                                         RereadCase{"two_units", "<>", Radix::Decimal},
                                         RereadCase{"repeating_units", "##", Radix::Hexadecimal},
                                         RereadCase{"empty", "", Radix::Decimal}),
                         [](const testing::TestParamInfo<RereadCase>& info) { return std::string(info.param.name); });

struct NotationCase {
    const char* name;
    const char* format;
    bool keepAscii;
};

void PrintTo(const NotationCase& row, std::ostream* os) { *os << row.name; }

class NotationReread : public testing::TestWithParam<NotationCase> {};

// The same in every named format, in lists and in text with codes: random
// edits from pieces of the notation itself, each read again around itself.
// A look-up of a character's codes, read back, gives that character.
TEST_P(NotationReread, PatchedTextEqualsWholeReading) {
    const NotationCase& c = GetParam();
    engine::Notation n = *engine::FormatByName(c.format);
    n.keepAscii = c.keepAscii;
    std::mt19937 rng(2027);
    const std::vector<std::u16string> pool = {n.prefix, n.suffix, n.between, u"41",   u"E4",    u"BD", u"A0",
                                              u"D83D",  u"DE00",  u"1F600",  u"4F60", u"20320", u"0",  u"x",
                                              u"a",     u"\n",    u" ",      u"{",    u"}",     u";",  u"你"};
    const std::u16string texts[] = {u"a你😀\r\nb é", u"AT&T \\u 100%", u"一二三四五六七八九十"};
    for (int list = 0; list < 6; ++list) {
        std::u16string codes = engine::TextToCodes(texts[list % 3], n);
        CodeMap map(n, 1 + rng() % 4);
        std::u16string shown = AsShown(map.Reread(codes).text);
        for (int round = 0; round < 120; ++round) {
            if (rng() % 2) map.TextOf(codes, {rng() % (codes.size() + 1), rng() % (codes.size() + 1)});
            const std::size_t at = rng() % (codes.size() + 1);
            const std::size_t removed = std::min<std::size_t>(rng() % 6, codes.size() - at);
            std::u16string inserted;
            for (int k = static_cast<int>(rng() % 3); k > 0; --k) inserted += pool[rng() % pool.size()];
            codes.replace(at, removed, inserted);
            map.Edit(at, removed, inserted.size());
            const CodeMap::Change change = map.Reread(codes);
            const std::size_t to = change.textTo == std::u16string_view::npos ? shown.size() : change.textTo;
            ASSERT_LE(change.textFrom, to);
            ASSERT_LE(to, shown.size());
            shown.replace(change.textFrom, to - change.textFrom, AsShown(change.text));
            const engine::CodesResult whole = engine::CodesToText(codes, n);
            ASSERT_EQ(shown, AsShown(whole.text)) << "list " << list << " round " << round;
            if (change.stoppedAt != std::u16string_view::npos) {
                ASSERT_EQ(change.stoppedAt, whole.stoppedAt);
            }
            if (whole.stoppedAt != std::u16string_view::npos || shown.empty()) continue;
            const std::size_t p = rng() % shown.size();
            const Span found = map.CodesOf(codes, {p, p + 1});
            if (found.to <= found.from) continue;  // kept text in a list, or the low half of a pair
            const Span back = map.TextOf(codes, {found.from, found.to});
            ASSERT_LE(back.from, p) << "list " << list << " round " << round;
            ASSERT_GT(back.to, p) << "list " << list << " round " << round;
        }
    }
}

// Given only the codes from where each call starts reading to the end (as the window gives them,
// from its text store), with where they start, a map reads as one given the whole list does: the
// same changes and the same spans, through edits. The part is a copy of its own, so that nothing
// before it could be read.
TEST_P(NotationReread, ThePartFromWhereItReadsReadsAsTheWholeList) {
    const NotationCase& c = GetParam();
    engine::Notation n = *engine::FormatByName(c.format);
    n.keepAscii = c.keepAscii;
    std::mt19937 rng(31);
    const std::vector<std::u16string> pool = {n.prefix, n.suffix, n.between, u"41", u"E4", u"D83D", u"DE00",
                                              u"4F60",  u"0",     u"x",      u"a",  u"\n", u" ",    u"你"};
    std::u16string codes = engine::TextToCodes(u"a你😀\r\nb é AT&T 100% 一二三四五六七八九十", n);
    CodeMap whole(n, 2), parted(n, 2);
    const auto from = [&](std::size_t at) { return std::u16string(codes.substr(std::min(at, codes.size()))); };
    const auto start = [&](std::size_t at) { return std::min(at, codes.size()); };
    for (int round = 0; round < 300; ++round) {
        const std::size_t at = rng() % (codes.size() + 1);
        const std::size_t removed = std::min<std::size_t>(rng() % 6, codes.size() - at);
        std::u16string inserted;
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) inserted += pool[rng() % pool.size()];
        codes.replace(at, removed, inserted);
        whole.Edit(at, removed, inserted.size());
        parted.Edit(at, removed, inserted.size());
        const std::size_t rereadFrom = start(parted.RereadFrom());
        const CodeMap::Change a = whole.Reread(codes);
        const CodeMap::Change b = parted.Reread(from(rereadFrom), rereadFrom);
        ASSERT_EQ(b.text, a.text) << "round " << round;
        ASSERT_EQ(b.textFrom, a.textFrom) << "round " << round;
        ASSERT_EQ(b.textTo, a.textTo) << "round " << round;
        ASSERT_EQ(b.stoppedAt, a.stoppedAt) << "round " << round;
        ASSERT_EQ(b.badAt, a.badAt) << "round " << round;
        ASSERT_EQ(b.codeFrom, a.codeFrom) << "round " << round;
        ASSERT_EQ(b.codeTo, a.codeTo) << "round " << round;
        const std::size_t p = rng() % (codes.size() + 1), q = rng() % (codes.size() + 1);
        const Span code{std::min(p, q), std::max(p, q)};
        const std::size_t codeFrom = start(parted.ReadsFrom(code.from));
        const Span textOf = parted.TextOf(from(codeFrom), code, codeFrom);
        ASSERT_EQ(textOf, whole.TextOf(codes, code)) << "round " << round;
        const std::size_t t = rng() % 40;
        const Span text{t, t + 1 + rng() % 4};
        const std::size_t textFrom = start(parted.ReadsFromText(t));
        const Span codesOf = parted.CodesOf(from(textFrom), text, textFrom);
        ASSERT_EQ(codesOf, whole.CodesOf(codes, text)) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, NotationReread,
                         testing::Values(NotationCase{"html", "html", false},
                                         NotationCase{"html_hex", "html-hex", false}, NotationCase{"js", "js", false},
                                         NotationCase{"es6", "es6", false}, NotationCase{"uplus", "uplus", false},
                                         NotationCase{"css", "css", false}, NotationCase{"url", "url", false},
                                         NotationCase{"hash_kept", "hash", true},
                                         NotationCase{"html_kept", "html", true}, NotationCase{"js_kept", "js", true},
                                         NotationCase{"uplus_kept", "uplus", true},
                                         NotationCase{"url_kept", "url", true}),
                         [](const testing::TestParamInfo<NotationCase>& info) { return std::string(info.param.name); });

// A character of UTF-8 codes is all of its bytes' tokens; kept text is itself.
TEST(CodeMap, BytesOfACharacterAndKeptText) {
    const engine::Notation url = *engine::FormatByName("url");
    CodeMap map(url);
    const std::u16string codes = u"%E4%BD%A0%41";
    map.Reread(codes);
    EXPECT_EQ(map.CodesOf(codes, {0, 1}), (Span{1, 9}));
    EXPECT_EQ(map.TextOf(codes, {5, 5}), (Span{0, 1}));
    EXPECT_EQ(map.TextOf(codes, {10, 12}), (Span{1, 2}));
    engine::Notation js = *engine::FormatByName("js");
    js.keepAscii = true;
    CodeMap mixed(js);
    const std::u16string text = u"ab\\u4F60c";
    mixed.Reread(text);
    EXPECT_EQ(mixed.CodesOf(text, {2, 3}), (Span{2, 8}));
    EXPECT_EQ(mixed.TextOf(text, {8, 9}), (Span{3, 4}));
    EXPECT_EQ(mixed.TextOf(text, {1, 1}), (Span{0, 1}));
}

// An edit far from the end reads only a little of the list again.
TEST(CodeMapReread, ReadsLittleAroundAnEdit) {
    std::u16string codes;
    for (int i = 0; i < 20000; ++i) codes += u"#20320";
    CodeMap map(u"#", Radix::Decimal, 64);
    map.Reread(codes);
    map.TextOf(codes, {codes.size(), codes.size()});  // checkpoints all along
    // Token 10000 (after the separator at 60000) becomes 22909.
    codes.replace(60001, 5, u"22909");
    map.Edit(60001, 5, 5);
    const CodeMap::Change change = map.Reread(codes);
    EXPECT_LT(change.text.size(), 200u);
    ASSERT_NE(change.textTo, std::u16string_view::npos);
    EXPECT_EQ(change.textTo - change.textFrom, change.text.size());
    ASSERT_LE(change.textFrom, 10000u);
    EXPECT_EQ(change.text[10000 - change.textFrom], u'\u597d');
}

// A map that knows only the list's start and where one edit near the end was read: an edit in the
// middle reads from the start to there once, and leaves checkpoints on the way, so that the next
// edits nearby read only a few tokens.
TEST(CodeMapReread, ALongReadLeavesCheckpointsForTheNextEdit) {
    std::u16string codes;
    for (int i = 0; i < 20000; ++i) codes += u"#20320";
    CodeMap map(u"#", Radix::Decimal, 64);
    map.MarkRead();
    map.Know(6 * 19990 + 1, 19990, false);  // as a writer of the text knows it
    codes.replace(6 * 19995 + 1, 5, u"22909");
    map.Edit(6 * 19995 + 1, 5, 5);
    ASSERT_LT(map.Reread(codes).text.size(), 100u);
    for (int round = 0; round < 3; ++round) {
        // Token 10000 (after the separator at 60000) becomes 22909 and back.
        const std::u16string_view code = round % 2 == 0 ? u"22909" : u"20320";
        codes.replace(60001, 5, code);
        map.Edit(60001, 5, 5);
        const CodeMap::Change change = map.Reread(codes);
        ASSERT_NE(change.textTo, std::u16string_view::npos);
        ASSERT_LE(change.textFrom, 10000u);
        EXPECT_EQ(change.text[10000 - change.textFrom], round % 2 == 0 ? u'\u597d' : u'\u4f60');
        if (round > 0) {
            EXPECT_LT(change.text.size(), 1000u) << "round " << round;
        }
    }
}

}  // namespace
