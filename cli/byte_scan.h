// The inner scans of morvane-cli's UTF-8 readers: each as a plain loop and,
// where the machine has SSE2 and MORVANE_NO_SIMD is not set, as vector twins
// that must give the same answer (the tests run all over the same inputs).
// The readers call the names without a suffix, or, for the scans with an
// AVX2 twin, pick one by simd::ActiveLevel() once per call of the loop.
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

inline std::uint64_t BlockMaskPlain(const unsigned char* p, unsigned char a, bool& plain) {
    std::uint64_t mask = 0;
    bool all = true;
    for (unsigned k = 0; k < 64; ++k) {
        mask |= std::uint64_t{p[k] == a} << k;
        all &= (p[k] >= '0' && p[k] <= '9') || p[k] == a;
    }
    plain = all;
    return mask;
}

inline void CountUtf8Plain(const unsigned char* p, std::size_t n, std::size_t& breaks, std::size_t& characters) {
    std::size_t lf = 0, chars = 0;
    for (std::size_t i = 0; i < n; ++i) {
        lf += p[i] == '\n';
        chars += (p[i] & 0xC0) != 0x80;
    }
    breaks = lf;
    characters = chars;
}

// Four tokens of exactly four hexadecimal digits, each followed by the
// separator `sep` (one or two bytes, `m`), from p[0] on: the tokens' digits at
// p[0], p[s], p[2s], p[3s] with s = 4 + m. Their values in `values` and true
// where all sixteen bytes are digits and the separators all stand; false
// otherwise (`values` then unspecified). Reads p[0, 2s + 16).
inline bool HexQuadsPlain(const unsigned char* p, const unsigned char* sep, std::size_t m, std::uint32_t values[4]) {
    const std::size_t s = 4 + m;
    bool ok = true;
    for (std::size_t j = 0; j < 4; ++j) {
        const unsigned char* q = p + j * s;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned c = q[k];
            const unsigned d = c - '0', l = (c | 0x20) - 'a';
            ok &= d < 10 || l < 6;
            v = v << 4 | (d < 10 ? d : l + 10);
        }
        for (std::size_t k = 0; k < m; ++k) ok &= q[4 + k] == sep[k];
        values[j] = v;
    }
    return ok;
}

// The UTF-8 of `count` values at w (`written` bytes, at most three a value)
// where none is 0, above 0xFFFF or a surrogate; false otherwise (the bytes
// stored at w then mean nothing).
inline bool Utf8OfValuesPlain(const std::uint32_t* values, std::size_t count, char* w, std::size_t& written) {
    std::size_t length = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t v = values[j];
        if (v == 0 || v > 0xFFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        if (v < 0x80) {
            w[length++] = static_cast<char>(v);
        } else if (v < 0x800) {
            w[length++] = static_cast<char>(0xC0 | v >> 6);
            w[length++] = static_cast<char>(0x80 | (v & 0x3F));
        } else {
            w[length++] = static_cast<char>(0xE0 | v >> 12);
            w[length++] = static_cast<char>(0x80 | (v >> 6 & 0x3F));
            w[length++] = static_cast<char>(0x80 | (v & 0x3F));
        }
    }
    written = length;
    return true;
}

// Eight tokens as HexQuadsPlain reads four, from p[0] on: true and their
// UTF-8 at w (`written` bytes, at most 24; 32 may be stored) where all are
// such tokens of characters below U+10000 that are neither 0 nor a
// surrogate; false otherwise (the bytes stored at w then mean nothing).
// Reads p[0, 6s + 16) with s = 4 + m.
inline bool HexEightsPlain(const unsigned char* p, const unsigned char* sep, std::size_t m, char* w,
                           std::size_t& written) {
    std::uint32_t values[8];
    return HexQuadsPlain(p, sep, m, values) && HexQuadsPlain(p + 4 * (4 + m), sep, m, values + 4) &&
           Utf8OfValuesPlain(values, 8, w, written);
}

// Four tokens of exactly five decimal digits, each followed by the one-byte
// separator `sep`, from p[0] on (p[0], p[6], p[12], p[18]: the usual list of
// CJK, or of the two halves of emoji). Their values in `values` and true
// where all twenty bytes are digits and the four separators stand; false
// otherwise (`values` then unspecified). Reads p[0, 28).
inline bool DecimalQuadsPlain(const unsigned char* p, unsigned char sep, std::uint32_t values[4]) {
    bool ok = true;
    for (std::size_t j = 0; j < 4; ++j) {
        const unsigned char* q = p + 6 * j;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            const unsigned d = q[k] - unsigned{'0'};
            ok &= d < 10;
            v = v * 10 + d;
        }
        ok &= q[5] == sep;
        values[j] = v;
    }
    return ok;
}

