// A sequence kept in one allocation of its own with a gap at its last edit, so that an edit near
// the last one moves only what lies between the two: the elements before the gap, then the free
// room of the gap, then those after it.
//
// The gap is the buffer's own business. Readers get exactly what they ask for: one element, a copy
// of a range, or an edit of a range in place through the gap (update()); none of them moves memory.
// Only moveGap(), the edits and the reads named for it (contiguous(), whole()) move the gap, the
// last two to give a range as one span.
//
// Room on both sides: whole() closes the gap at the text's nearer end, and its room stays free
// there, before the first element or after the last; the next edit near either end takes room of
// that end as its gap, moving only the elements between it and that end. The free room is never
// written before elements come into it, so it costs address space, not memory. A gap takes a
// bounded part of the room (kGapBytes, or what the edit needs), and takes more as edits fill it:
// the elements it moves then go to places already written but for that part, where taking the
// whole room would have them fault in fresh pages (a key in the middle of 10M characters once
// wrote 10 MB into untouched room).
//
// The allocation: an array of its own (make_unique_for_overwrite), or, for UTF-16 units
// (char16_t), a QString used as a plain array of units through Qt's public API, so that a text
// handed in as a QString becomes the buffer without a copy (adopt()) and the whole text can be
// handed out as one (flat()): a pasted text and its code list (seven times its size) are held
// once, by the editor and its undo history alike.
#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_GAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_GAP_POISON 1
#endif
#endif
#ifdef MORVANE_GAP_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace split_buffer {

// An allocation of `capacity` places of T, not yet written.
template <typename T>
class Storage {
public:
    static Storage Make(qsizetype capacity) {
        Storage s;
        s.array_ = std::make_unique_for_overwrite<T[]>(std::size_t(capacity));
        s.capacity_ = capacity;
        return s;
    }
    T* data() { return array_.get(); }
    const T* data() const { return array_.get(); }
    qsizetype capacity() const { return capacity_; }
    // Whether the places may be written (no one else holds them).
    bool owned() const { return true; }
    // Makes usable what room the allocation has past its places (none here).
    void extend() {}

private:
    std::unique_ptr<T[]> array_;
    qsizetype capacity_ = 0;
};

// UTF-16 units in a QString's own buffer: its size() is the buffer's places in use, all of them the
// buffer's (the QString's content means nothing but while the buffer hands it out whole).
template <>
class Storage<char16_t> {
public:
    static Storage Make(qsizetype capacity) {
        Storage s;
        if (capacity > 0) s.string_ = QString(capacity, Qt::Uninitialized);
        return s;
    }
    static Storage Adopt(QString string) {
        Storage s;
        s.string_ = std::move(string);
        return s;
    }
    // Only while owned(): a shared string would be copied by data().
    char16_t* data() { return reinterpret_cast<char16_t*>(string_.data()); }
    const char16_t* data() const { return reinterpret_cast<const char16_t*>(string_.constData()); }
    qsizetype capacity() const { return string_.size(); }
    bool owned() const { return string_.isDetached(); }
    // QString keeps its buffer when it is cut (resize() never shrinks its capacity), so the places
    // past a cut are there again without a copy.
    void extend() {
        if (owned() && string_.capacity() > string_.size()) string_.resize(string_.capacity());
    }
    // The first `size` places as the QString, the rest kept in its buffer.
    const QString& Cut(qsizetype size) {
        if (string_.size() != size) string_.resize(size);
        return string_;
    }
    const QString& string() const { return string_; }

private:
    QString string_;
};

}  // namespace split_buffer

template <typename T>
class SplitBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "moved with memmove");

