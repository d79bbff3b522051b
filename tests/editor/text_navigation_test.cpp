// Where the caret goes without a widget: grapheme clusters against Unicode's own test file and the
// strings that once split a cluster or a surrogate pair, Qt's word moves, words and paragraphs.
#include "editor/text_navigation.h"
#include "tests/editor/unicode_break_test.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unicode/uchar.h>

#include <algorithm>
#include <iostream>
#include <ostream>

using namespace navigation;

namespace {

QString U(const char16_t* s) { return QString::fromUtf16(s); }

std::string Printable(const QString& text) {
    std::string out;
    for (QChar c : text) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04X ", unsigned(c.unicode()));
        out += buffer;
    }
    return out;
}

// The clusters a caret stepping forward (and backward) from `from` stops at.
std::vector<qsizetype> StepsRight(const QString& text, qsizetype from) {
    std::vector<qsizetype> stops;
    for (qsizetype p = from; p < text.size();) stops.push_back(p = NextCluster(text, p));
    return stops;
}
std::vector<qsizetype> StepsLeft(const QString& text, qsizetype from) {
    std::vector<qsizetype> stops;
    for (qsizetype p = from; p > 0;) stops.push_back(p = PreviousCluster(text, p));
    return stops;
}

// ------------------------------------------------------------------------------------------------
// Clusters: strings where the caret once stuck, split a pair or crossed a cluster.

struct ClusterRow {
    const char* name;
    QString text;
    qsizetype from;
    std::vector<qsizetype> right;  // the stops of Right (and Delete's ends) from `from`
    std::vector<qsizetype> left;   // the first stops of Left from the text's end
};
void PrintTo(const ClusterRow& row, std::ostream* os) { *os << row.name; }

class Clusters : public testing::TestWithParam<ClusterRow> {};

TEST_P(Clusters, StopAtUnicodeBoundaries) {
    const ClusterRow& row = GetParam();
    EXPECT_EQ(StepsRight(row.text, row.from), row.right) << Printable(row.text);
    std::vector<qsizetype> left = StepsLeft(row.text, row.text.size());
    left.resize(std::min(left.size(), row.left.size()));
    EXPECT_EQ(left, row.left) << Printable(row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Clusters,
    testing::Values(
        // An emoji after Devanagari or Thai, on the line before or the same line.
        ClusterRow{"EmojiOnTheLineAfterDevanagari", U(u"क\n😀 x"), 2, {4, 5, 6}, {5, 4, 2, 1, 0}},
        ClusterRow{"EmojiAfterDevanagariWord", U(u"नमस्ते😀"), 6, {8}, {6}},
        ClusterRow{"EmojiAfterThai", U(u"ภาษาไทย😀x"), 4, {5, 6, 7, 9, 10}, {9, 7, 6, 5, 4, 3, 2, 1, 0}},
        // A spacing mark joins a regional indicator (GB9a); a flag's half never goes alone.
        ClusterRow{"RegionalIndicatorAndSpacingMark", U(u"🇦\u0903x"), 0, {3, 4}, {3, 0}},
        ClusterRow{"RegionalIndicatorThenThai", U(u"🇩ด"), 0, {2, 3}, {2, 0}},
        ClusterRow{"FlagsPairFromTheParagraphStart", U(u"🇦\n🇧🇨🇩"), 3, {7, 9}, {7, 3, 2, 0}},
        ClusterRow{"ZwjFamilyAndSkinTone", U(u"a👨‍👩‍👧b👍🏽"), 0, {1, 9, 10, 14}, {10, 9, 1, 0}},
        ClusterRow{"HangulSyllableFromJamo", U(u"\u1100\u1161\u11A8가"), 0, {3, 4}, {3, 0}},
        ClusterRow{"PrependBeforeALetter", U(u"\u0600a b"), 0, {2, 3, 4}, {3, 2, 0}},
        ClusterRow{"AMarkAfterABreakStandsAlone", U(u"a\n\u0308b"), 0, {1, 2, 3, 4}, {3, 2, 1, 0}},
        // Lone surrogates are clusters of their own; a pair is never cut.
        ClusterRow{"LoneSurrogates",
                   U(u"a\xD83D\u0301\xDE00"
                     u"b"),
                   0,
                   {1, 3, 4, 5},
                   {4, 3, 1, 0}},
        ClusterRow{"CaretInsideAPairMovesOnWhole", U(u"😀😀"), 1, {2, 4}, {2, 0}},
        // Ideographs step one by one, but for what joins them: a variation selector, a mark, a ZWJ.
        ClusterRow{"Ideographs", U(u"一龥㐀䶿"), 0, {1, 2, 3, 4}, {3, 2, 1, 0}},
        ClusterRow{"IdeographWithVariationSelector", U(u"一\uFE00二"), 0, {2, 3}, {2, 0}},
        ClusterRow{"IdeographWithSupplementaryVariationSelector", U(u"一\U000E0100二"), 0, {3, 4}, {3, 0}},
        ClusterRow{"IdeographWithMarkAndZwj", U(u"一\u0301\u200D二"), 0, {3, 4}, {3, 0}},
        ClusterRow{"IdeographAfterPrepend", U(u"\u0600一二"), 0, {2, 3}, {2, 0}},
        ClusterRow{"KanaWithVoicedMark", U(u"一か\u3099"), 0, {1, 3}, {1, 0}}),
    [](const testing::TestParamInfo<ClusterRow>& info) { return info.param.name; });

// The units the caret steps over without ICU's break iterator where their neighbour is one too:
// clusters of their own by Unicode's properties, as ICU gives them.
TEST(Clusters, IdeographsAreClustersOfTheirOwn) {
    for (char32_t c = 0x3400; c <= 0x9FFF; ++c) {
        if (c > 0x4DBF && c < 0x4E00) continue;
        ASSERT_EQ(u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK), U_GCB_OTHER) << std::hex << unsigned(c);
        ASSERT_FALSE(u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC)) << std::hex << unsigned(c);
    }
}

