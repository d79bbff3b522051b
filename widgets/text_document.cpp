#include "text_document.h"

#include <algorithm>

void TextDocument::reset(QString text) {
    text_ = std::move(text);
    undo_.clear();
    redo_.clear();
    runOpen_ = joinOpen_ = false;
}

void TextDocument::change(Step step, qsizetype removed, const QString& inserted, bool join) {
    step.removed = text_.mid(step.position, removed);
    step.insertedSize = inserted.size();
    step.inserted = QString();
    redo_.clear();
    Step* last = undo_.empty() ? nullptr : &undo_.back();
    const bool program = step.kind == StepKind::Program;
    bool merged = false;
    if (last && last->kind == step.kind && (program ? join && joinOpen_ : runOpen_)) {
        if (step.kind == StepKind::Typing && step.removed.isEmpty() &&
            step.position == last->position + last->insertedSize) {
            last->insertedSize += step.insertedSize;
            merged = true;
        } else if (step.kind == StepKind::Backspace && step.insertedSize == 0 &&
                   step.position + step.removed.size() == last->position) {
            last->removed.prepend(step.removed);
            last->position = step.position;
            merged = true;
        } else if (step.kind == StepKind::Delete && step.insertedSize == 0 && step.position == last->position) {
            last->removed += step.removed;
            merged = true;
        } else if (program) {
            this->join(*last, step);
            merged = true;
        }
        if (merged) {
            last->cursorAfter = step.cursorAfter;
            last->anchorAfter = step.anchorAfter;
        }
    }
    const qsizetype position = step.position;
    if (!merged) undo_.push_back(std::move(step));
    // A program's rewrite never takes the user's typing, nor the other way round.
    runOpen_ = !program;
    joinOpen_ = program;
    replace(position, removed, inserted);
}

// Makes `last` (already made) and `next` (about to be made to the current text) one step: the span of
// the text that either touched, as it was before `last` and as it will be after `next`.
void TextDocument::join(Step& last, const Step& next) const {
    const qsizetype lastEnd = last.position + last.insertedSize;  // in the current text
    const qsizetype nextEnd = next.position + next.removed.size();
    const qsizetype from = std::min(last.position, next.position), to = std::max(lastEnd, nextEnd);
    QString before = text_.mid(from, last.position - from);
    before += last.removed;
    before += QStringView(text_).mid(lastEnd, to - lastEnd);
    last.position = from;
    last.removed = std::move(before);
    last.insertedSize = (next.position - from) + next.insertedSize + (to - nextEnd);
}

TextDocument::Step TextDocument::takeUndo() {
    Step step = std::move(undo_.back());
    undo_.pop_back();
    runOpen_ = joinOpen_ = false;
    step.inserted = text_.mid(step.position, step.insertedSize);
    return step;
}

TextDocument::Step TextDocument::takeRedo() {
    Step step = std::move(redo_.back());
    redo_.pop_back();
    runOpen_ = joinOpen_ = false;
    return step;
}

void TextDocument::pushUndo(Step step) {
    step.inserted = QString();  // in the text again
    undo_.push_back(std::move(step));
}

void TextDocument::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    if (position == 0 && removed == text_.size())
        text_ = inserted;
    else
        text_.replace(position, removed, inserted);
}
