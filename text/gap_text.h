// The text of an editor's document, kept with a gap at its last edit.
//
// In one flat string an edit moves every unit on one side of it: in the middle of a code list of
// 61.5M units that is 60 MB a key, and the text area's 10 MB besides. Here the units are kept in a
// split buffer (split_buffer.h) whose free room stands where the last edit was, so the next edit
// near it moves only the units between the two.
//
// Every read is exact: a reader gets the range it asks for and nothing around it. TextReads is what
// readers see: the size, one unit, a copy of a range (mid) or a part of it (part(): a view where
// the range lies on one side of the gap, else a copy of its own); none of these moves memory. Where
// a reader wants a range as one view that stays put while it reads, it asks by name, and the gap
// moves out of the range: contiguous() (to the range's nearer edge, a few units when it is near the
// last edit), whole() (the gap closed at the nearer end, its room kept there). A reader that indexes
// the text by its own positions (the line breaker) holds such a range with where it starts, as a
// TextSpan, which asserts that every position read lies inside it. A call that moves the gap or
// edits ends the views given before. GapText adds the edits, which only the document makes.
#pragma once

#include "text/split_buffer.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <utility>

// [from(), to()) of a text exactly, as one view: the text's own units, or a copy of its own where
// the range holds the text's gap. Indices into view() are positions less from().
class TextPart {
public:
    TextPart() = default;
    TextPart(QStringView view, qsizetype from) : view_(view), from_(from) {}
    TextPart(QString copy, qsizetype from) : copy_(std::move(copy)), view_(copy_), from_(from) {}

    QStringView view() const { return view_; }
    qsizetype from() const { return from_; }
    qsizetype to() const { return from_ + view_.size(); }
    qsizetype size() const { return view_.size(); }

private:
    // (A copy of a TextPart shares its QString's units, so its view stays good.)
    QString copy_;
    QStringView view_;
    qsizetype from_ = 0;
};

// [from(), to()) of a text as one view that a reader indexes by the text's own positions: every
// position read must lie inside it (asserted), sliced() parts too.
class TextSpan {
public:
    TextSpan() = default;
    TextSpan(QStringView units, qsizetype from) : units_(units), from_(from) {}

    QChar operator[](qsizetype position) const {
        Q_ASSERT(position >= from_ && position < to());
        return units_[position - from_];
    }
    // [position, position + n), inside the span.
    QStringView sliced(qsizetype position, qsizetype n) const {
        Q_ASSERT(position >= from_ && n >= 0 && position + n <= to());
        return units_.sliced(position - from_, n);
    }
    // The units from `position` on (position in [from(), to()]).
    const QChar* data(qsizetype position) const {
        Q_ASSERT(position >= from_ && position <= to());
        return units_.data() + (position - from_);
    }
    QStringView units() const { return units_; }
    qsizetype from() const { return from_; }
    qsizetype to() const { return from_ + units_.size(); }

private:
    QStringView units_;
    qsizetype from_ = 0;
};

class TextReads {
public:
    TextReads(const TextReads&) = delete;
    TextReads& operator=(const TextReads&) = delete;

    qsizetype size() const { return buf_.size(); }
    bool isEmpty() const { return size() == 0; }
    QChar at(qsizetype i) const { return QChar(buf_[i]); }

    // A copy of [position, position + n) (within the text); all of it shared where it is one
    // string already (after flat()).
    QString mid(qsizetype position, qsizetype n) const {
        position = std::clamp<qsizetype>(position, 0, size());
        n = std::clamp<qsizetype>(n, 0, size() - position);
        if (position == 0 && n == size() && buf_.isFlat()) return buf_.flatString();
        QString out(n, Qt::Uninitialized);
        buf_.copy(position, position + n, reinterpret_cast<char16_t*>(out.data()));
        return out;
    }
    // [from, to) (within the text) exactly: a view where it lies on one side of the gap, else a copy.
    TextPart part(qsizetype from, qsizetype to) const {
        to = std::clamp<qsizetype>(to, 0, size());
        from = std::clamp<qsizetype>(from, 0, to);
        const auto one = buf_.oneSide(from, to);
        if (from == to || !one.empty())
            return {QStringView(reinterpret_cast<const QChar*>(one.data()), to - from), from};
        return {mid(from, to - from), from};
    }

    // [from, to) (within the text) exactly, as one view: the gap moves out of it, to its nearer edge.
    QStringView contiguous(qsizetype from, qsizetype to) {
        to = std::clamp<qsizetype>(to, 0, size());
        from = std::clamp<qsizetype>(from, 0, to);
        const auto one = buf_.contiguous(from, to);
        return {reinterpret_cast<const QChar*>(one.data()), to - from};
    }
    // [from, to) as contiguous() gives it, with where it starts (from clamped into the text), for a
    // reader that indexes it by the text's positions.
    TextSpan span(qsizetype from, qsizetype to) {
        to = std::clamp<qsizetype>(to, 0, size());
        from = std::clamp<qsizetype>(from, 0, to);
        return {contiguous(from, to), from};
    }
    // The whole text as one view: the gap closes at the nearer end, its room kept there.
    QStringView whole() {
        const auto all = buf_.whole();
        return {reinterpret_cast<const QChar*>(all.data()), qsizetype(all.size())};
    }
    // Units moved to place the gap since this text was made, for tests.
    qint64 moved() const { return buf_.moved(); }
    // Whether the gap is open (the text is not one run of units now), and where, for tests.
    bool gapOpen() const { return buf_.gapOpen(); }
    qsizetype gapPosition() const { return buf_.gapPosition(); }

protected:
    TextReads() = default;
    ~TextReads() = default;
    SplitBuffer<char16_t> buf_;
};

class GapText : public TextReads {
public:
    GapText() = default;
    // A text handed in, shared, not copied.
    explicit GapText(QString text) { buf_.adopt(std::move(text)); }

    // The whole text as one string, shared with this text's buffer: the gap closes at the end, and
    // the units move to the buffer's start where they stand after room.
    const QString& flat() { return buf_.flat(); }

    void assign(QString text) { buf_.adopt(std::move(text)); }
    // [position, position + removed) becomes `inserted`; the gap goes to the end of `inserted`. All
    // of the text replaced takes `inserted` as it is, shared.
    void replace(qsizetype position, qsizetype removed, QString inserted) {
        if (position == 0 && removed == size()) return assign(std::move(inserted));
        buf_.replace(position, removed, reinterpret_cast<const char16_t*>(inserted.constData()), inserted.size());
    }
};