public:
    using Index = qsizetype;  // as Qt counts

    SplitBuffer() = default;
    SplitBuffer(const SplitBuffer& other) { *this = other; }
    SplitBuffer& operator=(const SplitBuffer& other) {
        if (this == &other) return *this;
        unpoison();
        storage_ = Storage::Make(other.size_);
        front_ = 0;
        other.copy(0, other.size_, storage_.data());
        size_ = gapAt_ = other.size_;
        gapSize_ = taken_ = 0;
        return *this;
    }
    SplitBuffer(SplitBuffer&& other) noexcept { *this = std::move(other); }
    SplitBuffer& operator=(SplitBuffer&& other) noexcept {
        if (this == &other) return *this;
        unpoison();
        storage_ = std::move(other.storage_);
        front_ = std::exchange(other.front_, 0);
        size_ = std::exchange(other.size_, 0);
        gapAt_ = std::exchange(other.gapAt_, 0);
        gapSize_ = std::exchange(other.gapSize_, 0);
        taken_ = std::exchange(other.taken_, 0);
        moved_ = other.moved_;
        other.storage_ = Storage();
        return *this;
    }
    ~SplitBuffer() { unpoison(); }

    Index size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Index capacity() const { return storage_.capacity(); }
    T operator[](Index i) const { return storage_.data()[place(i)]; }

    // The elements [from, to) into `out`, from either side of the gap; the gap stays.
    void copy(Index from, Index to, T* out) const {
        const Index before = std::clamp(gapAt_, from, to);
        const T* b = storage_.data() + front_;
        if (before > from) std::memcpy(out, b + from, std::size_t(before - from) * sizeof(T));
        if (to > before)
            std::memcpy(out + (before - from), b + before + gapSize_, std::size_t(to - before) * sizeof(T));
    }
    // [from, to) where it lies on one side of the gap, as one span; empty where the gap is inside it.
    std::span<const T> oneSide(Index from, Index to) const {
        if (gapSize_ > 0 && gapAt_ > from && gapAt_ < to) return {};
        return {std::as_const(storage_).data() + place(from, to), std::size_t(to - from)};
    }
    // Calls f(element&) on every element of [from, to), in place on either side of the gap.
    template <typename F>
    void update(Index from, Index to, F f) {
        if (from >= to) return;
        own();
        const Index before = std::clamp(gapAt_, from, to);
        T* b = storage_.data() + front_;
        for (T* p = b + from; p < b + before; ++p) f(*p);
        for (T* p = b + before + gapSize_; p < b + to + gapSize_; ++p) f(*p);
    }
    void set(Index i, T value) {
        own();
        storage_.data()[place(i)] = value;
    }

    // [from, to) as one span: moves the gap out of the range, to its nearer edge.
    std::span<const T> contiguous(Index from, Index to) {
        if (gapSize_ > 0 && gapAt_ > from && gapAt_ < to) moveGap(gapAt_ - from < to - gapAt_ ? from : to);
        return {std::as_const(storage_).data() + place(from, to), std::size_t(to - from)};
    }
    // All of the elements as one span: the gap closes at the nearer end, its room kept free there.
    std::span<const T> whole() {
        if (gapSize_ > 0 && gapAt_ > 0 && gapAt_ < size_) moveGap(gapAt_ < size_ - gapAt_ ? 0 : size_);
        fold();
        return {std::as_const(storage_).data() + front_, std::size_t(size_)};
    }

    // The gap goes to `position`: the elements between it and there move across.
    void moveGap(Index position) {
        if (position == gapAt_) return;
        if (gapSize_ > 0) {
            own();
            unpoison();
            T* b = storage_.data() + front_;
            if (position < gapAt_)
                std::memmove(b + position + gapSize_, b + position, std::size_t(gapAt_ - position) * sizeof(T));
            else
                std::memmove(b + gapAt_, b + gapAt_ + gapSize_, std::size_t(position - gapAt_) * sizeof(T));
            moved_ += position < gapAt_ ? gapAt_ - position : position - gapAt_;
        }
        gapAt_ = position;
        poison();
    }
    Index gapPosition() const { return gapAt_; }
    // Whether the gap holds free room (the elements are not one run now), for tests.
    bool gapOpen() const { return gapSize_ > 0; }
    // Free places in the gap, for tests.
    Index gapRoom() const { return gapSize_; }
    // Elements moved to place the gap since the buffer was made, for tests.
    long long moved() const { return moved_; }

    void clear() {
        unpoison();
        front_ = size_ = gapAt_ = 0;
        gapSize_ = taken_ = capacity();
        poison();
    }
    // Room for `count` elements in all, so that adding up to there allocates nothing.
    void reserve(Index count) {
        if (count > capacity()) reallocate(count);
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
        open(position + removed, removed, count);
        moveGap(position + removed);
        unpoison();
        // The removed elements join the gap; the inserted ones come out of it.
        gapAt_ = position;
        gapSize_ += removed;
        if (count > 0) std::memcpy(storage_.data() + front_ + position, values, std::size_t(count) * sizeof(T));
        gapAt_ += count;
        gapSize_ -= count;
        size_ += grown;
        poison();
    }

    // UTF-16 units: a QString's own buffer becomes the buffer, its units the elements, without a
    // copy. A long one's room past its size, kept by QString, is split: the units move to its middle,
    // so that the edits near either end find room there (a code list the mirror wrote with room).
    void adopt(QString text) requires std::is_same_v<T, char16_t> {
        unpoison();
        size_ = gapAt_ = text.size();
        storage_ = Storage::Adopt(std::move(text));
        front_ = gapSize_ = taken_ = 0;
        if (size_ >= kSpreadFrom && storage_.owned()) {
            storage_.extend();
            const Index shift = backRoom() / 2;
            if (shift > 0) {
                char16_t* d = storage_.data();
                std::memmove(d + shift, d, std::size_t(size_) * sizeof(T));
                moved_ += size_;
                front_ = shift;
            }
        }
        poison();
    }
    // Texts this long or longer that come with room have it on both sides (adopt()).
    static constexpr Index kSpreadFrom = Index(1) << 16;
    // The room a gap takes at a time where it opens or runs out: 256 KiB, 64 pages to fault in.
    static constexpr std::size_t kGapBytes = std::size_t(256) << 10;
    static constexpr Index kGapRoom = Index(kGapBytes / sizeof(T));
    static constexpr Index kLargeEdit = kGapRoom / 4;
    // The elements as one QString that shares this buffer: the gap closes at the end and the
    // elements move to the buffer's start where they stand after room; an edit after that while
    // the QString is held elsewhere writes a fresh buffer.
    const QString& flat() requires std::is_same_v<T, char16_t> {
        moveGap(size_);
        unpoison();
        if (front_ > 0) {
            own();
            char16_t* b = storage_.data();
            std::memmove(b, b + front_, std::size_t(size_) * sizeof(T));
            moved_ += size_;
            front_ = 0;
        }
        gapSize_ = taken_ = 0;
        return storage_.Cut(size_);
    }
    // Whether flat() would give the elements without moving any, and shared.
    bool isFlat() const requires std::is_same_v<T, char16_t> {
        return front_ == 0 && gapSize_ == 0 && storage_.capacity() == size_;
    }
    const QString& flatString() const requires std::is_same_v<T, char16_t> { return storage_.string(); }

