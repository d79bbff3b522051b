// The editor's text and its undo history, without a widget: which changes
// merge into one step, and that undo and redo walk back exactly.
#include "text/document.h"
#include "text/gap_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include <string>
#include <vector>

namespace {

// A text this long is long: a key in it costs what moving its units would cost.
constexpr qsizetype kLongText = qsizetype(1) << 16;

using Kind = TextDocument::StepKind;

// One change: `removed` units at `at` become `text`, of a kind; `join` asks a
// Program change to join the step before it, and so does a `group` (nonzero)
// that the step before is of; `undo` takes back that many steps first. Where the caret went in between is not the document's
// business: steps merge by where they stand.
struct Change {
    qsizetype at;
    qsizetype removed;
    const char* text;
    Kind kind;
    bool join = false;
    int undo = 0;
    qint64 group = 0;
};

struct Case {
    const char* name;
    const char* start;
    std::vector<Change> changes;
    std::vector<const char*> undone;  // the text after each undo, to the start
};

void PrintTo(const Case& row, std::ostream* os) { *os << row.name; }

class TextDocumentSteps : public testing::TestWithParam<Case> {};

TEST_P(TextDocumentSteps, UndoWalksBackByStepsAndRedoForward) {
    const Case& c = GetParam();
    TextDocument d;
    d.reset(QString::fromUtf8(c.start));
    std::vector<QString> states{d.text()};
    for (const Change& ch : c.changes) {
        for (int k = 0; k < ch.undo; ++k) d.undo();
        TextDocument::Step step;
        step.position = ch.at;
        step.kind = ch.kind;
        step.group = ch.group;
        d.change(step, ch.removed, QString::fromUtf8(ch.text), ch.join);
        states.push_back(d.text());
    }
    const QString end = d.text();
    ASSERT_EQ(d.undoSteps(), qsizetype(c.undone.size()));
    for (const char* expected : c.undone) {
        // What undo says it changes is what it changes.
        const TextDocument::Change change = d.undoChange();
        QString expectedText = d.text();
        expectedText.replace(change.position, change.removed, change.inserted);
        d.undo();
        EXPECT_EQ(d.text(), expectedText);
        EXPECT_EQ(d.text().toStdString(), std::string(expected));
    }
    EXPECT_FALSE(d.canUndo());
    EXPECT_EQ(d.text(), QString::fromUtf8(c.start));
    while (d.canRedo()) {
        const TextDocument::Change change = d.redoChange();
        QString expectedText = d.text();
        expectedText.replace(change.position, change.removed, change.inserted);
        d.redo();
        EXPECT_EQ(d.text(), expectedText);
    }
    EXPECT_EQ(d.text(), end);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextDocumentSteps,
    testing::Values(
        Case{"typing_run_is_one_step",
             "",
             {{0, 0, "a", Kind::Typing}, {1, 0, "b", Kind::Typing}, {2, 0, "c", Kind::Typing}},
             {""}},
        Case{"caret_moves_between_meeting_typing", "", {{0, 0, "a", Kind::Typing}, {1, 0, "b", Kind::Typing}}, {""}},
        Case{"typing_elsewhere_is_a_step",
             "",
             {{0, 0, "ab", Kind::Typing}, {0, 0, "c", Kind::Typing}, {3, 0, "d", Kind::Typing}},
             {"cab", "ab", ""}},
        Case{"line_break_stands_alone",
             "",
             {{0, 0, "a", Kind::Typing}, {1, 0, "\n", Kind::Other}, {2, 0, "b", Kind::Typing}},
             {"a\n", "a", ""}},
        Case{"typing_over_a_selection_then_on",
             "xyz",
             {{0, 0, "a", Kind::Typing}, {1, 2, "b", Kind::Typing}, {2, 0, "c", Kind::Typing}},
             {"axyz", "xyz"}},
        Case{"word_deletion_stands_alone",
             "one two",
             {{6, 1, "", Kind::Backspace}, {4, 2, "", Kind::Other}, {3, 1, "", Kind::Backspace}},
             {"one ", "one tw", "one two"}},
        Case{"backspaces_meet_after_a_move",
             "abcd",
             {{3, 1, "", Kind::Backspace}, {2, 1, "", Kind::Backspace}},
             {"abcd"}},
        Case{"typing_after_undo_continues_the_step",
             "",
             {{0, 0, "ab", Kind::Typing}, {1, 1, "", Kind::Backspace}, {2, 0, "c", Kind::Typing, false, 1}},
             {""}},
        Case{"typing_after_an_undone_insertion_is_new",
             "",
             {{0, 0, "ab", Kind::Typing}, {0, 0, "x", Kind::Typing}, {2, 0, "c", Kind::Typing, false, 1}},
             {"ab", ""}},
        Case{"backspaces_merge", "abc", {{2, 1, "", Kind::Backspace}, {1, 1, "", Kind::Backspace}}, {"abc"}},
        Case{"deletes_merge", "abc", {{0, 1, "", Kind::Delete}, {0, 1, "", Kind::Delete}}, {"abc"}},
        Case{"delete_then_backspace_merge", "abcd", {{2, 1, "", Kind::Delete}, {1, 1, "", Kind::Backspace}}, {"abcd"}},
        Case{"backspace_then_delete_merge", "abcd", {{1, 1, "", Kind::Backspace}, {1, 1, "", Kind::Delete}}, {"abcd"}},
        Case{"delete_and_backspace_apart_two_steps",
             "abcdef",
             {{3, 1, "", Kind::Delete}, {1, 1, "", Kind::Backspace}},
             {"abcef", "abcdef"}},
        Case{"typing_then_backspace_two_steps",
             "",
             {{0, 0, "ab", Kind::Typing}, {1, 1, "", Kind::Backspace}},
             {"ab", ""}},
        Case{
            "program_joins_when_asked",
            "ok",
            {{2, 0, "x", Kind::Program}, {2, 1, "\xe4\xbd\xa0", Kind::Program, true}, {3, 0, "y", Kind::Program, true}},
            {"ok"}},
        Case{"program_joins_its_group",
             "ok",
             {{2, 0, "x", Kind::Program, false, 0, 7},
              {3, 0, "y", Kind::Program, false, 0, 7},
              {0, 1, "", Kind::Program, false, 0, 7}},
             {"ok"}},
        Case{"program_of_another_group_is_a_step",
             "ok",
             {{2, 0, "x", Kind::Program, false, 0, 7},
              {3, 0, "y", Kind::Program, false, 0, 8},
              {4, 0, "z", Kind::Program, false, 0, 8}},
             {"okx", "ok"}},
        Case{"program_group_broken_by_typing",
             "ok",
             {{2, 0, "x", Kind::Program, false, 0, 7},
              {3, 0, "t", Kind::Typing},
              {4, 0, "y", Kind::Program, false, 0, 7}},
             {"okxt", "okx", "ok"}},
        Case{"program_without_join_is_a_step",
             "ok",
             {{2, 0, "x", Kind::Program}, {3, 0, "y", Kind::Program}},
             {"okx", "ok"}},
        Case{
            "program_never_joins_typing", "", {{0, 0, "a", Kind::Typing}, {1, 0, "b", Kind::Program, true}}, {"a", ""}},
        Case{"typing_never_joins_program", "", {{0, 0, "a", Kind::Program}, {1, 0, "b", Kind::Typing}}, {"a", ""}},
        Case{"joined_program_changes_far_apart",
             "0123456789",
             {{1, 2, "AB", Kind::Program}, {8, 1, "", Kind::Program, true}, {0, 1, "zz", Kind::Program, true}},
             {"0123456789"}},
        // Rewrites joined back to the text before them leave no step; the next rewrite makes a new one.
        Case{"joined_program_changes_back_leave_no_step",
             "ab",
             {{0, 0, "x", Kind::Typing}, {1, 2, "CD", Kind::Program}, {1, 2, "ab", Kind::Program, true}},
             {"ab"}},
        Case{"joined_program_changes_back_then_another",
             "ab",
             {{0, 2, "AB", Kind::Program}, {0, 2, "ab", Kind::Program, true}, {0, 2, "AB", Kind::Program, true}},
             {"ab"}},
        Case{"joined_program_changes_of_the_same_size_that_differ",
             "ab",
             {{0, 2, "AB", Kind::Program}, {0, 2, "aB", Kind::Program, true}},
             {"ab"}},
        Case{"paste_then_typing", "", {{0, 0, "pasted", Kind::Other}, {6, 0, "!", Kind::Typing}}, {""}},
        Case{"typing_then_paste", "", {{0, 0, "a", Kind::Typing}, {1, 0, "pasted", Kind::Other}}, {"a", ""}},
        Case{"undone_steps_go_with_a_change",
             "",
             {{0, 0, "a", Kind::Other}, {1, 0, "b", Kind::Other}, {1, 0, "c", Kind::Other, false, 1}},
             {"a", ""}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A whole new text is held once: the document keeps the string it was given.
TEST(TextDocument, WholeReplacementSharesTheString) {
    TextDocument d;
    d.reset(QStringLiteral("old"));
    const QString pasted(1 << 20, QLatin1Char('7'));
    TextDocument::Step step;
    d.change(step, 3, pasted);
    EXPECT_EQ(d.text().constData(), pasted.constData());
    // Undo gives the old text back and takes the pasted one out for redo.
    EXPECT_EQ(d.undoChange().removed, pasted.size());
    d.undo();
    EXPECT_EQ(d.text(), QStringLiteral("old"));
    EXPECT_EQ(d.removedText().constData(), pasted.constData());
    d.redo();
    EXPECT_EQ(d.text().constData(), pasted.constData());
}

// Each change has an id: a run of merged typing keeps its step's, an undo and
// a redo each get a new one, even of the same step.
TEST(TextDocument, RevisionsTellChangesApart) {
    TextDocument d;
    d.reset(QString());
    std::vector<qint64> seen{d.revision()};
    const auto type = [&](qsizetype at, const char* text) {
        TextDocument::Step step;
        step.position = at;
        step.kind = Kind::Typing;
        d.change(step, 0, QString::fromUtf8(text));
    };
    type(0, "a");
    const qint64 run = d.revision();
    type(1, "b");
    EXPECT_EQ(d.revision(), run);
    seen.push_back(run);
    d.undo();
    seen.push_back(d.revision());
    d.redo();
    seen.push_back(d.revision());
    d.undo();
    seen.push_back(d.revision());
    type(0, "c");
    seen.push_back(d.revision());
    std::vector<qint64> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an id came twice";
}

// What a change removed is there while it is heard of, for an edit, an undo
// and a redo alike.
TEST(TextDocument, RemovedTextOfEachChange) {
    TextDocument d;
    d.reset(QStringLiteral("hello"));
    EXPECT_EQ(d.removedText(), QString());
    TextDocument::Step step;
    step.position = 1;
    d.change(step, 3, QStringLiteral("EY"));
    EXPECT_EQ(d.removedText(), QStringLiteral("ell"));
    d.undo();
    EXPECT_EQ(d.removedText(), QStringLiteral("EY"));
    d.redo();
    EXPECT_EQ(d.removedText(), QStringLiteral("ell"));
    d.reset(QStringLiteral("new"));
    EXPECT_EQ(d.removedText(), QStringLiteral("hEYo"));
}

}  // namespace

// An edit nearer the start moves the units before it, one nearer the end those
// after it: either way the text is what QString::replace makes of it, a copy
// held elsewhere stays as it was, and undo and redo walk back and forth over it.
// A long text is also written anew with room on both sides where the side that
// moves has no room left or the buffer is shared.
struct Edits {
    const char* name;
    qsizetype length;  // of the text at the start
    int holdEvery;     // a copy of the text is held over every so many edits
};

void PrintTo(const Edits& row, std::ostream* os) { *os << row.name; }

class TextDocumentEdits : public testing::TestWithParam<Edits> {};

TEST_P(TextDocumentEdits, EditsAnywhereGiveWhatReplaceGives) {
    std::mt19937 rng(20261215);
    TextDocument d;
    QString start;
    for (qsizetype i = 0; i < GetParam().length; ++i) start += QChar(char16_t(u'0' + i % 10));
    d.reset(start);
    start = QString();  // the document alone holds its text
    QString expected = d.text();
    std::vector<QString> states{expected};
    for (int i = 0; i < 400; ++i) {
        const qsizetype size = expected.size();
        qsizetype at = qsizetype(rng() % (size + 1));
        if (i % 7 == 0) at = 0;
        if (i % 11 == 0) at = size;
        if (i % 5 == 1) at = qsizetype(rng() % std::min<qsizetype>(size + 1, 12));         // near the start
        if (i % 5 == 3) at = size - qsizetype(rng() % std::min<qsizetype>(size + 1, 12));  // near the end
        const qsizetype removed = qsizetype(rng() % (size - at + 1) % 9);
        QString inserted;
        for (qsizetype n = rng() % 9; n > 0; --n) inserted += QChar(char16_t(u'A' + rng() % 26));
        if (i % 13 == 0) inserted = d.text().left(5);  // shares nothing with the text, made from it
        QString held;
        if (i % GetParam().holdEvery == 0) held = d.text();  // a copy someone keeps
        TextDocument::Step step;
        step.position = at;
        d.change(step, removed, inserted);
        if (!held.isNull()) {
            ASSERT_EQ(held, expected) << "edit " << i << " changed a copy of the text";
        }
        expected.replace(at, removed, inserted);
        ASSERT_EQ(d.text(), expected) << "edit " << i << ": " << removed << " at " << at << " of " << size;
        states.push_back(expected);
    }
    for (auto s = states.rbegin() + 1; s != states.rend(); ++s) {
        d.undo();
        ASSERT_EQ(d.text(), *s);
    }
    for (auto s = states.begin() + 1; s != states.end(); ++s) {
        d.redo();
        ASSERT_EQ(d.text(), *s);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, TextDocumentEdits,
                         testing::Values(Edits{"short_held_each_edit", 20, 1},
                                         Edits{"long_held_now_and_then", kLongText + 20, 6}),
                         [](const testing::TestParamInfo<Edits>& info) { return std::string(info.param.name); });

// A long text gets room at its first edit: the keys after it near the start move the units
// between them and the start, and once the whole text has been read as one string, those near the
// end move the units between them and the end, in the same buffer.
TEST(TextDocument, LongTextKeepsRoomForKeysNearEitherEnd) {
    TextDocument d;
    d.reset(QString(2 * kLongText, QLatin1Char('x')));
    QString expected = d.text();
    const auto type = [&](qsizetype at, qsizetype removed, const QString& text) {
        TextDocument::Step step;
        step.position = at;
        d.change(step, removed, text);
        expected.replace(at, removed, text);
    };
    type(1, 0, QStringLiteral("a"));  // the one copy, with room
    qint64 moved = d.units().moved();
    for (int i = 0; i < 200; ++i) type(2 + i, 0, QStringLiteral("b"));
    type(5, 1, QString());
    EXPECT_LE(d.units().moved() - moved, 1000) << "a key near the start moved the text's end";
    EXPECT_EQ(d.text(), expected);
    moved = d.units().moved();
    for (int i = 0; i < 200; ++i) type(d.text().size() - 1, 0, QStringLiteral("c"));
    type(d.text().size() - 3, 2, QString());
    EXPECT_LE(d.units().moved() - moved, 1000) << "a key near the end moved the text's start";
    EXPECT_EQ(d.text(), expected);
}

// The text with a gap at its last edit, against a flat QString: edits typed nearby and anywhere,
// whole replacements, and reads of every kind between them, each exact on the part it asks for.
struct GapSession {
    const char* name;
    qsizetype length;  // of the text at the start
    unsigned seed;
    bool nearby;  // edits near the one before, as typing goes
};

void PrintTo(const GapSession& row, std::ostream* os) { *os << row.name; }

class GapTextSessions : public testing::TestWithParam<GapSession> {};

TEST_P(GapTextSessions, ReadsAsTheFlatText) {
    const GapSession& row = GetParam();
    std::mt19937 rng{row.seed};
    const auto random = [&](qsizetype n) { return n <= 0 ? qsizetype(0) : qsizetype(rng() % std::uint64_t(n)); };
    const auto piece = [&](qsizetype n) {
        QString s;
        for (qsizetype i = 0; i < n; ++i) s += QChar(char16_t(u'a' + rng() % 26));
        return s;
    };
    QString flat = piece(row.length);
    GapText text(flat);
    qsizetype at = flat.size() / 2;
    for (int round = 0; round < 2000; ++round) {
        const qsizetype n = flat.size();
        const unsigned op = rng() % 16;
        if (op == 0) {
            ASSERT_EQ(text.flat(), flat) << round;
        } else if (op == 1 && round % 400 == 1) {
            flat = piece(row.length + random(64));  // a whole replacement
            text.replace(0, n, flat);
        } else if (op < 8) {
            // An edit: typing, Backspace, Delete or a replacement of a few units.
            at = row.nearby ? std::clamp<qsizetype>(at + random(9) - 4, 0, n) : random(n + 1);
            const qsizetype removed = std::min(random(3) + (op == 7 ? random(200) : 0), n - at);
            const QString inserted = piece(op == 2 ? 0 : op == 6 ? random(300) : random(3));
            flat.replace(at, removed, inserted);
            text.replace(at, removed, inserted);
            at += inserted.size();
        } else {
            // A read of a part: from, up to, or a span, around the last edit or anywhere.
            const qsizetype a = std::clamp<qsizetype>(row.nearby ? at + random(200) - 100 : random(n + 1), 0, n);
            const qsizetype b = std::clamp<qsizetype>(a + random(300), a, n);
            ASSERT_EQ(text.size(), n);
            if (op == 8) {
                const TextSpan v = text.span(a, n);  // exactly [a, n), indexed by the text's positions
                ASSERT_EQ(v.from(), a);
                ASSERT_EQ(v.to(), n);
                ASSERT_EQ(v.units(), QStringView(flat).mid(a)) << round;
                if (a < n) {
                    ASSERT_EQ(v[a], flat.at(a)) << round;
                }
            } else if (op == 9) {
                const QStringView v = text.contiguous(0, b);
                ASSERT_EQ(v, QStringView(flat).left(b)) << round;
            } else if (op == 10) {
                ASSERT_EQ(text.contiguous(a, b), QStringView(flat).mid(a, b - a)) << round;
                const GapText& reader = text;
                const qsizetype gap = text.gapPosition();
                const qint64 moved = text.moved();
                const TextPart part = reader.part(a, b);
                ASSERT_EQ(part.from(), a);
                ASSERT_EQ(part.view(), QStringView(flat).mid(a, b - a)) << round;
                ASSERT_EQ(text.gapPosition(), gap);  // a const read moves nothing
                ASSERT_EQ(text.moved(), moved);
            } else if (op == 11) {
                ASSERT_EQ(text.mid(a, b - a), flat.mid(a, b - a)) << round;
            } else if (n > 0) {
                const qsizetype i = std::min(a, n - 1);
                ASSERT_EQ(text.at(i), flat.at(i)) << round;
            }
        }
    }
    EXPECT_EQ(text.flat(), flat);
}

INSTANTIATE_TEST_SUITE_P(Sessions, GapTextSessions,
                         testing::Values(GapSession{"typing", 5000, 1, true}, GapSession{"anywhere", 5000, 2, false},
                                         GapSession{"long_typing", kLongText + 100, 3, true},
                                         GapSession{"across_the_long_line", kLongText - 300, 4, false}),
                         [](const testing::TestParamInfo<GapSession>& info) { return std::string(info.param.name); });

// Keys near the last one move only the units between them, reads near them too; a reader of the
// whole text closes the gap, at the nearer end, and the next key opens it again there.
TEST(GapText, KeysNearTheLastMoveOnlyWhatLiesBetween) {
    const qsizetype n = qsizetype(1) << 20;
    GapText text(QString(n, QLatin1Char('x')));
    text.replace(n / 2, 0, QStringLiteral("a"));  // the first key: written anew with a gap
    qint64 moved = text.moved();
    for (qsizetype i = 1; i < 100; ++i) {
        text.replace(n / 2 + i, 0, QStringLiteral("b"));
        (void)text.contiguous(n / 2 + i - 500, n / 2 + i + 500);
        (void)text.contiguous(0, n / 2 + i + 2);
        (void)text.span(n / 2 + i - 2000, text.size());
    }
    text.replace(n / 2 + 50, 3, QString());
    EXPECT_LT(text.moved() - moved, 100 * 6000);
    EXPECT_TRUE(text.gapOpen());
    moved = text.moved();
    const QStringView whole = text.whole();
    EXPECT_FALSE(text.gapOpen());
    EXPECT_EQ(whole.size(), n + 97);
    EXPECT_LE(text.moved() - moved, n / 2 + 100);  // the nearer half
    EXPECT_EQ(whole.mid(n / 2, 4), QStringLiteral("abbb"));
    moved = text.moved();
    text.replace(n / 2 + 10, 0, QStringLiteral("c"));  // into the room the gap left
    EXPECT_TRUE(text.gapOpen());
    EXPECT_LE(text.moved() - moved, n / 2 + 100);
    EXPECT_EQ(text.mid(n / 2 + 9, 3), QStringLiteral("bcb"));
}
