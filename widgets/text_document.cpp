#include "text_document.h"

#include "text_room.h"

#include <algorithm>
#include <cstring>
#include <utility>

void TextDocument::reset(QString text) {
    removed_ = std::exchange(text_, std::move(text));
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
        merged = join && joinOpen_ && last->kind == StepKind::Program;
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
    replace(position, removed, inserted);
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
    if (next.insertedSize != 0 || last.insertedSize != 0 || last.kind != next.kind) return false;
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
    QString before = text_.mid(from, last.position - from);
    before += last.removed;
    before += QStringView(text_).mid(lastEnd, to - lastEnd);
    last.position = from;
    last.removed = std::move(before);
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
    replace(step.position, step.insertedSize, step.removed);
    revision_ = ++lastId_;
    joinOpen_ = false;
}

void TextDocument::redo() {
    if (!canRedo()) return;
    Step& step = steps_[std::size_t(index_++)];
    removed_ = step.removed;
    replace(step.position, step.removed.size(), step.inserted);
    step.inserted = QString();  // in the text again
    revision_ = ++lastId_;
    joinOpen_ = false;
}

// QString makes room for an edit, or closes the gap it leaves, by moving everything after it: at the
// start of a code list of 70M units that is 140 MB a key. Where less comes before the edit than after
// it, the units before it move instead, into the free room QString keeps at the front of its buffer
// (an insertion at 0 grows it there; a removal at 0 makes it), so a key costs at most half the text.
// Measured in bench/keystroke --scale, 10M characters in lines of 40, a key at the start of the code
// area: 13.8 ms of CPU a key before, 5.1 ms after (text area 10.5 and 4.6 ms; 10k characters: 3 ms).
//
// Where the side that moves has no room left, or the buffer is shared (a pasted text is, with the
// clipboard), a long text is written anew with room on both sides (text_room.h) rather than left to
// QString, which copies it into a buffer just big enough. The first key at the start of 10M
// characters in lines of 40 cost 390 ms of CPU in the text area and 450 ms in the code area that way.
void TextDocument::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    const qsizetype size = text_.size(), after = size - position - removed;
    const qsizetype delta = inserted.size() - removed;
    if (position == 0 && removed == size) {
        text_ = inserted;
        return;
    }
    const bool front = delta != 0 && position < after;  // the units before the edit move
    const bool fits = text_.isDetached() &&
                      (delta <= 0 || (front ? text_room::FrontRoom(text_) : text_room::BackRoom(text_)) >= delta);
    if (!fits && size + delta >= text_room::kLongText) {
        QString fresh = text_room::WithRoom(size + delta);
        QChar* out = std::copy(text_.cbegin(), text_.cbegin() + position, fresh.data());
        out = std::copy(inserted.cbegin(), inserted.cend(), out);
        std::copy(text_.cbegin() + position + removed, text_.cend(), out);
        text_ = std::move(fresh);
    } else if (!front) {
        text_.replace(position, removed, inserted);
    } else if (delta > 0) {
        // Grow at the front by delta units (any units: they are written over), then move the units
        // before the edit to the new front.
        text_.insert(0, inserted.constData(), delta);
        QChar* units = text_.data();
        std::memmove(units, units + delta, std::size_t(position) * sizeof(QChar));
        std::copy(inserted.cbegin(), inserted.cend(), units + position);
    } else {
        // Move the units before the edit up to where the inserted ones end, then drop the front.
        QChar* units = text_.data();
        std::memmove(units - delta, units, std::size_t(position) * sizeof(QChar));
        std::copy(inserted.cbegin(), inserted.cend(), units - delta + position);
        text_.remove(0, -delta);
    }
}
