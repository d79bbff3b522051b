// The stream converter's direct path from codes to UTF-8 text: plain tokens
// straight to UTF-8 (a surrogate pair of codes as one character), handing
// whatever is not plain to the path through UTF-16.
#include "cli/stream.h"

#include "cli/stream_parts.h"
#include "common/string_growth.h"
#include "common/unicode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cli/byte_scan.h"
#include "cli/decimal_bytes.h"
#include "cli/digits.h"

namespace cli {
namespace {

using namespace stream_parts;
using unicode::PutUtf8;

// Writes the code point `cp` (not a surrogate, at most U+10FFFF) as UTF-8
// without a branch on its length (runs of ASCII and of CJK alternate in
// text): four bytes are stored, as many kept as the character takes (the
// caller leaves room).
inline std::size_t PutUtf8Wide(char* w, std::uint32_t cp) {
    if (cp >= 0x10000) [[unlikely]]
        return PutUtf8(w, cp);
    const std::size_t length = 1 + (cp >= 0x80) + (cp >= 0x800);
    const std::uint32_t two = (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8;
    const std::uint32_t three = (0xE0 | cp >> 12) | (0x80 | (cp >> 6 & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16;
    std::uint32_t bytes = length == 1 ? cp : length == 2 ? two : three;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap32(bytes);
#endif
    std::memcpy(w, &bytes, sizeof bytes);
    return length;
}

// Digit values of bytes: 0xFF for a byte that is no digit of the radix.
struct DigitBytes {
    unsigned char value[2][256];
    DigitBytes() {
        std::memset(value, 0xFF, sizeof value);
        for (int c = '0'; c <= '9'; ++c) value[0][c] = value[1][c] = static_cast<unsigned char>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            value[1][c] = value[1][c - 'a' + 'A'] = static_cast<unsigned char>(c - 'a' + 10);
    }
};

const DigitBytes& Digits() {
    static const DigitBytes table;
    return table;
}

}  // namespace

// ---------------------------------------------------------------- UTF-8 codes to text, fused

std::optional<StreamError> StreamConverter::FusedToText(std::string_view chunk, bool last, std::string& out) {
    if (!plainSeparator_ && !notationTokens_) return ThroughUnits(chunk, last, out);
    std::size_t p = 0;
    while (true) {
        if (HoldsNothing()) {
            p = (plainSeparator_ ? PlainTokens(chunk.substr(p), out) : NotationTokens(chunk.substr(p), out)) + p;
            if (p == chunk.size() && !last) return std::nullopt;
        }
        if (auto error = ThroughUnitsPastSeparator(chunk, p, last, out)) return error;
        if (p == chunk.size()) return std::nullopt;
    }
}

std::optional<StreamError> StreamConverter::ThroughUnitsPastSeparator(std::string_view chunk, std::size_t& p, bool last,
                                                                      std::string& out) {
    const std::size_t found = chunk.find(separatorBytes_, p);
    const std::size_t q = found == std::string_view::npos ? chunk.size() : found + separatorBytes_.size();
    const bool final = last && q == chunk.size();
    if (auto error = ThroughUnits(chunk.substr(p, q - p), final, out)) return error;
    p = q;
    return std::nullopt;
}

namespace {

using digits::DigitsValue;
using digits::LeadingDigits;
using digits::Load8;

// The value of the token s[t, t + k) when it is plain: up to five decimal or
// four hexadecimal digits (eight bytes from t may be read). -1 otherwise.
template <bool Hex>
inline std::int64_t PlainValue(const unsigned char* s, std::size_t t, std::size_t k) {
    if constexpr (Hex) {
        if (k > 4) return -1;
        const unsigned char* digits = Digits().value[1];
        if (k == 4) {
            // The usual four digits: looked up side by side, not one after another.
            const unsigned a = digits[s[t]], b = digits[s[t + 1]], c = digits[s[t + 2]], d = digits[s[t + 3]];
            if ((a | b | c | d) & 0xF0) return -1;
            return a << 12 | b << 8 | c << 4 | d;
        }
        std::uint32_t value = 0, bad = 0;
        for (std::size_t j = 0; j < k; ++j) {
            const unsigned d = digits[s[t + j]];
            bad |= d;
            value = value << 4 | d;
        }
        if (bad & 0xF0) return -1;  // 0xFF marks a byte that is no digit
        return value;
    } else {
        if (k > 5) return -1;
        if (k == 0) return 0;
        const std::uint64_t v = Load8(s + t);
        if (LeadingDigits(v) < k) return -1;
        return DigitsValue(v, k);
    }
}

// The codes that a reader below does not write at once: a high surrogate,
// held until its partner comes, a low one that completes it, and those it
// leaves to the general path (a surrogate without its partner, code 0).
class Surrogates {
public:
    // Whether the token of `value` (no surrogate, not 0) that starts at `t`
    // is written as it is: not while a high surrogate waits.
    bool Clear() const { return high_ == 0; }

    // Takes the token of `value` that starts at `t`, which is not written as
    // it is: true when it was (or will be, with its partner) written, false
    // where the general path must take over.
    bool Take(std::uint32_t value, std::size_t t, char*& w) {
        if (IsHigh(value) && high_ == 0) {
            high_ = value;
            start_ = t;
            return true;
        }
        if (IsLow(value) && high_ != 0) {
            w += PutUtf8(w, unicode::Join(high_, value));
            high_ = 0;
            return true;
        }
        return false;
    }

    // Where the general path takes over when the reader stopped at `t`: at a
    // high surrogate still waiting, or there.
    std::size_t StopAt(std::size_t t) const { return high_ != 0 ? start_ : t; }

private:
    std::uint32_t high_ = 0;
    std::size_t start_ = 0;
};

// A value that a reader writes as it is: neither a surrogate nor 0.
inline bool Ordinary(std::uint32_t value) { return value - 1 < 0xD7FF || value >= 0xE000; }

// Reads plain tokens from s[0] on while a whole one and its separator fit
// before `n`, and returns where it stopped. The separator's first byte is
// found sixteen bytes at a time, so that where each token ends does not
// wait for the token before it to be read.
template <bool Hex, std::size_t M>
std::size_t ReadPlain(const unsigned char* s, std::size_t n, std::string_view sep, char*& w) {
    static_assert(M == 1 || M == 2);
    const unsigned char first = static_cast<unsigned char>(sep[0]);
    const unsigned char second = static_cast<unsigned char>(sep[M - 1]);
    std::size_t t = 0;  // where the next token starts
    Surrogates pairs;
    for (std::size_t block = 0; block + 16 + 8 <= n; block += 16) {
        for (unsigned mask = scan::ByteMask(s + block, first); mask != 0; mask &= mask - 1) {
            const std::size_t p = block + static_cast<std::size_t>(__builtin_ctz(mask));
            if (p < t) continue;  // inside the separator before
            if (M == 2 && s[p + 1] != second) return pairs.StopAt(t);
            if (p > t) {  // an empty token gives nothing
                const std::int64_t value = PlainValue<Hex>(s, t, p - t);
                if (value < 0) return pairs.StopAt(t);
                const auto v = static_cast<std::uint32_t>(value);
                if (Ordinary(v) && pairs.Clear())
                    w += PutUtf8(w, v);
                else if (!pairs.Take(v, t, w))
                    return pairs.StopAt(t);
            }
            t = p + M;
        }
    }
    return pairs.StopAt(t);
}

// Whether `v` is a character of three bytes in UTF-8 (not a surrogate).
inline bool ThreeBytes(std::uint32_t v) { return v >= 0x800 && v <= 0xFFFF && (v < 0xD800 || v > 0xDFFF); }

// Writes four characters of three bytes each (CJK: ThreeBytes() of every
// value) without a branch on each, and moves `w` past their 12 bytes (13 are
// stored).
inline void PutFourThreeBytes(const std::uint32_t values[4], char*& w) {
    for (std::size_t j = 0; j < 4; ++j) {
        const std::uint32_t v = values[j];
        std::uint32_t bytes = (0xE0 | v >> 12) | (0x80 | (v >> 6 & 0x3F)) << 8 | (0x80 | (v & 0x3F)) << 16;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        bytes = __builtin_bswap32(bytes);
#endif
        std::memcpy(w + 3 * j, &bytes, 4);
    }
    w += 12;
}

// Reads tokens of exactly four hexadecimal digits after a separator of one
// or two bytes (the usual "\\u" and "#" lists), from the token that starts at
// `t`, four tokens at a time by `Quads` (byte_scan.h); stops where four do not
// all fit that form, or at a code it does not write at once, and returns
// where the next token starts.
template <bool (*Quads)(const unsigned char*, const unsigned char*, std::size_t, std::uint32_t*), bool Wide = false>
[[gnu::always_inline]] inline std::size_t ReadHexQuads(const unsigned char* s, std::size_t n, std::size_t t,
                                                       std::string_view sep, char*& out) {
    const auto* separator = reinterpret_cast<const unsigned char*>(sep.data());
    const std::size_t m = sep.size(), stride = 4 + m;
    char* w = out;
    Surrogates pairs;
    std::uint32_t values[4];
    while (t + 2 * stride + 16 <= n) {
#if MORVANE_SIMD_DISPATCH
        if constexpr (Wide) {
            // Eight tokens at once (HexEights) where they are all such, then four.
            std::size_t written;
            if (t + 6 * stride + 16 <= n && pairs.Clear() && scan::HexEightsAvx2(s + t, separator, m, w, written)) {
                w += written;
                t += 8 * stride;
                continue;
            }
        }
#endif
        if (!Quads(s + t, separator, m, values)) break;
#if MORVANE_SIMD_DISPATCH
        if constexpr (Wide) {
            std::size_t written;
            if (pairs.Clear() &&
                scan::Utf8OfFourValuesAvx2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)), w, written)) {
                w += written;
                t += 4 * stride;
                continue;
            }
        }
#endif
        if (pairs.Clear() && (values[0] | values[1] | values[2] | values[3]) < 0x80 && values[0] != 0 &&
            values[1] != 0 && values[2] != 0 && values[3] != 0) {
            // Four ASCII characters, as one store; four CJK characters below
            // without a branch on each: to-text -r 16 -s '\u' of the corpus
            // of bench/cli.sh 0.0255 s against 0.0273 s (medians of eleven
            // paired runs).
            std::uint32_t four = values[0] | values[1] << 8 | values[2] << 16 | values[3] << 24;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            four = __builtin_bswap32(four);
#endif
            std::memcpy(w, &four, 4);
            w += 4;
            t += 4 * stride;
            continue;
        }
        if (pairs.Clear() && ThreeBytes(values[0]) && ThreeBytes(values[1]) && ThreeBytes(values[2]) &&
            ThreeBytes(values[3])) {
            // Four characters of three bytes (CJK), without a branch on each.
            PutFourThreeBytes(values, w);
            t += 4 * stride;
            continue;
        }
        if (Ordinary(values[0]) && Ordinary(values[1]) && Ordinary(values[2]) && Ordinary(values[3]) && pairs.Clear())
            [[likely]] {
            for (std::size_t j = 0; j < 4; ++j) w += PutUtf8Wide(w, values[j]);
            t += 4 * stride;
            continue;
        }
        for (std::size_t j = 0; j < 4; ++j, t += stride) {
            if (Ordinary(values[j]) && pairs.Clear())
                w += PutUtf8Wide(w, values[j]);
            else if (!pairs.Take(values[j], t, w)) {
                out = w;
                return pairs.StopAt(t);
            }
        }
    }
    out = w;
    return pairs.StopAt(t);
}

#if MORVANE_SIMD_DISPATCH
MORVANE_TARGET_SSSE3 std::size_t ReadHexQuadsSsse3(const unsigned char* s, std::size_t n, std::size_t t,
                                                   std::string_view sep, char*& w) {
    return ReadHexQuads<scan::HexQuadsSsse3>(s, n, t, sep, w);
}

// ReadHexQuads with AVX2: four characters below U+10000 (not 0, no
// surrogate) made UTF-8 in vector registers at once, the others as with
// SSSE3. To-text -r 16 -s '\u' of the corpus of bench/cli.sh 0.0228 s
// against 0.0294 s with SSSE3's, iconv 0.0296 s (medians of eleven paired
// runs).
MORVANE_TARGET_AVX2 std::size_t ReadHexQuadsAvx2(const unsigned char* s, std::size_t n, std::size_t t,
                                                 std::string_view sep, char*& w) {
    return ReadHexQuads<scan::HexQuadsSsse3, true>(s, n, t, sep, w);
}
#endif

// ReadHexQuads with the twin of `level`. With SSSE3, to-text -r 16 -s '\u'
// of the corpus of bench/cli.sh 0.0300 s against 0.0569 s (medians of eleven
// paired runs). Below it the quads read nothing: the plain twin four at a
// time is slower than ReadPlain token by token (0.064 s against 0.057 s).
std::size_t ReadHexQuadsAt(simd::Level level, const unsigned char* s, std::size_t n, std::size_t t,
                           std::string_view sep, char*& w) {
#if MORVANE_SIMD_DISPATCH
    if (level >= simd::Level::Avx2) return ReadHexQuadsAvx2(s, n, t, sep, w);
    if (level >= simd::Level::Ssse3) return ReadHexQuadsSsse3(s, n, t, sep, w);
#endif
    (void)level, (void)s, (void)n, (void)sep, (void)w;
    return t;
}

// Writes the characters of four decimal tokens of five digits (DecimalQuads),
// the tokens from `t` on, `stride` bytes apart: four characters of three
// bytes (CJK) or two pairs of surrogates (emoji) without a branch on each,
// anything else token by token. False where a token is not written at once
// (its character waits in `pairs` or the general path takes over); `t` then
// stands at that token.
[[gnu::always_inline]] inline bool PutQuad(const std::uint32_t values[4], std::size_t& t, Surrogates& pairs, char*& w) {
    constexpr std::size_t stride = 6;
    if (pairs.Clear() && ThreeBytes(values[0]) && ThreeBytes(values[1]) && ThreeBytes(values[2]) &&
        ThreeBytes(values[3])) {
        PutFourThreeBytes(values, w);
        t += 4 * stride;
        return true;
    }
    if (pairs.Clear() && IsHigh(values[0]) && IsLow(values[1]) && IsHigh(values[2]) && IsLow(values[3])) {
        w += PutUtf8(w, unicode::Join(values[0], values[1]));
        w += PutUtf8(w, unicode::Join(values[2], values[3]));
        t += 4 * stride;
        return true;
    }
    for (std::size_t j = 0; j < 4; ++j, t += stride) {
        if (Ordinary(values[j]) && pairs.Clear())
            w += PutUtf8Wide(w, values[j]);
        else if (!pairs.Take(values[j], t, w))
            return false;
    }
    return true;
}

// Decimal codes after a one-byte separator, the usual list: sixteen bytes at
// a time are checked to be digits and separators only, so that a token
// needs no check of its own beyond its length. Where two tokens of five
// digits follow one another (CJK, emoji), they are read four at a time by
// `Quads` (byte_scan.h) while that form lasts, and the blocks start again
// after them.
template <std::uint64_t (*BlockMask)(const unsigned char*, unsigned char, bool&),
          bool (*Quads)(const unsigned char*, unsigned char, std::uint32_t*), bool WithQuads>
[[gnu::always_inline]] inline std::size_t ReadPlainDecimal(const unsigned char* s, std::size_t n,
                                                           unsigned char separator, char*& w) {
    std::size_t t = 0;
    bool previousPlain = true;  // the block before held only digits and separators (none before the first)
    Surrogates pairs;
    // Blocks of 64 bytes, four scans each: the loop over a block's
    // separators then runs about ten times, not two or three, and its end is
    // mispredicted a quarter as often. to-text of the corpus of bench/cli.sh:
    // 0.108 s against 0.123 s with blocks of 16 (medians of nine paired runs).
    // (Choosing the UTF-8 length by masks rather than the conditional that
    // GCC makes a branch of cost more: 0.147 s against 0.118 s.)
    std::size_t block = 0;
    while (block + 64 + 8 <= n) {
        bool plain;
        std::uint64_t mask = BlockMask(s + block, separator, plain);
        if (t > block) mask &= ~std::uint64_t{0} << (t - block);  // the separators before t are behind
        bool jumped = false;
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t p = block + static_cast<std::size_t>(__builtin_ctzll(mask));
            const std::size_t k = p - t;
            if (k > 0) {
                std::uint32_t value;
                // A token that ends here began at most five bytes back: in this
                // block, or in the one before it.
                if (!plain || (t < block && !previousPlain)) [[unlikely]] {
                    const std::int64_t v = PlainValue<false>(s, t, k);
                    if (v < 0) return pairs.StopAt(t);
                    value = static_cast<std::uint32_t>(v);
                } else {
                    if (k > 5) return pairs.StopAt(t);
                    value = DigitsValue(Load8(s + t), k);
                }
                if (Ordinary(value) && pairs.Clear()) [[likely]]
                    w += PutUtf8Wide(w, value);
                else if (!pairs.Take(value, t, w))
                    return pairs.StopAt(t);
            }
            t = p + 1;
            if constexpr (WithQuads) {
                // Two five-digit tokens next. To-text of the emoji of
                // bench/cli.sh 0.0150 s against 0.0192 s, of 8 M codes of CJK
                // 0.0164 s against 0.0265 s, of its mixed corpus 0.0336 s
                // against 0.0349 s (medians of eleven paired runs).
                if (k == 5 && s[t + 5] == separator && t + 28 + 8 <= n) {
                    const std::size_t from = t;
                    std::uint32_t values[4];
                    while (t + 28 + 8 <= n && Quads(s + t, separator, values))
                        if (!PutQuad(values, t, pairs, w)) return pairs.StopAt(t);
                    if (t != from) {
                        jumped = true;
                        break;
                    }
                }
            }
        }
        if (jumped) {
            // On from the block that holds t; its separators before t are
            // skipped, and a token that began in the block before is checked.
            block = t & ~std::size_t{63};
            previousPlain = false;
            continue;
        }
        previousPlain = plain;
        block += 64;
    }
    return pairs.StopAt(t);
}

// The loop over `w` held in a local, which the bytes it writes cannot alias
// (through the caller's reference it is loaded and stored at every token):
// to-text of the corpus of bench/cli.sh 0.0369 s against 0.0372 s (medians of
// eleven paired runs; within the noise, but the loop no longer touches memory
// for it).
template <std::uint64_t (*BlockMask)(const unsigned char*, unsigned char, bool&),
          bool (*Quads)(const unsigned char*, unsigned char, std::uint32_t*) = scan::DecimalQuadsPlain,
          bool WithQuads = false>
[[gnu::always_inline]] inline std::size_t ReadPlainDecimalLocal(const unsigned char* s, std::size_t n,
                                                                unsigned char separator, char*& w) {
    char* local = w;
    const std::size_t done = ReadPlainDecimal<BlockMask, Quads, WithQuads>(s, n, separator, local);
    w = local;
    return done;
}

#if MORVANE_SIMD_DISPATCH
// The loop built for SSSE3 as a whole, so that its scans are inlined (AVX2
// has ReadDecimalFoursAvx2 below).
MORVANE_TARGET_SSSE3 std::size_t ReadPlainDecimalSsse3(const unsigned char* s, std::size_t n, unsigned char separator,
                                                       char*& w) {
    return ReadPlainDecimalLocal<scan::BlockMaskSse2, scan::DecimalQuadsSsse3, true>(s, n, separator, w);
}
#endif

#if MORVANE_SIMD_DISPATCH
// Decimal codes after a one-byte separator with AVX2, in batches of up to 1
// KiB: first the positions of the separators of each 64-byte block that holds
// only digits and separators, into an array, so that where a token ends does
// not wait for the tokens before it to be read; then four tokens of any
// length up to five digits at a time (DecimalFours) without a branch on
// their lengths, five-digit pairs of surrogates (emoji) four tokens at a
// time (DecimalQuads), anything else token by token. To-text of the corpus
// of bench/cli.sh 0.0245 s against 0.0355 s before, of its emoji 0.0188 s
// against 0.0204 s (medians of fifteen paired runs; SSSE3's ReadPlainDecimal
// reads the emoji in 0.0168 s, the corpus in 0.0368 s). Stops where
// ReadPlainDecimal does.
MORVANE_TARGET_AVX2 std::size_t ReadDecimalFoursAvx2(const unsigned char* s, std::size_t n, unsigned char separator,
                                                     char*& out) {
    constexpr std::size_t kBatch = 1024;
    std::uint32_t ends[kBatch + 16];
    std::size_t t = 0;
    char* w = out;
    Surrogates pairs;
    // One token at t: false where the general path must take it.
    const auto one = [&](std::size_t end) {
        const std::size_t k = end - t;
        if (k > 0) {
            if (k > 5) return false;
            const std::uint32_t value = DigitsValue(Load8(s + t), k);
            if (Ordinary(value) && pairs.Clear())
                w += PutUtf8Wide(w, value);
            else if (!pairs.Take(value, t, w))
                return false;
        }
        t = end + 1;
        return true;
    };
    while (t + 64 + 40 <= n) {
        const unsigned char* const base = s + t;
        std::size_t count = 0;
        for (std::size_t b = 0; b < kBatch && t + b + 64 + 40 <= n; b += 64) {
            bool plain;
            std::uint64_t mask = scan::BlockMaskAvx2(base + b, separator, plain);
            if (!plain) break;
            const std::size_t c = static_cast<std::size_t>(_mm_popcnt_u64(mask));
            for (std::size_t k = 0; k < 12; ++k) {
                ends[count + k] = static_cast<std::uint32_t>(b + _tzcnt_u64(mask));
                mask = _blsr_u64(mask);
            }
            for (std::size_t k = 12; k < c; ++k) {
                ends[count + k] = static_cast<std::uint32_t>(b + _tzcnt_u64(mask));
                mask = _blsr_u64(mask);
            }
            count += c;
        }
        if (count == 0) {
            // A block with something other than digits and separators: one
            // token read with its checks, if it is one.
            const std::uint64_t v = Load8(s + t);
            const std::size_t k = LeadingDigits(v);
            if (k > 5 || s[t + k] != separator || !one(t + k)) break;
            continue;
        }
        std::size_t i = 0;
        std::uint32_t start = 0;  // of the token that ends at ends[i], from base
        while (i + 4 <= count) {
            std::size_t written;
            // Surrogates have five digits and begin with 5: those go to the
            // reader of pairs below first.
            const bool maybePairs = ends[i] == start + 5 && base[start] == '5';
            // Eight tokens at once (DecimalEights), then four.
            if (!maybePairs && i + 8 <= count && pairs.Clear() &&
                scan::DecimalEightsAvx2(base, start, ends + i, w, written)) [[likely]] {
                w += written;
                start = ends[i + 7] + 1;
                i += 8;
                continue;
            }
            if (!maybePairs && pairs.Clear() && scan::DecimalFoursAvx2(base, start, ends + i, w, written)) [[likely]] {
                w += written;
                start = ends[i + 3] + 1;
                i += 4;
                continue;
            }
            // Two pairs of surrogates (emoji) as two characters, while they
            // last: to-text of the emoji of bench/cli.sh 0.0143 s against
            // 0.0175 s through DecimalQuads, iconv 0.0148 s (medians of nine
            // paired runs).
            // Eight tokens (four emoji) at once where eight are such
            // (DecimalPairEights), else four.
            if (maybePairs && pairs.Clear()) {
                bool any = false;
                for (;;) {
                    if (i + 8 <= count && ends[i] == start + 5 &&
                        scan::DecimalPairEightsAvx2(base + start, separator, w)) {
                        w += 16;
                        start = ends[i + 7] + 1;
                        i += 8;
                    } else if (i + 4 <= count && ends[i] == start + 5 &&
                               scan::DecimalPairQuadsSsse3(base + start, separator, w)) {
                        w += 8;
                        start = ends[i + 3] + 1;
                        i += 4;
                    } else {
                        break;
                    }
                    any = true;
                }
                if (any && i + 4 > count) {
                    // The batch's separators used up inside a run of pairs:
                    // on through it from the bytes themselves, whose form
                    // DecimalPairEights checks, and the next batch from
                    // where it ends. To-text of the emoji of bench/cli.sh 0.0125 s
                    // against 0.0140 s, iconv 0.0152 s (medians of fifteen paired runs).
                    const auto from = static_cast<std::size_t>(base - s);
                    while (from + start + 52 + 40 <= n && scan::DecimalPairEightsAvx2(base + start, separator, w)) {
                        w += 16;
                        start += 48;
                    }
                    i = count;
                    break;
                }
                if (any) continue;
            }
            std::uint32_t values[4];
            if (ends[i] == start + 5 && scan::DecimalQuadsSsse3(base + start, separator, values)) {
                // A run of them (emoji), while it lasts.
                do {
                    t = static_cast<std::size_t>(base - s) + start;
                    if (!PutQuad(values, t, pairs, w)) {
                        out = w;
                        return pairs.StopAt(t);
                    }
                    start = ends[i + 3] + 1;
                    i += 4;
                } while (i + 4 <= count && ends[i] == start + 5 &&
                         scan::DecimalQuadsSsse3(base + start, separator, values));
                continue;
            }
            t = static_cast<std::size_t>(base - s) + start;
            if (!one(static_cast<std::size_t>(base - s) + ends[i])) {
                out = w;
                return pairs.StopAt(t);
            }
            start = ends[i] + 1;
            ++i;
        }
        for (; i < count; ++i) {
            t = static_cast<std::size_t>(base - s) + start;
            if (!one(static_cast<std::size_t>(base - s) + ends[i])) {
                out = w;
                return pairs.StopAt(t);
            }
            start = ends[i] + 1;
        }
        t = static_cast<std::size_t>(base - s) + start;
    }
    out = w;
    return pairs.StopAt(t);
}
#endif

// ReadPlainDecimal with the scans of `level`.
std::size_t ReadPlainDecimalAt(simd::Level level, const unsigned char* s, std::size_t n, unsigned char separator,
                               char*& w) {
    switch (level) {
#if MORVANE_SIMD_DISPATCH
    case simd::Level::Avx2: return ReadDecimalFoursAvx2(s, n, separator, w);
    case simd::Level::Ssse3: return ReadPlainDecimalSsse3(s, n, separator, w);
#endif
#if MORVANE_BYTE_SCAN_SSE2
#if !MORVANE_SIMD_DISPATCH
    case simd::Level::Ssse3:
#endif
    case simd::Level::Sse2: return ReadPlainDecimalLocal<scan::BlockMaskSse2>(s, n, separator, w);
#endif
    default: return ReadPlainDecimalLocal<scan::BlockMaskPlain>(s, n, separator, w);
    }
}

// The same for separators of three bytes or more: token after token.
template <bool Hex>
std::size_t ReadPlainLong(const unsigned char* s, std::size_t n, std::string_view sep, char*& w) {
    const std::size_t m = sep.size();
    std::size_t t = 0;
    Surrogates pairs;
    while (t + 8 + m <= n) {
        std::size_t k = 0;
        while (k < 6 && s[t + k] != static_cast<unsigned char>(sep[0])) ++k;
        if (k == 6 || std::memcmp(s + t + k, sep.data(), m) != 0) break;
        if (k > 0) {
            const std::int64_t value = PlainValue<Hex>(s, t, k);
            if (value < 0) break;
            const auto v = static_cast<std::uint32_t>(value);
            if (Ordinary(v) && pairs.Clear())
                w += PutUtf8(w, v);
            else if (!pairs.Take(v, t, w))
                break;
        }
        t += k + m;
    }
    return pairs.StopAt(t);
}

#if MORVANE_SIMD_DISPATCH
// Tokens of a notation other than the plain one with AVX2, as ReadNotation
// reads them, where the text from one token's digits to the next one's (the
// joint: suffix, text between, prefix) is 1 to 16 bytes: in batches of up to
// 1 KiB, the joints' places first, then four tokens at a time
// (JointFours), the others token by token. Stops at the first token it
// does not take (an empty one, or one ReadNotation stops at too) or near
// the end; returns where, at a token's start. To-text of the corpus of
// bench/cli.sh in --format html 0.0298 s against 0.0523 s before, html-hex
// 0.0318 s against 0.0443 s, es6 0.0316 s against 0.0444 s, uplus 0.0310 s
// against 0.0492 s, css 0.0308 s against 0.0430 s (medians of seven paired
// runs; the plain list 0.0262 s).
// `most` digits a token at most.
template <bool Hex, engine::Unit U>
MORVANE_TARGET_AVX2 std::size_t ReadJointFoursAvx2(const unsigned char* s, std::size_t n, std::string_view jointText,
                                                   std::uint32_t most, char*& out) {
    static_assert(U != engine::Unit::Utf8);
    constexpr std::size_t kBatch = 1024;
    const auto* joint = reinterpret_cast<const unsigned char*>(jointText.data());
    const auto J = static_cast<std::uint32_t>(jointText.size());
    const unsigned char* digitValues = Digits().value[Hex ? 1 : 0];
    std::uint32_t ends[kBatch + 16];
    std::size_t t = 0;
    char* w = out;
    Surrogates pairs;
    while (t + 64 + 40 <= n) {
        const unsigned char* const base = s + t;
        std::size_t count = 0;
        for (std::size_t b = 0; b < kBatch && t + b + 64 + 40 <= n; b += 64) {
            std::uint64_t mask = scan::TextMaskAvx2(base + b, joint, J);
            const std::size_t c = static_cast<std::size_t>(_mm_popcnt_u64(mask));
            for (std::size_t k = 0; k < 12; ++k) {
                ends[count + k] = static_cast<std::uint32_t>(b + _tzcnt_u64(mask));
                mask = _blsr_u64(mask);
            }
            for (std::size_t k = 12; k < c; ++k) {
                ends[count + k] = static_cast<std::uint32_t>(b + _tzcnt_u64(mask));
                mask = _blsr_u64(mask);
            }
            count += c;
            // A token ends in every sixteen bytes or the batch stops there.
            if (c == 0) break;
        }
        std::size_t i = 0;
        std::uint32_t start = 0;  // of the next token, from base
        while (i < count) {
            std::size_t written;
            // Eight tokens at once (JointEights), then four.
            if (i + 8 <= count && pairs.Clear() &&
                scan::JointEightsAvx2(base, start, ends + i, J, Hex, most, w, written)) [[likely]] {
                w += written;
                start = ends[i + 7] + J;
                i += 8;
                continue;
            }
            if (i + 4 <= count && pairs.Clear() &&
                scan::JointFoursAvx2(base, start, ends + i, J, Hex, most, w, written)) [[likely]] {
                w += written;
                start = ends[i + 3] + J;
                i += 4;
                continue;
            }
            if (ends[i] < start) {  // inside the joint before
                ++i;
                continue;
            }
            // One token, with ReadNotation's checks.
            const std::uint32_t k = ends[i] - start;
            std::uint32_t value = 0, bad = 0;
            for (std::uint32_t j = start; j < ends[i]; ++j) {
                const unsigned d = digitValues[base[j]];
                bad |= d;
                value = value * (Hex ? 16 : 10) + (d & 15);
            }
            t = static_cast<std::size_t>(base - s) + start;
            if (k == 0 || k > most || (bad & 0xF0) != 0) {
                out = w;
                return pairs.StopAt(t);
            }
            if constexpr (U == engine::Unit::CodePoint) {
                if (!Ordinary(value) || value > 0x10FFFF) {
                    out = w;
                    return pairs.StopAt(t);
                }
                w += PutUtf8Wide(w, value);
            } else {
                if (Ordinary(value) && value < 0x10000 && pairs.Clear()) {
                    w += PutUtf8Wide(w, value);
                } else if (value >= 0x10000 || !pairs.Take(value, t, w)) {
                    out = w;
                    return pairs.StopAt(t);
                }
            }
            start = ends[i] + J;
            ++i;
        }
        if (count == 0) break;
        t = static_cast<std::size_t>(base - s) + start;
    }
    out = w;
    return pairs.StopAt(t);
}
#endif

}  // namespace

