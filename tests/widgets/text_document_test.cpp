// The editor's text and its undo history, without a widget: which changes
// merge into one step, and that undo and redo walk back exactly.
#include "text_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = TextDocument::StepKind;

// One change: `removed` units at `at` become `text`, of a kind; `endRun`
// first ends the typing run (a caret move); `join` asks a Program change to
// join the step before it.
struct Change {
    qsizetype at;
    qsizetype removed;
    const char* text;
    Kind kind;
    bool endRun = false;
    bool join = false;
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
        if (ch.endRun) d.endRun();
        TextDocument::Step step;
        step.position = ch.at;
        step.kind = ch.kind;
        d.change(step, ch.removed, QString::fromUtf8(ch.text), ch.join);
        states.push_back(d.text());
    }
    const QString end = d.text();
    ASSERT_EQ(d.undoSteps(), qsizetype(c.undone.size()));
    for (const char* expected : c.undone) {
        TextDocument::Step step = d.takeUndo();
        d.replace(step.position, step.insertedSize, step.removed);
        EXPECT_EQ(d.text().toStdString(), std::string(expected));
        d.pushRedo(std::move(step));
    }
    EXPECT_FALSE(d.canUndo());
    EXPECT_EQ(d.text(), QString::fromUtf8(c.start));
    while (d.canRedo()) {
        TextDocument::Step step = d.takeRedo();
        d.replace(step.position, step.removed.size(), step.inserted);
        d.pushUndo(std::move(step));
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
        Case{"caret_move_ends_the_run", "", {{0, 0, "a", Kind::Typing}, {1, 0, "b", Kind::Typing, true}}, {"a", ""}},
        Case{"backspaces_merge", "abc", {{2, 1, "", Kind::Backspace}, {1, 1, "", Kind::Backspace}}, {"abc"}},
        Case{"deletes_merge", "abc", {{0, 1, "", Kind::Delete}, {0, 1, "", Kind::Delete}}, {"abc"}},
        Case{"typing_then_backspace_two_steps",
             "",
             {{0, 0, "ab", Kind::Typing}, {1, 1, "", Kind::Backspace}},
             {"ab", ""}},
        Case{"program_joins_when_asked",
             "ok",
             {{2, 0, "x", Kind::Program},
              {2, 1, "\xe4\xbd\xa0", Kind::Program, false, true},
              {3, 0, "y", Kind::Program, false, true}},
             {"ok"}},
        Case{"program_without_join_is_a_step",
             "ok",
             {{2, 0, "x", Kind::Program}, {3, 0, "y", Kind::Program}},
             {"okx", "ok"}},
        Case{"program_never_joins_typing",
             "",
             {{0, 0, "a", Kind::Typing}, {1, 0, "b", Kind::Program, false, true}},
             {"a", ""}},
        Case{"typing_never_joins_program", "", {{0, 0, "a", Kind::Program}, {1, 0, "b", Kind::Typing}}, {"a", ""}},
        Case{"joined_program_changes_far_apart",
             "0123456789",
             {{1, 2, "AB", Kind::Program},
              {8, 1, "", Kind::Program, false, true},
              {0, 1, "zz", Kind::Program, false, true}},
             {"0123456789"}},
        Case{
            "paste_then_typing", "", {{0, 0, "pasted", Kind::Other}, {6, 0, "!", Kind::Typing, true}}, {"pasted", ""}}),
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
    TextDocument::Step back = d.takeUndo();
    EXPECT_EQ(back.inserted.size(), pasted.size());
    d.replace(back.position, back.insertedSize, back.removed);
    EXPECT_EQ(d.text(), QStringLiteral("old"));
}

}  // namespace
