// The inner scans of morvane-cli's UTF-8 readers, over sixteen bytes at a
// time: each as a plain loop and, where the machine has SSE2 and
// MORVANE_NO_SIMD is not set, as a vector twin that must give the same answer
// (the tests run both over the same inputs). The readers call the names
// without a suffix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/simd.h"
#define MORVANE_BYTE_SCAN_SSE2 MORVANE_SSE2

namespace cli::scan {

// Bit k (k = 0..15) set where p[k] == a. Reads 16 bytes.
inline unsigned ByteMaskPlain(const unsigned char* p, unsigned char a) {
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k) mask |= static_cast<unsigned>(p[k] == a) << k;
    return mask;
}

// Bit k (k = 0..15) set where p[k] is a decimal digit or `a`. Reads 16 bytes.
inline unsigned DigitOrMaskPlain(const unsigned char* p, unsigned char a) {
    unsigned mask = 0;
    for (unsigned k = 0; k < 16; ++k) mask |= static_cast<unsigned>((p[k] >= '0' && p[k] <= '9') || p[k] == a) << k;
    return mask;
}

#if MORVANE_BYTE_SCAN_SSE2
inline unsigned ByteMaskSse2(const unsigned char* p, unsigned char a) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(a)))));
}

inline unsigned DigitOrMaskSse2(const unsigned char* p, unsigned char a) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i isA = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(a)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(isDigit, isA)));
}

inline unsigned ByteMask(const unsigned char* p, unsigned char a) { return ByteMaskSse2(p, a); }
inline unsigned DigitOrMask(const unsigned char* p, unsigned char a) { return DigitOrMaskSse2(p, a); }
#else
inline unsigned ByteMask(const unsigned char* p, unsigned char a) { return ByteMaskPlain(p, a); }
inline unsigned DigitOrMask(const unsigned char* p, unsigned char a) { return DigitOrMaskPlain(p, a); }
#endif

}  // namespace cli::scan