// Reads the plain tokens at the start of `bytes` straight to UTF-8: up to
// five decimal or four hexadecimal digits followed by the separator, whose
// code is not 0, a surrogate pair taken as one character. Stops at the first
// other token (a surrogate without its partner among them), or one whose
// separator is not all there; the bytes read.
std::size_t StreamConverter::PlainTokens(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::string_view sep = separatorBytes_;
    const bool hex = settings_.radix == engine::Radix::Hexadecimal;
    std::size_t i = 0;
    // Every token gives at most one byte more than its digits and separator
    // (a five-digit code beyond U+FFFF gives four bytes), and four are
    // stored whatever the character's length.
    strings::Append(out, n + 16, [&](char* const begin) {
        char* w = begin;
        std::size_t from = 0;
#if MORVANE_SIMD_DISPATCH
        // With AVX2, decimal lists after a separator of two bytes or more and
        // hexadecimal ones after three or more four tokens at a time first,
        // as the notations' tokens are read. To-text -s ', ' of the corpus of
        // bench/cli.sh 0.0298 s against 0.0439 s (medians of nine paired
        // runs). The hexadecimal ones after one or two bytes keep
        // ReadHexQuads: -r 16 -s '\u' 0.0264 s against 0.0300 s this way.
        if (simd::ActiveLevel() >= simd::Level::Avx2 && (hex ? sep.size() > 2 : sep.size() > 1) && sep.size() <= 16) {
            const bool opens = n >= sep.size() && std::memcmp(s, sep.data(), sep.size()) == 0;
            from = opens ? sep.size() : 0;  // an empty token first
            from += hex ? ReadJointFoursAvx2<true, engine::Unit::Utf16>(s + from, n - from, sep, 4, w)
                        : ReadJointFoursAvx2<false, engine::Unit::Utf16>(s + from, n - from, sep, 5, w);
            if (from == (opens ? sep.size() : 0)) from = 0;
        }
#endif
        i = from + PlainTokensFrom(s + from, n - from, sep, hex, w);
        return static_cast<std::size_t>(w - begin);
    });
    // What was read is ASCII without a line break.
    position_.Skip(i);
    consumed_ += i;
    return i;
}

