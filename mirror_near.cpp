// The part of the codes near the user's edits of them that may differ from the writer's own: the
// edits it takes in, the text edit that writes it anew with the next edit of the text, and whether
// it is the writer's own after all.
#include "mirror.h"

#include "mirror_units.h"

#include <algorithm>

using namespace mirror_units;

// The codes were the text's own conversion but for those of a part (`near`), and an edit of them
// had the text [from, to) read again as `part` (not yet in `text`), the codes `codesDelta` units
// longer: the part that may differ takes that in, with a unit more on each side, whose text
// between and prefix the edit may have changed while they still read as before.
void Mirror::FollowCodes(std::optional<Near> near, Position from, Position to, const QString& part, TextReads& text,
                         Position codesDelta) {
    if (!near) return;
    const Position n = text.size();
    const Position lo = from > 0 && IsHigh(text.at(from - 1)) ? from - 1 : from;
    const Position hi = to < n && IsLow(text.at(to)) ? to + 1 : to;
    const QString was = text.mid(lo, hi - lo);
    const QString now = text.mid(lo, from - lo) + part + text.mid(to, hi - to);
    // How much longer the writer's codes of all the text grow.
    const bool first = lo == 0, rest = hi < n;
    Position grown = WrittenSize(now, first) - WrittenSize(was, first);
    if (first && rest) grown += settings_.between.size() * (Position(!now.isEmpty()) - Position(!was.isEmpty()));
    near->excess += codesDelta - grown;
    Position a = near->any ? std::min(lo, near->from) : lo, b = near->any ? std::max(hi, near->to) : hi;
    if (a > 0) --a;
    if (a > 0 && IsHigh(text.at(a - 1)) && IsLow(text.at(a))) --a;
    if (b < n) ++b;
    if (b < n && IsHigh(text.at(b - 1)) && IsLow(text.at(b))) ++b;
    near->any = true;
    near->from = a;
    near->to = b + part.size() - (to - from);
    near_ = near;
}

// An edit of the text [from, from + added), which held `gone`, while near_ holds: the codes of
// the part that may differ and of the edit, written anew, in one edit of the codes.
std::optional<Mirror::TextEdit> Mirror::NearEdit(Position from, Position added, const QString& gone, TextReads& text) {
    const Near near = *near_;
    const Position n = text.size(), removed = gone.size(), delta = added - removed;
    // The part in the text before the edit, and in the text now.
    Position lo = from, hi = from + removed;
    if (near.any) {
        lo = std::min(lo, near.from);
        hi = std::max(hi, near.to);
    }
    Position hiNow = hi + delta;
    if (lo < from && lo > 0 && IsHigh(text.at(lo - 1)) && IsLow(text.at(lo))) --lo;
    if (hi > from + removed && hiNow < n && IsHigh(text.at(hiNow - 1)) && IsLow(text.at(hiNow))) {
        ++hi;
        ++hiNow;
    }
    if (hiNow > n) return std::nullopt;
    const QString was = text.mid(lo, from - lo) + gone + text.mid(from + added, hiNow - from - added);
    const bool first = lo == 0, after = hiNow < n;
    TextEdit edit{lo, hiNow - lo};
    edit.inPlace = true;
    edit.codeFrom = written_.CodeStart(View(text.contiguous(0, lo + 1)), Unsigned(lo));
    edit.codeTo = edit.codeFrom + Unsigned(WrittenSize(was, first) + near.excess);
    if (first && after && !was.isEmpty()) edit.codeTo += Unsigned(settings_.between.size());
    edit.betweenBefore = !first && edit.added > 0;
    edit.betweenAfter = first && after && edit.added > 0;
    return edit;
}

// Whether the codes near_ tells of are the writer's own too: then all of the codes are the
// text's conversion as written from it.
bool Mirror::NearIsWritten(TextReads& text, TextReads& codes) {
    if (!near_ || near_->excess != 0) return false;
    if (near_->any) {
        const Position a = near_->from, b = near_->to;
        const QString part = text.mid(a, b - a);
        const Position at = Signed(written_.CodeStart(View(text.contiguous(0, a + 1)), Unsigned(a)));
        std::optional<QString> own = CodesFor(part);
        if (!own) return false;
        if (a > 0 && !part.isEmpty()) own->prepend(settings_.between);
        if (a == 0 && b < text.size() && !part.isEmpty()) own->append(settings_.between);
        if (at + own->size() > codes.size() || codes.mid(at, own->size()) != *own) return false;
        written_.Invalidate(Unsigned(a));
    }
    near_.reset();
    writtenSettings_ = settings_;
    codesWritten_ = true;
    return true;
}
