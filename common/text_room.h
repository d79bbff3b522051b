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

namespace text_room {

// A text this long or longer gets room on both sides; a shorter one is cheap to copy.
constexpr qsizetype kLongText = qsizetype(1) << 16;

// The room on each side: a sixteenth of the text, so that a text given room takes in a sixteenth
// of itself on either side before it is copied again (each unit added costs at most sixteen
// copied, over time). The room is never written, so it costs address space, not memory.
constexpr qsizetype Room(qsizetype units) { return units < kLongText ? 0 : units / 16; }

// A string of `size` units, not yet written, with Room(size) free units before and after them.
inline QString WithRoom(qsizetype size) {
    const qsizetype room = Room(size);
    QString s(room + size + room, Qt::Uninitialized);
    platform::PreferHugePages(s.data(), std::size_t(s.size()) * sizeof(QChar));
    s.truncate(room + size);  // keeps the buffer
    s.remove(0, room);        // moves the string's start: the units before it stay free
    return s;
}

// The free units a string that is not shared has before its first unit and after its last.
inline qsizetype FrontRoom(QString& s) { return s.data_ptr().freeSpaceAtBegin(); }
inline qsizetype BackRoom(const QString& s) { return s.capacity() - s.size(); }

}  // namespace text_room
