#include "splice.h"

#include "common/unicode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Four units a step: the texts in a window are up to millions of units long
// and compared on every keystroke.
std::size_t CommonPrefix(const char16_t* a, const char16_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 16;
            break;
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Units equal at the ends of a[0, n) and b[0, n), counted from the back.
std::size_t CommonSuffix(const char16_t* a, const char16_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n - i - 4, 8);
        std::memcpy(&y, b + n - i - 4, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return i + static_cast<std::size_t>(std::countl_zero(x ^ y)) / 16;
            break;
        }
    }
    while (i < n && a[n - 1 - i] == b[n - 1 - i]) ++i;
    return i;
}

}  // namespace

Splice FindSplice(std::u16string_view before, std::u16string_view after) {
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t prefix = CommonPrefix(before.data(), after.data(), shorter);
    if (prefix == before.size() && prefix == after.size()) return {};
    // Both texts hold the same units on either side of the edit, so one test
    // at each end keeps every pair of both whole.
    if (prefix > 0 && unicode::IsHigh(before[prefix - 1])) --prefix;
    // The common end may not reach back into the common beginning.
    const std::size_t rest = shorter - prefix;
    std::size_t suffix = CommonSuffix(before.data() + before.size() - rest, after.data() + after.size() - rest, rest);
    if (suffix > 0 && unicode::IsLow(before[before.size() - suffix])) --suffix;
    return {prefix, before.size() - prefix - suffix, after.size() - prefix - suffix};
}
