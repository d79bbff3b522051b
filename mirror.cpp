#include "mirror.h"

#include "text/line_breaks.h"
#include "platform/memory.h"

#include "engine/reader.h"
#include "splice.h"
#include "common/unicode.h"

#include <algorithm>
#include <new>

namespace {

std::u16string_view View(QStringView s) {
    return {reinterpret_cast<const char16_t*>(s.data()), static_cast<std::size_t>(s.size())};
}

QString FromUnits(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

std::size_t Unsigned(Mirror::Position p) { return static_cast<std::size_t>(p); }
Mirror::Position Signed(std::size_t p) { return static_cast<Mirror::Position>(p); }

bool IsHigh(QChar c) { return unicode::IsHigh(c.unicode()); }
bool IsLow(QChar c) { return unicode::IsLow(c.unicode()); }

// Units of a part of the text, whole surrogate pairs at both ends, whose codes
// read back as something else: lone surrogate halves and U+0000.
qsizetype Unreadable(QStringView part) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (i + 1 < part.size() && unicode::IsPair(part[i].unicode(), part[i + 1].unicode()))
            ++i;
        else if (unicode::IsSurrogate(part[i].unicode()) || part[i].unicode() == 0)
            ++n;
    }
    return n;
}

}  // namespace

engine::Notation Mirror::Settings::notation() const {
    engine::Notation n;
    n.prefix = View(separator);
    n.suffix = View(suffix);
    n.between = View(between);
    n.radix = radix;
    n.unit = unit;
    n.lowercase = lowercase;
    n.digits = digits;
    n.keepAscii = keepAscii;
    return n;
}

Mirror::Settings Mirror::Settings::Of(const engine::Notation& n) {
    Settings s(FromUnits(n.prefix), n.radix);
    s.suffix = FromUnits(n.suffix);
    s.between = FromUnits(n.between);
    s.unit = n.unit;
    s.lowercase = n.lowercase;
    s.digits = n.digits;
    s.keepAscii = n.keepAscii;
    return s;
}

Mirror::Reply Mirror::Changed(Area area, const Change& change, TextReads& text, TextReads& codes) {
    return area == Area::Text ? TextChanged(change, text, codes) : CodesChanged(change, text, codes);
}

Mirror::Reply Mirror::CodesChanged(const Change& change, TextReads& text, TextReads& codes) {
    const Position from = change.from, removed = change.removed.size(), added = change.added;
    map_.Edit(Unsigned(from), Unsigned(removed), Unsigned(added));
    // The mark moves with the codes as the code area moves it.
    const Position end = from + removed, delta = added - removed;
    const auto moved = [&](Position p) { return p <= from ? p : p >= end ? p + delta : from; };
    const Position a = moved(mark_.from), b = moved(mark_.from + mark_.length);
    mark_ = {a, b - a};
    if (change.own) return {};
    return FromCodes({from, removed, added}, text, codes, GroupOf(Area::Codes, change.revision));
}

Mirror::Reply Mirror::TextChanged(const Change& change, TextReads& text, TextReads& codes) {
    Position from = change.from, added = change.added;
    // Read up to one unit past the change, and from a checkpoint of the written codes before it.
    const QStringView now = text.contiguous(0, from + added + 1);
    // Widened to whole surrogate pairs: a high surrogate just before the
    // change, or a low one just after it, has a code that its neighbour in
    // the change decides.
    QString gone = change.removed;
    if (from > 0 && IsHigh(now.at(from - 1))) {
        --from;
        ++added;
        gone.prepend(now.at(from));
    }
    if (from + added < now.size() && IsLow(now.at(from + added))) {
        gone.append(now.at(from + added));
        ++added;
    }
    written_.Invalidate(Unsigned(from));
    unreadable_ += Unreadable(QStringView(now).mid(from, added)) - Unreadable(gone);
    if (change.own) return {};
    const qint64 group = GroupOf(Area::Text, change.revision);
    TextEdit edit{from, added};
    if (ByArithmetic() && settings_ == writtenSettings_) {
        // Before the change, the text up to `from` was what it is now: the
        // codes of the removed units start where those of position `from`
        // start now, and take what the writer would write for them. The
        // text between two codes stands before each code but the list's
        // first: codes that begin the list, with codes after them, take the
        // one before those.
        const bool first = from == 0, after = from + added < now.size();
        const std::size_t between = Unsigned(settings_.between.size());
        edit.inPlace = true;
        edit.codeFrom = written_.CodeStart(View(now), Unsigned(from));
        edit.codeTo =
            edit.codeFrom + engine::WrittenLength(View(gone), 0, Unsigned(gone.size()), notation_, first, u'\n');
        if (first && after && !gone.isEmpty()) edit.codeTo += between;
        edit.betweenBefore = !first && added > 0;
        edit.betweenAfter = first && after && added > 0;
    }
    return FromText(edit, text, codes, group);
}

