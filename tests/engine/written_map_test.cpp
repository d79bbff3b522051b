// Where the codes written from a text stand, checked against the list that
// TextToCodes writes, under separators that reading back could not split.
#include "engine/written_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using engine::Radix;
using engine::WrittenMap;
using Span = WrittenMap::Span;

namespace {

constexpr char16_t kBreak = u'\u2029';  // how the text area holds a line break

struct Setting {
    const char* name;
    std::u16string separator;
    Radix radix;
};

// The digits of every code TextToCodes writes for `text` (its line breaks as
// CR LF), each with the text position it was written for.
struct Written {
    std::u16string codes;
    struct Code {
        std::size_t from, to, position;
    };
    std::vector<Code> each;
};

Written Write(std::u16string_view text, const Setting& s) {
    std::u16string crlf;
    std::vector<std::size_t> positionOf;
    for (std::size_t p = 0; p < text.size(); ++p) {
        if (text[p] == kBreak) {
            crlf += u"\r\n";
            positionOf.insert(positionOf.end(), {p, p});
        } else {
            crlf += text[p];
            positionOf.push_back(p);
        }
    }
    Written w{engine::TextToCodes(crlf, s.separator, s.radix), {}};
    // Cut the list by the codes the engine says it wrote, and check that the
    // cut gives back the whole list.
    std::u16string again;
    for (std::size_t u = 0; u < crlf.size(); ++u) {
        const unsigned code = engine::CharToCode(crlf, u);
        std::string digits;
        if (s.radix == Radix::Decimal) {
            digits = std::to_string(code);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "%04X", code);
            digits = hex;
        }
        again += s.separator;
        const std::size_t from = again.size();
        again.append(digits.begin(), digits.end());
        w.each.push_back({from, again.size(), positionOf[u]});
    }
    EXPECT_EQ(again, w.codes);
    return w;
}

Span ExpectedCodesOf(const Written& w, Span positions) {
    Span found{};
    bool any = false;
    for (const auto& c : w.each) {
        if (c.position < positions.from || c.position >= positions.to) continue;
        if (!any) found.from = c.from;
        found.to = c.to;
        any = true;
    }
    return any ? found : Span{};
}

Span ExpectedTextOf(const Written& w, Span codes) {
    const bool caret = codes.from == codes.to;
    Span found{};
    bool any = false;
    for (const auto& c : w.each) {
        const bool hit = caret ? c.from <= codes.from && codes.from <= c.to : c.from < codes.to && c.to > codes.from;
        if (!hit) continue;
        if (!any) found.from = c.position;
        found.to = c.position + 1;
        any = true;
        if (caret) break;
    }
    return any ? found : Span{};
}

// Random text with what makes code lengths differ: one- to five-digit codes,
// pairs, lone halves and line breaks.
std::u16string RandomText(std::mt19937& rng, std::size_t size) {
    static const char16_t pool[] = {u'A',   u'7',   u' ',   u'\t',  u'\u00e9', u'\u4f60', u'\u597d',
                                    kBreak, 0xD83D, 0xDE00, 0xDC00, u'\0',     u'\u2028', u'\uffff'};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
    std::u16string text;
    while (text.size() < size) {
        const char16_t c = pool[pick(rng)];
        if (c == 0xD83D && rng() % 2) {
            text += u"\xD83D\xDE00";
        } else {
            text += c;
        }
    }
    return text;
}

void PrintTo(const Setting& row, std::ostream* os) { *os << row.name; }

class WrittenMapTest : public testing::TestWithParam<Setting> {};

TEST_P(WrittenMapTest, MatchesWhatTextToCodesWrote) {
    const Setting& s = GetParam();
    std::mt19937 rng(20261215);
    for (int round = 0; round < 40; ++round) {
        const std::u16string text = RandomText(rng, rng() % 60);
        const Written w = Write(text, s);
        WrittenMap map(s.separator.size(), s.radix, kBreak, /*stride=*/3);
        for (std::size_t p = 0; p <= text.size(); ++p)
            for (std::size_t q = p; q <= std::min(text.size() + 1, p + 4); ++q)
                ASSERT_EQ(map.CodesOf(text, {p, q}), ExpectedCodesOf(w, {p, q})) << round << ": " << p << "-" << q;
        for (std::size_t c = 0; c <= w.codes.size() + 1; ++c) {
            ASSERT_EQ(map.TextOf(text, {c, c}), ExpectedTextOf(w, {c, c})) << round << ": caret " << c;
            const std::size_t to = c + rng() % 9;
            ASSERT_EQ(map.TextOf(text, {c, to}), ExpectedTextOf(w, {c, to})) << round << ": " << c << "-" << to;
        }
    }
}

