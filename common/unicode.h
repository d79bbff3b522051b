// UTF-16 and UTF-8 arithmetic in one place: surrogate tests and pairing,
// UTF-8 lengths, lead bytes and writing. Header-only, constexpr where it can
// be, no dependencies: the engine, the command-line tool, the code-page layer
// and the window all use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace unicode {

// Surrogates. The tests take char32_t so that a code of any width can be
// asked without narrowing it first.
constexpr bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t u) { return (u & 0xFFFFF800u) == 0xD800; }
// A high surrogate followed by a low one: one character.
constexpr bool IsPair(char32_t high, char32_t low) { return IsHigh(high) && IsLow(low); }

// Whether offset `at` of a text of `size` units lies between the two halves of a
// surrogate pair, where no edit, caret or boundary may fall.
template <class Index>
constexpr bool InsidePair(const char16_t* text, Index size, Index at) {
    return at > 0 && at < size && IsHigh(text[at - 1]) && IsLow(text[at]);
}

// The code point of a surrogate pair (IsPair must hold).
constexpr char32_t Join(char32_t high, char32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }
// The halves of a code point from U+10000 to U+10FFFF.
constexpr char16_t HighOf(char32_t cp) { return static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)); }
constexpr char16_t LowOf(char32_t cp) { return static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)); }

// UTF-8.
constexpr bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes of the code point `cp` (at most U+10FFFF, no surrogate) in UTF-8.
constexpr std::size_t Utf8Length(char32_t cp) { return 1 + (cp >= 0x80) + (cp >= 0x800) + (cp >= 0x10000); }

// Bytes of UTF-8 that one UTF-16 unit of valid text stands for: a pair is four
// bytes, its high half counted as three and its low half as one.
constexpr std::size_t Utf8LengthOfUnit(char16_t u) { return 1u + (u >= 0x80) + (u >= 0x800) - 2u * IsLow(u); }

// What a UTF-8 sequence that begins with the byte `lead` (0x80 or above) must
// be: its length, and the range its second byte must fall in, which rules out
// overlong forms, encoded surrogates and code points above U+10FFFF. Length 0
// where no sequence begins with that byte.
struct Utf8Lead {
    std::size_t length;
    unsigned low, high;
};
constexpr Utf8Lead Utf8LeadOf(unsigned lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead >= 0xE0 && lead <= 0xEF) return {3, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
    if (lead >= 0xF0 && lead <= 0xF4) return {4, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
    return {0, 0, 0};
}

// The four bytes at `p` as one word, the first byte lowest, for checks of several bytes at once.
inline std::uint32_t LoadFour(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// Whether the word LoadFour read begins with the usual three-byte character (most of CJK): a lead
// of E1..EC or EE..EF and two continuation bytes, which no overlong form or surrogate has.
constexpr bool IsUsualThreeByte(std::uint32_t v) {
    const std::uint32_t lead = v & 0xFF;
    return (v & 0x00C0C0F0) == 0x008080E0 && lead != 0xE0 && lead != 0xED;
}
// Its code point.
constexpr char32_t ThreeByteCodePoint(std::uint32_t v) {
    return (v & 0x0F) << 12 | (v >> 2 & 0x0FC0) | (v >> 16 & 0x3F);
}

// Writes the code point `cp` (at most U+10FFFF, no surrogate) as UTF-8 at `w`;
// the bytes written.
inline std::size_t PutUtf8(char* w, char32_t cp) {
    if (cp < 0x80) {
        w[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        w[0] = static_cast<char>(0xC0 | cp >> 6);
        w[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        w[0] = static_cast<char>(0xE0 | cp >> 12);
        w[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        w[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    w[0] = static_cast<char>(0xF0 | cp >> 18);
    w[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    w[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    w[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace unicode
