// The text of an editor with its undo history, and the one rule that merges its steps; no widget.
// TextEditor is its view: it lays the text out (LineBreaker), paints it and takes the user's input.
#pragma once

#include "text/gap_text.h"

#include <QString>

#include <vector>

class TextDocument {
public:
    // Which steps merge, as in Qt's own editors: an insertion typed right where the last insertion
    // ended (typing, a paste, an input method's commit) continues its step, and so does a Backspace or
    // Delete that meets the last Backspace or Delete, wherever the caret went in between; Other steps (a line break, a word deletion, a
    // cut) stand alone; Program steps (an editor's text rewritten by its owner) join only when asked to.
    enum class StepKind { Other, Typing, Backspace, Delete, Program };
    // A done step keeps the text it removed; what it inserted is in the text, so only its size is kept
    // (a pasted text is held once). Undo takes the inserted text back out of the text into the step,
    // for redo.
    struct Step {
        qsizetype position = 0;
        QString removed;
        qsizetype insertedSize = 0;
        QString inserted;  // only while the step is undone
        qsizetype cursorBefore = 0, anchorBefore = 0, cursorAfter = 0, anchorAfter = 0;
        StepKind kind = StepKind::Other;
        qint64 id = 0;           // given by the document
        qint64 insertedEnd = 0;  // the count of units inserted since reset() once its insertion was made
        qint64 group = 0;        // a Program step's group of rewrites that undo at once (0: none)
    };
    // A change to make: [position, position + removed) becomes `inserted`, and the caret and anchor go
    // to where the step had them.
    struct Change {
        qsizetype position = 0;
        qsizetype removed = 0;
        QString inserted;
        qsizetype cursor = 0, anchor = 0;
    };

    // The whole text as one string; it closes the text's gap at the end (see gap_text.h), so readers
    // of a part take units() instead.
    const QString& text() { return text_.flat(); }
    // The text's reads: those that never move memory, and (non-const) those that move the gap.
    const TextReads& units() const { return text_; }
    TextReads& reads() { return text_; }
    qsizetype size() const { return text_.size(); }
    QChar at(qsizetype i) const { return text_.at(i); }

    // The whole text anew, with no history.
    void reset(QString text);

    // Records the change of `removed` units at step.position to `inserted` as a step of the history
    // (`step` gives its position, kind and carets), dropping the undone steps: merged into the last step
    // where it continues it (see StepKind), or, for a Program step with `join` or of the last step's
    // group (Step::group, nonzero), when the last step is a Program step with nothing after it. Then
    // makes the change. A joined step whose text is then as
    // before it is dropped.
    void change(Step step, qsizetype removed, QString inserted, bool join = false);

    // One list of steps and an index into it: the steps before the index are done, those from it on
    // are undone and wait for redo.
    bool canUndo() const { return index_ > 0; }
    bool canRedo() const { return index_ < qsizetype(steps_.size()); }
    qsizetype undoSteps() const { return index_; }
    qsizetype redoSteps() const { return qsizetype(steps_.size()) - index_; }
    // What undo() and redo() change, for the view to lay out (only while canUndo() or canRedo()).
    Change undoChange() const;
    Change redoChange() const;
    // Take back the last done step, or make the first undone one again: the text and the index.
    void undo();
    void redo();

    // Every change has an id: an edit the id of the step it made or merged into, an undo or a redo a
    // new one. Two changes with one revision are one step's run, and undo together.
    qint64 revision() const { return revision_; }
    // The units the last change (or reset) removed, as they were.
    const QString& removedText() const { return removed_; }

private:
    void join(Step& last, const Step& next) const;
    bool merge(Step& last, const Step& next) const;
    GapText text_;
    std::vector<Step> steps_;
    qsizetype index_ = 0;
    qint64 lastId_ = 0;
    qint64 revision_ = 0;
    qint64 insertedUnits_ = 0;  // by changes since reset(), not by undo or redo
    bool joinOpen_ = false;     // the last change made a Program step, which may take a joined one
    QString removed_;
};