// DecimalQuadsPlain's four tokens where they are two pairs of surrogates
// (emoji): the two characters' UTF-8 at w (eight bytes) and true; false
// otherwise. Reads p[0, 28).
inline bool DecimalPairQuadsPlain(const unsigned char* p, unsigned char sep, char* w) {
    std::uint32_t v[4];
    if (!DecimalQuadsPlain(p, sep, v)) return false;
    for (std::size_t j = 0; j < 4; j += 2)
        if (v[j] < 0xD800 || v[j] > 0xDBFF || v[j + 1] < 0xDC00 || v[j + 1] > 0xDFFF) return false;
    for (std::size_t j = 0; j < 4; j += 2) {
        const std::uint32_t cp = 0x10000 + ((v[j] - 0xD800) << 10) + (v[j + 1] - 0xDC00);
        char* o = w + 2 * j;
        o[0] = static_cast<char>(0xF0 | cp >> 18);
        o[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        o[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        o[3] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
}

// Eight such tokens that are four pairs of surrogates (emoji), from p[0] on:
// the four characters' UTF-8 at w (sixteen bytes) and true; false otherwise
// (the bytes stored at w then mean nothing). Reads p[0, 52).
inline bool DecimalPairEightsPlain(const unsigned char* p, unsigned char sep, char* w) {
    return DecimalPairQuadsPlain(p, sep, w) && DecimalPairQuadsPlain(p + 24, sep, w + 8);
}

// Four decimal tokens s[start, ends[0]), s[ends[0] + 1, ends[1]), ... up to
// ends[3], where the ends are the positions of their separators and every
// byte between them is a digit: where each has one to five digits and its
// code is a character below U+10000 that is neither 0 nor a surrogate, their
// UTF-8 at w (`written` bytes, at most twelve; sixteen may be stored) and
// true. False otherwise (nothing written then). Reads eight bytes from each
// token's start.
inline bool DecimalFoursPlain(const unsigned char* s, std::uint32_t start, const std::uint32_t ends[4], char* w,
                              std::size_t& written) {
    std::uint32_t values[4];
    for (std::size_t j = 0; j < 4; ++j) {
        const std::uint32_t from = j == 0 ? start : ends[j - 1] + 1;
        if (ends[j] <= from || ends[j] - from > 5) return false;
        std::uint32_t v = 0;
        for (std::uint32_t k = from; k < ends[j]; ++k) v = v * 10 + (s[k] - unsigned{'0'});
        if (v == 0 || v > 0xFFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        values[j] = v;
    }
    return Utf8OfValuesPlain(values, 4, w, written);
}

// Eight decimal tokens as DecimalFoursPlain reads four: s[start, ends[0]),
// s[ends[0] + 1, ends[1]), ... up to ends[7]. True and their UTF-8 at w
// (`written` bytes, at most 24; 32 may be stored) where all eight are such;
// false otherwise (the bytes stored at w then mean nothing).
inline bool DecimalEightsPlain(const unsigned char* s, std::uint32_t start, const std::uint32_t ends[8], char* w,
                               std::size_t& written) {
    std::size_t first = 0, second = 0;
    if (!DecimalFoursPlain(s, start, ends, w, first) || !DecimalFoursPlain(s, ends[3] + 1, ends + 4, w + first, second))
        return false;
    written = first + second;
    return true;
}

// Bit k (k = 0..63) set where the `length` bytes of `text` stand at p[k].
// Reads p[0, 64 + length - 1).
inline std::uint64_t TextMaskPlain(const unsigned char* p, const unsigned char* text, std::size_t length) {
    std::uint64_t mask = 0;
    for (std::size_t k = 0; k < 64; ++k) {
        bool all = true;
        for (std::size_t j = 0; j < length; ++j) all &= p[k + j] == text[j];
        mask |= std::uint64_t{all} << k;
    }
    return mask;
}

// DecimalFoursPlain for any notation's tokens: the four tokens start at
// `start`, ends[0] + `joint`, ends[1] + `joint`, ends[2] + `joint` (the
// joint: the text from one token's digits to the next one's), and each must
// be one to `most` (at most eight) digits of the radix (either case); the
// bytes in them are not known to be digits. Reads eight bytes from each
// token's start.
inline bool JointFoursPlain(const unsigned char* s, std::uint32_t start, const std::uint32_t ends[4],
                            std::uint32_t joint, bool hex, std::uint32_t most, char* w, std::size_t& written) {
    std::uint32_t values[4];
    for (std::size_t j = 0; j < 4; ++j) {
        const std::uint32_t from = j == 0 ? start : ends[j - 1] + joint;
        if (ends[j] <= from || ends[j] - from > most) return false;
        std::uint32_t v = 0;
        for (std::uint32_t k = from; k < ends[j]; ++k) {
            const unsigned c = s[k], d = c - unsigned{'0'}, l = (c | 0x20) - unsigned{'a'};
            if (d < 10)
                v = v * (hex ? 16 : 10) + d;
            else if (hex && l < 6)
                v = v * 16 + l + 10;
            else
                return false;
        }
        if (v == 0 || v > 0xFFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        values[j] = v;
    }
    return Utf8OfValuesPlain(values, 4, w, written);
}

// Eight tokens as JointFoursPlain reads four: true and their UTF-8 at w
// (`written` bytes, at most 24; 32 may be stored) where all eight are such;
// false otherwise (the bytes stored at w then mean nothing).
inline bool JointEightsPlain(const unsigned char* s, std::uint32_t start, const std::uint32_t ends[8],
                             std::uint32_t joint, bool hex, std::uint32_t most, char* w, std::size_t& written) {
    std::size_t first = 0, second = 0;
    if (!JointFoursPlain(s, start, ends, joint, hex, most, w, first) ||
        !JointFoursPlain(s, ends[3] + joint, ends + 4, joint, hex, most, w + first, second))
        return false;
    written = first + second;
    return true;
}

// Sixteen tokens of two hexadecimal digits (either case), each followed by
// the one-byte prefix `sep` of the next (the url form's %E4%BD%A0 read from
// its first digit), from p[0] on: their bytes in `bytes` and true where all
// stand so; false otherwise (`bytes` then unspecified). Reads p[0, 48).
inline bool HexByteTokensPlain(const unsigned char* p, unsigned char sep, unsigned char bytes[16]) {
    bool ok = true;
    for (std::size_t j = 0; j < 16; ++j) {
        unsigned v = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const unsigned c = p[3 * j + k], d = c - unsigned{'0'}, l = (c | 0x20) - unsigned{'a'};
            ok &= d < 10 || l < 6;
            v = v << 4 | (d < 10 ? d : (l + 10) & 15);
        }
        ok &= p[3 * j + 2] == sep;
        bytes[j] = static_cast<unsigned char>(v);
    }
    return ok;
}

// The layout of the codes of sixteen ASCII bytes in a notation whose code of
// an ASCII character has a fixed width (hexadecimal, at least two digits):
// each code is `stride` bytes, the text before it, zeros, the two digits, the
// text after it. For each output byte: the fixed byte (0 at a digit), and
// which of the sixteen bytes gives its high or low digit (0x80: none).
struct AsciiHexLayout {
    std::size_t stride = 0;  // at most 16
    alignas(16) unsigned char fixed[256] = {};
    alignas(16) unsigned char high[256] = {};
    alignas(16) unsigned char low[256] = {};
};

// Fills `layout` for codes of `head`, `least` digits (2 to 4) and `tail`;
// false where a code would pass sixteen bytes.
inline bool MakeAsciiHexLayout(const char* head, std::size_t h, std::size_t least, const char* tail, std::size_t x,
                               AsciiHexLayout& layout) {
    const std::size_t stride = h + least + x;
    if (least < 2 || least > 4 || stride > 16) return false;
    layout.stride = stride;
    for (std::size_t k = 0; k < 16 * stride; ++k) {
        const std::size_t c = k / stride, r = k % stride;
        layout.high[k] = layout.low[k] = 0x80;
        if (r < h)
            layout.fixed[k] = static_cast<unsigned char>(head[r]);
        else if (r < h + least - 2)
            layout.fixed[k] = '0';
        else if (r == h + least - 2)
            layout.high[k] = static_cast<unsigned char>(c);
        else if (r == h + least - 1)
            layout.low[k] = static_cast<unsigned char>(c);
        else
            layout.fixed[k] = static_cast<unsigned char>(tail[r - h - least]);
    }
    return true;
}

// The codes of the sixteen ASCII bytes at p, at w (16 * stride bytes), the
// digits from `digits` (sixteen, upper or lower case).
inline void AsciiHexCodesPlain(const unsigned char* p, const AsciiHexLayout& layout, const char* digits, char* w) {
    for (std::size_t k = 0; k < 16 * layout.stride; ++k)
        w[k] = layout.high[k] != 0x80  ? digits[p[layout.high[k]] >> 4]
               : layout.low[k] != 0x80 ? digits[p[layout.low[k]] & 15]
                                       : static_cast<char>(layout.fixed[k]);
}

// The layout of the codes of eight characters of three bytes in UTF-8 in a
// notation whose codes of them all have `digits` digits (five decimal ones
// from 10000 on, four hexadecimal ones from 0x1000 on): each code is
// `stride` bytes (at most eight), the text before it, the digits, the text
// after it. For each output byte: the fixed byte (0 at a digit), and for a
// digit the lane of one of three vectors of packed digits that gives it
// (0x80 elsewhere): digit d of character c is lane 8 * (d % 2) + c of vector
// d / 2.
struct ThreeByteLayout {
    std::size_t stride = 0;
    std::size_t digits = 0;
    bool hex = false;
    alignas(16) unsigned char fixed[64] = {};
    alignas(16) unsigned char from[3][64] = {};
};

// Fills `layout` for codes of `head`, `digits` digits (4 hexadecimal or 5
// decimal) and `tail`; false where a code would pass eight bytes.
inline bool MakeThreeByteLayout(const char* head, std::size_t h, bool hex, const char* tail, std::size_t x,
                                ThreeByteLayout& layout) {
    const std::size_t digits = hex ? 4 : 5;
    const std::size_t stride = h + digits + x;
    if (stride > 8) return false;
    layout.stride = stride;
    layout.digits = digits;
    layout.hex = hex;
    for (std::size_t k = 0; k < 64; ++k) {
        for (auto& v : layout.from) v[k] = 0x80;
        layout.fixed[k] = 0;
        if (k >= 8 * stride) continue;
        const std::size_t c = k / stride, r = k % stride;
        if (r < h) {
            layout.fixed[k] = static_cast<unsigned char>(head[r]);
        } else if (r < h + digits) {
            const std::size_t d = r - h;
            layout.from[d / 2][k] = static_cast<unsigned char>(8 * (d % 2) + c);
        } else {
            layout.fixed[k] = static_cast<unsigned char>(tail[r - h - digits]);
        }
    }
    return true;
}

// Whether p[0, 24) holds eight of the usual characters of three bytes (lead
// E1..EC or EE..EF, two continuation bytes) whose codes all have the
// layout's digits; then their codes at w (8 * stride bytes; 64 may be
// stored), digits from `digitChars` (sixteen). Reads p[0, 28).
inline bool ThreeByteCodesPlain(const unsigned char* p, const ThreeByteLayout& layout, const char* digitChars,
                                char* w) {
    std::uint32_t values[8];
    for (std::size_t c = 0; c < 8; ++c) {
        const unsigned b0 = p[3 * c], b1 = p[3 * c + 1], b2 = p[3 * c + 2];
        if ((b0 & 0xF0) != 0xE0 || b0 == 0xE0 || b0 == 0xED || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return false;
        values[c] = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
        if (values[c] < (layout.hex ? 0x1000u : 10000u)) return false;
    }
    for (std::size_t k = 0; k < 8 * layout.stride; ++k) {
        const std::size_t c = k / layout.stride;
        std::size_t d = 0;
        while (d < 3 && layout.from[d][k] == 0x80) ++d;
        if (d == 3) {
            w[k] = static_cast<char>(layout.fixed[k]);
            continue;
        }
        const std::size_t digit = 2 * d + layout.from[d][k] / 8;
        std::uint32_t v = values[c];
        if (layout.hex) {
            w[k] = digitChars[v >> (4 * (3 - digit)) & 15];
        } else {
            for (std::size_t z = digit; z < 4; ++z) v /= 10;
            w[k] = digitChars[v % 10];
        }
    }
    return true;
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

// The separators of 64 bytes (bit k where p[k] == a), and in `plain`
// whether all 64 are digits or separators. The plain twin and SSE2's read
// sixteen bytes at a time, AVX2's thirty-two: to-text of the corpus of
// bench/cli.sh 0.0390 s with AVX2's against 0.0406 s with SSE2's (medians of
// eleven paired runs, MORVANE_SIMD_LEVEL).
inline std::uint64_t BlockMaskSse2(const unsigned char* p, unsigned char a, bool& plain) {
    std::uint64_t mask = 0;
    unsigned lanes = 0xFFFF;
    for (std::size_t q = 0; q < 4; ++q) {
        mask |= std::uint64_t{ByteMaskSse2(p + 16 * q, a)} << (16 * q);
        lanes &= DigitOrMaskSse2(p + 16 * q, a);
    }
    plain = lanes == 0xFFFF;
    return mask;
}

// Line breaks and characters (bytes that do not continue one) in p[0, n), in
// byte counters summed every 255 vectors. One pass of this in place of the two
// plain loops that counted them: to-codes of the corpus of bench/cli.sh
// 0.0191 s against 0.0209 s, with -r 16 -s '\u' 0.0276 s against 0.0286 s
// (medians of eleven paired runs).
inline void CountUtf8Sse2(const unsigned char* p, std::size_t n, std::size_t& breaks, std::size_t& characters) {
    std::size_t i = 0;
    std::uint64_t lf = 0, chars = 0;
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i continuation = _mm_set1_epi8(static_cast<char>(0xBF));  // signed: -65
    while (i + 16 <= n) {
        // Byte counters, summed before any can pass 255.
        __m128i lfBytes = _mm_setzero_si128(), charBytes = _mm_setzero_si128();
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            lfBytes = _mm_sub_epi8(lfBytes, _mm_cmpeq_epi8(b, newline));
            charBytes = _mm_sub_epi8(charBytes, _mm_cmpgt_epi8(b, continuation));
        }
        const __m128i zero = _mm_setzero_si128();
        const __m128i l = _mm_sad_epu8(lfBytes, zero), c = _mm_sad_epu8(charBytes, zero);
        lf += static_cast<std::uint64_t>(_mm_cvtsi128_si64(l)) +
              static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(l, l)));
        chars += static_cast<std::uint64_t>(_mm_cvtsi128_si64(c)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(c, c)));
    }
    for (; i < n; ++i) {
        lf += p[i] == '\n';
        chars += (p[i] & 0xC0) != 0x80;
    }
    breaks = lf;
    characters = chars;
}

inline unsigned ByteMask(const unsigned char* p, unsigned char a) { return ByteMaskSse2(p, a); }
inline unsigned DigitOrMask(const unsigned char* p, unsigned char a) { return DigitOrMaskSse2(p, a); }
#endif

#if MORVANE_SIMD_DISPATCH
// HexQuadsPlain with SSSE3: two loads of two tokens each gathered into one
// vector (the same shuffle for both, since the second load starts two tokens
// on), the digits' values from compares, pairs and fours joined by
// multiply-adds.
MORVANE_TARGET_SSSE3 inline bool HexQuadValuesSsse3(const unsigned char* p, const unsigned char* sep, std::size_t m,
                                                    __m128i& values) {
    const int s = 4 + static_cast<int>(m);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * s));
    // Where the digits and the separators stand in each load.
    const __m128i low =
        _mm_setr_epi8(0, 1, 2, 3, static_cast<char>(s), static_cast<char>(s + 1), static_cast<char>(s + 2),
                      static_cast<char>(s + 3), -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i high = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, static_cast<char>(s),
                                       static_cast<char>(s + 1), static_cast<char>(s + 2), static_cast<char>(s + 3));
    unsigned sepBits = (1u << 4) | (1u << (s + 4));
    if (m == 2) sepBits |= (1u << 5) | (1u << (s + 5));
    const __m128i first = _mm_set1_epi8(static_cast<char>(sep[0]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(sep[m - 1]));
    const unsigned secondBits = m == 2 ? (1u << 5) | (1u << (s + 5)) : 0;
    const auto sepsAt = [&](__m128i v) {
        const unsigned f = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, first)));
        const unsigned g = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, second)));
        return ((f & (sepBits & ~secondBits)) | (g & secondBits)) == sepBits;
    };
    const bool seps = sepsAt(a) && sepsAt(b);
    const __m128i v = _mm_or_si128(_mm_shuffle_epi8(a, low), _mm_shuffle_epi8(b, high));
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
    const bool digits = _mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) == 0xFFFF;
    const __m128i value =
        _mm_or_si128(_mm_and_si128(isDigit, d), _mm_and_si128(isLetter, _mm_add_epi8(l, _mm_set1_epi8(10))));
    const __m128i pairs = _mm_maddubs_epi16(value, _mm_set1_epi16(0x0110));   // 16 * first + second
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010100));  // 256 * first pair + second
    values = fours;
    return seps && digits;
}

