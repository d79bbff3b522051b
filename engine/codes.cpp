#include "codes.h"

#include "string_growth.h"

#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {
namespace {

constexpr char16_t kQuestionMark = u'?';

constexpr bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t u) { return (u & 0xF800) == 0xD800; }

// Digit values by explicit UTF-16 ranges: only ASCII digits and letters count.
constexpr int DecimalDigit(char16_t c) { return (c >= u'0' && c <= u'9') ? c - u'0' : -1; }
constexpr int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Builds a string of at most `capacity` units; `fill` writes into the buffer
// and returns the length it used.
template <class Fill>
std::u16string BuildString(std::size_t capacity, Fill fill) {
    return strings::Build<std::u16string>(capacity, fill);
}

// Digit tables, built at compile time. Codes are written from table entries
// that hold the digits as UTF-16 units, one per 16-bit lane, the first digit
// in the lowest lane (the order they take in memory).
constexpr std::uint64_t Lanes(const char* digits, int count) {
    std::uint64_t lanes = 0;
    for (int k = 0; k < count; ++k) lanes |= static_cast<std::uint64_t>(static_cast<unsigned char>(digits[k])) << (16 * k);
    return lanes;
}

struct HexTable {
    std::uint32_t pair[256];  // two hexadecimal digits per byte value
};
constexpr HexTable MakeHexTable() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    HexTable t{};
    for (int b = 0; b < 256; ++b) {
        const char d[2] = {kDigits[b >> 4], kDigits[b & 15]};
        t.pair[b] = static_cast<std::uint32_t>(Lanes(d, 2));
    }
    return t;
}
constexpr HexTable kHex = MakeHexTable();

// The decimal form of every unit value: up to five digits in the first lanes,
// zeros after them, and the digit count in the last lane. Built at compile
// time (1 MiB of read-only data, of which CJK text touches about a third).
struct alignas(16) DecimalEntry {
    char16_t lane[8];
};
struct DecimalTable {
    DecimalEntry entry[65536];
};
// Each entry is the entry of v / 10 with the last digit appended: a few steps
// per entry, so that the whole table stays well within the compilers' default
// budgets for compile-time evaluation (clang's allows about a million steps).
constexpr DecimalTable MakeDecimalTable() {
    DecimalTable t{};
    for (std::uint32_t v = 0; v < 65536; ++v) {
        DecimalEntry& e = t.entry[v];
        if (v >= 10) e = t.entry[v / 10];
        e.lane[e.lane[7]] = static_cast<char16_t>(u'0' + v % 10);
        ++e.lane[7];
    }
    return t;
}
constexpr DecimalTable kDecimal = MakeDecimalTable();

inline std::size_t DecimalDigitCount(std::uint32_t v) { return kDecimal.entry[v].lane[7]; }

// Writes `v` (below 65536) as four hexadecimal digits.
inline void WriteHex(char16_t* out, std::uint32_t v) {
    const std::uint64_t lanes = kHex.pair[v >> 8] | static_cast<std::uint64_t>(kHex.pair[v & 0xFF]) << 32;
    std::memcpy(out, &lanes, sizeof lanes);
}

// Writes `v` (below 65536) in decimal and returns the digits written. Writes
// eight units whatever the length, so the buffer needs slack behind the last
// code.
inline std::size_t WriteDecimal(char16_t* out, std::uint32_t v) {
    const DecimalEntry& e = kDecimal.entry[v];
    std::memcpy(out, e.lane, sizeof e.lane);
    return e.lane[7];
}

constexpr std::size_t kSlack = 8;  // units WriteDecimal may write past its digits

template <Radix R, bool OneUnitSeparator>
std::size_t EncodeInto(char16_t* out, std::u16string_view text, std::u16string_view sep) {
    char16_t* w = out;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = text[i];
        if (IsSurrogate(c)) [[unlikely]]
            c = CharToCode(text, i);
        if constexpr (OneUnitSeparator) {
            *w++ = sep[0];
        } else {
            std::memcpy(w, sep.data(), sep.size() * sizeof(char16_t));
            w += sep.size();
        }
        if constexpr (R == Radix::Hexadecimal) {
            WriteHex(w, c);
            w += 4;
        } else {
            w += WriteDecimal(w, c);
        }
    }
    return static_cast<std::size_t>(w - out);
}

