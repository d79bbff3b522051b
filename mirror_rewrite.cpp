// A change of the settings: all of the codes anew in one reply, or, for a long text whose codes
// are as written from it, in slices from the part the code area shows outwards, with the maps of
// the list as it stands while the rewrite is under way.
#include "mirror.h"

#include "mirror_units.h"

#include <algorithm>
#include <utility>

using namespace mirror_units;

Mirror::Reply Mirror::SetSettings(const Settings& settings, TextReads& text, TextReads& codes) {
    const Settings old = settings_;
    Reply reply;
    if (settings == old) return reply;
    near_.reset();  // the codes' part that may differ was read with the old settings
    settings_ = settings;
    notation_ = settings.notation();
    if (pending_) {
        // A rewrite in slices under way: all of the codes anew, in the same step.
        const qint64 group = pending_->group;
        pending_.reset();
        return WriteAll(text.whole(), codes.whole(), group);
    }
    const bool written = codesWritten_ && writtenSettings_ == old;
    const bool read = !codesWritten_ && !stopped_ && map_.Reads(old.notation());
    if (!written && !read) return reply;  // the codes hold more than the text: they stay
    // Setting changes with no edit between them are one burst.
    if (burst_.area) burst_ = {std::nullopt, 0, ++lastGroup_};
    reply = WriteAll(text.whole(), codes.whole(), burst_.group);
    return reply;
}

namespace {
// `p`, or the position before it where it stands between the halves of a pair.
Mirror::Position PairEdge(QStringView t, Mirror::Position p) {
    return p > 0 && p < t.size() && IsHigh(t.at(p - 1)) && IsLow(t.at(p)) ? p - 1 : p;
}
}  // namespace

Mirror::Reply Mirror::SetSettings(const Settings& settings, TextReads& text, TextReads& codes, Span first) {
    const Position n = text.size();
    // Codes read back to the text since they were written, but as the writer writes them: as if
    // written from it (then the codes the code area shows are rewritten first, as after an edit of
    // the text).
    if (!pending_ && !codesWritten_ && settings != settings_) NearIsWritten(text, codes);
    // The most units a text unit's codes take: a line break's two codes, three bytes of UTF-8.
    const Position perUnit = 3 * (settings.separator.size() + settings.suffix.size() + settings.between.size() +
                                  std::max(settings.digits, 10));
    const bool sliced = !pending_ && settings != settings_ && codesWritten_ && writtenSettings_ == settings_ &&
                        n >= sliceFrom_ && n <= maxCodes_ / perUnit && !notation_.Mixed() &&
                        !settings.notation().Mixed();
    if (!sliced) return SetSettings(settings, text, codes);
    const QStringView t = text.whole();
    const Position from = PairEdge(t, std::clamp(first.from - sliceUnits_ / 4, Position(0), n));
    const Position to = PairEdge(t, std::clamp(first.from + first.length + sliceUnits_ / 4, from, n));
    // Codes that grow (as the first part's do) would outgrow the room the code area keeps around its
    // list in some slice, which then copies all of it: the whole list at once instead.
    const std::size_t was = engine::WrittenLength(View(t), Unsigned(from), Unsigned(to), notation_, false, u'\n');
    const std::size_t will =
        engine::WrittenLength(View(t), Unsigned(from), Unsigned(to), settings.notation(), false, u'\n');
    if (will > was + was / 32) return SetSettings(settings, text, codes);
    pending_.emplace();
    Pending& r = *pending_;
    r.old = settings_;
    settings_ = settings;
    notation_ = settings.notation();
    if (burst_.area) burst_ = {std::nullopt, 0, ++lastGroup_};
    r.group = burst_.group;
    r.lo = r.hi = from;
    r.codeLo = r.codeHi = Signed(written_.CodeStart(View(t), Unsigned(from)));
    r.map = engine::WrittenMap(notation_, u'\n');
    Reply reply = RewritePiece(t, from, to);
    reply.mark = mark_ = Span{};  // the codes are the text's own: no reading stopped in them
    return reply;
}

Mirror::Span Mirror::rewritten() const { return pending_ ? Span{pending_->lo, pending_->hi - pending_->lo} : Span{}; }

// The codes of the text [from, to), next to the part rewritten (after it, or before it), in the
// new settings.
Mirror::Reply Mirror::RewritePiece(QStringView t, Position from, Position to) {
    Pending& r = *pending_;
    const Position oldLength =
        Signed(engine::WrittenLength(View(t), Unsigned(from), Unsigned(to), r.old.notation(), from == 0, u'\n'));
    std::optional<QString> part = CodesFor(QStringView(t).mid(from, to - from));
    if (!part) {  // not for lack of room, which SetSettings made sure of, but of memory
        pending_.reset();
        return Refuse();
    }
    if (from > 0 && to > from) part->prepend(settings_.between);
    Reply reply;
    reply.replace = true;
    reply.area = Area::Codes;
    reply.removed = oldLength;
    reply.group = r.group;
    if (from == r.hi) {
        reply.from = r.codeHi;
        r.hi = to;
        r.codeHi += part->size();
    } else {
        reply.from = r.codeLo - oldLength;
        r.codeHi += part->size() - oldLength;
        r.codeLo = reply.from;
        r.lo = from;
        r.map = engine::WrittenMap(notation_, u'\n');  // over the text from the new `lo`
    }
    reply.text = std::move(*part);
    if (r.lo == 0 && r.hi == t.size()) EndRewrite();
    return reply;
}