MORVANE_TARGET_SSSE3 inline bool HexQuadsSsse3(const unsigned char* p, const unsigned char* sep, std::size_t m,
                                               std::uint32_t values[4]) {
    __m128i v;
    const bool ok = HexQuadValuesSsse3(p, sep, m, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), v);
    return ok;
}

// The values of the two five-digit tokens whose digit values (less '0') are
// at lanes 0-4 and 6-10 of `d`, in the low halves of the two 64-bit lanes:
// each token's digits moved to the top five bytes of its lane, joined in
// pairs and fours by multiply-adds, and the leading digit times 10000 added
// to the four after it.
MORVANE_TARGET_SSSE3 inline __m128i TwoFiveDigitValuesSsse3(__m128i d) {
    const __m128i place = _mm_setr_epi8(-1, -1, -1, 0, 1, 2, 3, 4, -1, -1, -1, 6, 7, 8, 9, 10);
    const __m128i tens = _mm_set1_epi16(0x010A);          // 10 * first + second
    const __m128i hundreds = _mm_set1_epi32(0x00010064);  // 100 * first pair + second
    const __m128i fours = _mm_madd_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(d, place), tens), hundreds);
    // Each 64-bit lane: the leading digit low, the four after it high.
    return _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
}

// DecimalQuadsPlain with SSSE3: two loads of two tokens each (the second
// twelve bytes on, so that both have their digits and separators at the same
// lanes), read by TwoFiveDigitValuesSsse3.
MORVANE_TARGET_SSSE3 inline bool DecimalQuadValuesSsse3(const unsigned char* p, unsigned char sep, __m128i& values) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    const __m128i separator = _mm_set1_epi8(static_cast<char>(sep));
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    const __m128i da = _mm_sub_epi8(a, zero), db = _mm_sub_epi8(b, zero);
    // Digits at lanes 0-4 and 6-10, separators at 5 and 11, in both loads.
    const unsigned digitsA = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(da, nine), da)));
    const unsigned digitsB = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(db, nine), db)));
    const unsigned sepA = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, separator)));
    const unsigned sepB = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, separator)));
    const bool ok = ((digitsA & digitsB) & 0x7DF) == 0x7DF && ((sepA & sepB) & 0x820) == 0x820;
    const __m128 first = _mm_castsi128_ps(TwoFiveDigitValuesSsse3(da));
    const __m128 second = _mm_castsi128_ps(TwoFiveDigitValuesSsse3(db));
    values = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    return ok;
}

