#include "text/document.h"

#include <algorithm>
#include <utility>

void TextDocument::reset(QString text) {
    removed_ = text_.flat();
    text_.assign(std::move(text));
    steps_.clear();
    index_ = 0;
    insertedUnits_ = 0;
    joinOpen_ = false;
    revision_ = ++lastId_;
}

void TextDocument::change(Step step, qsizetype removed, const QString& inserted, bool join) {
    const qsizetype position = step.position;
    removed_ = text_.mid(position, removed);
    step.removed = removed_;  // shared, not copied
    step.insertedSize = inserted.size();
    step.inserted = QString();
    steps_.resize(std::size_t(index_));  // the undone steps go
    insertedUnits_ += inserted.size();
    step.insertedEnd = insertedUnits_;
    const bool program = step.kind == StepKind::Program;
    Step* last = steps_.empty() ? nullptr : &steps_.back();
    bool merged = false;
    if (last && program) {
        const bool sameGroup = step.group != 0 && step.group == last->group;
        merged = (join || sameGroup) && joinOpen_ && last->kind == StepKind::Program;
        if (merged) this->join(*last, step);
    } else if (last) {
        merged = merge(*last, step);
    }
    if (merged) {
        last->cursorAfter = step.cursorAfter;
        last->anchorAfter = step.anchorAfter;
        last->insertedEnd = step.insertedEnd;
    } else {
        step.id = ++lastId_;
        steps_.push_back(std::move(step));
        ++index_;
    }
    revision_ = steps_.back().id;
    joinOpen_ = program;
    text_.replace(position, removed, inserted);
    // Joined rewrites that put the text back as it was (a setting changed and back) leave no step
    // that changes nothing.
    if (merged && program && last->insertedSize == last->removed.size() &&
        text_.span(last->position, last->position + last->insertedSize).mid(last->position, last->insertedSize) ==
            last->removed) {
        steps_.pop_back();
        --index_;
        joinOpen_ = false;
    }
}

// Whether `next` (about to be made, a user's step) continues `last`, the last done step; if so, puts it
// into `last`. Insertions, Backspace runs and Delete runs merge where they meet, as in Qt's editors.
bool TextDocument::merge(Step& last, const Step& next) const {
    const qsizetype lastEnd = last.position + last.insertedSize;  // in the current text
    if (next.kind == StepKind::Typing && next.removed.isEmpty()) {
        // Right where the last insertion ended, with nothing inserted anywhere since, and that insertion
        // not ending a line (a line break stands alone).
        const bool inserts = last.kind == StepKind::Typing || last.kind == StepKind::Other;
        if (!inserts || last.insertedSize == 0 || next.position != lastEnd ||
            last.insertedEnd != insertedUnits_ - next.insertedSize || text_.at(lastEnd - 1) == u'\n')
            return false;
        last.insertedSize += next.insertedSize;
        return true;
    }
    // Backspace and Delete merge with each other too, as QTextDocument merges any two removals that
    // meet: Delete then Backspace at the same caret undo at once.
    const auto removal = [](StepKind k) { return k == StepKind::Backspace || k == StepKind::Delete; };
    if (next.insertedSize != 0 || last.insertedSize != 0 || !removal(last.kind) || !removal(next.kind)) return false;
    if (next.kind == StepKind::Backspace && next.position + next.removed.size() == last.position) {
        last.removed.prepend(next.removed);
        last.position = next.position;
        return true;
    }
    if (next.kind == StepKind::Delete && next.position == last.position) {
        last.removed += next.removed;
        return true;
    }
    return false;
}

// Makes `last` (already made) and `next` (about to be made to the current text) one step: the span of
// the text that either touched, as it was before `last` and as it will be after `next`.
void TextDocument::join(Step& last, const Step& next) const {
    const qsizetype lastEnd = last.position + last.insertedSize;  // in the current text
    const qsizetype nextEnd = next.position + next.removed.size();
    const qsizetype from = std::min(last.position, next.position), to = std::max(lastEnd, nextEnd);
    // What went grows at its ends in place: a rewrite made in many slices joins in linear time.
    if (from < last.position) last.removed.prepend(text_.mid(from, last.position - from));
    if (to > lastEnd) last.removed.append(text_.mid(lastEnd, to - lastEnd));
    last.position = from;
    last.insertedSize = (next.position - from) + next.insertedSize + (to - nextEnd);
}

TextDocument::Change TextDocument::undoChange() const {
    const Step& step = steps_[std::size_t(index_ - 1)];
    return {step.position, step.insertedSize, step.removed, step.cursorBefore, step.anchorBefore};
}

TextDocument::Change TextDocument::redoChange() const {
    const Step& step = steps_[std::size_t(index_)];
    return {step.position, step.removed.size(), step.inserted, step.cursorAfter, step.anchorAfter};
}

void TextDocument::undo() {
    if (!canUndo()) return;
    Step& step = steps_[std::size_t(--index_)];
    step.inserted = text_.mid(step.position, step.insertedSize);
    removed_ = step.inserted;
    text_.replace(step.position, step.insertedSize, step.removed);
    revision_ = ++lastId_;
    joinOpen_ = false;
}

void TextDocument::redo() {
    if (!canRedo()) return;
    Step& step = steps_[std::size_t(index_++)];
    removed_ = step.removed;
    text_.replace(step.position, step.removed.size(), step.inserted);
    step.inserted = QString();  // in the text again
    revision_ = ++lastId_;
    joinOpen_ = false;
}
