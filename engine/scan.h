// The engine's inner scans, each as a plain loop and, where the machine has
// SSE2 and MORVANE_NO_SIMD is not set, as a vector twin that must give the
// same answer (the tests run both over the same inputs). The engine calls the
// names without a suffix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/simd.h"
#define MORVANE_ENGINE_SSE2 MORVANE_SSE2

namespace engine::scan {

// Bit k (k = 0..15) set where p[k] == a. Reads 16 units.
inline unsigned UnitMaskPlain(const char16_t* p, char16_t a) {
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k) mask |= static_cast<unsigned>(p[k] == a) << k;
    return mask;
}

// Bit k (k = 0..15) set where p[k] == a and p[k + 1] == b. Reads 17 units.
inline unsigned PairMaskPlain(const char16_t* p, char16_t a, char16_t b) {
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k) mask |= static_cast<unsigned>(p[k] == a && p[k + 1] == b) << k;
    return mask;
}

// The value of the `length` (1 to 5) decimal digits at p, or -1 when one of
// them is not an ASCII digit. Reads 8 units whatever the length.
inline std::int32_t Decimal5Plain(const char16_t* p, std::size_t length) {
    std::int32_t value = 0;
    for (std::size_t k = 0; k < length; ++k) {
        if (p[k] < u'0' || p[k] > u'9') return -1;
        value = value * 10 + (p[k] - u'0');
    }
    return value;
}

#if MORVANE_ENGINE_SSE2
// Two loads and one pack per sixteen units. Measured (bench_engine, medians
// of three runs beside a MORVANE_NO_SIMD build): CodesToText on hexadecimal
// "#" lists, where the scan is most of the work, 5.5 ms per million codes
// against 6.3 ms with the plain loop, 1.13x.
inline unsigned UnitMaskSse2(const char16_t* p, char16_t a) {
    const __m128i sep = _mm_set1_epi16(static_cast<short>(a));
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(lo, sep), _mm_cmpeq_epi16(hi, sep))));
}

// The same for a two-unit separator ("\u"): the second unit compared one lane
// further on. CodesToText on a "\u" list: 6.7 ms per million codes against
// 7.1 ms with the plain loop (1.07x; GCC vectorizes the loop somewhat by
// itself), and against 11.5 ms through std::u16string_view::find, which
// this path replaced (same way of measuring).
inline unsigned PairMaskSse2(const char16_t* p, char16_t a, char16_t b) {
    const __m128i first = _mm_set1_epi16(static_cast<short>(a));
    const __m128i second = _mm_set1_epi16(static_cast<short>(b));
    const auto half = [&](const char16_t* q) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
        return _mm_and_si128(_mm_cmpeq_epi16(at, first), _mm_cmpeq_epi16(next, second));
    };
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(half(p), half(p + 8))));
}

// One to five digits without a branch on the length (codes of two to five
// digits come mixed): each digit times its weight, summed. Decimal "#" lists:
// 5.3 ms per million codes with this and UnitMaskSse2, 10.5 ms with both
// plain loops (2.0x), of which the separator scan accounts for about 0.8 ms
// (as on hexadecimal lists).
inline std::int32_t Decimal5Sse2(const char16_t* p, std::size_t length) {
    alignas(16) static constexpr std::int16_t kWeights[6][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},    {1, 0, 0, 0, 0, 0, 0, 0},       {10, 1, 0, 0, 0, 0, 0, 0},
        {100, 10, 1, 0, 0, 0, 0, 0}, {1000, 100, 10, 1, 0, 0, 0, 0}, {10000, 1000, 100, 10, 1, 0, 0, 0}};
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digits = _mm_sub_epi16(units, _mm_set1_epi16(u'0'));
    // A digit is 0..9 after the subtraction; any other unit is below 0 or
    // above 9 as a signed 16-bit number.
    const __m128i isDigit =
        _mm_and_si128(_mm_cmpgt_epi16(digits, _mm_set1_epi16(-1)), _mm_cmplt_epi16(digits, _mm_set1_epi16(10)));
    const unsigned want = (1u << (2 * length)) - 1;
    if ((static_cast<unsigned>(_mm_movemask_epi8(isDigit)) & want) != want) return -1;
    const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights[length]));
    __m128i sums = _mm_madd_epi16(digits, weights);
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sums);
}

inline unsigned UnitMask(const char16_t* p, char16_t a) { return UnitMaskSse2(p, a); }
inline unsigned PairMask(const char16_t* p, char16_t a, char16_t b) { return PairMaskSse2(p, a, b); }
inline std::int32_t Decimal5(const char16_t* p, std::size_t length) { return Decimal5Sse2(p, length); }
#else
inline unsigned UnitMask(const char16_t* p, char16_t a) { return UnitMaskPlain(p, a); }
inline unsigned PairMask(const char16_t* p, char16_t a, char16_t b) { return PairMaskPlain(p, a, b); }
inline std::int32_t Decimal5(const char16_t* p, std::size_t length) { return Decimal5Plain(p, length); }
#endif

}  // namespace engine::scan