MORVANE_TARGET_SSSE3 inline bool DecimalQuadsSsse3(const unsigned char* p, unsigned char sep, std::uint32_t values[4]) {
    __m128i v;
    const bool ok = DecimalQuadValuesSsse3(p, sep, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), v);
    return ok;
}

// Four such tokens that are two pairs of surrogates (emoji): their two
// characters' UTF-8 at w (eight bytes; sixteen may be stored) and true;
// false otherwise. DecimalPairQuadsPlain is its twin.
MORVANE_TARGET_SSSE3 inline bool DecimalPairQuadsSsse3(const unsigned char* p, unsigned char sep, char* w) {
    __m128i v;
    if (!DecimalQuadValuesSsse3(p, sep, v)) return false;
    const __m128i halves = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xFFFFFC00))),
                                           _mm_setr_epi32(0xD800, 0xDC00, 0xD800, 0xDC00));
    if (_mm_movemask_epi8(halves) != 0xFFFF) return false;
    const __m128i high = _mm_sub_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 0, 0)), _mm_set1_epi32(0xD800));
    const __m128i low = _mm_sub_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 1, 1)), _mm_set1_epi32(0xDC00));
    const __m128i cp = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(high, 10), low), _mm_set1_epi32(0x10000));
    const __m128i six = _mm_set1_epi32(0x3F), cont = _mm_set1_epi32(0x80);
    const __m128i b0 = _mm_or_si128(_mm_srli_epi32(cp, 18), _mm_set1_epi32(0xF0));
    const __m128i b1 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(cp, 12), six), cont);
    const __m128i b2 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(cp, 6), six), cont);
    const __m128i b3 = _mm_or_si128(_mm_and_si128(cp, six), cont);
    const __m128i bytes = _mm_or_si128(_mm_or_si128(b0, _mm_slli_epi32(b1, 8)),
                                       _mm_or_si128(_mm_slli_epi32(b2, 16), _mm_slli_epi32(b3, 24)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi32(bytes, _MM_SHUFFLE(2, 0, 2, 0)));
    return true;
}

// DecimalPairEightsPlain with AVX2: DecimalPairQuadsSsse3 in both 128-bit
// halves (the first four tokens in the low half, the next four in the high
// one), the four characters' bytes stored as one. To-text of the emoji of
// bench/cli.sh 0.0144 s against 0.0153 s with four at a time alone, iconv
// 0.0161 s (medians of fifteen paired runs).
MORVANE_TARGET_AVX2 inline bool DecimalPairEightsAvx2(const unsigned char* p, unsigned char sep, char* w) {
    const __m256i a =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 24), reinterpret_cast<const __m128i*>(p));
    const __m256i b =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 36), reinterpret_cast<const __m128i*>(p + 12));
    const __m256i separator = _mm256_set1_epi8(static_cast<char>(sep));
    const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    const __m256i da = _mm256_sub_epi8(a, zero), db = _mm256_sub_epi8(b, zero);
    // Digits at lanes 0-4 and 6-10, separators at 5 and 11, of each half of both loads.
    const __m256i digits = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(da, nine), da),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(db, nine), db));
    const __m256i seps = _mm256_and_si256(_mm256_cmpeq_epi8(a, separator), _mm256_cmpeq_epi8(b, separator));
    const std::uint32_t d = static_cast<std::uint32_t>(_mm256_movemask_epi8(digits));
    const std::uint32_t e = static_cast<std::uint32_t>(_mm256_movemask_epi8(seps));
    if ((d & 0x07DF07DFu) != 0x07DF07DFu || (e & 0x08200820u) != 0x08200820u) return false;
    const __m256i place =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, -1, -1, 0, 1, 2, 3, 4, -1, -1, -1, 6, 7, 8, 9, 10));
    const __m256i tens = _mm256_set1_epi16(0x010A), hundreds = _mm256_set1_epi32(0x00010064);
    const __m256i fa = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(da, place), tens), hundreds);
    const __m256i fb = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(db, place), tens), hundreds);
    const __m256i ten4 = _mm256_set1_epi32(10000);
    const __m256i va = _mm256_add_epi64(_mm256_mul_epu32(fa, ten4), _mm256_srli_epi64(fa, 32));
    const __m256i vb = _mm256_add_epi64(_mm256_mul_epu32(fb, ten4), _mm256_srli_epi64(fb, 32));
    // Each half: high, low, high, low of its four tokens.
    const __m256i v = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(va), _mm256_castsi256_ps(vb), 0x88));
    const __m256i halves =
        _mm256_cmpeq_epi32(_mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>(0xFFFFFC00))),
                           _mm256_setr_epi32(0xD800, 0xDC00, 0xD800, 0xDC00, 0xD800, 0xDC00, 0xD800, 0xDC00));
    if (_mm256_movemask_epi8(halves) != -1) return false;
    const __m256i high = _mm256_sub_epi32(_mm256_shuffle_epi32(v, 0xA0), _mm256_set1_epi32(0xD800));  // 2 2 0 0
    const __m256i low = _mm256_sub_epi32(_mm256_shuffle_epi32(v, 0xF5), _mm256_set1_epi32(0xDC00));   // 3 3 1 1
    const __m256i cp = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(high, 10), low), _mm256_set1_epi32(0x10000));
    const __m256i six = _mm256_set1_epi32(0x3F), cont = _mm256_set1_epi32(0x80);
    const __m256i b0 = _mm256_or_si256(_mm256_srli_epi32(cp, 18), _mm256_set1_epi32(0xF0));
    const __m256i b1 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(cp, 12), six), cont);
    const __m256i b2 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(cp, 6), six), cont);
    const __m256i b3 = _mm256_or_si256(_mm256_and_si256(cp, six), cont);
    const __m256i bytes = _mm256_or_si256(_mm256_or_si256(b0, _mm256_slli_epi32(b1, 8)),
                                          _mm256_or_si256(_mm256_slli_epi32(b2, 16), _mm256_slli_epi32(b3, 24)));
    // The characters at 32-bit lanes 0, 2, 4, 6.
    const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm256_castsi256_si128(packed));
    return true;
}

// Whether the sixteen bytes at v begin with four of the usual characters of
// three bytes (leads at 0, 3, 6, 9, continuation bytes between, no E0 or ED).
inline bool FourThreeByteShapesSse2(__m128i v) {
    const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))),
                                        _mm_set1_epi8(static_cast<char>(0xE0)));
    const __m128i cont = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                        _mm_set1_epi8(static_cast<char>(0x80)));
    const __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED))));
    const unsigned l = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(odd, lead)));
    const unsigned c = static_cast<unsigned>(_mm_movemask_epi8(cont));
    return (l & 0xFFF) == 0x249 && (c & 0xFFF) == 0xDB6;
}

