#include "written_map.h"

#include <algorithm>

namespace engine {

namespace {

std::size_t DecimalDigits(char16_t code) {
    return code < 10 ? 1 : code < 100 ? 2 : code < 1000 ? 3 : code < 10000 ? 4 : 5;
}

}  // namespace

WrittenMap::WrittenMap(std::size_t separatorSize, Radix radix, char16_t lineBreak, std::size_t stride)
    : separatorSize_(separatorSize), radix_(radix), lineBreak_(lineBreak), stride_(std::max<std::size_t>(stride, 1)) {}

void WrittenMap::Invalidate(std::size_t from) {
    // Checkpoint k sums the positions before k * stride_. The position before
    // `from` may change too: a high surrogate's code depends on what follows.
    const std::size_t unchanged = from > 0 ? from - 1 : 0;
    checkpoints_.resize(std::min(checkpoints_.size(), unchanged / stride_ + 1));
}

std::size_t WrittenMap::Length(std::u16string_view text, std::size_t position) const {
    if (text[position] == lineBreak_)  // CR LF: 13 and 10
        return 2 * separatorSize_ + (radix_ == Radix::Hexadecimal ? 8 : 4);
    if (radix_ == Radix::Hexadecimal) return separatorSize_ + 4;
    return separatorSize_ + DecimalDigits(CharToCode(text, position));
}

std::size_t WrittenMap::Start(std::u16string_view text, std::size_t position) {
    position = std::min(position, text.size());
    const std::size_t k = position / stride_;
    while (checkpoints_.size() <= k) {
        const std::size_t from = (checkpoints_.size() - 1) * stride_;
        std::size_t code = checkpoints_.back();
        for (std::size_t i = from; i < from + stride_; ++i) code += Length(text, i);
        checkpoints_.push_back(code);
    }
    std::size_t code = checkpoints_[k];
    for (std::size_t i = k * stride_; i < position; ++i) code += Length(text, i);
    return code;
}

void WrittenMap::ExtendPast(std::u16string_view text, std::size_t code) {
    const std::size_t whole = text.size() / stride_;  // checkpoints the text can hold
    while (checkpoints_.back() <= code && checkpoints_.size() <= whole) Start(text, checkpoints_.size() * stride_);
}

WrittenMap::Span WrittenMap::CodesOf(std::u16string_view text, Span positions) {
    const std::size_t to = std::min(positions.to, text.size());
    if (positions.from >= to) return {};
    return {Start(text, positions.from) + separatorSize_, Start(text, to)};
}

WrittenMap::Span WrittenMap::TextOf(std::u16string_view text, Span codes) {
    const bool caret = codes.from == codes.to;
    ExtendPast(text, codes.from);
    // From the last checkpoint before the offset: a caret right at a
    // checkpoint may belong to the code that ends there.
    std::size_t k = static_cast<std::size_t>(std::lower_bound(checkpoints_.begin(), checkpoints_.end(), codes.from) -
                                             checkpoints_.begin());
    if (k > 0) --k;
    std::size_t start = checkpoints_[k];
    const std::size_t breakDigits = radix_ == Radix::Hexadecimal ? 4 : 2;
    const auto overlaps = [&](std::size_t first, std::size_t end) {
        return caret ? first <= codes.from && codes.from <= end : first < codes.to && end > codes.from;
    };
    Span found{0, 0};
    bool any = false;
    for (std::size_t position = k * stride_; position < text.size(); ++position) {
        const std::size_t first = start + separatorSize_, end = start + Length(text, position);
        if (caret ? first > codes.from : first >= codes.to) break;
        // A line break's two codes, CR and LF, with a separator between them.
        const bool hit = text[position] == lineBreak_
                             ? overlaps(first, first + breakDigits) || overlaps(end - breakDigits, end)
                             : overlaps(first, end);
        if (hit) {
            if (!any) found.from = position;
            found.to = position + 1;
            any = true;
            if (caret) break;
        }
        start = end;
    }
    return any ? found : Span{};
}

}  // namespace engine