// Edits anywhere keep the map right once it hears where the text changed.
TEST_P(WrittenMapTest, FollowsEdits) {
    const Setting& s = GetParam();
    std::mt19937 rng(7);
    std::u16string text = RandomText(rng, 200);
    WrittenMap map(s.separator.size(), s.radix, kBreak, /*stride=*/4);
    for (int round = 0; round < 60; ++round) {
        const std::size_t at = rng() % (text.size() + 1);
        const std::size_t removed = std::min<std::size_t>(rng() % 5, text.size() - at);
        text.replace(at, removed, RandomText(rng, rng() % 6));
        map.Invalidate(at);
        const Written w = Write(text, s);
        for (std::size_t p = 0; p < text.size(); p += 7)
            ASSERT_EQ(map.CodesOf(text, {p, p + 1}), ExpectedCodesOf(w, {p, p + 1}));
        for (std::size_t c = 0; c < w.codes.size(); c += 11)
            ASSERT_EQ(map.TextOf(text, {c, c}), ExpectedTextOf(w, {c, c}));
    }
}

INSTANTIATE_TEST_SUITE_P(Separators, WrittenMapTest,
                         testing::Values(Setting{"hash_decimal", u"#", Radix::Decimal},
                                         Setting{"hash_hexadecimal", u"#", Radix::Hexadecimal},
                                         Setting{"digit_zero_decimal", u"0", Radix::Decimal},
                                         Setting{"empty_decimal", u"", Radix::Decimal},
                                         Setting{"empty_hexadecimal", u"", Radix::Hexadecimal},
                                         Setting{"hex_letters", u"AB", Radix::Hexadecimal},
                                         Setting{"long_with_digits", u"\\u12", Radix::Decimal}),
                         [](const testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// In every named format, the map finds each code where the writer put it: the
// list is cut at its prefixes (which no digit, suffix or text between of these
// formats holds) and each cut's digits go, in order, to the positions whose
// characters have that many codes.
class NotationMap : public testing::TestWithParam<const char*> {};

TEST_P(NotationMap, MatchesTheWriter) {
    const engine::Notation n = *engine::FormatByName(GetParam());
    std::mt19937 rng(20270104);
    for (int round = 0; round < 40; ++round) {
        const std::u16string text = RandomText(rng, rng() % 60);
        std::u16string crlf;
        std::vector<std::size_t> positionOf;  // of each code
        for (std::size_t p = 0; p < text.size(); ++p) {
            if (text[p] == kBreak) {
                crlf += u"\r\n";
                positionOf.insert(positionOf.end(), {p, p});
                continue;
            }
            crlf += text[p];
            const std::size_t count = engine::CodesAt(text, p, n.unit).count;
            positionOf.insert(positionOf.end(), count, p);
        }
        Written w{engine::TextToCodes(crlf, n), {}};
        std::size_t k = 0;
        for (std::size_t at = w.codes.find(n.prefix); at != std::u16string::npos; at = w.codes.find(n.prefix, at + 1)) {
            std::size_t from = at + n.prefix.size(), to = from;
            while (to < w.codes.size() && engine::DigitValue(w.codes[to], n.radix) >= 0) ++to;
            ASSERT_LT(k, positionOf.size());
            w.each.push_back({from, to, positionOf[k++]});
        }
        ASSERT_EQ(k, positionOf.size());
        WrittenMap map(n, kBreak, /*stride=*/3);
        for (std::size_t p = 0; p <= text.size(); ++p)
            for (std::size_t q = p; q <= std::min(text.size() + 1, p + 4); ++q)
                ASSERT_EQ(map.CodesOf(text, {p, q}), ExpectedCodesOf(w, {p, q})) << round << ": " << p << "-" << q;
        for (std::size_t c = 0; c <= w.codes.size() + 1; ++c) {
            Span expected = ExpectedTextOf(w, {c, c});
            // A pair's low half goes with the high half that holds their code.
            if (expected.to > expected.from && expected.to < text.size() &&
                engine::CodesAt(text, expected.to, n.unit).count == 0)
                ++expected.to;
            ASSERT_EQ(map.TextOf(text, {c, c}), expected) << round << ": caret " << c;
        }
        ASSERT_EQ(map.CodeStart(text, text.size()), w.codes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, NotationMap,
                         testing::Values("hash", "html", "html-hex", "js", "es6", "uplus", "css", "url"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The example a user sees: separator "0", text 你好A.
TEST(WrittenMap, DigitSeparatorExample) {
    const std::u16string text = u"\u4f60\u597dA";
    WrittenMap map(1, Radix::Decimal, kBreak);
    // 0 20320 0 22909 0 65
    EXPECT_EQ(map.CodesOf(text, {0, 1}), (Span{1, 6}));
    EXPECT_EQ(map.CodesOf(text, {1, 2}), (Span{7, 12}));
    EXPECT_EQ(map.CodesOf(text, {2, 3}), (Span{13, 15}));
    EXPECT_EQ(map.TextOf(text, {8, 8}), (Span{1, 2}));
}

}  // namespace