// ThreeByteCodesPlain with SSSE3: the eight characters from two loads
// twelve bytes apart, checked by masks, their values in 16-bit lanes; the
// digits by multiplications (decimal) or nibbles (hexadecimal), packed in
// pairs, and each output vector three shuffles of those and its fixed bytes.
MORVANE_TARGET_SSSE3 inline bool ThreeByteCodesSsse3(const unsigned char* p, const ThreeByteLayout& layout,
                                                     const char* digitChars, char* w) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    if (!FourThreeByteShapesSse2(a) || !FourThreeByteShapesSse2(b)) return false;
    // Low eight bytes: (lead << 8 | second) of the four characters; high
    // eight: their third bytes.
    const __m128i gather = _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, 2, -1, 5, -1, 8, -1, 11, -1);
    const __m128i ga = _mm_shuffle_epi8(a, gather), gb = _mm_shuffle_epi8(b, gather);
    const __m128i high = _mm_unpacklo_epi64(ga, gb), third = _mm_unpackhi_epi64(ga, gb);
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(high, _mm_set1_epi16(0x0F00)), 4),
                                                _mm_slli_epi16(_mm_and_si128(high, _mm_set1_epi16(0x003F)), 6)),
                                   _mm_and_si128(third, _mm_set1_epi16(0x003F)));
    __m128i p0, p1, p2;
    if (layout.hex) {
        // From 0x1000 on: four digits. (Signed compare: values are below 0x10000.)
        const __m128i small = _mm_cmplt_epi16(_mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000))),
                                              _mm_set1_epi16(static_cast<short>(0x1000 ^ 0x8000)));
        if (_mm_movemask_epi8(small) != 0) return false;
        const __m128i n0 = _mm_srli_epi16(v, 12), n1 = _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(15));
        const __m128i n2 = _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi16(15)),
                      n3 = _mm_and_si128(v, _mm_set1_epi16(15));
        const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digitChars));
        p0 = _mm_shuffle_epi8(table, _mm_packus_epi16(n0, n1));
        p1 = _mm_shuffle_epi8(table, _mm_packus_epi16(n2, n3));
        p2 = _mm_setzero_si128();
    } else {
        // From 10000 on: five digits. v / 100 as (v / 4) / 25, the rest by
        // multiplications exact in these ranges.
        const __m128i small = _mm_cmplt_epi16(_mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000))),
                                              _mm_set1_epi16(static_cast<short>(10000 ^ 0x8000)));
        if (_mm_movemask_epi8(small) != 0) return false;
        const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(v, 2), _mm_set1_epi16(5243)), 1);
        const __m128i e = _mm_sub_epi16(v, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
        const __m128i d0 = _mm_mulhi_epu16(hundreds, _mm_set1_epi16(656));
        const __m128i c = _mm_sub_epi16(hundreds, _mm_mullo_epi16(d0, _mm_set1_epi16(100)));
        const __m128i d1 = _mm_mulhi_epu16(c, _mm_set1_epi16(6554));
        const __m128i d2 = _mm_sub_epi16(c, _mm_mullo_epi16(d1, _mm_set1_epi16(10)));
        const __m128i d3 = _mm_mulhi_epu16(e, _mm_set1_epi16(6554));
        const __m128i d4 = _mm_sub_epi16(e, _mm_mullo_epi16(d3, _mm_set1_epi16(10)));
        const __m128i zero = _mm_set1_epi8('0');
        p0 = _mm_add_epi8(_mm_packus_epi16(d0, d1), zero);
        p1 = _mm_add_epi8(_mm_packus_epi16(d2, d3), zero);
        p2 = _mm_add_epi8(_mm_packus_epi16(d4, d4), zero);
    }
    for (std::size_t q = 0; q < 4; ++q) {
        const __m128i out = _mm_or_si128(
            _mm_or_si128(
                _mm_shuffle_epi8(p0, _mm_load_si128(reinterpret_cast<const __m128i*>(layout.from[0] + 16 * q))),
                _mm_shuffle_epi8(p1, _mm_load_si128(reinterpret_cast<const __m128i*>(layout.from[1] + 16 * q)))),
            _mm_or_si128(
                _mm_shuffle_epi8(p2, _mm_load_si128(reinterpret_cast<const __m128i*>(layout.from[2] + 16 * q))),
                _mm_load_si128(reinterpret_cast<const __m128i*>(layout.fixed + 16 * q))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16 * q), out);
    }
    return true;
}

// The digit values of the sixteen bytes of `v` (either case), 0xFF at a
// byte that is no hexadecimal digit.
inline __m128i HexValuesSse2(__m128i v) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
    const __m128i value =
        _mm_or_si128(_mm_and_si128(isDigit, d), _mm_and_si128(isLetter, _mm_add_epi8(l, _mm_set1_epi8(10))));
    return _mm_or_si128(value, _mm_andnot_si128(_mm_or_si128(isDigit, isLetter), _mm_set1_epi8(-1)));
}

// HexByteTokensPlain with SSSE3: the digit values of three loads, each
// token's two gathered from them by shuffles, checked and joined.
MORVANE_TARGET_SSSE3 inline bool HexByteTokensSsse3(const unsigned char* p, unsigned char sep,
                                                    unsigned char bytes[16]) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i separator = _mm_set1_epi8(static_cast<char>(sep));
    // The prefixes at 2, 5, 8, ... 47: in each load's lanes.
    const bool seps = (_mm_movemask_epi8(_mm_cmpeq_epi8(a, separator)) & 0x4924) == 0x4924 &&
                      (_mm_movemask_epi8(_mm_cmpeq_epi8(b, separator)) & 0x2492) == 0x2492 &&
                      (_mm_movemask_epi8(_mm_cmpeq_epi8(c, separator)) & 0x9249) == 0x9249;
    const __m128i va = HexValuesSse2(a), vb = HexValuesSse2(b), vc = HexValuesSse2(c);
    // Token j's first digit at 3j, its second at 3j + 1.
    const __m128i high = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(va, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                     _mm_shuffle_epi8(vb, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1))),
        _mm_shuffle_epi8(vc, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13)));
    const __m128i low = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(va, _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                     _mm_shuffle_epi8(vb, _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1))),
        _mm_shuffle_epi8(vc, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14)));
    const bool digits = _mm_movemask_epi8(_mm_or_si128(high, low)) == 0;  // no 0xFF
    const __m128i joined =
        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(high, 4), _mm_set1_epi8(static_cast<char>(0xF0))), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), joined);
    return seps && digits;
}

// AsciiHexCodesPlain with SSSE3: the digits of all sixteen bytes from two
// shuffles of the digit table, each output vector two shuffles of them and
// its fixed bytes.
MORVANE_TARGET_SSSE3 inline void AsciiHexCodesSsse3(const unsigned char* p, const AsciiHexLayout& layout,
                                                    const char* digits, char* w) {
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(table, _mm_and_si128(bytes, nibble));
    for (std::size_t j = 0; j < layout.stride; ++j) {
        const auto at = [&](const unsigned char* t) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(t + 16 * j));
        };
        const __m128i out =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(high, at(layout.high)), _mm_shuffle_epi8(low, at(layout.low))),
                         at(layout.fixed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16 * j), out);
    }
}

// For DecimalFoursAvx2: which of four 32-bit lanes' bytes make their UTF-8,
// one after another, by the lanes that are one byte (bits 0-3) and those of
// at most two (bits 4-7).
struct Utf8Compaction {
    alignas(16) unsigned char shuffle[256][16];
    constexpr Utf8Compaction() : shuffle() {
        for (unsigned index = 0; index < 256; ++index) {
            unsigned at = 0;
            for (unsigned j = 0; j < 4; ++j) {
                const unsigned length = 3 - (index >> j & 1) - (index >> (4 + j) & 1);
                for (unsigned b = 0; b < length; ++b) shuffle[index][at++] = static_cast<unsigned char>(4 * j + b);
            }
            while (at < 16) shuffle[index][at++] = 0x80;
        }
    }
};
inline constexpr Utf8Compaction kUtf8Compaction{};