qint64 Mirror::GroupOf(Area area, qint64 revision) {
    // The user's area still on the same change id: the same typing run, so
    // the other area's rewrite is of the group of the run's rewrites before.
    if (burst_.area != area || burst_.revision != revision) burst_ = {area, revision, ++lastGroup_};
    return burst_.group;
}

std::optional<QString> Mirror::CodesFor(QStringView text) const {
    const std::size_t capacity = engine::CodesCapacity(View(text), notation_, engine::Breaks::CrLf);
    if (capacity > Unsigned(maxCodes_)) return std::nullopt;
    try {
        // Written straight into the string the code area keeps: a code list
        // is up to seven times its text, and is held once. A long one gets
        // room after it, which the string keeps past its size, for the code
        // area's edits (text/split_buffer.h); the room is never written.
        const qsizetype size = Signed(capacity), room = size < kRoomFrom ? 0 : size / 16;
        QString codes(size + room, Qt::Uninitialized);
        if (room > 0) platform::PreferHugePages(codes.data(), std::size_t(codes.size()) * sizeof(QChar));
        codes.truncate(Signed(engine::WriteCodes(View(text), notation_, reinterpret_cast<char16_t*>(codes.data()),
                                                 engine::Breaks::CrLf)));
        return codes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

Mirror::Reply Mirror::FromText(const TextEdit& edit, TextReads& text, TextReads& codes, qint64 group) {
    if (!edit.inPlace) return WriteAll(text.whole(), codes.whole(), group);
    // The codes are still as they were written from the text before this
    // edit: only the edited units' codes change.
    Reply reply;
    reply.mark = mark_ = Span{};  // the codes are the text's own: no reading stopped in them
    std::optional<QString> part = CodesFor(text.contiguous(edit.from, edit.from + edit.added));
    if (!part) return Refuse();
    if (edit.betweenBefore) part->prepend(settings_.between);
    if (edit.betweenAfter) part->append(settings_.between);
    const Position at = Signed(edit.codeFrom), length = Signed(edit.codeTo - edit.codeFrom);
    if (codes.size() - length + part->size() > maxCodes_) return Refuse();
    if (codes.contiguous(at, at + length) != *part) {
        reply.replace = true;
        reply.area = Area::Codes;
        reply.from = at;
        reply.removed = length;
        reply.text = *part;
        reply.group = group;
    }
    return reply;
}

// The codes of the text would not fit in memory: they stay as they were, no
// longer the text's, and the next edit of the text tries again.
Mirror::Reply Mirror::Refuse() {
    codesWritten_ = false;
    map_.Invalidate(0);
    Reply reply;
    reply.refused = QStringLiteral(
                        "The codes of this text would take more than %1 million units, more than the "
                        "window can hold; the text stays, the codes are those of the text before.")
                        .arg(maxCodes_ / 1000000);
    return reply;
}

// All of the codes anew from the text, replacing only what differs.
Mirror::Reply Mirror::WriteAll(QStringView text, QStringView codes, qint64 group) {
    Reply reply;
    std::optional<QString> all = CodesFor(text);
    if (!all) return Refuse();
    const Splice edit = FindSplice(View(codes), View(*all));
    if (!edit.empty()) {
        reply.replace = true;
        reply.area = Area::Codes;
        reply.from = Signed(edit.from);
        reply.removed = Signed(edit.removed);
        // mid() of the whole list shares it: a whole new list is not copied again.
        reply.text = all->mid(reply.from, Signed(edit.inserted));
        reply.group = group;
    }
    reply.mark = mark_ = Span{};
    written_ = engine::WrittenMap(notation_, u'\n');
    writtenSettings_ = settings_;
    codesWritten_ = true;
    stopped_ = false;
    if (notation_.Mixed()) {
        // Where the codes of text that keeps its ASCII stand is read from them; the code area's
        // change that this reply makes is read again at the next look-up.
        map_ = engine::CodeMap(notation_);
        map_.MarkRead();
    }
    return reply;
}

Mirror::Reply Mirror::FromCodes(const CodesEdit& edit, TextReads& text, TextReads& codes, qint64 group) {
    Reply reply;
    const auto replaceText = [&](Position from, Position to, const QString& part) {
        const Splice edit = FindSplice(View(text.contiguous(from, to)), View(part));
        if (edit.empty()) return;
        reply.replace = true;
        reply.area = Area::Text;
        reply.from = from + Signed(edit.from);
        reply.removed = Signed(edit.removed);
        reply.text = part.mid(Signed(edit.from), Signed(edit.inserted));
        reply.group = group;
    };
    const bool known = codesWritten_ ? KnowWrittenCodes(edit, text.whole()) : map_.Reads(notation_);
    if (!known) {
        // The text is not what these codes read back to with these
        // settings: all of it is read again.
        map_ = engine::CodeMap(notation_);
        engine::CodesResult result = engine::CodesToText(View(codes.whole()), notation_);
        replaceText(0, text.size(), breaks::Normalize(FromUnits(result.text)));
        map_.MarkRead();
        Prime(codes);
        reply.mark = StopMark(codes, result.badAt);
    } else {
        // The text is what the codes read back to before this edit: only the
        // tokens around it are read again.
        const engine::CodeMap::Change change =
            map_.Reread(View(codes.indexed(Signed(map_.RereadFrom()), codes.size())));
        const Position size = text.size();
        const Position from = std::min(Signed(change.textFrom), size);
        const Position to =
            change.textTo == std::u16string_view::npos ? size : std::clamp(Signed(change.textTo), from, size);
        replaceText(from, to, breaks::Normalize(FromUnits(change.text)));
        // A stop after the part read again stays where it was; one inside it
        // is new, and reading to the end finds it or none.
        if (change.badAt != std::u16string_view::npos || change.textTo == std::u16string_view::npos)
            reply.mark = StopMark(codes, change.badAt);
        // In text with codes reading goes on past a malformed one: a mark on codes read again
        // that now read goes.
        else if (mark_.length > 0 && Unsigned(mark_.from) < change.codeTo &&
                 Unsigned(mark_.from + mark_.length) > change.codeFrom)
            reply.mark = StopMark(codes, std::u16string_view::npos);
        if (change.textTo == std::u16string_view::npos) Prime(codes);
    }
    codesWritten_ = false;  // the text is what the codes read back to
    if (reply.mark) mark_ = *reply.mark;
    return reply;
}

// The codes were written from the text, which reads back from them exactly,
// and the user has made one edit of them: the map learns from the writer's
// arithmetic where the tokens around the edit stand, so that only those are
// read again, not the whole list.
bool Mirror::KnowWrittenCodes(const CodesEdit& edit, QStringView text) {
    if (settings_ != writtenSettings_ || unreadable_ != 0 || text.isEmpty()) return false;
    // Text that keeps its ASCII: the map read the codes as written, and has heard of the edit.
    if (notation_.Mixed()) return map_.Reads(notation_);
    // Reading splits the list where the prefix stands: written codes read
    // back one for one only when no digit, suffix or text between makes one.
    if (!engine::SplitsAtEachPrefix(notation_)) return false;
    const std::u16string_view t = View(text);
    const std::size_t n = t.size();
    const auto tokenStart = [&](std::size_t p) { return written_.DigitsStart(t, p); };
    // The first position in [lo, n) whose token starts past `offset` (n if none).
    const auto firstPast = [&](std::size_t lo, std::size_t offset) {
        std::size_t hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (tokenStart(mid) > offset)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    const std::size_t from = Unsigned(edit.from), end = from + Unsigned(edit.removed);
    map_ = engine::CodeMap(notation_);
    map_.MarkRead();
    // Not the low half of a pair: a token that starts a character.
    const auto know = [&](std::size_t q) {
        if (q > 0 && q < n && !IsHigh(text.at(Signed(q) - 1))) map_.Know(tokenStart(q), q, false);
    };
    // Tokens all through the list, one every kKnownEvery positions, so that a later edit far from
    // this one is read again from near it too, not from this one (at 10M characters, reading the
    // 30M units between took 350 ms).
    constexpr std::size_t kKnownEvery = 1024;
    // A token at or before the edit.
    std::size_t p = firstPast(0, from);
    if (p > 0) --p;
    while (p > 0 && IsHigh(text.at(Signed(p) - 1))) --p;
    for (std::size_t q = kKnownEvery; q < p; q += kKnownEvery) know(q);
    know(p);
    // A few tokens past it, where the reading may find itself back in step, then the rest.
    std::size_t known = 0, q = firstPast(p, end);
    for (; q < n && known < 16; ++q) {
        if (q > 0 && IsHigh(text.at(Signed(q) - 1))) continue;
        map_.Know(tokenStart(q), q, false);
        ++known;
    }
    for (q = (q / kKnownEvery + 1) * kKnownEvery; q < n; q += kKnownEvery) know(q);
    map_.Edit(from, Unsigned(edit.removed), Unsigned(edit.added));
    return true;
}

// The map learns where the tokens stand all through the list (a walk from
// its last checkpoint), so that the next edit's reading again stops at the
// first token after it that reads as before, not at the list's end.
void Mirror::Prime(TextReads& codes) {
    const std::size_t end = Unsigned(codes.size());
    map_.TextOf(View(codes.indexed(Signed(map_.ReadsFrom(end)), codes.size())), {end, end});
}

Mirror::Span Mirror::StopMark(TextReads& codes, std::size_t badAt) {
    stopped_ = badAt != std::u16string_view::npos;
    if (badAt == std::u16string_view::npos) return {};
    // The token that failed runs to the next prefix or the end (in text with codes, as far as it
    // could be part of a code).
    const Position start = Signed(badAt);
    const QStringView rest = codes.contiguous(start, codes.size());
    const Position end = start + Signed(engine::ListReader(View(rest), notation_, true).BadEnd(0));
    return {start, end - start};
}

void Mirror::SettleMap(TextReads& codes) {
    if (!map_.Settled()) map_.Reread(View(codes.indexed(Signed(map_.RereadFrom()), codes.size())));
}

Mirror::Reply Mirror::SetSettings(const Settings& settings, TextReads& text, TextReads& codes) {
    const Settings old = settings_;
    settings_ = settings;
    notation_ = settings.notation();
    Reply reply;
    if (settings == old) return reply;
    const bool written = codesWritten_ && writtenSettings_ == old;
    const bool read = !codesWritten_ && !stopped_ && map_.Reads(old.notation());
    if (!written && !read) return reply;  // the codes hold more than the text: they stay
    // Setting changes with no edit between them are one burst.
    if (burst_.area) burst_ = {std::nullopt, 0, ++lastGroup_};
    reply = WriteAll(text.whole(), codes.whole(), burst_.group);
    return reply;
}

Mirror::Span Mirror::CodesOf(TextReads& text, TextReads& codes, Position from, Position to) {
    const engine::CodeMap::Span positions{Unsigned(from), Unsigned(to)};
    // The written codes of [from, to) are summed up to `to` (a high surrogate's code looks one
    // unit further); the read ones are walked from a checkpoint before `from`.
    if (!ByArithmetic()) SettleMap(codes);
    const engine::CodeMap::Span span =
        ByArithmetic()
            ? written_.CodesOf(View(text.contiguous(0, to + 1)), positions)
            : map_.CodesOf(View(codes.indexed(Signed(map_.ReadsFromText(Unsigned(from))), codes.size())), positions);
    return {Signed(span.from), Signed(span.to - span.from)};
}

Mirror::Span Mirror::TextOf(TextReads& text, TextReads& codes, Position from, Position to) {
    // A long run of codes (a selection of the whole list) costs what its ends cost: the text from the
    // character of its first token to that of its last, each found in a window at its end that widens
    // while it holds no token.
    if (to - from > kEndsOnly) {
        Span first, last;
        for (Position w = 64; first.length == 0 && 4 * w < to - from; w *= 4)
            first = TextOf(text, codes, from, from + w);
        for (Position w = 64; last.length == 0 && 4 * w < to - from; w *= 4) last = TextOf(text, codes, to - w, to);
        if (first.length > 0 && last.length > 0) return {first.from, last.from + last.length - first.from};
    }
    const engine::CodeMap::Span code{Unsigned(from), Unsigned(to)};
    if (!ByArithmetic()) SettleMap(codes);
    const engine::CodeMap::Span span =
        ByArithmetic() ? written_.TextOf(View(text.whole()), code)
                       : map_.TextOf(View(codes.indexed(Signed(map_.ReadsFrom(Unsigned(from))), codes.size())), code);
    const Position size = text.size();
    const Position a = std::min(Signed(span.from), size), b = std::min(Signed(span.to), size);
    return {a, b - a};
}
