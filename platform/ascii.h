// The UTF-8 codec's runs of ASCII, each as a plain loop and, where the
// machine has SSE2 and MORVANE_NO_SIMD is not set, as a vector twin that must
// give the same answer (the tests run both over the same inputs). The codec
// calls the names without a suffix.
#pragma once

#include <cstddef>

#include "common/simd.h"
#define MORVANE_CODEPAGE_SSE2 MORVANE_SSE2

namespace platform::ascii {

// When the 16 bytes at `s` are all ASCII, writes them as 16 units to `w` and
// returns true; otherwise writes nothing and returns false.
inline bool Widen16Plain(const unsigned char* s, char16_t* w) {
    unsigned high = 0;
    for (int k = 0; k < 16; ++k) high |= s[k];
    if (high >= 0x80) return false;
    for (int k = 0; k < 16; ++k) w[k] = s[k];
    return true;
}

// When the 8 units at `s` are all ASCII, writes them as 8 bytes to `w` and
// returns true; otherwise writes nothing and returns false.
inline bool Narrow8Plain(const char16_t* s, char* w) {
    unsigned high = 0;
    for (int k = 0; k < 8; ++k) high |= s[k];
    if (high >= 0x80) return false;
    for (int k = 0; k < 8; ++k) w[k] = static_cast<char>(s[k]);
    return true;
}

#if MORVANE_CODEPAGE_SSE2
// One load, one test and two stores per sixteen bytes. Measured on the UTF-8
// decoder in 64 KiB chunks, medians of three runs beside the plain twin: a
// 50 MB code list (all ASCII) 21.7 ms against 63.8 ms, 2.9x; the 20 MB mixed
// Chinese corpus of bench/cli.sh 35 ms against 36 ms, no gain and no loss.
inline bool Widen16Sse2(const unsigned char* s, char16_t* w) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(bytes) != 0) return false;
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(bytes, zero));
    return true;
}

// One load, one test and a pack per eight units. Measured on the UTF-8
// encoder the same way: the 50 MB code list 21.8 ms against 58.8 ms, 2.7x;
// the mixed corpus 36 ms against 50 ms, 1.4x.
inline bool Narrow8Sse2(const char16_t* s, char* w) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                          _mm_setzero_si128())) != 0xFFFF)
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(units, units));
    return true;
}

inline bool Widen16(const unsigned char* s, char16_t* w) { return Widen16Sse2(s, w); }
inline bool Narrow8(const char16_t* s, char* w) { return Narrow8Sse2(s, w); }
#else
inline bool Widen16(const unsigned char* s, char16_t* w) { return Widen16Plain(s, w); }
inline bool Narrow8(const char16_t* s, char* w) { return Narrow8Plain(s, w); }
#endif

}  // namespace platform::ascii
