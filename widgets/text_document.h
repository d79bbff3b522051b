// The text of an editor with its undo history, and the one rule that merges its steps; no widget.
// TextEditor is its view: it lays the text out (LineBreaker), paints it and takes the user's input.
#pragma once

#include <QString>

#include <vector>

class TextDocument {
public:
    // Typing, Backspace and Delete steps merge with the step before them while a run of the same kind
    // goes on; Program steps (an editor's text rewritten by its owner) join only when asked to.
    enum class StepKind { Other, Typing, Backspace, Delete, Program };
    // A step on the undo stack keeps the text it removed; what it inserted is in the text, so only its
    // size is kept there (a pasted text is held once). Undo takes the inserted text back out of the
    // text into the step, for redo.
    struct Step {
        qsizetype position = 0;
        QString removed;
        qsizetype insertedSize = 0;
        QString inserted;  // only while the step waits on the redo stack
        qsizetype cursorBefore = 0, anchorBefore = 0, cursorAfter = 0, anchorAfter = 0;
        StepKind kind = StepKind::Other;
    };

    const QString& text() const { return text_; }

    // The whole text anew, with no history.
    void reset(QString text);

    // Records the change of `removed` units at step.position to `inserted` as a step of the history
    // (`step` gives its position, kind and carets): merged into the last step when the typing run it
    // continues is still open, or, for a Program step with `join`, when the last step is a Program
    // step with nothing after it. Then makes the change.
    void change(Step step, qsizetype removed, const QString& inserted, bool join = false);

    // Ends the typing run: the next step starts afresh (a caret move, a paste, a click).
    void endRun() { runOpen_ = false; }

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    qsizetype undoSteps() const { return qsizetype(undo_.size()); }
    qsizetype redoSteps() const { return qsizetype(redo_.size()); }
    // The step to take back (with what it inserted, taken out of the text) and the one to make again;
    // the caller applies it with replace() and hands it to the other stack.
    Step takeUndo();
    Step takeRedo();
    void pushRedo(Step step) { redo_.push_back(std::move(step)); }
    void pushUndo(Step step);

    // Replaces [position, position + removed) with `inserted`, no history. Replacing the whole text
    // shares the new string rather than copying it.
    void replace(qsizetype position, qsizetype removed, const QString& inserted);

private:
    void join(Step& last, const Step& next) const;

    QString text_;
    std::vector<Step> undo_;
    std::vector<Step> redo_;
    bool runOpen_ = false;   // the last step may take the next of its kind
    bool joinOpen_ = false;  // the last step is a Program step and may take a joined one
};