// The UTF-8 of the four values in the 64-bit lanes of `v` at w (`written`
// bytes, sixteen stored) where none is 0, above 0xFFFF or a surrogate and no
// lane of `bad` is set; false otherwise.
MORVANE_TARGET_AVX2 inline bool Utf8OfFourAvx2(__m256i v, __m256i badLength, char* w, std::size_t& written) {
    // Not 0, below 0x10000, no surrogate.
    const __m256i bad = _mm256_or_si256(
        _mm256_or_si256(badLength, _mm256_cmpeq_epi64(v, _mm256_setzero_si256())),
        _mm256_or_si256(
            _mm256_cmpgt_epi64(v, _mm256_set1_epi64x(0xFFFF)),
            _mm256_cmpeq_epi64(_mm256_and_si256(v, _mm256_set1_epi64x(0xF800)), _mm256_set1_epi64x(0xD800))));
    if (!_mm256_testz_si256(bad, bad)) return false;
    const __m256i low6 = _mm256_set1_epi64x(0x3F), cont = _mm256_set1_epi64x(0x80);
    const __m256i a = _mm256_or_si256(_mm256_and_si256(v, low6), cont);
    const __m256i b = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(v, 6), low6), cont);
    const __m256i two =
        _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi64(v, 6), _mm256_set1_epi64x(0xC0)), _mm256_slli_epi64(a, 8));
    const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi64(v, 12), _mm256_set1_epi64x(0xE0)),
                                          _mm256_or_si256(_mm256_slli_epi64(b, 8), _mm256_slli_epi64(a, 16)));
    const __m256i isOne = _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x80), v);
    const __m256i upToTwo = _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x800), v);
    const __m256i bytes = _mm256_blendv_epi8(_mm256_blendv_epi8(three, two, upToTwo), v, isOne);
    // The four lanes' low halves in one vector, their bytes moved together.
    const __m128i lanes =
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    const unsigned index = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(isOne))) |
                           static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(upToTwo))) << 4;
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kUtf8Compaction.shuffle[index]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(lanes, order));
    written = 12 - static_cast<std::size_t>(_mm_popcnt_u32(index));
    return true;
}

// The UTF-8 of the four values in the 32-bit lanes of `v` as Utf8OfFourAvx2
// writes them.
MORVANE_TARGET_AVX2 inline bool Utf8OfFourValuesAvx2(__m128i v, char* w, std::size_t& written) {
    return Utf8OfFourAvx2(_mm256_cvtepu32_epi64(v), _mm256_setzero_si256(), w, written);
}

// DecimalFoursPlain with AVX2: the four tokens' eight bytes each in the four
// 64-bit lanes, shifted by their lengths so that their digits end each lane,
// read as in TwoFiveDigitValuesSsse3, checked and made UTF-8 in all lanes at
// once, and the four characters' bytes moved together by one shuffle.
MORVANE_TARGET_AVX2 inline bool DecimalFoursAvx2(const unsigned char* s, std::uint32_t start,
                                                 const std::uint32_t ends[4], char* w, std::size_t& written) {
    const std::uint32_t s1 = ends[0] + 1, s2 = ends[1] + 1, s3 = ends[2] + 1;
    const __m256i k = _mm256_sub_epi64(_mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ends))),
                                       _mm256_setr_epi64x(start, s1, s2, s3));
    // Lengths 1 to 5.
    const __m256i badLength =
        _mm256_or_si256(_mm256_cmpgt_epi64(k, _mm256_set1_epi64x(5)), _mm256_cmpgt_epi64(_mm256_set1_epi64x(1), k));
    std::uint64_t l0, l1, l2, l3;
    std::memcpy(&l0, s + start, 8);
    std::memcpy(&l1, s + s1, 8);
    std::memcpy(&l2, s + s2, 8);
    std::memcpy(&l3, s + s3, 8);
    const __m256i loaded = _mm256_setr_epi64x(static_cast<long long>(l0), static_cast<long long>(l1),
                                              static_cast<long long>(l2), static_cast<long long>(l3));
    const __m256i shift = _mm256_sub_epi64(_mm256_set1_epi64x(64), _mm256_slli_epi64(k, 3));
    const __m256i digits = _mm256_sllv_epi64(_mm256_sub_epi8(loaded, _mm256_set1_epi8('0')), shift);
    const __m256i fours =
        _mm256_madd_epi16(_mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A)), _mm256_set1_epi32(0x00010064));
    const __m256i v = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi32(10000)), _mm256_srli_epi64(fours, 32));
    return Utf8OfFourAvx2(v, badLength, w, written);
}

// The UTF-8 of the eight values in the 32-bit lanes of `v` (each below
// 2^31) at w (`written` bytes, at most 24; 32 may be stored) where none is
// 0, above 0xFFFF or a surrogate and no lane of `bad0` is set; false
// otherwise. Each 128-bit half's four characters are moved together by one
// shuffle (the table of Utf8OfFourAvx2) and stored one after the other.
MORVANE_TARGET_AVX2 inline bool Utf8OfEightAvx2(__m256i v, __m256i bad0, char* w, std::size_t& written) {
    // Not 0, below 0x10000, no surrogate (v is below 2^31).
    const __m256i bad = _mm256_or_si256(
        _mm256_or_si256(bad0, _mm256_cmpeq_epi32(v, _mm256_setzero_si256())),
        _mm256_or_si256(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(0xFFFF)),
                        _mm256_cmpeq_epi32(_mm256_and_si256(v, _mm256_set1_epi32(0xF800)), _mm256_set1_epi32(0xD800))));
    if (!_mm256_testz_si256(bad, bad)) return false;
    const __m256i low6 = _mm256_set1_epi32(0x3F), cont = _mm256_set1_epi32(0x80);
    const __m256i a = _mm256_or_si256(_mm256_and_si256(v, low6), cont);
    const __m256i b = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v, 6), low6), cont);
    const __m256i two =
        _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(v, 6), _mm256_set1_epi32(0xC0)), _mm256_slli_epi32(a, 8));
    const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(v, 12), _mm256_set1_epi32(0xE0)),
                                          _mm256_or_si256(_mm256_slli_epi32(b, 8), _mm256_slli_epi32(a, 16)));
    const __m256i isOne = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x80), v);
    const __m256i upToTwo = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), v);
    const __m256i bytes = _mm256_blendv_epi8(_mm256_blendv_epi8(three, two, upToTwo), v, isOne);
    const unsigned ones = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(isOne)));
    const unsigned twos = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(upToTwo)));
    const unsigned first = (ones & 15) | (twos & 15) << 4, second = ones >> 4 | (twos & 0xF0);
    const __m256i order = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kUtf8Compaction.shuffle[first]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kUtf8Compaction.shuffle[second])), 1);
    const __m256i moved = _mm256_shuffle_epi8(bytes, order);
    const std::size_t firstLength = 12 - static_cast<std::size_t>(_mm_popcnt_u32(first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm256_castsi256_si128(moved));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + firstLength), _mm256_extracti128_si256(moved, 1));
    written = firstLength + 12 - static_cast<std::size_t>(_mm_popcnt_u32(second));
    return true;
}

// DecimalEightsPlain with AVX2: the eight tokens' values found as
// DecimalFoursAvx2 finds four, in two vectors of four 64-bit lanes, then
// joined into one vector of eight 32-bit lanes that Utf8OfEightAvx2 checks
// and makes UTF-8 at once.
// To-text of the corpus of bench/cli.sh 0.0244 s against 0.0265 s with
// DecimalFoursAvx2 alone, its emoji unchanged (medians of fifteen paired runs).
MORVANE_TARGET_AVX2 inline bool DecimalEightsAvx2(const unsigned char* s, std::uint32_t start,
                                                  const std::uint32_t ends[8], char* w, std::size_t& written) {
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ends));
    const __m256i starts =
        _mm256_blend_epi32(_mm256_add_epi32(_mm256_permutevar8x32_epi32(e, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
                                            _mm256_set1_epi32(1)),
                           _mm256_set1_epi32(static_cast<int>(start)), 1);
    const __m256i k = _mm256_sub_epi32(e, starts);  // lengths, 1 to 5 where plain
    const __m256i badLength =
        _mm256_or_si256(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(5)), _mm256_cmpgt_epi32(_mm256_set1_epi32(1), k));
    const auto load = [s](std::uint32_t at) {
        std::uint64_t v;
        std::memcpy(&v, s + at, 8);
        return static_cast<long long>(v);
    };
    const __m256i lo = _mm256_setr_epi64x(load(start), load(ends[0] + 1), load(ends[1] + 1), load(ends[2] + 1));
    const __m256i hi = _mm256_setr_epi64x(load(ends[3] + 1), load(ends[4] + 1), load(ends[5] + 1), load(ends[6] + 1));
    // Each lane's digits moved to its top (a length out of range shifts all
    // out, or is caught by badLength).
    const __m256i bits = _mm256_sub_epi32(_mm256_set1_epi32(64), _mm256_slli_epi32(k, 3));
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i dlo =
        _mm256_sllv_epi64(_mm256_sub_epi8(lo, zero), _mm256_cvtepu32_epi64(_mm256_castsi256_si128(bits)));
    const __m256i dhi =
        _mm256_sllv_epi64(_mm256_sub_epi8(hi, zero), _mm256_cvtepu32_epi64(_mm256_extracti128_si256(bits, 1)));
    const __m256i pairs = _mm256_set1_epi16(0x010A), fours = _mm256_set1_epi32(0x00010064);
    const __m256i flo = _mm256_madd_epi16(_mm256_maddubs_epi16(dlo, pairs), fours);
    const __m256i fhi = _mm256_madd_epi16(_mm256_maddubs_epi16(dhi, pairs), fours);
    // The four digits before the last four, and the last four, of the eight
    // tokens in order (shuffle_ps gives tokens 0 1 4 5 | 2 3 6 7).
    const __m256 xlo = _mm256_castsi256_ps(flo), xhi = _mm256_castsi256_ps(fhi);
    const __m256i high = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(xlo, xhi, 0x88)), 0xD8);
    const __m256i low = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(xlo, xhi, 0xDD)), 0xD8);
    const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(high, _mm256_set1_epi32(10000)), low);
    return Utf8OfEightAvx2(v, badLength, w, written);
}

