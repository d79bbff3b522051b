// The line starts of a text: a rising sequence of positions that an edit changes near itself and
// shifts after itself. A code list of 10M characters has about 1.2M lines; a key near its start
// used to add its length change to every start after it (1.3 ms) and insert or erase in the middle
// of one vector (0.4 ms). Here both cost what the distance to the last edit costs:
// - a shift of every start from an index on is kept as one pending step (the starts from `stepFrom_`
//   on lack `step_`), and moving that point to another index adds the step to the starts between;
// - the starts are kept in a SplitBuffer (text/split_buffer.h) with its gap at the last edit, so
//   that an edit inserts or erases at the gap and moves only the starts between it and the last edit.
// Reading a start costs two comparisons more than a vector's; the sequence is otherwise a vector of
// qsizetype for its readers (size, operator[], random-access iterators for binary searches).
#pragma once

#include "text/split_buffer.h"

#include <QtGlobal>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <vector>

class LineStarts {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = qsizetype;
        using difference_type = std::ptrdiff_t;
        using reference = qsizetype;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const LineStarts* starts, qsizetype index) : starts_(starts), index_(index) {}
        qsizetype operator*() const { return (*starts_)[index_]; }
        qsizetype operator[](difference_type n) const { return (*starts_)[index_ + n]; }
        const_iterator& operator++() { return ++index_, *this; }
        const_iterator& operator--() { return --index_, *this; }
        const_iterator operator++(int) { return {starts_, index_++}; }
        const_iterator operator--(int) { return {starts_, index_--}; }
        const_iterator& operator+=(difference_type n) { return index_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return index_ -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.index_ - b.index_;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

    private:
        const LineStarts* starts_ = nullptr;
        qsizetype index_ = 0;
    };

    LineStarts() = default;
    LineStarts(std::initializer_list<qsizetype> values) {
        for (qsizetype v : values) push_back(v);
    }
    std::size_t size() const { return std::size_t(starts_.size()); }
    bool empty() const { return starts_.empty(); }
    qsizetype operator[](qsizetype i) const { return starts_[i] + (i >= stepFrom_ ? step_ : 0); }
    qsizetype front() const { return (*this)[0]; }
    qsizetype back() const { return (*this)[starts_.size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, starts_.size()}; }
    std::vector<qsizetype> toVector() const { return {begin(), end()}; }

    void clear() {
        starts_.clear();
        step_ = stepFrom_ = 0;
    }
    // Room for `count` starts in all, so that appending up to there moves nothing.
    void reserve(std::size_t count) { starts_.reserve(qsizetype(count)); }
    void push_back(qsizetype value) { starts_.push_back(value - (starts_.size() >= stepFrom_ ? step_ : 0)); }
    // Keeps the first `count` starts (count <= size()).
    void truncate(qsizetype count) {
        starts_.truncate(count);
        stepFrom_ = std::min(stepFrom_, starts_.size());
    }
    // Adds `delta` to every start from index `from` on.
    void shiftFrom(qsizetype from, qsizetype delta) {
        if (delta == 0 || from >= starts_.size()) return;
        if (step_ == 0) stepFrom_ = from;
        moveStep(from);
        step_ += delta;
    }
    // Puts `fresh` in place of the starts [from, to).
    void replace(qsizetype from, qsizetype to, const qsizetype* fresh, qsizetype count) {
        // The step point goes out of the range, so that all of it is on one side.
        if (step_ != 0 && stepFrom_ > from && stepFrom_ < to) moveStep(to);
        const bool stepped = stepFrom_ <= from;
        const qsizetype grown = count - (to - from);
        const qsizetype pending = stepped ? step_ : 0;
        if (grown == 0) {
            // In place: the gap stays where it is.
            for (qsizetype i = 0; i < count; ++i) starts_.set(from + i, fresh[i] - pending);
            return;
        }
        // Erased starts join the gap; inserted ones take its first places.
        starts_.replace(from, to - from, fresh, count);
        if (pending != 0) addRaw(from, from + count, -pending);
        if (!stepped) stepFrom_ += grown;
    }

private:
    // Adds `delta` to the stored starts [from, to), on either side of the gap.
    void addRaw(qsizetype from, qsizetype to, qsizetype delta) {
        starts_.update(from, to, [delta](qsizetype& start) { start += delta; });
    }
    void moveStep(qsizetype to) {
        if (to < stepFrom_)
            addRaw(to, stepFrom_, -step_);
        else if (to > stepFrom_)
            addRaw(stepFrom_, to, step_);
        stepFrom_ = to;
    }

    // The starts from index stepFrom_ on are stored without step_.
    SplitBuffer<qsizetype> starts_;
    qsizetype stepFrom_ = 0;
    qsizetype step_ = 0;
};
