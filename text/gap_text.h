// A text kept with a gap at its last edit, for an editor's document.
//
// In one flat string an edit moves every unit on one side of it: in the middle of a code list of
// 61.5M units that is 60 MB a key, and the text area's 10 MB besides. Here the units are kept in a
// split buffer (split_buffer.h) whose free room stands where the last edit was, so the next edit
// near it moves only the units between the two.
//
// Readers ask for the part they read: from(start), upTo(end) and span(from, to) move the gap out
// of that part (a few units when it is near the last edit) and give a view of all size() units
// whose indices are the text's own positions, exact in that part only. Reading outside it gives
// other units (under AddressSanitizer, the gap's own units are poisoned). flat() closes the gap, for
// a reader of the whole text: that costs what a flat string's edit costs, and the next edit opens
// the gap again. Any call that may move the gap ends the views given before.
#pragma once

#include "text/split_buffer.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <utility>

class GapText {
public:
    GapText() = default;
    // A flat text, shared, not copied: a view of any part of it is the string itself.
    GapText(QString text) { buf_.adopt(std::move(text)); }  // NOLINT(google-explicit-constructor)
    GapText(const GapText&) = delete;
    GapText& operator=(const GapText&) = delete;

    qsizetype size() const { return buf_.size(); }
    bool isEmpty() const { return size() == 0; }
    QChar at(qsizetype i) const { return QChar(buf_[i]); }

    // All units, exact on [start, size()).
    QStringView from(qsizetype start) const { return indexed(std::clamp<qsizetype>(start, 0, size()), size()); }
    // All units, exact on [0, end).
    QStringView upTo(qsizetype end) const { return indexed(0, std::clamp<qsizetype>(end, 0, size())); }
    // All units, exact on [from, to).
    QStringView span(qsizetype from, qsizetype to) const {
        to = std::clamp<qsizetype>(to, 0, size());
        return indexed(std::clamp<qsizetype>(from, 0, to), to);
    }
    // The whole text as one view: the gap closes at the nearer end, its room kept there.
    QStringView whole() const {
        const auto all = buf_.whole();
        return {reinterpret_cast<const QChar*>(all.data()), qsizetype(all.size())};
    }
    // The whole text as one string, shared with this text's buffer: the gap closes at the end, and
    // the units move to the buffer's start where they stand after room.
    const QString& flat() const { return buf_.flat(); }
    // A copy of [position, position + n); all of the text shared, not copied.
    QString mid(qsizetype position, qsizetype n) const {
        position = std::clamp<qsizetype>(position, 0, size());
        n = std::clamp<qsizetype>(n, 0, size() - position);
        if (position == 0 && n == size()) return flat();
        QString out(n, Qt::Uninitialized);
        buf_.copy(position, position + n, reinterpret_cast<char16_t*>(out.data()));
        return out;
    }

    void assign(QString text) { buf_.adopt(std::move(text)); }

    // [position, position + removed) becomes `inserted`; the gap goes to the end of `inserted`.
    void replace(qsizetype position, qsizetype removed, QString inserted) {
        if (position == 0 && removed == size()) return assign(std::move(inserted));  // shared, as given
        buf_.replace(position, removed, reinterpret_cast<const char16_t*>(inserted.constData()), inserted.size());
    }

    // Units moved to place the gap since this text was made, for tests.
    qint64 moved() const { return buf_.moved(); }
    // Whether the gap is open (the text is not one flat string now), for tests.
    bool gapOpen() const { return buf_.gapOpen(); }

private:
    // All units, the gap moved out of [from, to): indices are the text's positions, and only
    // [from, to) holds the text (the view lies inside the buffer, whichever side of the gap).
    QStringView indexed(qsizetype from, qsizetype to) const {
        if (to <= from) return QStringView(buf_.contiguous(0, 0).data(), size());
        const auto part = buf_.contiguous(from, to);
        return {reinterpret_cast<const QChar*>(part.data()) - from, size()};
    }

    mutable SplitBuffer<char16_t> buf_;
};