// HexEightsPlain with AVX2: HexQuadValuesSsse3 in both 128-bit halves (the
// first four tokens in the low half, the next four in the high one), and the
// eight values made UTF-8 at once by Utf8OfEightAvx2.
// To-text -r 16 -s '\u' of the corpus of bench/cli.sh 0.0173 s against
// 0.0225 s with four at a time alone, iconv 0.0300 s (medians of fifteen
// paired runs).
MORVANE_TARGET_AVX2 inline bool HexEightsAvx2(const unsigned char* p, const unsigned char* sep, std::size_t m, char* w,
                                              std::size_t& written) {
    const int s = 4 + static_cast<int>(m);
    const auto load = [](const unsigned char* q) { return reinterpret_cast<const __m128i*>(q); };
    const __m256i a = _mm256_loadu2_m128i(load(p + 4 * s), load(p));
    const __m256i b = _mm256_loadu2_m128i(load(p + 6 * s), load(p + 2 * s));
    const __m256i low = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 1, 2, 3, static_cast<char>(s), static_cast<char>(s + 1), static_cast<char>(s + 2),
                      static_cast<char>(s + 3), -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3,
                                                                   static_cast<char>(s), static_cast<char>(s + 1),
                                                                   static_cast<char>(s + 2), static_cast<char>(s + 3)));
    unsigned sepBits = (1u << 4) | (1u << (s + 4));
    if (m == 2) sepBits |= (1u << 5) | (1u << (s + 5));
    const unsigned secondBits = m == 2 ? (1u << 5) | (1u << (s + 5)) : 0;
    const unsigned firstBits = sepBits & ~secondBits;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(sep[0]));
    const __m256i second = _mm256_set1_epi8(static_cast<char>(sep[m - 1]));
    const std::uint32_t wantFirst = firstBits | firstBits << 16, wantSecond = secondBits | secondBits << 16;
    const std::uint32_t fa = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, first)));
    const std::uint32_t fb = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, first)));
    const std::uint32_t ga = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, second)));
    const std::uint32_t gb = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, second)));
    if ((fa & fb & wantFirst) != wantFirst || (ga & gb & wantSecond) != wantSecond) return false;
    const __m256i v = _mm256_or_si256(_mm256_shuffle_epi8(a, low), _mm256_shuffle_epi8(b, high));
    const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i l = _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
    if (_mm256_movemask_epi8(_mm256_or_si256(isDigit, isLetter)) != -1) return false;
    const __m256i value = _mm256_or_si256(_mm256_and_si256(isDigit, d),
                                          _mm256_and_si256(isLetter, _mm256_add_epi8(l, _mm256_set1_epi8(10))));
    const __m256i pairs = _mm256_maddubs_epi16(value, _mm256_set1_epi16(0x0110));   // 16 * first + second
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010100));  // 256 * first pair + second
    return Utf8OfEightAvx2(fours, _mm256_setzero_si256(), w, written);
}

// JointFoursPlain with AVX2: as DecimalFoursAvx2, the digits' values
// (0xFF at a byte that is no digit) checked in the lanes themselves.
MORVANE_TARGET_AVX2 inline bool JointFoursAvx2(const unsigned char* s, std::uint32_t start, const std::uint32_t ends[4],
                                               std::uint32_t joint, bool hex, std::uint32_t most, char* w,
                                               std::size_t& written) {
    const std::uint32_t s1 = ends[0] + joint, s2 = ends[1] + joint, s3 = ends[2] + joint;
    const __m256i k = _mm256_sub_epi64(_mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ends))),
                                       _mm256_setr_epi64x(start, s1, s2, s3));
    const __m256i badLength =
        _mm256_or_si256(_mm256_cmpgt_epi64(k, _mm256_set1_epi64x(most)), _mm256_cmpgt_epi64(_mm256_set1_epi64x(1), k));
    std::uint64_t l0, l1, l2, l3;
    std::memcpy(&l0, s + start, 8);
    std::memcpy(&l1, s + s1, 8);
    std::memcpy(&l2, s + s2, 8);
    std::memcpy(&l3, s + s3, 8);
    const __m256i loaded = _mm256_setr_epi64x(static_cast<long long>(l0), static_cast<long long>(l1),
                                              static_cast<long long>(l2), static_cast<long long>(l3));
    const __m256i d = _mm256_sub_epi8(loaded, _mm256_set1_epi8('0'));
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    __m256i value = _mm256_or_si256(d, _mm256_andnot_si256(isDigit, _mm256_set1_epi8(static_cast<char>(0xFF))));
    if (hex) {
        const __m256i l = _mm256_sub_epi8(_mm256_or_si256(loaded, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
        const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
        value = _mm256_blendv_epi8(value, _mm256_add_epi8(l, _mm256_set1_epi8(10)), isLetter);
    }
    const __m256i shift = _mm256_sub_epi64(_mm256_set1_epi64x(64), _mm256_slli_epi64(k, 3));
    const __m256i digits = _mm256_sllv_epi64(value, shift);
    const __m256i top = _mm256_set1_epi8(hex ? 15 : 9);
    const __m256i notDigits = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(digits, top), digits),
                                               _mm256_set1_epi8(static_cast<char>(0xFF)));
    // A lane with a byte that is no digit: its 64 bits all set by a compare.
    const __m256i badDigits =
        _mm256_cmpgt_epi64(_mm256_and_si256(notDigits, _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)), _mm256_setzero_si256());
    const __m256i badTop = _mm256_cmpgt_epi64(_mm256_setzero_si256(), notDigits);  // the top byte's bit
    __m256i v;
    if (hex) {
        const __m256i fours =
            _mm256_madd_epi16(_mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x0110)), _mm256_set1_epi32(0x00010100));
        v = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi32(65536)), _mm256_srli_epi64(fours, 32));
    } else {
        const __m256i fours =
            _mm256_madd_epi16(_mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A)), _mm256_set1_epi32(0x00010064));
        v = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi32(10000)), _mm256_srli_epi64(fours, 32));
    }
    return Utf8OfFourAvx2(v, _mm256_or_si256(badLength, _mm256_or_si256(badDigits, badTop)), w, written);
}