private:
    using Storage = split_buffer::Storage<T>;

    // The place of the i'th element in the allocation, and of the range [from, to) where it lies on
    // one side of the gap.
    Index place(Index i) const { return front_ + (i < gapAt_ ? i : i + gapSize_); }
    Index place(Index from, Index to) const {
        return front_ + (to <= gapAt_ || gapSize_ == 0 ? from : from >= gapAt_ ? from + gapSize_ : from);
    }
    // A gap at either end becomes the room there.
    void fold() {
        if (gapSize_ == 0 || (gapAt_ > 0 && gapAt_ < size_)) return;
        unpoison();
        if (gapAt_ == 0) front_ += gapSize_;
        gapSize_ = taken_ = 0;
        gapAt_ = size_;
    }
    Index backRoom() const { return storage_.capacity() - (front_ + size_ + gapSize_); }

    // The buffer, made writable: copied where others hold it too.
    void own() {
        if (!storage_.owned()) reallocate(capacity() + (capacity() >> 4), 0, true);
    }

    // A gap that takes `count` elements at `position` once the `removed` after it join it: the gap
    // as it is where it is large enough; else the gap, or where there is none a gap opened there,
    // widened from the room before the first element or after the last (widen()), or, with no room
    // and nothing to add, the removed elements alone; else the buffer written anew, larger. Where
    // others hold the buffer too, it is written anew.
    void open(Index position, Index removed, Index count) {
        const Index more = count - removed;
        if (!storage_.owned())
            return reallocate(std::max(size_ + more + (size_ >> 4), 2 * size_ + 16), more, true, position);
        if (gapAt_ != position) fold();  // a gap at an end is room there, as good as the other end's
        if (gapSize_ > 0) {
            if (gapSize_ < more && !widen(more - gapSize_)) grow(more);
            return;
        }
        gapAt_ = position;  // (no gap: nothing moves)
        if (!widen(std::max<Index>(more, 1)) && more > 0) grow(more);
    }
    // More room for the gap, at least `extra` places, from the room before the first element or
    // after the last: the elements between the gap and that end move by what it takes, a bounded
    // part of the room (kGapRoom, or as much as the gap took before, or `extra`, the most of these),
    // so that they land on places written already but for that part; an edit that adds kLargeEdit
    // or more (a paste, a slice of a settings rewrite) takes all of it, as it writes as much itself
    // and may be followed by more of the same (a rewrite that took twice as much each time moved
    // the rest of a code list of 60M units seven times). The side with fewer elements to move where
    // the room is enough, else the room of both; false where both have not enough.
    bool widen(Index extra) {
        storage_.extend();  // the room QString keeps past the units
        const Index back = backRoom(), before = gapAt_, after = size_ - gapAt_;
        const bool front = (before < after && front_ >= extra) || back < extra;
        const Index room = front ? front_ : back;
        if (room < extra) {
            if (front_ + back < extra) return false;
            // Neither side's room alone: both, the elements on either side of the gap moving to
            // their end of the allocation, rather than all of them written anew.
            unpoison();
            T* d = storage_.data();
            std::memmove(d, d + front_, std::size_t(before) * sizeof(T));
            std::memmove(d + storage_.capacity() - after, d + front_ + before + gapSize_,
                         std::size_t(after) * sizeof(T));
            moved_ += size_;
            gapSize_ += front_ + back;
            taken_ += front_ + back;
            front_ = 0;
            poison();
            return true;
        }
        const Index take = extra >= kLargeEdit ? room : std::min(room, std::max({extra, kGapRoom, taken_}));
        unpoison();
        T* b = storage_.data() + front_;
        if (front) {  // the elements before the gap go down by `take`
            std::memmove(b - take, b, std::size_t(before) * sizeof(T));
            moved_ += before;
            front_ -= take;
        } else {  // those after it go up by `take`
            std::memmove(b + gapAt_ + gapSize_ + take, b + gapAt_ + gapSize_, std::size_t(after) * sizeof(T));
            moved_ += after;
        }
        gapSize_ += take;
        taken_ += take;
        poison();
        return true;
    }

    // Room for at least `more` elements more in the gap: the buffer at least doubles, as a
    // vector's would (the places not yet written cost address space only).
    void grow(Index more) { reallocate(std::max(size_ + more, 2 * capacity()), more, true); }
    // A buffer of `capacity` places with the gap where it was, of at least `more` places but no
    // more free places than that or kGapRoom, the rest room after the elements; with `room`, a
    // text's, half of that rest stays before the elements instead, for the edits near either end
    // once the gap has closed (whole()).
    void reallocate(Index capacity, Index more = 0, bool room = false) { reallocate(capacity, more, room, gapAt_); }
    // The same with the gap at `at`.
    void reallocate(Index capacity, Index more, bool room, Index at) {
        more = std::max<Index>(more, 0);
        capacity = std::max(capacity, size_ + more);
        const Index free = capacity - size_, gap = std::min(free, std::max(more, kGapRoom));
        const Index edge = room && std::is_same_v<T, char16_t> ? (free - gap) / 2 : 0;
        Storage fresh = Storage::Make(capacity);
        T* out = fresh.data();
        copy(0, at, out + edge);  // (read as they are, not copied first where shared)
        copy(at, size_, out + edge + at + gap);
        unpoison();
        storage_ = std::move(fresh);
        front_ = edge;
        gapAt_ = at;
        gapSize_ = taken_ = gap;
        poison();
    }

    void poison() const {
#ifdef MORVANE_GAP_POISON
        if (gapSize_ > 0)
            ASAN_POISON_MEMORY_REGION(storage_.data() + front_ + gapAt_, std::size_t(gapSize_) * sizeof(T));
#endif
    }
    void unpoison() const {
#ifdef MORVANE_GAP_POISON
        if (gapSize_ > 0)
            ASAN_UNPOISON_MEMORY_REGION(storage_.data() + front_ + gapAt_, std::size_t(gapSize_) * sizeof(T));
#endif
    }

    Storage storage_;
    // The elements start front_ places into the allocation: [0, gapAt_) of them, then the gap of
    // gapSize_ free places, then the rest; past them, the room after.
    Index front_ = 0;
    Index size_ = 0;
    Index gapAt_ = 0;
    Index gapSize_ = 0;
    Index taken_ = 0;  // the room the gap took since it opened, so that it takes twice as much each time
    long long moved_ = 0;
};
