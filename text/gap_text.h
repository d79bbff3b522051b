// A text kept with a gap at its last edit, for an editor's document.
//
// In one flat string an edit moves every unit on one side of it: in the middle of a code list of
// 61.5M units that is 60 MB a key, and the text area's 10 MB besides. Here the free room stands
// where the last edit was, so the next edit near it moves only the units between the two.
//
// Readers ask for the part they read: from(start), upTo(end) and span(from, to) move the gap out
// of that part (a few units when it is near the last edit) and give a view of all size() units
// whose indices are the text's own positions, exact in that part only. Reading outside it gives
// other units (under AddressSanitizer, the gap's own units are poisoned). flat() closes the gap at
// the nearer end, for a reader of the whole text: that costs what a flat string's edit costs, and
// the next edit opens the gap again. Any call that may move the gap ends the views given before.
#pragma once

#include "text/text_room.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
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

class GapText {
public:
    GapText() = default;
    // A flat text, shared, not copied: a view of any part of it is the string itself.
    GapText(QString text) : buf_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
    GapText(const GapText&) = delete;
    GapText& operator=(const GapText&) = delete;
    ~GapText() { unpoison(); }

    qsizetype size() const { return buf_.size() - gapSize_; }
    bool isEmpty() const { return size() == 0; }
    QChar at(qsizetype i) const { return buf_.constData()[i < gap_ ? i : i + gapSize_]; }

    // All units, exact on [start, size()).
    QStringView from(qsizetype start) const {
        if (gapSize_ == 0) return buf_;
        if (gap_ > start) moveGap(std::max<qsizetype>(start, 0));
        return {buf_.constData() + gapSize_, size()};
    }
    // All units, exact on [0, end).
    QStringView upTo(qsizetype end) const {
        if (gapSize_ == 0) return buf_;
        if (gap_ < end) moveGap(std::min(end, size()));
        return {buf_.constData(), size()};
    }
    // All units, exact on [from, to).
    QStringView span(qsizetype from, qsizetype to) const {
        if (gapSize_ == 0 || gap_ <= from) return this->from(from);
        if (gap_ >= to) return upTo(to);
        return gap_ - from < to - gap_ ? this->from(from) : upTo(to);
    }
    // The whole text as one string, the gap closed at the nearer end (where it leaves free room).
    const QString& flat() const {
        close();
        return buf_;
    }
    // A copy of [position, position + n); all of the text shared, not copied.
    QString mid(qsizetype position, qsizetype n) const {
        if (position <= 0 && n >= size()) return flat();
        return span(position, position + n).mid(position, n).toString();
    }

    void assign(QString text) {
        unpoison();
        buf_ = std::move(text);
        gap_ = gapSize_ = 0;
    }

    // [position, position + removed) becomes `inserted`; the gap goes to the end of `inserted`.
    void replace(qsizetype position, qsizetype removed, const QString& inserted) {
        const qsizetype n = size(), k = inserted.size(), m = n - removed + k;
        if (position == 0 && removed == n) return assign(inserted);  // shared, as given
        if (m < longText_) {
            // Short: a flat string, as QString keeps it.
            close();
            buf_.replace(position, removed, inserted);
            return;
        }
        if (!buf_.isDetached() || !open(position, removed, k)) return rebuild(position, removed, inserted);
        // The gap is at `position`: the removed units join it, the inserted ones come out of it.
        unpoison();
        std::copy(inserted.cbegin(), inserted.cend(), buf_.data() + position);
        gap_ = position + k;
        gapSize_ += removed - k;
        poison();
    }

    // Texts this long or longer keep a gap (text_room::kLongText); tests make it small.
    void setLongText(qsizetype units) { longText_ = std::max<qsizetype>(1, units); }
    // Units moved to place the gap since this text was made, for tests.
    qint64 moved() const { return moved_; }
    // Whether the gap is open (the text is not one flat string now), for tests.
    bool gapOpen() const { return gapSize_ > 0; }

private:
    void moveGap(qsizetype to) const {
        if (to == gap_) return;
        unpoison();
        QChar* d = buf_.data();  // detached: not copied
        if (to < gap_)
            std::memmove(d + to + gapSize_, d + to, std::size_t(gap_ - to) * sizeof(QChar));
        else
            std::memmove(d + gap_, d + gap_ + gapSize_, std::size_t(to - gap_) * sizeof(QChar));
        moved_ += to < gap_ ? gap_ - to : to - gap_;
        gap_ = to;
        poison();
    }

