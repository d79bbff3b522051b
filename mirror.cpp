#include "mirror.h"

#include "mirror_units.h"

#include "text/line_breaks.h"
#include "platform/memory.h"

#include "engine/reader.h"
#include "splice.h"
#include "common/unicode.h"

#include <algorithm>
#include <new>
#include <utility>

using namespace mirror_units;

namespace {

QString FromUnits(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// The codes from `from` (where the code map starts reading) to the end, exactly, with where they
// start: what the map's calls take.
TextSpan CodesFrom(TextReads& codes, std::size_t from) { return codes.span(Signed(from), codes.size()); }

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
    if (change.own && std::exchange(settleOwn_, false)) SettleMap(codes);
    // The mark moves with the codes as the code area moves it.
    const Position end = from + removed, delta = added - removed;
    const auto moved = [&](Position p) { return p <= from ? p : p >= end ? p + delta : from; };
    const Position a = moved(mark_.from), b = moved(mark_.from + mark_.length);
    mark_ = {a, b - a};
    if (change.own) return {};
    // An edit of a list that holds codes of two settings (a rewrite in slices under way): all of it
    // is read again as it stands.
    const bool mixed = pending_.has_value();
    pending_.reset();
    return FromCodes({from, removed, added}, text, codes, GroupOf(Area::Codes, change.revision), mixed);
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
    if (pending_) {
        // The text changed while its codes were being rewritten in slices: all of them at once, with
        // the rewrite's, so that no undo step of the code area holds codes of two settings.
        const qint64 rewrite = pending_->group;
        pending_.reset();
        return WriteAll(text.whole(), codes.whole(), rewrite);
    }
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
    } else if (codesWritten_ && notation_.Mixed() && settings_ == writtenSettings_ && unreadable_ == 0) {
        // (Where some units read back as something else, the map read from the codes counts the text
        // otherwise.)
        if (std::optional<Reply> reply = KeptInPlace(from, added, gone, text, codes, group)) return *reply;
    } else if (!codesWritten_ && near_) {
        // The codes read back to the text and are its own conversion but for a part: that part's
        // codes and the edit's written anew make all of them the text's conversion, as writing all
        // of them would.
        const std::optional<TextEdit> near = NearEdit(from, added, gone, text);
        near_.reset();
        if (near) {
            Reply reply = FromText(*near, text, codes, group);
            if (reply.refused.isEmpty()) {
                written_.Invalidate(Unsigned(near->from));
                writtenSettings_ = settings_;
                codesWritten_ = true;
                stopped_ = false;
            }
            return reply;
        }
    }
    return FromText(edit, text, codes, group);
}

// Text that keeps its ASCII: a unit's codes depend on whether a code came right before it, so the
// codes written anew run from after the last unit before the edit that is kept as it is whatever
// came before it (ASCII that no code could take for its own: not the prefix's or the text
// between's first unit, not a digit) to the first such unit after it; the map read from the codes
// tells where those two stand in the list. None within kReach units: nothing here (all is
// written anew).
std::optional<Mirror::Reply> Mirror::KeptInPlace(Position from, Position added, const QString& change, TextReads& text,
                                                 TextReads& codes, qint64 group) {
    const Position removed = change.size();
    constexpr Position kReach = 4096;
    const char16_t prefixFirst = notation_.prefix.front();
    const char16_t betweenFirst = notation_.between.empty() ? 0 : notation_.between.front();
    const auto alone = [&](char16_t c) {
        const bool digit = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        return ((c >= 0x20 && c <= 0x7E) || c == u'\n') && c != prefixFirst && c != betweenFirst && !digit;
    };
    const Position n = text.size(), end = from + added;
    const Position lo = std::max<Position>(0, from - kReach), hi = std::min(n, end + kReach);
    const QStringView back = text.contiguous(lo, from);
    Position p = -1;
    for (Position i = from - 1; i >= lo && p < 0; --i)
        if (alone(back[i - lo].unicode())) p = i + 1;
    if (p < 0) {
        if (lo > 0) return std::nullopt;
        p = 0;
    }
    const QStringView ahead = text.contiguous(end, hi);
    Position q = -1;
    for (Position i = end; i < hi && q < 0; ++i)
        if (alone(ahead[i - end].unicode())) q = i;
    if (q < 0) {
        if (hi < n) return std::nullopt;
        q = n;
    }
    // In the text before the edit: the unit before p, and the one at q, each its own token there.
    const Position oldSize = n - added + removed, oldQ = q - added + removed;
    SettleMap(codes);
    const auto tokenOf = [&](Position x) {
        const TextSpan part = CodesFrom(codes, map_.ReadsFromText(Unsigned(x)));
        return map_.CodesOf(View(part.units()), {Unsigned(x), Unsigned(x + 1)}, Unsigned(part.from()));
    };
    Position codeFrom = 0, codeTo = codes.size();
    if (p > 0) {
        const engine::CodeMap::Span token = tokenOf(p - 1);
        if (token.to <= token.from) return std::nullopt;
        codeFrom = Signed(token.to);
    }
    if (oldQ < oldSize) {
        const engine::CodeMap::Span token = tokenOf(oldQ);
        if (token.to <= token.from) return std::nullopt;
        codeTo = Signed(token.from);
    }
    if (codeTo < codeFrom) return std::nullopt;
    // Those codes read back, alone, to the text they stood for: the edit's own, and the units around it
    // that it left.
    const QStringView oldCodes = codes.contiguous(codeFrom, codeTo);
    const engine::CodesResult before = engine::CodesToText(View(oldCodes), notation_);
    QString was = text.contiguous(p, from).toString();
    was += change;
    was += text.contiguous(end, q);
    if (before.badAt != std::u16string_view::npos || FromUnits(before.text) != was) return std::nullopt;
    const std::optional<QString> part = CodesFor(text.contiguous(p, q));
    if (!part || codes.size() - (codeTo - codeFrom) + part->size() > maxCodes_) return std::nullopt;
    Reply reply;
    reply.mark = mark_ = Span{};  // the codes are the text's own: no reading stopped in them
    if (codes.contiguous(codeFrom, codeTo) != *part) {
        reply.replace = true;
        reply.area = Area::Codes;
        reply.from = codeFrom;
        reply.removed = codeTo - codeFrom;
        reply.text = *part;
        reply.group = group;
        // The map reads that change of the codes at once, while the text is what they read back to.
        settleOwn_ = true;
    }
    return reply;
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
    near_.reset();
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
    near_.reset();
    stopped_ = false;
    if (notation_.Mixed()) {
        // Where the codes of text that keeps its ASCII stand is read from them; the code area's
        // change that this reply makes is read again at the next look-up.
        map_ = engine::CodeMap(notation_);
        map_.MarkRead();
    }
    return reply;
}