// PlainTokens' readers other than the one of four tokens at a time with AVX2.
std::size_t StreamConverter::PlainTokensFrom(const unsigned char* s, std::size_t n, std::string_view sep, bool hex,
                                             char*& w) {
    std::size_t i = 0;
    {
        if (hex && sep.size() <= 2) {
            // Four digits a token, four tokens at a time, while the list
            // keeps to that form; the rest token by token.
            const bool opens = n >= sep.size() && std::memcmp(s, sep.data(), sep.size()) == 0;
            const std::size_t start = opens ? sep.size() : 0;
            const std::size_t q = ReadHexQuadsAt(simd::ActiveLevel(), s, n, start, sep, w);
            const std::size_t from = q == start ? 0 : q;
            i = from + (sep.size() == 1 ? ReadPlain<true, 1>(s + from, n - from, sep, w)
                                        : ReadPlain<true, 2>(s + from, n - from, sep, w));
        } else if (hex)
            i = ReadPlainLong<true>(s, n, sep, w);
        else
            i = sep.size() == 1   ? ReadPlainDecimalAt(simd::ActiveLevel(), s, n, static_cast<unsigned char>(sep[0]), w)
                : sep.size() == 2 ? ReadPlain<false, 2>(s, n, sep, w)
                                  : ReadPlainLong<false>(s, n, sep, w);
    }
    return i;
}

}  // namespace cli