template <Radix R>
std::u16string Encode(std::u16string_view text, std::u16string_view sep) {
    std::size_t digits = 0;
    if constexpr (R == Radix::Hexadecimal) {
        digits = text.size() * 4;
    } else {
        // Exact unless the text has a lone surrogate, whose "?" is shorter.
        for (char16_t u : text) digits += DecimalDigitCount(u);
    }
    const std::size_t capacity = digits + text.size() * sep.size() + kSlack;
    return BuildString(capacity, [&](char16_t* out) {
        return sep.size() == 1 ? EncodeInto<R, true>(out, text, sep) : EncodeInto<R, false>(out, text, sep);
    });
}

std::optional<std::int32_t> ReadHexDigits(std::u16string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char16_t c : digits) {
        const int d = HexDigit(c);
        if (d < 0 || value > 0x0FFFFFFFu) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(value);
}

// Collects the decoded units, joining a high-surrogate code with the
// low-surrogate code right after it; a surrogate left alone becomes "?".
class Decoder {
public:
    explicit Decoder(char16_t* out) : w_(out) {}

    void Put(std::int32_t code) {
        if (pending_ == 0 && code > 0 && code < 0xD800) [[likely]] {
            *w_++ = static_cast<char16_t>(code);
            return;
        }
        if (code >= 0xDC00 && code <= 0xDFFF && pending_ != 0) {
            *w_++ = pending_;
            *w_++ = static_cast<char16_t>(code);
            pending_ = 0;
            return;
        }
        Flush();
        const CodeUnits units = CodeToChar(code);
        if (units.count == 1 && IsHigh(units.unit[0])) {
            pending_ = units.unit[0];
        } else if (units.count == 1 && IsLow(units.unit[0])) {
            *w_++ = kQuestionMark;
        } else {
            for (std::uint8_t k = 0; k < units.count; ++k) *w_++ = units.unit[k];
        }
    }

    void Flush() {
        if (pending_ != 0) *w_++ = kQuestionMark;
        pending_ = 0;
    }

    // Ends the output; returns how many units were written since `out`.
    std::size_t Finish(const char16_t* out) {
        Flush();
        return static_cast<std::size_t>(w_ - out);
    }

private:
    char16_t* w_;
    char16_t pending_ = 0;
};

// Digit values of the ASCII range for one radix; 0xFF marks a non-digit.
struct DigitTable {
    std::uint8_t value[128];
};
constexpr DigitTable MakeDigitTable(Radix radix) {
    DigitTable t{};
    for (int c = 0; c < 128; ++c) {
        const int d = radix == Radix::Hexadecimal ? HexDigit(static_cast<char16_t>(c))
                                                  : DecimalDigit(static_cast<char16_t>(c));
        t.value[c] = d < 0 ? 0xFF : static_cast<std::uint8_t>(d);
    }
    return t;
}
template <Radix R>
constexpr DigitTable kDigits = MakeDigitTable(R);

// The value of `c` as a digit of radix R, or 0xFF. Only ASCII digits count.
template <Radix R>
inline std::uint32_t Digit(char16_t c) {
    return c < 128 ? kDigits<R>.value[c] : 0xFF;
}

// A token's code, or kBadToken. A plain integer rather than std::optional on
// this path: the optional's halves went through memory between the fast and
// the slow reader and stalled every token on store forwarding.
constexpr std::int64_t kBadToken = INT64_MIN;

inline std::int64_t Unwrap(std::optional<std::int32_t> code) { return code ? *code : kBadToken; }