TEST(Clusters, LongClusterIsCutAtTheWindow) {
    // A base with more marks than the window: Right never loses its way, a step goes at most that far.
    const QString text = QStringLiteral("a") + QString(200, QChar(0x0301)) + QStringLiteral("b");
    const std::vector<qsizetype> stops = StepsRight(text, 0);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back(), text.size());
    qsizetype previous = 0;
    for (qsizetype s : stops) {
        EXPECT_GT(s, previous);
        EXPECT_LE(s - previous, kClusterWindow);
        previous = s;
    }
}

// Every line of GraphemeBreakTest.txt: from every position (but a pair's middle), Right (and the end
// of what Delete takes) goes to the first boundary after it, Left to the last boundary before it.
// A line with CR is taken in its '\n' form, as the editor holds it.
TEST(Clusters, GraphemeBreakTestConformance) {
    const QString path = UnicodeDataFile("GraphemeBreakTest.txt");
    if (!QFile::exists(path)) GTEST_SKIP() << path.toStdString() << " is absent (package unicode-data)";
    const std::vector<UnicodeBreakCase> cases = ReadUnicodeBreakTest(path.toStdString(), true);
    ASSERT_GT(cases.size(), 500u);
    int agree = 0;
    for (const UnicodeBreakCase& c : cases) {
        bool ok = true;
        for (qsizetype p = 0; p <= c.text.size(); ++p) {
            if (Snapped(c.text, p) != p) continue;
            const auto after = std::upper_bound(c.boundaries.begin(), c.boundaries.end(), p);
            const qsizetype next = after == c.boundaries.end() ? c.text.size() : *after;
            const auto before = std::lower_bound(c.boundaries.begin(), c.boundaries.end(), p);
            const qsizetype previous = before == c.boundaries.begin() ? 0 : *(before - 1);
            if (NextCluster(c.text, p) != next || PreviousCluster(c.text, p) != previous) {
                ADD_FAILURE() << "GraphemeBreakTest.txt line " << c.line << " at " << p << ": " << Printable(c.text)
                              << "right " << NextCluster(c.text, p) << " (want " << next << "), left "
                              << PreviousCluster(c.text, p) << " (want " << previous << ")";
                ok = false;
                break;
            }
        }
        agree += ok;
    }
    std::cout << "GraphemeBreakTest.txt: " << agree << " of " << cases.size() << " lines agree\n";
    RecordProperty("agree", agree);
}

// ------------------------------------------------------------------------------------------------
// Words and paragraphs

struct WordRow {
    const char* name;
    QString text;
    qsizetype from;
    qsizetype next, previous;
};
void PrintTo(const WordRow& row, std::ostream* os) { *os << row.name; }

class WordMoves : public testing::TestWithParam<WordRow> {};

TEST_P(WordMoves, AsQtEditorsMove) {
    const WordRow& row = GetParam();
    EXPECT_EQ(NextWord(row.text, row.from), row.next);
    EXPECT_EQ(PreviousWord(row.text, row.from), row.previous);
}

INSTANTIATE_TEST_SUITE_P(Rows, WordMoves,
                         testing::Values(WordRow{"OverAWordAndTheSpacesAfterIt", U(u"abc  def"), 0, 5, 0},
                                         WordRow{"SeparatorsAreARunOfTheirOwn", U(u"a.,b c"), 1, 3, 0},
                                         WordRow{"StopsAtTheParagraphEnd", U(u"ab cd\nef"), 3, 5, 0},
                                         WordRow{"CrossesTheBreakAtItsEdge", U(u"ab\ncd"), 2, 3, 0},
                                         WordRow{"BackFromAParagraphStartTakesTheBreak", U(u"ab\ncd"), 3, 5, 2},
                                         WordRow{"NeverInsideAPair", U(u"x 😀😀 y"), 2, 7, 0}),
                         [](const testing::TestParamInfo<WordRow>& info) { return info.param.name; });