namespace cli {
namespace {

// Whether a short text stands at a place: up to eight bytes compared as one
// masked number where eight bytes can be read.
class Matcher {
public:
    explicit Matcher(std::string_view text) : text_(text) {
        if (text.size() <= 8) {
            unsigned char bytes[8] = {};
            std::memcpy(bytes, text.data(), text.size());
            value_ = Load8(bytes);
            mask_ = text.size() == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * text.size())) - 1;
        }
    }
    bool At(const unsigned char* s, std::size_t p, std::size_t n) const {
        if (text_.size() <= 8 && p + 8 <= n) [[likely]]
            return (Load8(s + p) & mask_) == value_;
        return p + text_.size() <= n && std::memcmp(s + p, text_.data(), text_.size()) == 0;
    }

private:
    std::string_view text_;
    std::uint64_t value_ = 0, mask_ = 0;
};

// Decimal tokens whose digits are followed by `joint` (the suffix, the text
// between and the next prefix, as ReadNotation below reads them), from `t`
// while each is in that form with up to five digits and written at once;
// returns where the first other token starts.
template <engine::Unit U>
std::size_t ReadJointDecimal(const unsigned char* s, std::size_t n, std::size_t t, const Matcher& isJoint,
                             std::size_t jointSize, Surrogates& pairs, char*& w) {
    char* local = w;
    std::size_t at = t;
    while (at + 16 <= n) {
        const std::uint64_t v = Load8(s + at);
        const std::size_t k = LeadingDigits(v);
        if (k - 1 >= 5 || !isJoint.At(s, at + k, n)) break;
        const std::uint32_t value = DigitsValue(v, k);
        if constexpr (U == engine::Unit::CodePoint) {
            if (!Ordinary(value)) break;
            local += PutUtf8Wide(local, value);
        } else {
            if (Ordinary(value) && pairs.Clear())
                local += PutUtf8Wide(local, value);
            else if (!pairs.Take(value, at, local))
                break;
        }
        at += k + jointSize;
    }
    w = local;
    return at;
}