// Reads a token whose extent is known. Short tokens of plain digits, the
// usual case, are read here; anything else goes through ReadToken.
template <Radix R>
inline std::int64_t ReadKnownToken(const char16_t* token, std::size_t length, bool eightReadable) {
#if defined(__SSE2__)
    if constexpr (R == Radix::Decimal) {
        // One to five digits, without a branch on the length (codes of two to
        // five digits come mixed): each digit times its weight, summed.
        alignas(16) static constexpr std::int16_t kWeights[6][8] = {
            {0, 0, 0, 0, 0, 0, 0, 0},    {1, 0, 0, 0, 0, 0, 0, 0},       {10, 1, 0, 0, 0, 0, 0, 0},
            {100, 10, 1, 0, 0, 0, 0, 0}, {1000, 100, 10, 1, 0, 0, 0, 0}, {10000, 1000, 100, 10, 1, 0, 0, 0}};
        if (length <= 5 && eightReadable) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(token));
            const __m128i digits = _mm_sub_epi16(units, _mm_set1_epi16(u'0'));
            // A digit is 0..9 after the subtraction; any other unit is below 0
            // or above 9 as a signed 16-bit number.
            const __m128i isDigit = _mm_and_si128(_mm_cmpgt_epi16(digits, _mm_set1_epi16(-1)),
                                                  _mm_cmplt_epi16(digits, _mm_set1_epi16(10)));
            const unsigned want = (1u << (2 * length)) - 1;
            if ((static_cast<unsigned>(_mm_movemask_epi8(isDigit)) & want) == want) {
                const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(kWeights[length]));
                __m128i sums = _mm_madd_epi16(digits, weights);
                sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
                sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
                return _mm_cvtsi128_si32(sums);
            }
            return Unwrap(ReadToken(std::u16string_view(token, length), R));
        }
    }
#endif
    (void)eightReadable;
    constexpr std::size_t kFastDigits = R == Radix::Hexadecimal ? 7 : 9;  // cannot overflow 32 bits
    if (length <= kFastDigits) {
        std::uint32_t value = 0;
        std::size_t k = 0;
        for (std::uint32_t d; k < length && (d = Digit<R>(token[k])) != 0xFF; ++k)
            value = value * static_cast<std::uint32_t>(R) + d;
        if (k == length) return value;
    }
    return Unwrap(ReadToken(std::u16string_view(token, length), R));
}

// A separator of one unit: every occurrence ends a token, so the separators
// are found sixteen units at a time and the tokens between them read apart.
template <Radix R>
std::size_t DecodeOneUnitSeparator(char16_t* out, std::u16string_view codes, char16_t sep, std::size_t& stoppedAt) {
    Decoder decoder(out);
    const std::size_t n = codes.size();
    const char16_t* s = codes.data();
    std::size_t start = 0;  // where the current token begins
    const auto token = [&](std::size_t end) {
        if (end > start) {
            const std::int64_t code = ReadKnownToken<R>(s + start, end - start, start + 8 <= n);
            if (code == kBadToken) {
                stoppedAt = start;
                return false;
            }
            decoder.Put(static_cast<std::int32_t>(code));
        }
        start = end + 1;
        return true;
    };

    std::size_t block = 0;
#if defined(__SSE2__)
    const __m128i separator = _mm_set1_epi16(static_cast<short>(sep));
    for (; block + 16 <= n; block += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + block));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + block + 8));
        const __m128i hits = _mm_packs_epi16(_mm_cmpeq_epi16(a, separator), _mm_cmpeq_epi16(b, separator));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
            if (!token(block + static_cast<std::size_t>(__builtin_ctz(mask)))) return decoder.Finish(out);
    }
#endif
    for (; block < n; ++block)
        if (s[block] == sep && !token(block)) return decoder.Finish(out);
    if (start < n) token(n);
    return decoder.Finish(out);
}