// Double-click words: QTextCursor::WordUnderCursor's, whatever the script.
struct WordAtRow {
    const char* name;
    QString text;
    qsizetype at;
    qsizetype from, to;
};
void PrintTo(const WordAtRow& row, std::ostream* os) { *os << row.name; }

class Words : public testing::TestWithParam<WordAtRow> {};

TEST_P(Words, UnderTheCaretAsQTextCursorFindsThem) {
    const WordAtRow& row = GetParam();
    EXPECT_EQ(WordAt(row.text, row.at), (std::pair<qsizetype, qsizetype>{row.from, row.to})) << Printable(row.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, Words,
                         testing::Values(WordAtRow{"JapaneseWithItsFullStop", U(u"文章です。"), 0, 0, 5},
                                         WordAtRow{"FlagAndLatin", U(u"🇩🇪bar x"), 2, 0, 7},
                                         WordAtRow{"EmojiAfterSeparators", U(u"##👍🏽"), 2, 2, 6},
                                         WordAtRow{"OnTheSeparators", U(u"##👍🏽"), 1, 0, 2},
                                         WordAtRow{"WordAfterAMark", U(u"a ‎word"), 4, 2, 7},
                                         WordAtRow{"OnSpacesTheWordBefore", U(u"abc   def"), 4, 0, 3},
                                         WordAtRow{"AtAParagraphStart", U(u"x\nword y"), 2, 2, 6},
                                         WordAtRow{"AtAParagraphEndAfterASpace", U(u"ab \ncd"), 3, 3, 3},
                                         WordAtRow{"EmptyParagraph", U(u"a\n\nb"), 2, 2, 2},
                                         WordAtRow{"StopsAtANarrowNoBreakSpace", U(u"op😀b\u202F"), 1, 0, 5},
                                         WordAtRow{"AfterANarrowNoBreakSpace", U(u"ab\u202Fcd"), 4, 3, 5},
                                         WordAtRow{"StopsAtAnIdeographicSpace", U(u"ab\u3000cd"), 0, 0, 2},
                                         WordAtRow{"StopsAtAnEnSpace", U(u"ab\u2002cd"), 2, 0, 2},
                                         WordAtRow{"AtTheEndAfterANarrowNoBreakSpace", U(u"ab\u202F"), 3, 3, 3}),
                         [](const testing::TestParamInfo<WordAtRow>& info) { return info.param.name; });

// The arrow keys in the direction the paragraph is drawn.
TEST(Moves, GoTheWayTheParagraphIsDrawn) {
    const QString hebrew = U(u"שלום עולם");
    EXPECT_EQ(Moved(hebrew, 0, Move::Left, Qt::RightToLeft), 1);
    EXPECT_EQ(Moved(hebrew, 1, Move::Right, Qt::RightToLeft), 0);
    EXPECT_EQ(Moved(hebrew, 0, Move::WordLeft, Qt::RightToLeft), 5);
    EXPECT_EQ(Moved(hebrew, 5, Move::WordRight, Qt::RightToLeft), 0);
    const QString latin = U(u"ab cd");
    EXPECT_EQ(Moved(latin, 1, Move::Left, Qt::LeftToRight), 0);
    EXPECT_EQ(Moved(latin, 0, Move::WordRight, Qt::LeftToRight), 3);
}

// End on a visual line: before the white space a wrapped line breaks after, not before a hard break.
TEST(LineEnds, EndStopsBeforeTheSpaceOfAWrap) {
    const QString text = U(u"aaaa bbbb\ncc");
    EXPECT_EQ(LineEndStop(text, 0, 5, true), 4);            // "aaaa " wraps after its space
    EXPECT_EQ(LineEndStop(text, 5, 9, false), 9);           // "bbbb" ends its paragraph
    EXPECT_EQ(LineEndStop(U(u"#20320#2"), 0, 6, true), 6);  // broken inside a word: the next line's start
}

TEST(Paragraphs, HoldTheirBreak) {
    const QString text = U(u"ab\ncd\n");
    EXPECT_EQ(ParagraphAt(text, 0), (std::pair<qsizetype, qsizetype>{0, 3}));
    EXPECT_EQ(ParagraphAt(text, 2), (std::pair<qsizetype, qsizetype>{0, 3}));
    EXPECT_EQ(ParagraphAt(text, 3), (std::pair<qsizetype, qsizetype>{3, 6}));
    EXPECT_EQ(ParagraphAt(text, 6), (std::pair<qsizetype, qsizetype>{6, 6}));
}

}  // namespace
