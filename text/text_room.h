// Room on both sides of a long text's units, for the edits to come.
//
// An edit moves the units on one side of it: the editor moves the shorter side, into free room
// before or after the units. Where that side has no room (or the buffer is shared), QString would
// allocate a new buffer just big enough and copy the whole text into it: for a code list of 123 MB
// that took 390-470 ms, most of it faulting in the fresh pages, on the first key after a paste or
// a whole conversion. A long text is instead written into a buffer with room on both sides, so
// the edits that follow move only what lies between them and the nearer end.
#pragma once

#include "platform/memory.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace text_room {

// A text this long or longer gets room on both sides; a shorter one is cheap to copy.
constexpr qsizetype kLongText = qsizetype(1) << 16;

// The room on each side: a sixteenth of the text, so that a text given room takes in a sixteenth
// of itself on either side before it is copied again (each unit added costs at most sixteen
// copied, over time). The room is never written, so it costs address space, not memory.
constexpr qsizetype Room(qsizetype units) { return units < kLongText ? 0 : units / 16; }

// A string of `size` units, not yet written, with Room(size) free units before and after them.
// Its units start on a huge page's boundary where it has room: no page of the room before them is
// touched when they are written, and a huge page holds 2 MiB.
inline QString WithRoom(qsizetype size) {
    qsizetype room = Room(size);
    constexpr qsizetype kAlign = platform::kHugePageBytes / qsizetype(sizeof(QChar));
    QString s(room + size + room + (room > 0 ? kAlign : 0), Qt::Uninitialized);
    platform::PreferHugePages(s.data(), std::size_t(s.size()) * sizeof(QChar));
    if (room > 0) {
        const auto at = reinterpret_cast<std::uintptr_t>(s.constData() + room) / sizeof(QChar);
        room += (kAlign - qsizetype(at % std::uintptr_t(kAlign))) % kAlign;
    }
    s.truncate(room + size);  // keeps the buffer
    s.remove(0, room);        // moves the string's start: the units before it stay free
    return s;
}

// The free units a string's buffer has before its first unit and after its last.
inline qsizetype FrontRoom(const QString& s) { return s.data_ptr().freeSpaceAtBegin(); }
// (QString::capacity() counts the room before the first unit too; the terminating null has a unit
// of its own past the capacity.)
inline qsizetype BackRoom(const QString& s) { return s.data_ptr().freeSpaceAtEnd(); }

}  // namespace text_room
