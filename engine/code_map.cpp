#include "code_map.h"

#include <algorithm>

namespace engine {

CodeMap::CodeMap(std::u16string_view separator, Radix radix, std::size_t stride)
    : separator_(separator), radix_(radix), stride_(std::max<std::size_t>(stride, 1)) {}

void CodeMap::Invalidate(std::size_t from) {
    // A checkpoint stands where a token starts; the codes before it decide it.
    while (checkpoints_.size() > 1 && checkpoints_.back().code > from) checkpoints_.pop_back();
    // Where reading failed is found again by the next walk, from a checkpoint
    // before it.
    stopped_ = std::u16string_view::npos;
    // Everything from there on is to be read again.
    aside_.clear();
    editFrom_ = std::min(editFrom_, from);
    editTo_ = std::u16string_view::npos;
}

void CodeMap::Edit(std::size_t from, std::size_t removed, std::size_t added) {
    const std::size_t end = from + removed;
    const auto moved = [&](std::size_t p) { return p < from ? p : p >= end ? p - removed + added : from + added; };
    // Checkpoints after the change go aside, moved with their codes.
    std::vector<Checkpoint> after;
    while (checkpoints_.size() > 1 && checkpoints_.back().code > from) {
        if (checkpoints_.back().code > end) after.push_back(checkpoints_.back());
        checkpoints_.pop_back();
    }
    std::vector<Checkpoint> aside;
    for (auto it = after.rbegin(); it != after.rend(); ++it) aside.push_back(*it);
    for (const Checkpoint& c : aside_)
        if (c.code > end) aside.push_back(c);
    for (Checkpoint& c : aside) c.code = moved(c.code);
    std::sort(aside.begin(), aside.end(), [](const Checkpoint& a, const Checkpoint& b) { return a.code < b.code; });
    aside_ = std::move(aside);
    stopped_ = std::u16string_view::npos;
    if (editFrom_ == std::u16string_view::npos) {
        editFrom_ = from;
        editTo_ = from + added;
    } else {
        if (editTo_ != std::u16string_view::npos) editTo_ = std::max(moved(editTo_), from + added);
        editFrom_ = std::min(editFrom_, from);
    }
}

// A checkpoint at or before the first change, where nothing waits for the next unit (a carriage
// return for its line feed, a high surrogate for its partner).
std::size_t CodeMap::RereadCheckpoint() const {
    std::size_t k = LastCheckpointAtOrBefore(editFrom_, false);
    while (k > 0 && (checkpoints_[k].afterCr || checkpoints_[k].afterHigh)) --k;
    return k;
}

std::size_t CodeMap::RereadFrom() const {
    return checkpoints_[editFrom_ == std::u16string_view::npos ? checkpoints_.size() - 1 : RereadCheckpoint()].code;
}

CodeMap::Change CodeMap::Reread(std::u16string_view codes) {
    Change change;
    if (editFrom_ == std::u16string_view::npos) {
        change.textFrom = change.textTo = checkpoints_.back().text;
        return change;
    }
    const std::size_t k = RereadCheckpoint();
    checkpoints_.resize(k + 1);
    const Checkpoint start = checkpoints_[k];
    change.textFrom = start.text;
    std::size_t at = start.code;
    char16_t pending = 0;
    // The first checkpoint set aside past the last change where the new
    // reading meets a token start in the same state holds from there on.
    const std::size_t past = editTo_ == std::u16string_view::npos ? codes.size() + 1 : editTo_ + separator_.size();
    std::size_t met = aside_.size();
    for (std::size_t i = 0; i < aside_.size(); ++i) {
        const Checkpoint& c = aside_[i];
        if (c.code < past || c.code < at || c.code > codes.size()) continue;
        const CodesPiece piece = CodesToTextPiece(codes.substr(at, c.code - at), separator_, radix_, pending, false);
        change.text += piece.text;
        if (piece.stoppedAt != std::u16string_view::npos) {
            change.stoppedAt = at + piece.stoppedAt;
            break;
        }
        at += piece.rest;
        pending = piece.pending;
        const bool clean = pending == 0 && (change.text.empty() || change.text.back() != u'\r');
        if (at == c.code && clean && !c.afterCr && !c.afterHigh) {
            met = i;
            break;
        }
    }
    if (met < aside_.size()) {
        change.textTo = aside_[met].text;
        // The checkpoints from there on hold again, their text moved by what
        // the change gave instead of what it replaced.
        std::size_t positions = change.text.size();
        for (std::size_t i = 1; i < change.text.size(); ++i)
            if (change.text[i - 1] == u'\r' && change.text[i] == u'\n') --positions;
        const std::size_t textAt = change.textFrom + positions;
        for (std::size_t i = met; i < aside_.size(); ++i) {
            Checkpoint c = aside_[i];
            c.text = c.text - aside_[met].text + textAt;
            checkpoints_.push_back(c);
        }
    } else {
        change.textTo = std::u16string_view::npos;
        if (change.stoppedAt == std::u16string_view::npos) {
            const CodesPiece piece =
                CodesToTextPiece(codes.substr(std::min(at, codes.size())), separator_, radix_, pending, true);
            change.text += piece.text;
            if (piece.stoppedAt != std::u16string_view::npos) change.stoppedAt = at + piece.stoppedAt;
        }
    }
    aside_.clear();
    editFrom_ = editTo_ = std::u16string_view::npos;
    // A long read (the checkpoints around the edit were far apart: the map knew only the list's
    // start and where an edit far away was read) leaves checkpoints over what it read, so that the
    // next edit near this one starts and stops reading near it instead of reading it all again.
    const std::size_t readTo =
        met < checkpoints_.size() && checkpoints_.size() > k + 1 ? checkpoints_[k + 1].code : codes.size();
    if (change.stoppedAt == std::u16string_view::npos && readTo > start.code &&
        readTo - start.code > 4 * stride_ * (separator_.size() + 1))
        Walk(codes, k, [readTo](const Token& t) { return t.end < readTo; });
    return change;
}

std::size_t CodeMap::LastCheckpointAtOrBefore(std::size_t value, bool byText) const {
    const auto after =
        std::upper_bound(checkpoints_.begin(), checkpoints_.end(), value,
                         [byText](std::size_t v, const Checkpoint& c) { return v < (byText ? c.text : c.code); });
    return static_cast<std::size_t>(after - checkpoints_.begin()) - 1;
}

template <class Visit>
void CodeMap::Walk(std::u16string_view codes, std::size_t index, Visit visit) {
    Checkpoint at = checkpoints_[index];
    std::size_t count = 0;
    const std::size_t n = codes.size();
    if (at.code > n) return;
    std::size_t start = at.code;
    // Where CodesToText splits: the leftmost separator, found in time linear
    // in the codes whatever the separator.
    const SeparatorSearch search(separator_);
    while (true) {
        if (stopped_ != std::u16string_view::npos && start >= stopped_) return;
        std::size_t end = search.Find(codes, start);
        const bool last = end == std::u16string_view::npos;
        if (last) end = n;
        Token token{start, end, at.text, at.text};
        if (end > start) {
            const auto code = ReadToken(codes.substr(start, end - start), radix_);
            if (!code) {
                stopped_ = start;
                return;
            }
            const CodeUnits units = CodeToChar(*code);
            for (std::uint8_t k = 0; k < units.count; ++k) {
                if (units.unit[k] == u'\n' && at.afterCr) {
                    // Joined to the carriage return before it: one line break.
                    token.textFrom = at.text - 1;
                    at.afterCr = false;
                } else {
                    ++at.text;
                    at.afterCr = units.unit[k] == u'\r';
                }
                at.afterHigh = units.unit[k] >= 0xD800 && units.unit[k] < 0xDC00;
            }
            token.textTo = at.text;
        }
        if (!visit(token)) return;
        if (last) return;
        start = end + separator_.size();
        // Remember where the next token starts, every stride_ tokens, once:
        // past the last checkpoint, and in a gap between two (after an edit
        // far from the start, the checkpoints may jump from the list's start
        // to where the edit was read again).
        ++count;
        if (index + 1 < checkpoints_.size() && checkpoints_[index + 1].code == start) {
            ++index;
            count = 0;
        } else if (count % stride_ == 0 && start > checkpoints_[index].code &&
                   (index + 1 == checkpoints_.size() || start < checkpoints_[index + 1].code)) {
            Checkpoint next = at;
            next.code = start;
            checkpoints_.insert(checkpoints_.begin() + static_cast<std::ptrdiff_t>(index) + 1, next);
            ++index;
        }
    }
}

CodeMap::Span CodeMap::CodesOf(std::u16string_view codes, Span text) {
    if (text.to <= text.from) return {};
    Span found{0, 0};
    bool any = false;
    Walk(codes, LastCheckpointAtOrBefore(text.from, true), [&](const Token& t) {
        if (t.textFrom >= text.to && t.textTo > t.textFrom) return false;  // past the range
        if (t.textTo > t.textFrom && t.textTo > text.from && t.textFrom < text.to) {
            if (!any) found.from = t.start;
            found.to = t.end;
            any = true;
        }
        return true;
    });
    return any ? found : Span{};
}

CodeMap::Span CodeMap::TextOf(std::u16string_view codes, Span code) {
    const bool caret = code.from == code.to;
    Span found{0, 0};
    bool any = false;
    // Tokens do not overlap, so the token around code.from starts at or after
    // the last checkpoint at or before it.
    Walk(codes, LastCheckpointAtOrBefore(code.from, false), [&](const Token& t) {
        if (caret ? t.start > code.from : t.start >= code.to) return false;
        const bool overlaps =
            caret ? (t.start <= code.from && code.from <= t.end) : (t.start < code.to && t.end > code.from);
        if (overlaps && t.textTo > t.textFrom) {
            if (!any) found.from = t.textFrom;
            found.to = std::max(found.to, t.textTo);
            any = true;
            if (caret) return false;
        }
        return true;
    });
    return any ? found : Span{};
}

}  // namespace engine
