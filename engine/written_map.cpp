#include "engine/written_map.h"

#include <algorithm>
#include <cstdint>

namespace engine {

WrittenMap::WrittenMap(const Notation& notation, char16_t lineBreak, std::size_t stride)
    : notation_(notation), lineBreak_(lineBreak), stride_(std::max<std::size_t>(stride, 1)) {}

WrittenMap::WrittenMap(std::size_t separatorSize, Radix radix, char16_t lineBreak, std::size_t stride)
    : WrittenMap(PlainNotation(std::u16string(separatorSize, u'#'), radix), lineBreak, stride) {}

void WrittenMap::Invalidate(std::size_t from) {
    // Checkpoint k sums the positions before k * stride_. The position before
    // `from` may change too: a high surrogate's code depends on what follows.
    const std::size_t unchanged = from > 0 ? from - 1 : 0;
    checkpoints_.resize(std::min(checkpoints_.size(), unchanged / stride_ + 1));
}

std::size_t WrittenMap::Length(std::u16string_view text, std::size_t position) const {
    return WrittenLength(text, position, position + 1, notation_, position == 0, lineBreak_);
}

std::size_t WrittenMap::BlockLength(std::u16string_view text, std::size_t from, std::size_t to) const {
    return WrittenLength(text, from, to, notation_, from == 0, lineBreak_);
}

std::size_t WrittenMap::Start(std::u16string_view text, std::size_t position) {
    position = std::min(position, text.size());
    const std::size_t k = position / stride_;
    while (checkpoints_.size() <= k) {
        const std::size_t from = (checkpoints_.size() - 1) * stride_;
        checkpoints_.push_back(checkpoints_.back() + BlockLength(text, from, from + stride_));
    }
    return checkpoints_[k] + BlockLength(text, k * stride_, position);
}

void WrittenMap::ExtendPast(std::u16string_view text, std::size_t code) {
    const std::size_t whole = text.size() / stride_;  // checkpoints the text can hold
    while (checkpoints_.back() <= code && checkpoints_.size() <= whole) Start(text, checkpoints_.size() * stride_);
}

WrittenMap::Span WrittenMap::CodesOf(std::u16string_view text, Span positions) {
    const std::size_t to = std::min(positions.to, text.size());
    if (positions.from >= to) return {};
    const std::size_t first = DigitsStart(text, positions.from), end = Start(text, to) - notation_.suffix.size();
    if (first > end) return {};  // the range holds only the low half of a pair, whose code its high half has
    return {first, end};
}

WrittenMap::Span WrittenMap::TextOf(std::u16string_view text, Span codes) {
    const bool caret = codes.from == codes.to;
    ExtendPast(text, codes.from);
    // From the last checkpoint before the offset: a caret right at a
    // checkpoint may belong to the code that ends there.
    std::size_t k = static_cast<std::size_t>(std::lower_bound(checkpoints_.begin(), checkpoints_.end(), codes.from) -
                                             checkpoints_.begin());
    if (k > 0) --k;
    std::size_t at = checkpoints_[k];
    const Notation& n = notation_;
    const auto overlaps = [&](std::size_t first, std::size_t end) {
        return caret ? first <= codes.from && codes.from <= end : first < codes.to && end > codes.from;
    };
    Span found{0, 0};
    bool any = false;
    for (std::size_t position = k * stride_; position < text.size(); ++position) {
        // Its codes: a line break's two, CR and LF, or its character's.
        const Codes c = text[position] == lineBreak_ ? Codes{{u'\r', u'\n', 0, 0}, 2} : CodesAt(text, position, n.unit);
        bool hit = false, past = false;
        for (std::uint8_t j = 0; j < c.count; ++j) {
            if (position > 0 || j > 0) at += n.between.size();
            const std::size_t first = at + n.prefix.size(), end = first + DigitCount(c.value[j], n);
            at = end + n.suffix.size();
            if (caret ? first > codes.from : first >= codes.to) {
                past = true;
                break;
            }
            hit = hit || overlaps(first, end);
        }
        if (hit) {
            if (!any) found.from = position;
            found.to = position + 1;
            any = true;
            if (caret) break;
        }
        if (past) break;
    }
    // The low half of a pair whose codes its high half holds goes with it.
    if (any && found.to < text.size() && CodesAt(text, found.to, n.unit).count == 0) ++found.to;
    return any ? found : Span{};
}

}  // namespace engine
