#include "written_map.h"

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

// Where no unit of the block is a surrogate, each unit is one code of its own value (or, in UTF-8,
// one to three bytes): its digits are counted without a branch, which the compiler turns into a
// loop over many units at a time. Summing the codes of a million CJK characters in lines of 40
// (bench_code_map WrittenFirstLookUpAtTheEnd) takes 0.41 ms this way, 3.8 ms unit by unit; at 10M
// characters that walk came before a key.
std::size_t WrittenMap::BlockLength(std::u16string_view text, std::size_t from, std::size_t to) const {
    const Notation& n = notation_;
    const bool hex = n.radix == Radix::Hexadecimal;
    const std::uint32_t least = static_cast<std::uint32_t>(n.LeastDigits());
    const bool utf8 = n.unit == Unit::Utf8;
    // UTF-8 bytes are counted here only where each takes the least digits (two hexadecimal ones).
    const bool counted = !utf8 || (hex && least >= 2);
    // Counted in 32 bits, as wide as a vector lane of the units' sums: a block is at most a stride.
    std::uint32_t surrogates = 0, breaks = 0, digits = 0, codes = 0;
    const char16_t lineBreak = lineBreak_;
    if (counted) {
        for (const char16_t u : text.substr(from, to - from)) {
            surrogates += (u & 0xF800) == 0xD800;
            breaks += u == lineBreak;
            if (utf8) {
                codes += 1 + std::uint32_t(u >= 0x80) + (u >= 0x800);
            } else {
                const std::uint32_t natural = hex ? 1 + std::uint32_t(u > 0xF) + (u > 0xFF) + (u > 0xFFF)
                                                  : 1 + std::uint32_t(u > 9) + (u > 99) + (u > 999) + (u > 9999);
                digits += std::max(natural, least);
            }
        }
    }
    if (!counted || surrogates != 0) {
        std::size_t length = 0;
        for (std::size_t i = from; i < to; ++i) length += Length(text, i);
        return length;
    }
    const std::size_t units = to - from;
    const std::size_t around = n.prefix.size() + n.suffix.size() + n.between.size();
    if (utf8)
        digits = codes * least;
    else
        codes = static_cast<std::uint32_t>(units);
    std::size_t length = codes * around + digits;
    // A line break is written as CR LF, not as its own code.
    if (breaks != 0) {
        const std::u16string_view one(&lineBreak_, 1);
        length += breaks * (WrittenLength(u"\n", 0, 1, n, false, u'\n') - WrittenLength(one, 0, 1, n, false, 0));
    }
    // No text between before the list's first code.
    if (from == 0 && units > 0) length -= n.between.size();
    return length;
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
