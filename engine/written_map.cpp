#include "written_map.h"

#include <algorithm>
#include <cstdint>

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

std::size_t WrittenMap::BreakLength() const { return 2 * separatorSize_ + (radix_ == Radix::Hexadecimal ? 8 : 4); }

std::size_t WrittenMap::Length(std::u16string_view text, std::size_t position) const {
    if (text[position] == lineBreak_) return BreakLength();
    if (radix_ == Radix::Hexadecimal) return separatorSize_ + 4;
    return separatorSize_ + DecimalDigits(CharToCode(text, position));
}

// Where no unit of the block is a surrogate, each unit's code is its own value: its digits are
// counted without a branch, which the compiler turns into a loop over many units at a time. Summing
// the codes of a million CJK characters in lines of 40 (bench_code_map WrittenFirstLookUpAtTheEnd)
// takes 0.41 ms this way, 3.8 ms unit by unit; at 10M characters that walk came before a key.
std::size_t WrittenMap::BlockLength(std::u16string_view text, std::size_t from, std::size_t to) const {
    // Counted in 32 bits, as wide as a vector lane of the units' sums: a block is at most a stride.
    std::uint32_t surrogates = 0, breaks = 0, digits = 0;
    const char16_t lineBreak = lineBreak_;
    for (const char16_t u : text.substr(from, to - from)) {
        surrogates += (u & 0xF800) == 0xD800;
        breaks += u == lineBreak;
        digits += std::uint32_t(u > 9) + (u > 99) + (u > 999) + (u > 9999);
    }
    if (surrogates != 0) {
        std::size_t length = 0;
        for (std::size_t i = from; i < to; ++i) length += Length(text, i);
        return length;
    }
    const bool hex = radix_ == Radix::Hexadecimal;
    const std::size_t units = to - from, plainBreak = separatorSize_ + (hex ? 4 : DecimalDigits(lineBreak_));
    const std::size_t plain = hex ? units * (separatorSize_ + 4) : units * (separatorSize_ + 1) + digits;
    return plain + breaks * (BreakLength() - plainBreak);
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
