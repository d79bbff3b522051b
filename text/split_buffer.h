// A sequence kept in one allocation of its own with a gap at its last edit, so that an edit near
// the last one moves only what lies between the two: the elements before the gap at the start of
// the allocation, those after it at the end, the free room between them.
//
// The gap is the buffer's own business. Readers get exactly what they ask for: one element, a copy
// of a range, or an edit of a range in place through the gap (add()); none of them moves memory.
// Only moveGap() and the edits move the gap, and contiguous() does so by name, to give a range as
// one span. The free room is never written before elements come into it, so it costs address
// space, not memory (make_unique_for_overwrite).
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

template <typename T>
class SplitBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "moved with memmove");

public:
    using Index = qsizetype;  // as Qt counts

    SplitBuffer() = default;
    SplitBuffer(const SplitBuffer& other) { *this = other; }
    SplitBuffer& operator=(const SplitBuffer& other) {
        if (this == &other) return *this;
        clear();
        reserve(other.size_);
        other.copy(0, other.size_, buffer_.get());
        size_ = gapAt_ = other.size_;
        gapSize_ = capacity_ - size_;
        return *this;
    }
    SplitBuffer(SplitBuffer&&) noexcept = default;
    SplitBuffer& operator=(SplitBuffer&&) noexcept = default;

    Index size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Index capacity() const { return capacity_; }
    T operator[](Index i) const { return buffer_[std::size_t(i < gapAt_ ? i : i + gapSize_)]; }

    // The elements [from, to) into `out`, from either side of the gap; the gap stays.
    void copy(Index from, Index to, T* out) const {
        const Index before = std::clamp(gapAt_, from, to);
        if (before > from) std::memcpy(out, buffer_.get() + from, std::size_t(before - from) * sizeof(T));
        if (to > before)
            std::memcpy(out + (before - from), buffer_.get() + before + gapSize_, std::size_t(to - before) * sizeof(T));
    }
    // Calls f(element&) on every element of [from, to), in place on either side of the gap.
    template <typename F>
    void update(Index from, Index to, F f) {
        const Index before = std::clamp(gapAt_, from, to);
        for (T* p = buffer_.get() + from; p < buffer_.get() + before; ++p) f(*p);
        for (T* p = buffer_.get() + before + gapSize_; p < buffer_.get() + to + gapSize_; ++p) f(*p);
    }
    void set(Index i, T value) { buffer_[std::size_t(i < gapAt_ ? i : i + gapSize_)] = value; }

    // [from, to) as one span: moves the gap out of the range, to its nearer edge.
    std::span<const T> contiguous(Index from, Index to) {
        if (gapAt_ > from && gapAt_ < to) moveGap(gapAt_ - from < to - gapAt_ ? from : to);
        const T* at = buffer_.get() + (from < gapAt_ ? from : from + gapSize_);
        return {at, std::size_t(to - from)};
    }

    // The gap goes to `position`: the elements between it and there move across.
    void moveGap(Index position) {
        if (position == gapAt_) return;
        T* b = buffer_.get();
        if (gapSize_ > 0) {
            if (position < gapAt_)
                std::memmove(b + position + gapSize_, b + position, std::size_t(gapAt_ - position) * sizeof(T));
            else
                std::memmove(b + gapAt_, b + gapAt_ + gapSize_, std::size_t(position - gapAt_) * sizeof(T));
            moved_ += position < gapAt_ ? gapAt_ - position : position - gapAt_;
        }
        gapAt_ = position;
    }
    Index gapPosition() const { return gapAt_; }
    // Elements moved to place the gap since the buffer was made, for tests.
    long long moved() const { return moved_; }

    void clear() {
        size_ = gapAt_ = 0;
        gapSize_ = capacity_;
    }
    // Room for `count` elements in all, so that adding up to there allocates nothing.
    void reserve(Index count) {
        if (count > capacity_) reallocate(count);
    }
    void push_back(T value) { insert(size_, &value, 1); }
    // Keeps the first `count` elements (count <= size()).
    void truncate(Index count) {
        if (count >= size_) return;
        erase(count, size_ - count);
    }
    void insert(Index position, const T* values, Index count) { replace(position, 0, values, count); }
    void erase(Index position, Index count) { replace(position, count, nullptr, 0); }
    // [position, position + removed) becomes the `count` elements at `values`; the gap ends up
    // after them.
    void replace(Index position, Index removed, const T* values, Index count) {
        const Index grown = count - removed;
        if (grown > gapSize_) grow(grown);
        moveGap(position + removed);
        // The removed elements join the gap; the inserted ones come out of it.
        gapAt_ = position;
        gapSize_ += removed;
        if (count > 0) std::memcpy(buffer_.get() + position, values, std::size_t(count) * sizeof(T));
        gapAt_ += count;
        gapSize_ -= count;
        size_ += grown;
    }

private:
    // Room for at least `more` elements more in the gap: the buffer at least doubles, as a
    // vector's would.
    void grow(Index more) { reallocate(std::max(size_ + more, 2 * capacity_)); }
    // A buffer of `capacity` places with the elements at both ends of it, the gap where it was.
    void reallocate(Index capacity) {
        auto fresh = std::make_unique_for_overwrite<T[]>(std::size_t(capacity));
        const Index after = size_ - gapAt_;
        if (gapAt_ > 0) std::memcpy(fresh.get(), buffer_.get(), std::size_t(gapAt_) * sizeof(T));
        if (after > 0)
            std::memcpy(fresh.get() + capacity - after, buffer_.get() + gapAt_ + gapSize_,
                        std::size_t(after) * sizeof(T));
        buffer_ = std::move(fresh);
        capacity_ = capacity;
        gapSize_ = capacity - size_;
    }

    std::unique_ptr<T[]> buffer_;
    Index capacity_ = 0;
    Index size_ = 0;
    // The gap: gapSize_ free places, from the gapAt_'th element on.
    Index gapAt_ = 0;
    Index gapSize_ = 0;
    long long moved_ = 0;
};
