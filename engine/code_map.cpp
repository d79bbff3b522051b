#include "engine/code_map.h"

#include "engine/reader.h"
#include "common/unicode.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace engine {

CodeMap::CodeMap(const Notation& notation, std::size_t stride)
    : notation_(notation), stride_(std::max<std::size_t>(stride, 1)) {}

CodeMap::CodeMap(std::u16string_view separator, Radix radix, std::size_t stride)
    : CodeMap(PlainNotation(separator, radix), stride) {}

// In text with codes, what is inserted where a checkpoint stands may join the
// code before it (a digit after "#20320"): such a checkpoint goes too.
std::size_t CodeMap::Affected(std::size_t from) const { return notation_.Mixed() ? from : from + 1; }

void CodeMap::Invalidate(std::size_t from) {
    // A checkpoint stands where a token starts; the codes before it decide it.
    while (checkpoints_.size() > 1 && checkpoints_.back().code >= Affected(from)) checkpoints_.pop_back();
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
    // Checkpoints after the change go aside, moved with their codes; those from the first one the
    // change affects to its end are dropped. Both lists are in order: the ones kept move as one
    // block and merge with those set aside before, in the storage they had.
    const auto byCode = [](const Checkpoint& a, const Checkpoint& b) { return a.code < b.code; };
    const auto cut = std::lower_bound(checkpoints_.begin() + 1, checkpoints_.end(), Affected(from),
                                      [](const Checkpoint& c, std::size_t v) { return c.code < v; });
    const auto upToEnd = [end](const Checkpoint& c) { return c.code <= end; };
    const auto kept = std::partition_point(cut, checkpoints_.end(), upToEnd);
    const auto before = std::partition_point(aside_.begin(), aside_.end(), upToEnd);
    if (before == aside_.end()) {
        aside_.assign(kept, checkpoints_.end());
    } else {
        merged_.clear();
        std::merge(kept, checkpoints_.end(), before, aside_.end(), std::back_inserter(merged_), byCode);
        aside_.swap(merged_);
    }
    checkpoints_.erase(cut, checkpoints_.end());
    for (Checkpoint& c : aside_) c.code = moved(c.code);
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

CodeMap::Change CodeMap::Reread(std::u16string_view codes, std::size_t codesFrom) {
    Change change;
    if (editFrom_ == std::u16string_view::npos) {
        change.textFrom = change.textTo = checkpoints_.back().text;
        return change;
    }
    const std::size_t end = codesFrom + codes.size();  // the list's end
    const std::size_t k = RereadCheckpoint();
    checkpoints_.resize(k + 1);
    const Checkpoint start = checkpoints_[k];
    change.textFrom = start.text;
    std::size_t at = start.code;
    char16_t pending = 0;
    // The first checkpoint set aside past the last change where the new
    // reading meets a token start in the same state holds from there on.
    const std::size_t gap = notation_.prefix.size() + notation_.suffix.size() + notation_.between.size();
    const std::size_t past = editTo_ == std::u16string_view::npos ? end + 1 : editTo_ + gap;
    std::size_t met = aside_.size();
    for (std::size_t i = 0; i < aside_.size(); ++i) {
        const Checkpoint& c = aside_[i];
        if (c.code < past || c.code < at || c.code > end) continue;
        const CodesPiece piece = CodesToTextPiece(codes.substr(at - codesFrom, c.code - at), notation_, pending, false);
        change.text += piece.text;
        if (piece.badAt != std::u16string_view::npos && change.badAt == std::u16string_view::npos)
            change.badAt = at + piece.badAt;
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
    change.codeFrom = start.code;
    change.codeTo = met < aside_.size() ? aside_[met].code : end;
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
                CodesToTextPiece(codes.substr(std::min(at, end) - codesFrom), notation_, pending, true);
            change.text += piece.text;
            if (piece.badAt != std::u16string_view::npos && change.badAt == std::u16string_view::npos)
                change.badAt = at + piece.badAt;
            if (piece.stoppedAt != std::u16string_view::npos) change.stoppedAt = at + piece.stoppedAt;
        }
    }
    aside_.clear();
    editFrom_ = editTo_ = std::u16string_view::npos;
    // A long read (the checkpoints around the edit were far apart: the map knew only the list's
    // start and where an edit far away was read) leaves checkpoints over what it read, so that the
    // next edit near this one starts and stops reading near it instead of reading it all again.
    const std::size_t readTo =
        met < checkpoints_.size() && checkpoints_.size() > k + 1 ? checkpoints_[k + 1].code : end;
    if (change.stoppedAt == std::u16string_view::npos && readTo > start.code &&
        readTo - start.code > 4 * stride_ * (gap + 1))
        Walk(codes, codesFrom, k, [readTo](const Token& t) { return t.end < readTo; });
    return change;
}