// The values of four tokens of JointEightsAvx2 in the low halves of the
// 64-bit lanes of `v`, the eight bytes loaded at each token's start in
// `loaded`, their lengths (1 to 8 where good) in `k`; in `bad` the lanes
// with a byte that is no digit of the radix.
MORVANE_TARGET_AVX2 inline __m256i JointLaneValuesAvx2(__m256i loaded, __m256i k, bool hex, __m256i& bad) {
    const __m256i d = _mm256_sub_epi8(loaded, _mm256_set1_epi8('0'));
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    __m256i value = _mm256_or_si256(d, _mm256_andnot_si256(isDigit, _mm256_set1_epi8(static_cast<char>(0xFF))));
    if (hex) {
        const __m256i l = _mm256_sub_epi8(_mm256_or_si256(loaded, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
        const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
        value = _mm256_blendv_epi8(value, _mm256_add_epi8(l, _mm256_set1_epi8(10)), isLetter);
    }
    const __m256i shift = _mm256_sub_epi64(_mm256_set1_epi64x(64), _mm256_slli_epi64(k, 3));
    const __m256i digits = _mm256_sllv_epi64(value, shift);
    const __m256i top = _mm256_set1_epi8(hex ? 15 : 9);
    const __m256i notDigits = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(digits, top), digits),
                                               _mm256_set1_epi8(static_cast<char>(0xFF)));
    bad = _mm256_or_si256(
        _mm256_cmpgt_epi64(_mm256_and_si256(notDigits, _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)), _mm256_setzero_si256()),
        _mm256_cmpgt_epi64(_mm256_setzero_si256(), notDigits));
    if (hex) {
        const __m256i fours =
            _mm256_madd_epi16(_mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x0110)), _mm256_set1_epi32(0x00010100));
        return _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi32(65536)), _mm256_srli_epi64(fours, 32));
    }
    const __m256i fours =
        _mm256_madd_epi16(_mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A)), _mm256_set1_epi32(0x00010064));
    return _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi32(10000)), _mm256_srli_epi64(fours, 32));
}

// JointEightsPlain with AVX2: the eight tokens' values found as
// JointFoursAvx2 finds four, in two vectors, joined into eight 32-bit lanes
// that Utf8OfEightAvx2 makes UTF-8 at once. To-text of the corpus of
// bench/cli.sh in --format html 0.0287 s against 0.0320 s with four at a
// time alone, html-hex 0.0314 s against 0.0340 s, es6 0.0316 s against
// 0.0340 s (medians of eleven paired runs).
MORVANE_TARGET_AVX2 inline bool JointEightsAvx2(const unsigned char* s, std::uint32_t start,
                                                const std::uint32_t ends[8], std::uint32_t joint, bool hex,
                                                std::uint32_t most, char* w, std::size_t& written) {
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ends));
    const __m256i starts =
        _mm256_blend_epi32(_mm256_add_epi32(_mm256_permutevar8x32_epi32(e, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)),
                                            _mm256_set1_epi32(static_cast<int>(joint))),
                           _mm256_set1_epi32(static_cast<int>(start)), 1);
    const __m256i k = _mm256_sub_epi32(e, starts);
    const __m256i badLength = _mm256_or_si256(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(static_cast<int>(most))),
                                              _mm256_cmpgt_epi32(_mm256_set1_epi32(1), k));
    const auto load = [s](std::uint32_t at) {
        std::uint64_t v;
        std::memcpy(&v, s + at, 8);
        return static_cast<long long>(v);
    };
    const __m256i lo =
        _mm256_setr_epi64x(load(start), load(ends[0] + joint), load(ends[1] + joint), load(ends[2] + joint));
    const __m256i hi =
        _mm256_setr_epi64x(load(ends[3] + joint), load(ends[4] + joint), load(ends[5] + joint), load(ends[6] + joint));
    __m256i badLo, badHi;
    const __m256i vlo = JointLaneValuesAvx2(lo, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(k)), hex, badLo);
    const __m256i vhi = JointLaneValuesAvx2(hi, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(k, 1)), hex, badHi);
    // The low halves of the 64-bit lanes, tokens in order (shuffle_ps gives 0 1 4 5 | 2 3 6 7).
    const __m256i v = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(vlo), _mm256_castsi256_ps(vhi), 0x88)), 0xD8);
    const __m256i badDigits = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(badLo), _mm256_castsi256_ps(badHi), 0x88)), 0xD8);
    // Eight hexadecimal digits may pass 2^31: anything from 0x10000 on is refused here.
    const __m256i wide =
        _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(v, 16), _mm256_setzero_si256()), _mm256_set1_epi32(-1));
    return Utf8OfEightAvx2(v, _mm256_or_si256(_mm256_or_si256(badLength, badDigits), wide), w, written);
}

// TextMaskPlain with AVX2 (`length` 1 to 16).
MORVANE_TARGET_AVX2 inline std::uint64_t TextMaskAvx2(const unsigned char* p, const unsigned char* text,
                                                      std::size_t length) {
    std::uint64_t mask = ~std::uint64_t{0};
    for (std::size_t k = 0; k < length; ++k) {
        const __m256i c = _mm256_set1_epi8(static_cast<char>(text[k]));
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k + 32));
        mask &= static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, c))) |
                std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, c)))} << 32;
    }
    return mask;
}

MORVANE_TARGET_AVX2 inline std::uint64_t BlockMaskAvx2(const unsigned char* p, unsigned char a, bool& plain) {
    const __m256i sep = _mm256_set1_epi8(static_cast<char>(a));
    const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i sx = _mm256_cmpeq_epi8(x, sep), sy = _mm256_cmpeq_epi8(y, sep);
    const __m256i dx = _mm256_sub_epi8(x, zero), dy = _mm256_sub_epi8(y, zero);
    const __m256i ox = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(dx, nine), dx), sx);
    const __m256i oy = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(dy, nine), dy), sy);
    plain = _mm256_movemask_epi8(_mm256_and_si256(ox, oy)) == -1;
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(sx)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(sy))} << 32;
}

MORVANE_TARGET_AVX2 inline void CountUtf8Avx2(const unsigned char* p, std::size_t n, std::size_t& breaks,
                                              std::size_t& characters) {
    std::size_t i = 0;
    std::uint64_t lf = 0, chars = 0;
    const __m256i newline = _mm256_set1_epi8('\n');
    const __m256i continuation = _mm256_set1_epi8(static_cast<char>(0xBF));
    while (i + 32 <= n) {
        __m256i lfBytes = _mm256_setzero_si256(), charBytes = _mm256_setzero_si256();
        for (int k = 0; k < 255 && i + 32 <= n; ++k, i += 32) {
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            lfBytes = _mm256_sub_epi8(lfBytes, _mm256_cmpeq_epi8(b, newline));
            charBytes = _mm256_sub_epi8(charBytes, _mm256_cmpgt_epi8(b, continuation));
        }
        const __m256i zero = _mm256_setzero_si256();
        const __m256i l = _mm256_sad_epu8(lfBytes, zero), c = _mm256_sad_epu8(charBytes, zero);
        alignas(32) std::uint64_t ls[4], cs[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(ls), l);
        _mm256_store_si256(reinterpret_cast<__m256i*>(cs), c);
        lf += ls[0] + ls[1] + ls[2] + ls[3];
        chars += cs[0] + cs[1] + cs[2] + cs[3];
    }
    for (; i < n; ++i) {
        lf += p[i] == '\n';
        chars += (p[i] & 0xC0) != 0x80;
    }
    breaks = lf;
    characters = chars;
}
#endif

// Line breaks and characters in p[0, n), by the active level's twin.
inline void CountUtf8(const unsigned char* p, std::size_t n, std::size_t& breaks, std::size_t& characters) {
    switch (simd::ActiveLevel()) {
#if MORVANE_SIMD_DISPATCH
    case simd::Level::Avx2: return CountUtf8Avx2(p, n, breaks, characters);
#endif
#if MORVANE_BYTE_SCAN_SSE2
    case simd::Level::Ssse3:
    case simd::Level::Sse2: return CountUtf8Sse2(p, n, breaks, characters);
#endif
    default: return CountUtf8Plain(p, n, breaks, characters);
    }
}

#if !MORVANE_BYTE_SCAN_SSE2
inline unsigned ByteMask(const unsigned char* p, unsigned char a) { return ByteMaskPlain(p, a); }
inline unsigned DigitOrMask(const unsigned char* p, unsigned char a) { return DigitOrMaskPlain(p, a); }
#endif

}  // namespace cli::scan