// Any other separator: each token runs up to the separator's next occurrence.
template <Radix R>
std::size_t DecodeGeneral(char16_t* out, std::u16string_view codes, std::u16string_view sep, std::size_t& stoppedAt) {
    Decoder decoder(out);
    const std::size_t n = codes.size();
    std::size_t p = 0;
    while (p < n) {
        std::size_t q = sep.empty() ? std::u16string_view::npos : codes.find(sep, p);
        if (q == std::u16string_view::npos) q = n;
        if (q > p) {
            const std::int64_t code = ReadKnownToken<R>(codes.data() + p, q - p, p + 8 <= n);
            if (code == kBadToken) {
                stoppedAt = p;
                break;
            }
            decoder.Put(static_cast<std::int32_t>(code));
        }
        p = q == n ? n : q + sep.size();
    }
    return decoder.Finish(out);
}

template <Radix R>
CodesResult Decode(std::u16string_view codes, std::u16string_view sep) {
    CodesResult result{{}, std::u16string_view::npos};
    // Every unit of output takes at least one unit of input: a code that gives
    // a surrogate pair is written with five characters or more.
    result.text = BuildString(codes.size() + 2, [&](char16_t* out) {
        return sep.size() == 1 ? DecodeOneUnitSeparator<R>(out, codes, sep[0], result.stoppedAt)
                               : DecodeGeneral<R>(out, codes, sep, result.stoppedAt);
    });
    return result;
}

}  // namespace

char16_t CharToCode(std::u16string_view text, std::size_t index) {
    const char16_t u = text[index];
    if (IsHigh(u)) return index + 1 < text.size() && IsLow(text[index + 1]) ? u : kQuestionMark;
    if (IsLow(u)) return index > 0 && IsHigh(text[index - 1]) ? u : kQuestionMark;
    return u;
}

CodeUnits CodeToChar(std::int32_t code) {
    if (code <= 0 || code > 0x10FFFF) return {{0, 0}, 0};
    if (code < 0x10000) return {{static_cast<char16_t>(code), 0}, 1};
    const std::uint32_t v = static_cast<std::uint32_t>(code) - 0x10000;
    return {{static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))}, 2};
}

std::u16string TextToCodes(std::u16string_view text, std::u16string_view separator, Radix radix) {
    if (text.empty()) return {};
    switch (radix) {
        case Radix::Decimal: return Encode<Radix::Decimal>(text, separator);
        case Radix::Hexadecimal: return Encode<Radix::Hexadecimal>(text, separator);
    }
    return {};
}

CodesResult CodesToText(std::u16string_view codes, std::u16string_view separator, Radix radix) {
    switch (radix) {
        case Radix::Decimal: return Decode<Radix::Decimal>(codes, separator);
        case Radix::Hexadecimal: return Decode<Radix::Hexadecimal>(codes, separator);
    }
    return {{}, std::u16string_view::npos};
}

std::optional<std::int32_t> ReadCode(std::u16string_view t) {
    std::size_t i = 0;
    while (i < t.size() && t[i] == u' ') ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    if (i >= t.size()) return std::nullopt;

    std::size_t hexStart = 0;
    if (t[i] == u'$' || t[i] == u'x' || t[i] == u'X')
        hexStart = i + 1;
    else if (t[i] == u'0' && i + 1 < t.size() && (t[i + 1] == u'x' || t[i + 1] == u'X'))
        hexStart = i + 2;
    if (hexStart != 0) {
        const auto value = ReadHexDigits(t.substr(hexStart));
        if (!value) return std::nullopt;
        const std::uint32_t v = static_cast<std::uint32_t>(*value);
        return static_cast<std::int32_t>(negative ? 0u - v : v);
    }

    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    std::uint64_t magnitude = 0;
    for (std::size_t k = i; k < t.size(); ++k) {
        const int d = DecimalDigit(t[k]);
        if (d < 0) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(d);
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? 0ull - magnitude : magnitude);
}

std::optional<std::int32_t> ReadToken(std::u16string_view token, Radix radix) {
    return radix == Radix::Hexadecimal ? ReadHexDigits(token) : ReadCode(token);
}

}  // namespace engine