// Reads the tokens of a notation other than the plain one (not keeping
// ASCII) from s[0] on, while each is in its usual form: digits of the radix
// (eight at most, no "0x"), the suffix, the text between where it has one,
// and the next prefix, all within `n`; a code whose character is written at
// once (a code point or unit that is not a surrogate, not 0; UTF-8 bytes of
// a valid sequence). Stops at the first other token, or at the first byte of
// a sequence it cannot finish; returns where it stopped, at a token's start.
template <bool Hex, engine::Unit U>
std::size_t ReadNotation(const unsigned char* s, std::size_t n, std::string_view prefix, std::string_view suffix,
                         std::string_view between, char*& w) {
    const unsigned char* digits = Digits().value[Hex ? 1 : 0];
    const std::size_t m = prefix.size();
    const Matcher isPrefix(prefix), isSuffix(suffix), isBetween(between);
    const unsigned char first = static_cast<unsigned char>(prefix[0]);
    const auto at = [&](std::size_t p, const Matcher& text) { return text.At(s, p, n); };
    std::size_t t = 0;
    Surrogates pairs;
    // UTF-8 bytes: the sequence being joined, from its first byte's token.
    std::size_t sequenceStart = 0;
    unsigned need = 0, low = 0, high = 0;
    char bytes[4];
    unsigned got = 0;
    const auto stopAt = [&](std::size_t p) {
        if constexpr (U == engine::Unit::Utf8) return need != 0 ? sequenceStart : p;
        return pairs.StopAt(p);
    };
    const bool oneBytePrefixOnly = m == 1 && suffix.empty() && between.empty();
    (void)oneBytePrefixOnly;
    bool (*hexBytes)(const unsigned char*, unsigned char, unsigned char*) = nullptr;
#if MORVANE_SIMD_DISPATCH
    if (simd::ActiveLevel() >= simd::Level::Ssse3) hexBytes = scan::HexByteTokensSsse3;
#endif
    (void)hexBytes;
    // Decimal tokens with a suffix (html): what follows the digits, up to
    // the next token's digits, compared as one text of eight bytes at most.
    char jointBytes[8] = {};
    const std::size_t jointSize = suffix.size() + between.size() + prefix.size();
    const bool jointFast = !Hex && U != engine::Unit::Utf8 && !suffix.empty() && jointSize <= 8 &&
                           (static_cast<unsigned char>(suffix[0]) | 0x20) != 'x';
    if (jointFast) {
        std::memcpy(jointBytes, suffix.data(), suffix.size());
        std::memcpy(jointBytes + suffix.size(), between.data(), between.size());
        std::memcpy(jointBytes + suffix.size() + between.size(), prefix.data(), prefix.size());
    }
    const Matcher isJoint(std::string_view(jointBytes, jointFast ? jointSize : 0));
    while (true) {
        if constexpr (!Hex && U != engine::Unit::Utf8) {
            // Token after token while each is in this form, in a function
            // of its own so that the url reading's loop keeps its registers:
            // to-text --format html of the corpus of bench/cli.sh 0.0471 s
            // against 0.0515 s, --format hash 0.0340 s, --format url 0.0372 s
            // (medians of nine paired runs).
            if (jointFast) t = ReadJointDecimal<U>(s, n, t, isJoint, jointSize, pairs, w);
        }
        if (t < n && s[t] == first && at(t, isPrefix)) {  // an empty token
            t += m;
            continue;
        }
        if constexpr (Hex && U == engine::Unit::Utf8) {
            // Sixteen tokens at once (HexByteTokens) where their bytes begin
            // with whole characters of ASCII (not 0) and of the usual three
            // bytes: those written. To-text --format url of the corpus of
            // bench/cli.sh 0.0244 s against 0.0385 s, --format hash 0.0265 s
            // (medians of nine paired runs).
            if (hexBytes != nullptr && oneBytePrefixOnly && need == 0 && t + 48 + 16 <= n) {
                unsigned char block[16 + 4] = {};
                if (hexBytes(s + t, first, block)) {
                    std::size_t k = 0;
                    while (k < 16) {
                        if (block[k] - 1u < 0x7F)
                            ++k;
                        else if (k + 3 <= 16 && unicode::IsUsualThreeByte(unicode::LoadFour(block + k)))
                            k += 3;
                        else
                            break;
                    }
                    if (k > 0) {
                        std::memcpy(w, block, 16);
                        w += k;
                        t += 3 * k;
                        continue;
                    }
                }
            }
            // A character of three bytes in the usual form (%E4%BD%A0 of
            // url) read as one: to-text --format url of the corpus of
            // bench/cli.sh 0.0390 s against 0.0502 s, --format hash 0.0341 s
            // (medians of nine paired runs).
            if (oneBytePrefixOnly && need == 0 && t + 9 <= n && s[t + 2] == first && s[t + 5] == first &&
                s[t + 8] == first) {
                const unsigned a = digits[s[t]], b = digits[s[t + 1]], c = digits[s[t + 3]], d = digits[s[t + 4]],
                               e = digits[s[t + 6]], f = digits[s[t + 7]];
                if (((a | b | c | d | e | f) & 0xF0) == 0) {
                    const unsigned b0 = a << 4 | b, b1 = c << 4 | d, b2 = e << 4 | f;
                    const unicode::Utf8Lead lead = unicode::Utf8LeadOf(b0);
                    if (lead.length == 3 && b1 >= lead.low && b1 <= lead.high && (b2 & 0xC0) == 0x80) {
                        w[0] = static_cast<char>(b0);
                        w[1] = static_cast<char>(b1);
                        w[2] = static_cast<char>(b2);
                        w += 3;
                        t += 9;
                        continue;
                    }
                }
            }
        }
        std::size_t j = t;
        std::uint32_t value = 0;
        if (t + 3 <= n && (digits[s[t]] | digits[s[t + 1]]) < 16 && digits[s[t + 2]] == 0xFF) {
            // Two digits, the usual byte of UTF-8.
            value = digits[s[t]] * (Hex ? 16 : 10) + digits[s[t + 1]];
            j = t + 2;
        } else {
            while (j < n && j - t <= 8 && digits[s[j]] != 0xFF) {
                value = value * (Hex ? 16 : 10) + digits[s[j]];
                ++j;
            }
        }
        const std::size_t k = j - t;
        if (k == 0 || k > (Hex ? 8 : 7) || j == n) return stopAt(t);
        if (!Hex && s[t] == '0' && k == 1 && (s[j] == 'x' || s[j] == 'X')) return stopAt(t);
        if (!suffix.empty()) {
            if (!at(j, isSuffix)) return stopAt(t);
            j += suffix.size();
        }
        if (!between.empty()) {
            if (!at(j, isBetween)) return stopAt(t);
            j += between.size();
        }
        if (!at(j, isPrefix)) return stopAt(t);
        if constexpr (U == engine::Unit::Utf8) {
            if (value > 0xFF) return stopAt(t);
            if (need == 0) {
                if (value != 0 && value < 0x80) {
                    *w++ = static_cast<char>(value);
                } else {
                    const unicode::Utf8Lead lead = unicode::Utf8LeadOf(value);
                    if (lead.length == 0) return stopAt(t);
                    need = static_cast<unsigned>(lead.length) - 1;
                    low = lead.low;
                    high = lead.high;
                    sequenceStart = t;
                    bytes[0] = static_cast<char>(value);
                    got = 1;
                }
            } else {
                if (value < low || value > high) return stopAt(t);
                low = 0x80;
                high = 0xBF;
                bytes[got++] = static_cast<char>(value);
                if (--need == 0) {
                    std::memcpy(w, bytes, 4);
                    w += got;
                }
            }
        } else if constexpr (U == engine::Unit::CodePoint) {
            if (!Ordinary(value) || value > 0x10FFFF) return stopAt(t);
            w += PutUtf8Wide(w, value);
        } else {
            if (Ordinary(value) && value < 0x10000 && pairs.Clear())
                w += PutUtf8Wide(w, value);
            else if (value >= 0x10000 || !pairs.Take(value, t, w))
                return stopAt(t);
        }
        t = j + m;
    }
}

}  // namespace

