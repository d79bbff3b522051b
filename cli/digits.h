// Decimal digits read eight bytes at a time from one 64-bit load (SWAR), for
// morvane-cli's token readers in UTF-8 and in the code-page tables' encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cli::digits {

// Eight bytes as one little-endian number: the first byte lowest.
inline std::uint64_t Load8(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// How many of the eight bytes in `v` (first byte lowest) are decimal digits
// before the first that is not: 8 when all are. A byte is a digit when its
// high half is 3 and adding 6 leaves it so; a carry out of a byte above 0xF9
// can only disturb the bytes after the first non-digit.
inline std::size_t LeadingDigits(std::uint64_t v) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u, kSixes = 0x0606060606060606u;
    const std::uint64_t other = ((v & kHigh) ^ kThrees) | (((v + kSixes) & kHigh) ^ kThrees);
    return other == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(other)) / 8;
}

// The value of the first `k` (1 to 8) digit bytes of `v`: moved to the top so
// that zeros lead, then summed in pairs, fours and eights.
inline std::uint32_t DigitsValue(std::uint64_t v, std::size_t k) {
    std::uint64_t d = (v - 0x3030303030303030u) << (8 * (8 - k));
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFu;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFu;
    d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(d);
}

}  // namespace cli::digits
