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
}

std::size_t CodeMap::LastCheckpointAtOrBefore(std::size_t value, bool byText) const {
    const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), value,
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
            }
            token.textTo = at.text;
        }
        if (!visit(token)) return;
        if (last) return;
        start = end + separator_.size();
        // Remember where the next token starts, every stride_ tokens, once.
        if (++count % stride_ == 0 && index + 1 == checkpoints_.size() && start > checkpoints_.back().code) {
            checkpoints_.push_back({start, at.text, at.afterCr});
            ++index;
        } else if (index + 1 < checkpoints_.size() && checkpoints_[index + 1].code == start) {
            ++index;
            count = 0;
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
        const bool overlaps = caret ? (t.start <= code.from && code.from <= t.end) : (t.start < code.to && t.end > code.from);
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