    void close() const {
        if (gapSize_ == 0) return;
        const qsizetype n = size();
        if (gap_ < n - gap_) {
            moveGap(0);
            unpoison();
            buf_.remove(0, gapSize_);  // moves the string's start: the gap is free room before it
        } else {
            moveGap(n);
            unpoison();
            buf_.truncate(n);  // keeps the buffer: the gap is free room after the text
        }
        gap_ = gapSize_ = 0;
    }

    // A gap at `position` that takes what is inserted there, once the `removed` units after it
    // join it: the free room on the side with fewer units becomes the gap, or the other side's where
    // only it has enough. False where an insertion finds no room.
    bool open(qsizetype position, qsizetype removed, qsizetype inserted) {
        if (gapSize_ > 0) {
            if (gapSize_ + removed < inserted) return false;
            moveGap(position);
            return true;
        }
        const qsizetype n = buf_.size(), need = std::max<qsizetype>(inserted - removed, 1);
        const qsizetype frontRoom = text_room::FrontRoom(buf_), backRoom = text_room::BackRoom(buf_);
        bool front = position < n - position;
        if ((front ? frontRoom : backRoom) < need) front = !front;
        const qsizetype room = front ? frontRoom : backRoom;
        if (room < need) {
            if (inserted > removed) return false;
            gap_ = position;  // no room: the removed units are the gap
            return true;
        }
        // The free room becomes the gap, unwritten: the units on the nearer side move over it.
        auto& d = buf_.data_ptr();
        if (front) {
            d.ptr -= room;
            d.size += room;
            std::memmove(d.ptr, d.ptr + room, std::size_t(position) * sizeof(QChar));
            moved_ += position;
        } else {
            d.size += room;
            std::memmove(d.ptr + position + room, d.ptr + position, std::size_t(n - position) * sizeof(QChar));
            moved_ += n - position;
        }
        gap_ = position;
        gapSize_ = room;
        poison();
        return true;
    }

    // Written anew with a gap of text_room::Room() (at least kLeastGap) after `inserted`, and free
    // room before and after the text besides, for the gap once it closes at either end.
    void rebuild(qsizetype position, qsizetype removed, const QString& inserted) {
        const qsizetype n = size(), k = inserted.size(), m = n - removed + k;
        const qsizetype gap = std::max<qsizetype>(text_room::Room(m), kLeastGap);
        QString fresh = text_room::WithRoom(m + gap);
        QChar* out = fresh.data();
        const auto copyOut = [&](qsizetype from, qsizetype count) {
            for (qsizetype i = from; i < from + count;) {  // in the runs on either side of the gap
                const qsizetype run = i < gap_ ? std::min(from + count, gap_) - i : from + count - i;
                const QChar* src = buf_.constData() + (i < gap_ ? i : i + gapSize_);
                out = std::copy(src, src + run, out);
                i += run;
            }
        };
        copyOut(0, position);
        out = std::copy(inserted.cbegin(), inserted.cend(), out);
        out += gap;
        copyOut(position + removed, n - position - removed);
        unpoison();
        buf_ = std::move(fresh);
        gap_ = position + k;
        gapSize_ = gap;
        poison();
    }

    void poison() const {
#ifdef MORVANE_GAP_POISON
        if (gapSize_ > 0) ASAN_POISON_MEMORY_REGION(buf_.constData() + gap_, std::size_t(gapSize_) * sizeof(QChar));
#endif
    }
    void unpoison() const {
#ifdef MORVANE_GAP_POISON
        if (gapSize_ > 0) ASAN_UNPOISON_MEMORY_REGION(buf_.constData() + gap_, std::size_t(gapSize_) * sizeof(QChar));
#endif
    }

    // [0, gap_) of the text, then gapSize_ free units, then the rest: buf_.size() is size() + gapSize_.
    mutable QString buf_;
    mutable qsizetype gap_ = 0;
    mutable qsizetype gapSize_ = 0;
    mutable qint64 moved_ = 0;
    qsizetype longText_ = text_room::kLongText;
    static constexpr qsizetype kLeastGap = 64;
};
