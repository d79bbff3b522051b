// The line starts of a text: a rising sequence of positions that an edit changes near itself and
// shifts after itself. A code list of 10M characters has about 1.2M lines; a key near its start
// used to add its length change to every start after it (1.3 ms) and insert or erase in the middle
// of one vector (0.4 ms). Here both cost what the distance to the last edit costs:
// - a shift of every start from an index on is kept as one pending step (the starts from `stepFrom_`
//   on lack `step_`), and moving that point to another index adds the step to the starts between;
// - the starts are kept in one buffer with a gap at the last edit, so that an edit inserts or erases
//   at the gap and moves only the starts between it and the last edit.
// Reading a start costs two comparisons more than a vector's; the sequence is otherwise a vector of
// qsizetype for its readers (size, operator[], random-access iterators for binary searches).
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <compare>
#include <initializer_list>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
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
    LineStarts(const LineStarts& other) { *this = other; }
    LineStarts& operator=(const LineStarts& other) {
        if (this == &other) return *this;
        clear();
        reserve(other.size());
        for (qsizetype i = 0; i < other.size_; ++i) push_back(other[i]);
        return *this;
    }

    std::size_t size() const { return std::size_t(size_); }
    bool empty() const { return size_ == 0; }
    qsizetype operator[](qsizetype i) const {
        return buffer_[i < gapAt_ ? i : i + gapSize_] + (i >= stepFrom_ ? step_ : 0);
    }
    qsizetype front() const { return (*this)[0]; }
    qsizetype back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    std::vector<qsizetype> toVector() const { return {begin(), end()}; }

    void clear() {
        size_ = gapAt_ = 0;
        gapSize_ = capacity_;
        step_ = stepFrom_ = 0;
    }
    // Room for `count` starts in all, so that appending up to there moves nothing.
    void reserve(std::size_t count) {
        if (qsizetype(count) > capacity_) reallocate(qsizetype(count));
    }
    void push_back(qsizetype value) {
        moveGap(size_);
        if (gapSize_ == 0) grow(std::max<qsizetype>(16, size_));
        buffer_[size_] = value - (size_ >= stepFrom_ ? step_ : 0);
        ++size_;
        ++gapAt_;
        --gapSize_;
    }
    // Keeps the first `count` starts (count <= size()).
    void truncate(qsizetype count) {
        if (count >= size_) return;
        if (count > gapAt_) moveGap(count);
        size_ = gapAt_ = count;
        gapSize_ = capacity_ - count;
        stepFrom_ = std::min(stepFrom_, size_);
    }
    // Adds `delta` to every start from index `from` on.
    void shiftFrom(qsizetype from, qsizetype delta) {
        if (delta == 0 || from >= size_) return;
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
        if (grown != 0) {
            moveGap(to);
            if (grown > gapSize_) grow(grown);
            // Inserted starts take the gap's first places; erased ones join the gap.
            gapAt_ += grown;
            gapSize_ -= grown;
            size_ += grown;
            if (!stepped) stepFrom_ += grown;
        }
        const qsizetype pending = stepped ? step_ : 0;
        for (qsizetype i = 0; i < count; ++i) raw(from + i) = fresh[i] - pending;
    }

private:
    qsizetype& raw(qsizetype i) { return buffer_[i < gapAt_ ? i : i + gapSize_]; }
    // Adds `delta` to the stored starts [from, to), through the gap.
    void addRaw(qsizetype from, qsizetype to, qsizetype delta) {
        const auto add = [&](qsizetype a, qsizetype b) {
            for (qsizetype* p = buffer_.get() + a; p < buffer_.get() + b; ++p) *p += delta;
        };
        add(from, std::min(to, gapAt_));
        add(std::max(from, gapAt_) + gapSize_, to + gapSize_);
    }
    void moveStep(qsizetype to) {
        if (to < stepFrom_)
            addRaw(to, stepFrom_, -step_);
        else if (to > stepFrom_)
            addRaw(stepFrom_, to, step_);
        stepFrom_ = to;
    }
    void moveGap(qsizetype to) {
        if (to == gapAt_ || gapSize_ == 0) {
            gapAt_ = to;
            return;
        }
        qsizetype* b = buffer_.get();
        if (to < gapAt_)
            std::memmove(b + to + gapSize_, b + to, std::size_t(gapAt_ - to) * sizeof(qsizetype));
        else
            std::memmove(b + gapAt_, b + gapAt_ + gapSize_, std::size_t(to - gapAt_) * sizeof(qsizetype));
        gapAt_ = to;
    }
    // Room for at least `more` starts more in the gap. The buffer at least doubles, as a vector's
    // would.
    void grow(qsizetype more) { reallocate(std::max(size_ + more, 2 * capacity_)); }
    // A buffer of `capacity` places with the starts at both ends of it, the gap between. It is not
    // written beyond the starts, so its gap holds no memory until starts come into it.
    void reallocate(qsizetype capacity) {
        auto fresh = std::make_unique_for_overwrite<qsizetype[]>(std::size_t(capacity));
        const qsizetype after = size_ - gapAt_;
        if (gapAt_ > 0) std::memcpy(fresh.get(), buffer_.get(), std::size_t(gapAt_) * sizeof(qsizetype));
        if (after > 0)
            std::memcpy(fresh.get() + capacity - after, buffer_.get() + gapAt_ + gapSize_,
                        std::size_t(after) * sizeof(qsizetype));
        buffer_ = std::move(fresh);
        capacity_ = capacity;
        gapSize_ = capacity - size_;
    }

    std::unique_ptr<qsizetype[]> buffer_;
    qsizetype capacity_ = 0;
    qsizetype size_ = 0;
    // The gap: capacity_ - size_ free places, from the gapAt_'th start on.
    qsizetype gapAt_ = 0;
    qsizetype gapSize_ = 0;
    // The starts from index stepFrom_ on are stored without step_.
    qsizetype stepFrom_ = 0;
    qsizetype step_ = 0;
};