Mirror::Reply Mirror::FromCodes(const CodesEdit& edit, TextReads& text, TextReads& codes, qint64 group, bool reread) {
    Reply reply;
    // What the codes were before this edit: all the text's own conversion, or so but for a part.
    std::optional<Near> near = codesWritten_ ? std::nullopt : near_;
    if (codesWritten_ && settings_ == writtenSettings_ && !notation_.Mixed() && !stopped_) near = Near{};
    near_.reset();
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
    const bool known = !reread && (codesWritten_ ? KnowWrittenCodes(edit, text.whole()) : map_.Reads(notation_));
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
        const TextSpan read = CodesFrom(codes, map_.RereadFrom());
        const engine::CodeMap::Change change = map_.Reread(View(read.units()), Unsigned(read.from()));
        const Position size = text.size();
        const Position from = std::min(Signed(change.textFrom), size);
        const Position to =
            change.textTo == std::u16string_view::npos ? size : std::clamp(Signed(change.textTo), from, size);
        const QString part = breaks::Normalize(FromUnits(change.text));
        replaceText(from, to, part);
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
        if (change.badAt == std::u16string_view::npos && !stopped_)
            FollowCodes(near, from, to, part, text, edit.added - edit.removed);
    }
    codesWritten_ = false;  // the text is what the codes read back to
    if (reply.mark) mark_ = *reply.mark;
    return reply;
}

Mirror::Position Mirror::WrittenSize(QStringView part, bool first) const {
    return Signed(engine::WrittenLength(View(part), 0, Unsigned(part.size()), notation_, first, u'\n'));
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
    const TextSpan part = CodesFrom(codes, map_.ReadsFrom(end));
    map_.TextOf(View(part.units()), {end, end}, Unsigned(part.from()));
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
    if (map_.Settled()) return;
    const TextSpan part = CodesFrom(codes, map_.RereadFrom());
    map_.Reread(View(part.units()), Unsigned(part.from()));
}

Mirror::Span Mirror::CodesOf(TextReads& text, TextReads& codes, Position from, Position to) {
    if (pending_) return PendingCodesOf(text.whole(), from, to);
    const engine::CodeMap::Span positions{Unsigned(from), Unsigned(to)};
    // The written codes of [from, to) are summed up to `to` (a high surrogate's code looks one
    // unit further); the read ones are walked from a checkpoint before `from`.
    if (!ByArithmetic()) SettleMap(codes);
    engine::CodeMap::Span span;
    if (ByArithmetic()) {
        span = written_.CodesOf(View(text.contiguous(0, to + 1)), positions);
    } else {
        const TextSpan part = CodesFrom(codes, map_.ReadsFromText(Unsigned(from)));
        span = map_.CodesOf(View(part.units()), positions, Unsigned(part.from()));
    }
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
    Span found;
    if (pending_) {
        found = PendingTextOf(text.whole(), from, to);
    } else {
        engine::CodeMap::Span span;
        if (ByArithmetic()) {
            span = written_.TextOf(View(text.whole()), code);
        } else {
            const TextSpan part = CodesFrom(codes, map_.ReadsFrom(Unsigned(from)));
            span = map_.TextOf(View(part.units()), code, Unsigned(part.from()));
        }
        found = {Signed(span.from), Signed(span.to - span.from)};
    }
    const Position size = text.size();
    const Position a = std::min(found.from, size), b = std::min(found.from + found.length, size);
    return {a, b - a};
}