void Mirror::EndRewrite() {
    pending_.reset();
    written_ = engine::WrittenMap(notation_, u'\n');
    writtenSettings_ = settings_;
    codesWritten_ = true;
    stopped_ = false;
}

Mirror::Reply Mirror::RewriteSlice(TextReads& text, TextReads&) {
    if (!pending_) return {};
    const QStringView t = text.whole();
    const Position n = t.size();
    const Pending& r = *pending_;
    if (r.hi < n) return RewritePiece(t, r.hi, PairEdge(t, std::min(n, r.hi + sliceUnits_)));
    return RewritePiece(t, PairEdge(t, std::max<Position>(0, r.lo - sliceUnits_)), r.lo);
}

Mirror::Reply Mirror::FinishRewrite(TextReads& text, TextReads& codes) {
    if (!pending_) return {};
    const qint64 group = pending_->group;
    pending_.reset();
    return WriteAll(text.whole(), codes.whole(), group);
}

// Where the codes of a text position start in the list as it stands, for a position outside the
// part rewritten (or at its edge): the old settings' arithmetic, shifted past the part.
Mirror::Position Mirror::OldCodeStart(QStringView t, Position p) {
    const Pending& r = *pending_;
    const Position at = Signed(written_.CodeStart(View(t), Unsigned(p)));
    return p <= r.lo ? at : at - Signed(written_.CodeStart(View(t), Unsigned(r.hi))) + r.codeHi;
}

Mirror::Span Mirror::PendingCodesOf(QStringView t, Position from, Position to) {
    Pending& r = *pending_;
    std::optional<engine::CodeMap::Span> all;
    const auto add = [&](engine::CodeMap::Span s, Position shift) {
        if (s.to <= s.from) return;
        s = {Unsigned(Signed(s.from) + shift), Unsigned(Signed(s.to) + shift)};
        all = all ? engine::CodeMap::Span{all->from, s.to} : s;
    };
    if (from < r.lo) add(written_.CodesOf(View(t), {Unsigned(from), Unsigned(std::min(to, r.lo))}), 0);
    if (to > r.lo && from < r.hi) {
        const Position a = std::max(from, r.lo), b = std::min(to, r.hi);
        add(r.map.CodesOf(View(t).substr(Unsigned(r.lo)), {Unsigned(a - r.lo), Unsigned(b - r.lo)}),
            r.codeLo + (r.lo > 0 ? settings_.between.size() : 0));
    }
    if (to > r.hi)
        add(written_.CodesOf(View(t), {Unsigned(std::max(from, r.hi)), Unsigned(to)}),
            r.codeHi - Signed(written_.CodeStart(View(t), Unsigned(r.hi))));
    if (!all) return {OldCodeStart(t, std::clamp(from, Position(0), Signed(t.size()))), 0};
    return {Signed(all->from), Signed(all->to - all->from)};
}

Mirror::Span Mirror::PendingTextOf(QStringView t, Position from, Position to) {
    Pending& r = *pending_;
    const Position base = r.codeLo + (r.lo > 0 ? settings_.between.size() : 0);
    const Position oldHi = Signed(written_.CodeStart(View(t), Unsigned(r.hi)));
    const auto inNew = [&](Position a, Position b) {
        const engine::CodeMap::Span s =
            r.map.TextOf(View(t).substr(Unsigned(r.lo)),
                         {Unsigned(std::max<Position>(a - base, 0)), Unsigned(std::max<Position>(b - base, 0))});
        return engine::CodeMap::Span{s.from + Unsigned(r.lo), s.to + Unsigned(r.lo)};
    };
    const auto inOld = [&](Position a, Position b) { return written_.TextOf(View(t), {Unsigned(a), Unsigned(b)}); };
    const auto shifted = [&](Position a, Position b) { return inOld(a - r.codeHi + oldHi, b - r.codeHi + oldHi); };
    engine::CodeMap::Span span{0, 0};
    if (from == to) {
        // A caret right after a code belongs to that code.
        span = from <= r.codeLo && r.lo > 0      ? inOld(from, to)
               : from <= r.codeHi && r.hi > r.lo ? inNew(from, to)
               : from <= r.codeHi                ? inOld(from, to)
                                                 : shifted(from, to);
    } else {
        std::optional<engine::CodeMap::Span> all;
        const auto add = [&](engine::CodeMap::Span s) {
            if (s.to <= s.from) return;
            all = all ? engine::CodeMap::Span{all->from, s.to} : s;
        };
        if (from < r.codeLo) add(inOld(from, std::min(to, r.codeLo)));
        if (to > r.codeLo && from < r.codeHi) add(inNew(std::max(from, r.codeLo), std::min(to, r.codeHi)));
        if (to > r.codeHi) add(shifted(std::max(from, r.codeHi), to));
        if (all) span = *all;
    }
    return {Signed(span.from), Signed(span.to - span.from)};
}