// Reads the tokens at the start of `bytes` in their usual form straight to
// UTF-8 (ReadNotation); the bytes read, up to a token's start.
std::size_t StreamConverter::NotationTokens(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::string_view prefix = separatorBytes_, suffix = suffixBytes_, between = betweenBytes_;
    const bool hex = notation_.radix == engine::Radix::Hexadecimal;
    std::size_t i = 0;
    // A token gives at most four bytes, from a prefix and a digit at least.
    strings::Append(out, 2 * n + 8, [&](char* const begin) {
        char* w = begin;
        using engine::Unit;
        // With AVX2, four tokens at a time first, then token by token from
        // where that stops.
        std::size_t from = 0;
#if MORVANE_SIMD_DISPATCH
        const std::string joint = std::string(suffix) + std::string(between) + std::string(prefix);
        if (notation_.unit != Unit::Utf8 && simd::ActiveLevel() >= simd::Level::Avx2 && joint.size() <= 16 &&
            (hex || (joint[0] | 0x20) != 'x')) {
            if (notation_.unit == Unit::Utf16)
                from = hex ? ReadJointFoursAvx2<true, Unit::Utf16>(s, n, joint, 8, w)
                           : ReadJointFoursAvx2<false, Unit::Utf16>(s, n, joint, 7, w);
            else
                from = hex ? ReadJointFoursAvx2<true, Unit::CodePoint>(s, n, joint, 8, w)
                           : ReadJointFoursAvx2<false, Unit::CodePoint>(s, n, joint, 7, w);
        }
#endif
        const unsigned char* const rest = s + from;
        const std::size_t left = n - from;
        switch (notation_.unit) {
        case Unit::Utf16:
            i = from + (hex ? ReadNotation<true, Unit::Utf16>(rest, left, prefix, suffix, between, w)
                            : ReadNotation<false, Unit::Utf16>(rest, left, prefix, suffix, between, w));
            break;
        case Unit::CodePoint:
            i = from + (hex ? ReadNotation<true, Unit::CodePoint>(rest, left, prefix, suffix, between, w)
                            : ReadNotation<false, Unit::CodePoint>(rest, left, prefix, suffix, between, w));
            break;
        case Unit::Utf8:
            i = hex ? ReadNotation<true, Unit::Utf8>(s, n, prefix, suffix, between, w)
                    : ReadNotation<false, Unit::Utf8>(s, n, prefix, suffix, between, w);
            break;
        }
        return static_cast<std::size_t>(w - begin);
    });
    // What was read is ASCII without a line break.
    position_.Skip(i);
    consumed_ += i;
    return i;
}

}  // namespace cli