std::size_t CodeMap::LastCheckpointAtOrBefore(std::size_t value, bool byText) const {
    const auto after =
        std::upper_bound(checkpoints_.begin(), checkpoints_.end(), value,
                         [byText](std::size_t v, const Checkpoint& c) { return v < (byText ? c.text : c.code); });
    return static_cast<std::size_t>(after - checkpoints_.begin()) - 1;
}

template <class Visit>
void CodeMap::Walk(std::u16string_view codes, std::size_t codesFrom, std::size_t index, Visit visit) {
    Checkpoint at = checkpoints_[index];
    std::size_t count = 0;
    if (at.code < codesFrom || at.code > codesFrom + codes.size()) return;
    const bool mixed = notation_.Mixed(), utf8 = notation_.unit == Unit::Utf8;
    // The reader's offsets, and those held here, are the part's; the tokens' and stopped_ are the
    // list's (codesFrom more).
    ListReader reader(codes, notation_, true, at.code - codesFrom);
    // The bytes of a UTF-8 character read so far: their tokens, one token of the map together.
    struct Held {
        std::size_t start = 0, end = 0;
        std::int32_t value = 0;
    } held[4];
    std::size_t holding = 0;
    // Gives the units of one token of the map (a code, its bytes, kept text) to the text positions;
    // false once the visit is over.
    const auto give = [&](std::size_t start, std::size_t end, const char16_t* units, std::size_t n) {
        Token token{codesFrom + start, codesFrom + end, at.text, at.text};
        for (std::size_t k = 0; k < n; ++k) {
            if (units[k] == u'\n' && at.afterCr) {
                // Joined to the carriage return before it: one line break.
                token.textFrom = std::min(token.textFrom, at.text - 1);
                at.afterCr = false;
            } else {
                ++at.text;
                at.afterCr = units[k] == u'\r';
            }
            at.afterHigh = units[k] >= 0xD800 && units[k] < 0xDC00;
        }
        token.textTo = at.text;
        return visit(token);
    };
    // Text kept as written, each unit its own token.
    const auto keep = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (!give(i, i + 1, &codes[i], 1)) return false;
        return true;
    };
    Item item;
    while (true) {
        const std::size_t start = reader.at();
        if (stopped_ != std::u16string_view::npos && codesFrom + start >= stopped_) return;
        if (!reader.Next(item)) {
            // A UTF-8 character cut short by the list's end: reading stops at its first byte.
            if (holding != 0) stopped_ = codesFrom + held[0].start;
            return;
        }
        if (item.kind == Item::Kind::Kept) {
            if (holding != 0) {
                if (!mixed) return void(stopped_ = codesFrom + held[0].start);
                for (std::size_t k = 0; k < holding; ++k)
                    if (!keep(held[k].start, held[k].end)) return;
                holding = 0;
            }
            if (!keep(item.start, item.end)) return;
        } else if (item.kind == Item::Kind::Bad) {
            if (!mixed) return void(stopped_ = codesFrom + (holding != 0 ? held[0].start : item.start));
            for (std::size_t k = 0; k < holding; ++k)
                if (!keep(held[k].start, held[k].end)) return;
            holding = 0;
            if (!keep(item.start, item.end)) return;
        } else if (!utf8) {
            const CodeUnits units = CodeToChar(item.value);
            if (!give(item.start, item.end, units.unit, units.count)) return;
        } else {
            held[holding++] = {item.start, item.end, item.value};
            // Whether the bytes held so far begin a character, or make one whole.
            bool again = true;
            while (again) {
                again = false;
                std::string bytes;
                bool valid = true;
                for (std::size_t k = 0; k < holding && valid; ++k) {
                    valid = held[k].value >= 0 && held[k].value <= 0xFF;
                    bytes += static_cast<char>(held[k].value);
                }
                const unsigned lead = static_cast<unsigned char>(bytes[0]);
                const unicode::Utf8Lead form = lead < 0x80 ? unicode::Utf8Lead{1, 0, 0} : unicode::Utf8LeadOf(lead);
                valid = valid && form.length != 0;
                if (valid && holding > 1) {
                    const unsigned second = static_cast<unsigned char>(bytes[1]);
                    valid = second >= form.low && second <= form.high;
                    for (std::size_t k = 2; k < holding && valid; ++k)
                        valid = unicode::IsContinuation(static_cast<unsigned char>(bytes[k]));
                }
                if (!valid) {
                    if (!mixed) return void(stopped_ = codesFrom + held[0].start);
                    // The first byte stays as written; what follows it may begin a character.
                    if (!keep(held[0].start, held[0].end)) return;
                    std::copy(held + 1, held + holding, held);
                    again = --holding != 0;
                    continue;
                }
                if (holding < form.length) break;
                char32_t cp = lead < 0x80 ? lead : lead & (0xFFu >> (form.length + 1));
                for (std::size_t k = 1; k < holding; ++k) cp = cp << 6 | (static_cast<unsigned char>(bytes[k]) & 0x3F);
                const CodeUnits units = CodeToChar(static_cast<std::int32_t>(cp));
                if (!give(held[0].start, held[holding - 1].end, units.unit, units.count)) return;
                holding = 0;
            }
        }
        if (holding != 0) continue;  // no checkpoint inside a character
        // A token of a list starts after a prefix: none does after the last one.
        const std::size_t next = codesFrom + reader.at();
        if (!mixed && next == codesFrom + item.end) continue;
        // Remember where the next token starts, every stride_ tokens, once:
        // past the last checkpoint, and in a gap between two (after an edit
        // far from the start, the checkpoints may jump from the list's start
        // to where the edit was read again).
        ++count;
        if (index + 1 < checkpoints_.size() && checkpoints_[index + 1].code == next) {
            ++index;
            count = 0;
        } else if (count % stride_ == 0 && next > checkpoints_[index].code &&
                   (index + 1 == checkpoints_.size() || next < checkpoints_[index + 1].code)) {
            Checkpoint c = at;
            c.code = next;
            checkpoints_.insert(checkpoints_.begin() + static_cast<std::ptrdiff_t>(index) + 1, c);
            ++index;
        }
    }
}

CodeMap::Span CodeMap::CodesOf(std::u16string_view codes, Span text, std::size_t codesFrom) {
    if (text.to <= text.from) return {};
    Span found{0, 0};
    bool any = false;
    Walk(codes, codesFrom, LastCheckpointAtOrBefore(text.from, true), [&](const Token& t) {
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

CodeMap::Span CodeMap::TextOf(std::u16string_view codes, Span code, std::size_t codesFrom) {
    const bool caret = code.from == code.to;
    Span found{0, 0};
    bool any = false;
    // Tokens do not overlap, so the token around code.from starts at or after
    // the last checkpoint at or before it.
    Walk(codes, codesFrom, LastCheckpointAtOrBefore(code.from, false), [&](const Token& t) {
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
