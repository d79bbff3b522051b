// The stream converter's direct path for UTF-8 in and out: text to codes
// from UTF-8 bytes straight to the bytes of the list, and codes to text from
// plain tokens straight to UTF-8 (a surrogate pair of codes as one
// character), handing whatever is not plain to the path through UTF-16.
#include "stream.h"

#include "stream_parts.h"
#include "string_growth.h"
#include "unicode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "byte_scan.h"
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

// Two hexadecimal digits for every byte value.
struct HexBytes {
    char pair[256][2];
    explicit HexBytes(const char* digits = "0123456789ABCDEF") {
        for (int b = 0; b < 256; ++b) {
            pair[b][0] = digits[b >> 4];
            pair[b][1] = digits[b & 15];
        }
    }
};

const HexBytes& Hexes() {
    static const HexBytes table;
    return table;
}

const HexBytes& LowerHexes() {
    static const HexBytes table("0123456789abcdef");
    return table;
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

// ---------------------------------------------------------------- UTF-8 to codes, fused

namespace {

// Writes the code of one unit after the separator.
template <bool Hex, bool OneByteSeparator>
inline void PutCode(char*& w, std::string_view sep, std::uint32_t unit) {
    if constexpr (OneByteSeparator) {
        *w++ = sep[0];
    } else {
        std::memcpy(w, sep.data(), sep.size());
        w += sep.size();
    }
    if constexpr (Hex) {
        const HexBytes& hexes = Hexes();
        std::memcpy(w, hexes.pair[unit >> 8], 2);
        std::memcpy(w + 2, hexes.pair[unit & 0xFF], 2);
        w += 4;
    } else {
        const char* e = Decimals().entry[unit];
        std::memcpy(w, e, 8);
        w += static_cast<unsigned char>(e[7]);
    }
}

// Codes of eight characters of three bytes (CJK) written at once where the
// notation gives them all the same width (scan::ThreeByteCodesSsse3), with
// SSSE3; nothing otherwise. To-codes of the corpus of bench/cli.sh 0.0169 s
// against 0.0189 s, of 8 M characters of CJK 0.0136 s against 0.0171 s, -r 16
// -s '\u' of the corpus 0.0201 s against 0.0240 s, --format html-hex 0.0207 s
// against 0.0262 s, es6 0.0201 s against 0.0260 s, uplus 0.0194 s against
// 0.0248 s (medians of nine or eleven paired runs).
class ThreeByteRun {
public:
    // For codes of `head` (the text before every code but one at the start
    // or after kept text), the digits and `tail`.
    ThreeByteRun(std::string_view head, bool hex, int least, std::string_view tail, const char* digits)
        : digits_(digits) {
#if MORVANE_SIMD_DISPATCH
        if (simd::ActiveLevel() >= simd::Level::Ssse3 && least <= (hex ? 4 : 5) &&
            scan::MakeThreeByteLayout(head.data(), head.size(), hex, tail.data(), tail.size(), layout_))
            codes_ = scan::ThreeByteCodesSsse3;
#else
        (void)head, (void)hex, (void)least, (void)tail;
#endif
    }
    // Most bytes stored past what a run writes.
    static constexpr std::size_t kSlack = 64;

    // Writes the codes of the eight characters at s[i] where they are such,
    // and moves past them.
    // `Codes` is the twin the caller was built for, or nullptr.
    template <bool (*Codes)(const unsigned char*, const scan::ThreeByteLayout&, const char*, char*), bool Use>
    [[gnu::always_inline]] inline bool Take(const unsigned char* s, std::size_t n, std::size_t& i, char*& w) const {
        if constexpr (!Use) {
            return false;
        }
        // The eighth character's lead first: most runs of CJK end before it.
        if (codes_ == nullptr || i + 28 > n || (s[i + 21] & 0xF0) != 0xE0 || !Codes(s + i, layout_, digits_, w))
            return false;
        w += 8 * layout_.stride;
        i += 24;
        return true;
    }

    // The same through the pointer to the active level's twin, for callers
    // not built for it.
    [[gnu::always_inline]] inline bool TakeCalled(const unsigned char* s, std::size_t n, std::size_t& i,
                                                  char*& w) const {
        if (codes_ == nullptr || i + 28 > n || (s[i + 21] & 0xF0) != 0xE0 || !codes_(s + i, layout_, digits_, w))
            return false;
        w += 8 * layout_.stride;
        i += 24;
        return true;
    }

private:
    scan::ThreeByteLayout layout_;
    bool (*codes_)(const unsigned char*, const scan::ThreeByteLayout&, const char*, char*) = nullptr;
    const char* digits_;
};

// The codes of the 128 ASCII characters after a one-byte separator in
// decimal: each the separator and its digits in the low four bytes, their
// count above (so that one load gives both, and one store of four bytes
// writes the code), for WriteCodes' groups of eight ASCII bytes.
class AsciiCodes {
public:
    explicit AsciiCodes(char separator) {
        const auto& decimals = Decimals();
        for (std::uint32_t b = 0; b < 128; ++b) {
            const char* e = decimals.entry[b];
            const std::uint64_t length = static_cast<unsigned char>(e[7]);
            unsigned char bytes[4] = {static_cast<unsigned char>(separator), 0, 0, 0};
            for (std::uint64_t k = 0; k < length; ++k) bytes[1 + k] = static_cast<unsigned char>(e[k]);
            const std::uint64_t low =
                bytes[0] | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 | std::uint64_t{bytes[3]} << 24;
            entry_[b] = low | (length + 1) << 32;
        }
    }

    // Writes the code of the ASCII byte `b` at w (four bytes stored) and
    // moves past it.
    [[gnu::always_inline]] inline void Put(char*& w, unsigned b) const {
        const std::uint64_t e = entry_[b];
        std::uint32_t bytes = static_cast<std::uint32_t>(e);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        bytes = __builtin_bswap32(bytes);
#endif
        std::memcpy(w, &bytes, 4);
        w += e >> 32;
    }

private:
    std::uint64_t entry_[128];
};

// The codes of the UTF-8 in s[i, n), written at w; false at an invalid or
// cut-off sequence, where i then stands.
// Eight characters of three bytes at a time where `run` takes them with `Codes`.
using ThreeByteCodes = bool (*)(const unsigned char*, const scan::ThreeByteLayout&, const char*, char*);
template <bool Hex, bool OneByteSeparator, ThreeByteCodes Codes = scan::ThreeByteCodesPlain, bool Use = false>
[[gnu::always_inline]] inline bool WriteCodes(const unsigned char* s, std::size_t n, std::string_view sep,
                                              std::size_t& i, char*& w, const ThreeByteRun& run,
                                              const AsciiCodes& ascii) {
    while (i < n) {
        const unsigned b = s[i];
        if (b < 0x80) {
            if constexpr (OneByteSeparator && !Hex) {
                // Eight ASCII bytes at once, without a branch on each: to-codes
                // of the corpus of bench/cli.sh 0.0182 s against 0.0191 s
                // (medians of fifteen paired runs; writing the ASCII bytes
                // before a non-ASCII one of a group of eight in the same way,
                // with a branch-free advance, 0.0189 s; with a loop, no gain).
                if (i + 8 <= n) {
                    const std::uint64_t v = digits::Load8(s + i);
                    if ((v & 0x8080808080808080u) == 0) {
                        for (std::size_t k = 0; k < 8; ++k) ascii.Put(w, static_cast<unsigned>(v >> (8 * k) & 0x7F));
                        i += 8;
                        continue;
                    }
                }
                ascii.Put(w, b);
            } else {
                PutCode<Hex, OneByteSeparator>(w, sep, b);
            }
            ++i;
            continue;
        }
        if (run.Take<Codes, Use>(s, n, i, w)) continue;
        // The usual three-byte characters (most of CJK): E1..EC or EE..EF and
        // two continuation bytes, checked in one load where four remain.
        if (i + 4 <= n) {
            const std::uint32_t v = unicode::LoadFour(s + i);
            if (unicode::IsUsualThreeByte(v)) {
                PutCode<Hex, OneByteSeparator>(w, sep, unicode::ThreeByteCodePoint(v));
                i += 3;
                continue;
            }
        }
        const auto [length, low, high] = unicode::Utf8LeadOf(b);
        if (length == 0) return false;
        if (i + length > n) return false;  // cut off at the end of the input
        const unsigned c1 = s[i + 1];
        if (c1 < low || c1 > high) return false;
        if (length == 2) {
            PutCode<Hex, OneByteSeparator>(w, sep, (b & 0x1F) << 6 | (c1 & 0x3F));
            i += 2;
            continue;
        }
        const unsigned c2 = s[i + 2];
        if (!unicode::IsContinuation(static_cast<unsigned char>(c2))) return false;
        if (length == 3) {
            PutCode<Hex, OneByteSeparator>(w, sep, (b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F));
            i += 3;
            continue;
        }
        const unsigned c3 = s[i + 3];
        if (!unicode::IsContinuation(static_cast<unsigned char>(c3))) return false;
        const char32_t cp = (b & 0x07) << 18 | (c1 & 0x3F) << 12 | (c2 & 0x3F) << 6 | (c3 & 0x3F);
        PutCode<Hex, OneByteSeparator>(w, sep, unicode::HighOf(cp));
        PutCode<Hex, OneByteSeparator>(w, sep, unicode::LowOf(cp));
        i += 4;
    }
    return true;
}

// WriteCodes with the twin of the active level inlined: built for SSSE3 as
// a whole where the machine has it.
template <bool Hex, bool OneByteSeparator>
bool WriteCodesPlain(const unsigned char* s, std::size_t n, std::string_view sep, std::size_t& i, char*& w,
                     const ThreeByteRun& run, const AsciiCodes& ascii) {
    std::size_t at = i;
    char* local = w;
    const bool ok = WriteCodes<Hex, OneByteSeparator>(s, n, sep, at, local, run, ascii);
    i = at;
    w = local;
    return ok;
}
#if MORVANE_SIMD_DISPATCH
template <bool Hex, bool OneByteSeparator>
MORVANE_TARGET_SSSE3 bool WriteCodesSsse3(const unsigned char* s, std::size_t n, std::string_view sep, std::size_t& i,
                                          char*& w, const ThreeByteRun& run, const AsciiCodes& ascii) {
    std::size_t at = i;
    char* local = w;
    const bool ok =
        WriteCodes<Hex, OneByteSeparator, scan::ThreeByteCodesSsse3, true>(s, n, sep, at, local, run, ascii);
    i = at;
    w = local;
    return ok;
}
#endif
template <bool Hex, bool OneByteSeparator>
bool WriteCodesAt(const unsigned char* s, std::size_t n, std::string_view sep, std::size_t& i, char*& w,
                  const ThreeByteRun& run, const AsciiCodes& ascii) {
#if MORVANE_SIMD_DISPATCH
    if (simd::ActiveLevel() >= simd::Level::Ssse3)
        return WriteCodesSsse3<Hex, OneByteSeparator>(s, n, sep, i, w, run, ascii);
#endif
    return WriteCodesPlain<Hex, OneByteSeparator>(s, n, sep, i, w, run, ascii);
}

// The codes of UTF-16 units at w, as the engine writes them: a surrogate
// without its partner as 63.
template <bool Hex, bool OneByteSeparator>
void WriteUnitCodes(std::u16string_view units, std::string_view sep, char*& w) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        PutCode<Hex, OneByteSeparator>(w, sep, unicode::IsSurrogate(u) ? engine::CharToCode(units, i) : u);
    }
}

// Any other notation, as the engine writes it (engine/codes.cpp): the prefix,
// the digits and the suffix of each code, the text between two codes, and
// with kept ASCII the printable characters and line breaks as they are.
// Texts of up to 16 bytes are stored 16 bytes at a time (the caller leaves
// room), digits from tables.
class NotationWriter {
public:
    // The prefix, suffix and text between in UTF-8.
    NotationWriter(const engine::Notation& n, std::string_view prefix, std::string_view suffix,
                   std::string_view between)
        : head_(std::string(between) + std::string(prefix)),
          prefix_(std::string(prefix)),
          suffix_(std::string(suffix)),
          digits_(n.lowercase ? "0123456789abcdef" : "0123456789ABCDEF"),
          pairs_(n.lowercase ? LowerHexes().pair : Hexes().pair),
          least_(static_cast<std::size_t>(n.LeastDigits())),
          hex_(n.radix == engine::Radix::Hexadecimal),
          unit_(n.unit),
          mixed_(n.Mixed()),
          digitAfterCode_(n.Mixed() && n.suffix.empty() && engine::FixedWidth(n) == 0),
          prefixFirst_(n.Mixed() ? n.prefix[0] : u'\0'),
          betweenFirst_(n.between.empty() ? -1 : static_cast<int>(n.between[0])),
          radix_(n.radix),
          three_(head_.bytes.substr(0, head_.length), n.radix == engine::Radix::Hexadecimal,
                 n.Mixed() || n.unit == engine::Unit::Utf8 ? 99 : n.LeastDigits(),
                 suffix_.bytes.substr(0, suffix_.length), digits_),
          noBetween_(between.empty()) {
        shortDecimal_ =
            !hex_ && !mixed_ && between.empty() && least_ == 1 && prefix_.length <= 8 && suffix_.length <= 8;
        prefix8_ = Load8Of(prefix_.bytes);
        suffix8_ = Load8Of(suffix_.bytes);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        fixedHex4_ = hex_ && !mixed_ && least_ == 4 && suffix_.length == 0 && between.empty() && prefix_.length <= 4 &&
                     unit_ != engine::Unit::Utf8;
#endif
#if MORVANE_SIMD_DISPATCH
        // Runs of ASCII after a code, sixteen bytes at a time, where their
        // codes have a fixed width: to-codes -r 16 -s '\u' of the corpus of
        // bench/cli.sh 0.0253 s against 0.0313 s (medians of eleven paired
        // runs).
        // With one digit at least, blocks without a byte below 0x10 (a
        // control character) have two: to-codes --format es6 of that corpus
        // 0.0265 s against 0.0311 s, css 0.0262 s against 0.0308 s (medians of
        // nine paired runs).
        asciiFloor_ = least_ == 1 ? 0x10 : 0;
        // An ASCII byte's code is the same in every unit: to-codes --format url
        // 0.0262 s against 0.0347 s (medians of nine paired runs).
        if (hex_ && !mixed_ && simd::ActiveLevel() >= simd::Level::Ssse3 &&
            scan::MakeAsciiHexLayout(head_.bytes.data(), head_.length, std::max<std::size_t>(least_, 2),
                                     suffix_.bytes.data(), suffix_.length, ascii_))
            asciiBlock_ = scan::AsciiHexCodesSsse3;
#endif
    }

    // The most bytes one byte of UTF-8 gives, and what may be stored past them
    // (ThreeByteRun's stores included).
    std::size_t MostPerByte() const { return head_.size() + suffix_.size() + std::max<std::size_t>(least_, 7); }
    static constexpr std::size_t kSlack = 64;

    // The codes of the UTF-8 in s[i, n) at w; false at an invalid or cut-off
    // sequence, where i then stands. `afterCode` says whether the last unit
    // written was a code, before and after.
    bool Write(const unsigned char* s, std::size_t n, std::size_t& i, char*& w, bool& afterCode) const {
        const NotationWriter& own = *this;
        bool after = afterCode;
        bool done = true;
        if (shortDecimal_ && unit_ != engine::Unit::Utf8) {
            const std::size_t from = i;
            done = unit_ == engine::Unit::CodePoint ? own.ShortDecimal<true>(s, n, i, w)
                                                    : own.ShortDecimal<false>(s, n, i, w);
            afterCode = afterCode || i != from;
            return done;
        }
        if (fixedHex4_) {
            done = unit_ == engine::Unit::Utf16 ? own.RunFixedHex4<engine::Unit::Utf16>(s, n, i, w, after)
                                                : own.RunFixedHex4<engine::Unit::CodePoint>(s, n, i, w, after);
        } else if (hex_) {
            switch (unit_) {
            case engine::Unit::Utf16: done = own.Run<true, engine::Unit::Utf16>(s, n, i, w, after); break;
            case engine::Unit::CodePoint: done = own.Run<true, engine::Unit::CodePoint>(s, n, i, w, after); break;
            case engine::Unit::Utf8: done = own.Run<true, engine::Unit::Utf8>(s, n, i, w, after); break;
            }
        } else {
            switch (unit_) {
            case engine::Unit::Utf16: done = own.Run<false, engine::Unit::Utf16>(s, n, i, w, after); break;
            case engine::Unit::CodePoint: done = own.Run<false, engine::Unit::CodePoint>(s, n, i, w, after); break;
            case engine::Unit::Utf8: done = own.Run<false, engine::Unit::Utf8>(s, n, i, w, after); break;
            }
        }
        afterCode = after;
        return done;
    }

private:
    // Decimal codes of code points (or of UTF-16 units) with a prefix and a
    // suffix of eight bytes at most and no text between (html): both held in
    // registers and stored eight bytes at a time, the digits from the table
    // of the plain form. To-codes --format html of the corpus of bench/cli.sh
    // 0.0193 s against 0.0267 s, --format hash 0.0197 s (medians of nine
    // paired runs).
    template <bool CodePoints>
    bool ShortDecimal(const unsigned char* s, std::size_t n, std::size_t& at, char*& out) const {
        std::size_t i = at;
        char* w = out;
        const std::uint64_t prefix = prefix8_, suffix = suffix8_;
        const std::size_t plen = prefix_.length, slen = suffix_.length;
        const DecimalBytes& table = Decimals();
        const auto put = [&](std::uint32_t value) {
            std::memcpy(w, &prefix, 8);
            w += plen;
            if (value < 65536) [[likely]] {
                const char* e = table.entry[value];
                std::memcpy(w, e, 8);
                w += static_cast<unsigned char>(e[7]);
            } else {
                char digits[8];
                std::size_t k = 0;
                do {
                    digits[k++] = static_cast<char>('0' + value % 10);
                    value /= 10;
                } while (value != 0);
                while (k > 0) *w++ = digits[--k];
            }
            std::memcpy(w, &suffix, 8);
            w += slen;
        };
        bool ok = true;
        while (i < n) {
            const unsigned b = s[i];
            if (b < 0x80) {
                put(b);
                ++i;
                continue;
            }
            if (three_.TakeCalled(s, n, i, w)) continue;
            if (i + 4 <= n) {
                const std::uint32_t v = unicode::LoadFour(s + i);
                if (unicode::IsUsualThreeByte(v)) {
                    put(unicode::ThreeByteCodePoint(v));
                    i += 3;
                    continue;
                }
            }
            const auto [length, low, high] = unicode::Utf8LeadOf(b);
            if (length == 0 || i + length > n) {
                ok = false;
                break;
            }
            const unsigned c1 = s[i + 1];
            if (c1 < low || c1 > high) {
                ok = false;
                break;
            }
            char32_t cp;
            if (length == 2) {
                cp = (b & 0x1F) << 6 | (c1 & 0x3F);
            } else {
                const unsigned c2 = s[i + 2];
                if (!unicode::IsContinuation(static_cast<unsigned char>(c2))) {
                    ok = false;
                    break;
                }
                if (length == 3) {
                    cp = (b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F);
                } else {
                    const unsigned c3 = s[i + 3];
                    if (!unicode::IsContinuation(static_cast<unsigned char>(c3))) {
                        ok = false;
                        break;
                    }
                    cp = (b & 0x07) << 18 | (c1 & 0x3F) << 12 | (c2 & 0x3F) << 6 | (c3 & 0x3F);
                }
            }
            if (CodePoints || cp < 0x10000) {
                put(cp);
            } else {
                put(unicode::HighOf(cp));
                put(unicode::LowOf(cp));
            }
            i += length;
        }
        at = i;
        out = w;
        return ok;
    }

    static std::uint64_t Load8Of(const std::string& bytes) {
        std::uint64_t v = 0;
        std::memcpy(&v, bytes.data(), 8);
        return v;
    }

    // A text with room for 16 bytes to be read from it.
    struct Padded {
        explicit Padded(std::string s) : bytes(std::move(s)), length(bytes.size()) { bytes.resize(length + 16); }
        std::size_t size() const { return length; }
        std::string bytes;
        std::size_t length;
    };

    // What the loop reads for every code, as locals that the bytes written
    // cannot alias.
    struct Text {
        const char* data;  // with 16 bytes readable
        std::size_t length;
    };
    struct Fields {
        Text head, prefix, suffix;
        const char (*pairs)[2];
        std::size_t least;
    };

    // The notations of fixedHex4_: each code one store of eight bytes, ASCII
    // sixteen bytes at a time where it can, the usual three-byte characters
    // eight at a time or one by one, anything else through Run for that one
    // character. To-codes -r 16 -s '\u' of the corpus of bench/cli.sh
    // 0.0191 s against 0.0207 s (medians of fifteen paired runs; ASCII eight
    // bytes at a time besides, no gain). A loop of its own, so that Loop's
    // other notations keep their code.
    template <engine::Unit U>
    bool RunFixedHex4(const unsigned char* s, std::size_t n, std::size_t& at, char*& out, bool& after) const {
        std::size_t i = at;
        char* w = out;
        bool ok = true;
        while (i < n) {
            const unsigned b = s[i];
            if (b < 0x80) {
                if (asciiBlock_ != nullptr && i + 16 <= n && AllAscii(s + i, asciiFloor_)) {
                    asciiBlock_(s + i, ascii_, digits_, w);
                    w += 16 * ascii_.stride;
                    i += 16;
                } else {
                    PutHex4(w, b);
                    ++i;
                }
                continue;
            }
            if (three_.TakeCalled(s, n, i, w)) continue;
            if (i + 4 <= n) {
                const std::uint32_t v = unicode::LoadFour(s + i);
                if (unicode::IsUsualThreeByte(v)) {
                    PutHex4(w, unicode::ThreeByteCodePoint(v));
                    i += 3;
                    continue;
                }
            }
            const std::size_t length = std::max<std::size_t>(unicode::Utf8LeadOf(b).length, 1);
            bool afterCode = true;  // the same head either way: no text between
            if (!Run<true, U>(s, std::min(n, i + length), i, w, afterCode)) {
                ok = false;
                break;
            }
        }
        after = after || i != at;
        at = i;
        out = w;
        return ok;
    }

    template <bool Hex, engine::Unit U>
    bool Run(const unsigned char* s, std::size_t n, std::size_t& at, char*& out, bool& after) const {
        // Locals, not the callers' variables, in the loop.
        std::size_t i = at;
        char* w = out;
        bool afterCode = after;
        const Fields f{{head_.bytes.data(), head_.length},
                       {prefix_.bytes.data(), prefix_.length},
                       {suffix_.bytes.data(), suffix_.length},
                       pairs_,
                       least_};
        const bool ok = Loop<Hex, U>(f, s, n, i, w, afterCode);
        at = i;
        out = w;
        after = afterCode;
        return ok;
    }

    template <bool Hex, engine::Unit U>
    [[gnu::always_inline]] inline bool Loop(const Fields& f, const unsigned char* s, std::size_t n, std::size_t& i,
                                            char*& w, bool& afterCode) const {
        // UTF-8 bytes in a fixed width (url): where the bytes up to `valid`
        // are whole characters known to be valid (ASCII and the usual three
        // bytes), their codes are written sixteen bytes at a time by the
        // ASCII block writer, whatever the bytes, and the rest byte by byte.
        // To-codes --format url of the corpus of bench/cli.sh 0.0167 s
        // against 0.0244 s, --format hash 0.0158 s (medians of nine paired
        // runs).
        [[maybe_unused]] std::size_t valid = i;
        while (i < n) {
            if constexpr (Hex && U == engine::Unit::Utf8) {
                if (asciiBlock_ != nullptr && (afterCode || noBetween_)) {
                    while (valid < i + 16 && valid + 4 <= n) {
                        const unsigned c = s[valid];
                        if (c < 0x80 && c >= asciiFloor_)
                            ++valid;
                        else if (unicode::IsUsualThreeByte(unicode::LoadFour(s + valid)))
                            valid += 3;
                        else
                            break;
                    }
                    if (valid >= i + 16) {
                        asciiBlock_(s + i, ascii_, digits_, w);
                        w += 16 * ascii_.stride;
                        i += 16;
                        afterCode = true;
                        continue;
                    }
                    if (i < valid) {
                        for (; i < valid; ++i) Put<Hex>(f, w, s[i], afterCode);
                        continue;
                    }
                }
            }
            const unsigned b = s[i];
            if (b < 0x80) {
                if (Hex && asciiBlock_ != nullptr && afterCode && i + 16 <= n && AllAscii(s + i, asciiFloor_)) {
                    asciiBlock_(s + i, ascii_, digits_, w);
                    w += 16 * ascii_.stride;
                    i += 16;
                    continue;
                }
                if (mixed_ && Kept(b, afterCode)) {
                    *w++ = static_cast<char>(b);
                    afterCode = false;
                } else {
                    Put<Hex>(f, w, b, afterCode);
                }
                ++i;
                continue;
            }
            if constexpr (U != engine::Unit::Utf8) {
                if ((afterCode || noBetween_) && three_.TakeCalled(s, n, i, w)) {
                    afterCode = true;
                    continue;
                }
            }
            std::size_t length;
            char32_t cp;
            const std::uint32_t v = i + 4 <= n ? unicode::LoadFour(s + i) : 0;
            // The usual three-byte characters (most of CJK), checked in one load.
            if (unicode::IsUsualThreeByte(v)) {
                length = 3;
                cp = unicode::ThreeByteCodePoint(v);
            } else {
                const auto lead = unicode::Utf8LeadOf(b);
                length = lead.length;
                if (length == 0 || i + length > n) return false;
                const unsigned c1 = s[i + 1];
                if (c1 < lead.low || c1 > lead.high) return false;
                if (length == 2) {
                    cp = (b & 0x1F) << 6 | (c1 & 0x3F);
                } else {
                    const unsigned c2 = s[i + 2];
                    if (!unicode::IsContinuation(static_cast<unsigned char>(c2))) return false;
                    if (length == 3) {
                        cp = (b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F);
                    } else {
                        const unsigned c3 = s[i + 3];
                        if (!unicode::IsContinuation(static_cast<unsigned char>(c3))) return false;
                        cp = (b & 0x07) << 18 | (c1 & 0x3F) << 12 | (c2 & 0x3F) << 6 | (c3 & 0x3F);
                    }
                }
            }
            if constexpr (U == engine::Unit::Utf8) {
                if (Hex && f.least == 2 && !mixed_) {
                    // The usual %E4%BD%A0: two digits a byte.
                    for (std::size_t k = 0; k < length; ++k) {
                        w = Copy(w, afterCode ? f.head : f.prefix);
                        std::memcpy(w, f.pairs[s[i + k]], 2);
                        w = Copy(w + 2, f.suffix);
                        afterCode = true;
                    }
                } else {
                    for (std::size_t k = 0; k < length; ++k) Put<Hex>(f, w, s[i + k], afterCode);
                }
            } else if (U == engine::Unit::CodePoint) {
                Put<Hex>(f, w, cp, afterCode);
            } else if (cp < 0x10000) {
                Put<Hex>(f, w, cp, afterCode);
            } else {
                Put<Hex>(f, w, unicode::HighOf(cp), afterCode);
                Put<Hex>(f, w, unicode::LowOf(cp), afterCode);
            }
            i += length;
        }
        return true;
    }

    // The prefix and the four digits of a unit below 0x10000 (fixedHex_),
    // eight bytes stored.
    [[gnu::always_inline]] inline void PutHex4(char*& w, std::uint32_t value) const {
        std::uint16_t high, low;
        std::memcpy(&high, pairs_[value >> 8], 2);
        std::memcpy(&low, pairs_[value & 0xFF], 2);
        const std::uint64_t bytes = prefix8_ | (high | std::uint64_t{low} << 16) << (8 * prefix_.length);
        std::memcpy(w, &bytes, 8);
        w += prefix_.length + 4;
    }

    // Whether the ASCII character `c` stays as it is.
    [[gnu::always_inline]] inline bool Kept(unsigned c, bool afterCode) const {
        if (!((c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\r')) return false;
        if (c == prefixFirst_) return false;
        if (afterCode && digitAfterCode_ && engine::DigitValue(static_cast<char16_t>(c), radix_) >= 0) return false;
        return !(afterCode && static_cast<int>(c) == betweenFirst_);
    }

    template <bool Hex>
    [[gnu::always_inline]] inline void Put(const Fields& f, char*& w, std::uint32_t value, bool& afterCode) const {
        // The text between and the prefix, or the prefix alone at the start
        // and after kept text.
        if (afterCode)
            w = Copy(w, f.head);
        else
            w = Copy(w, f.prefix);
        if constexpr (Hex) {
            const std::size_t natural = (35 - static_cast<std::size_t>(__builtin_clz(value | 1))) / 4;
            const std::size_t k = std::max(natural, f.least);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            if (k <= 4) [[likely]] {
                // Four digits from two pairs, as below.
                std::uint16_t p[2];
                std::memcpy(&p[0], f.pairs[value >> 8], 2);
                std::memcpy(&p[1], f.pairs[value & 0xFF], 2);
                std::uint32_t four = p[0] | std::uint32_t{p[1]} << 16;
                four >>= 8 * (4 - k);
                std::memcpy(w, &four, 4);
                w += k;
                w = Copy(w, f.suffix);
                afterCode = true;
                return;
            }
            if (k <= 8) {
                // Eight digits from four pairs, the first in the lowest byte;
                // the leading ones not wanted shifted out, eight bytes stored.
                std::uint16_t p[4];
                std::memcpy(&p[0], f.pairs[value >> 24], 2);
                std::memcpy(&p[1], f.pairs[value >> 16 & 0xFF], 2);
                std::memcpy(&p[2], f.pairs[value >> 8 & 0xFF], 2);
                std::memcpy(&p[3], f.pairs[value & 0xFF], 2);
                std::uint64_t eight =
                    p[0] | std::uint64_t{p[1]} << 16 | std::uint64_t{p[2]} << 32 | std::uint64_t{p[3]} << 48;
                eight >>= 8 * (8 - k);
                std::memcpy(w, &eight, 8);
                w += k;
                w = Copy(w, f.suffix);
                afterCode = true;
                return;
            }
#endif
            for (std::size_t d = k; d-- > 0;) {
                w[d] = digits_[value & 15];
                value >>= 4;
            }
            w += k;
        } else if (value < 65536 && f.least == 1) {
            const char* e = Decimals().entry[value];
            std::memcpy(w, e, 8);
            w += static_cast<unsigned char>(e[7]);
        } else {
            char digits[16];
            std::size_t k = 0;
            do {
                digits[k++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value != 0);
            for (std::size_t z = k; z < f.least; ++z) *w++ = '0';
            while (k > 0) *w++ = digits[--k];
        }
        w = Copy(w, f.suffix);
        afterCode = true;
    }

    [[gnu::always_inline]] static inline char* Copy(char* w, const Text& s) {
        if (s.length == 0) return w;
        if (s.length <= 16) [[likely]] {
            std::memcpy(w, s.data, 16);
            return w + s.length;
        }
        std::memcpy(w, s.data, s.length);
        return w + s.length;
    }

    // Whether the sixteen bytes at p are all ASCII, none below `floor` (0 or
    // 0x10).
    static bool AllAscii(const unsigned char* p, std::uint64_t floor) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        if (((a | b) & kHigh) != 0) return false;
        // In bytes below 0x80: the high bit of x - floor is set where x < floor.
        return (((a - floor * kOnes) | (b - floor * kOnes)) & kHigh) == 0;
    }

    Padded head_, prefix_, suffix_;
    scan::AsciiHexLayout ascii_;
    void (*asciiBlock_)(const unsigned char*, const scan::AsciiHexLayout&, const char*, char*) = nullptr;
    std::uint64_t asciiFloor_ = 0;
    const char* digits_;
    const char (*pairs_)[2];
    std::size_t least_;
    bool hex_;
    engine::Unit unit_;
    bool mixed_, digitAfterCode_;
    char16_t prefixFirst_;
    int betweenFirst_;
    engine::Radix radix_;
    bool shortDecimal_ = false;
    bool fixedHex4_ = false;  // the prefix (four bytes at most) and four hexadecimal digits, nothing else
    std::uint64_t prefix8_ = 0, suffix8_ = 0;
    ThreeByteRun three_;  // eight CJK characters at a time, after a code or with no text between
    bool noBetween_;
};

}  // namespace

std::optional<StreamError> StreamConverter::FusedToCodes(std::string_view chunk, bool last, std::string& out) {
    if (!carried_.empty()) {
        // Finish what the last chunk left (a cut character, a possible final
        // break) with the first bytes of this one.
        const std::size_t had = carried_.size();
        const std::size_t take = std::min<std::size_t>(chunk.size(), 4);
        std::string joined = carried_;
        joined.append(chunk.substr(0, take));
        const bool final = last && take == chunk.size();
        const std::size_t done = Utf8ToCodes(joined, final, out);
        if (invalidAt_ || final) {
            carried_.clear();
            return invalidAt_ ? std::optional<StreamError>(StreamError{StreamError::Kind::InvalidInput,
                                                                       *invalidAt_,
                                                                       position_.line(),
                                                                       position_.column(),
                                                                       {},
                                                                       false})
                              : std::nullopt;
        }
        if (done < had) {
            carried_ = joined.substr(done);
            chunk.remove_prefix(take);
            if (chunk.empty()) return std::nullopt;
            // A rare long wait (a CR, then a cut character): join it all.
            carried_.append(chunk);
            std::string all = std::move(carried_);
            carried_.clear();
            return FusedToCodes(all, last, out);
        }
        chunk.remove_prefix(done - had);
        carried_.clear();
    }
    const std::size_t done = Utf8ToCodes(chunk, last, out);
    if (invalidAt_)
        return StreamError{
            StreamError::Kind::InvalidInput, *invalidAt_, position_.line(), position_.column(), {}, false};
    if (!last) carried_.assign(chunk.substr(done));
    return std::nullopt;
}

// The codes of `units` as ASCII bytes, for an encoding that keeps ASCII.
void StreamConverter::UnitsToCodeBytes(std::u16string_view units, std::string& out) {
    const std::string_view sep = separatorBytes_;
    const bool hex = settings_.radix == engine::Radix::Hexadecimal;
    strings::Append(out, units.size() * (sep.size() + 5) + 16, [&](char* const begin) {
        char* w = begin;
        if (hex)
            sep.size() == 1 ? WriteUnitCodes<true, true>(units, sep, w) : WriteUnitCodes<true, false>(units, sep, w);
        else
            sep.size() == 1 ? WriteUnitCodes<false, true>(units, sep, w) : WriteUnitCodes<false, false>(units, sep, w);
        return static_cast<std::size_t>(w - begin);
    });
}

// Converts the UTF-8 of `bytes` to codes, up to an invalid byte or, unless
// `final`, up to what the next chunk may still change; the bytes converted.
std::size_t StreamConverter::Utf8ToCodes(std::string_view bytes, bool final, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    if (!final) {
        // A character cut at the end waits for its other bytes.
        std::size_t lead = n;
        for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
            if (!unicode::IsContinuation(s[n - k])) {
                lead = n - k;
                break;
            }
        }
        if (lead < n) {
            const unsigned b = s[lead];
            const std::size_t length = b >= 0xC0 ? std::max<std::size_t>(unicode::Utf8LeadOf(b).length, 1) : 1;
            if (lead + length > n) n = lead;
        }
    }
    if (!settings_.exact) {
        const std::string_view head(bytes.data(), n);
        n -= final && n == bytes.size() ? FinalBreak(head) : (final ? 0 : MaybeFinalBreak(head));
    }
    const std::string_view sep = separatorBytes_;
    const bool hex = settings_.radix == engine::Radix::Hexadecimal;
    std::size_t i = 0;
    bool invalid = false;
    // Other notations, and the plain one with a longer separator, which
    // this writer's copies of sixteen bytes write faster than a copy of the
    // separator's length: to-codes -r 16 -s '\u' of the corpus of
    // bench/cli.sh 0.032 s against 0.037 s (medians of nine paired runs).
    if (!plain_ || sep.size() > 1) {
        const NotationWriter writer(notation_, sep, suffixBytes_, betweenBytes_);
        strings::Append(out, n * writer.MostPerByte() + NotationWriter::kSlack, [&](char* const begin) {
            char* w = begin;
            invalid = !writer.Write(s, n, i, w, afterCode_);
            return static_cast<std::size_t>(w - begin);
        });
        position_.AdvanceUtf8(bytes.substr(0, i));
        consumed_ += i;
        if (invalid) invalidAt_ = consumed_;
        return i;
    }
    // A byte gives at most one unit, which gives the separator and five digits
    // (eight bytes of a table entry are written whatever its length).
    const ThreeByteRun run(sep, hex, 1, {}, "0123456789ABCDEF");
    const AsciiCodes ascii(sep.empty() ? '\0' : sep[0]);
    strings::Append(out, n * (sep.size() + 5) + ThreeByteRun::kSlack, [&](char* const begin) {
        char* w = begin;
        if (hex)
            invalid = sep.size() == 1 ? !WriteCodesAt<true, true>(s, n, sep, i, w, run, ascii)
                                      : !WriteCodesAt<true, false>(s, n, sep, i, w, run, ascii);
        else
            invalid = sep.size() == 1 ? !WriteCodesAt<false, true>(s, n, sep, i, w, run, ascii)
                                      : !WriteCodesAt<false, false>(s, n, sep, i, w, run, ascii);
        return static_cast<std::size_t>(w - begin);
    });
    position_.AdvanceUtf8(bytes.substr(0, i));
    consumed_ += i;
    if (invalid) invalidAt_ = consumed_;
    return i;
}

// ---------------------------------------------------------------- UTF-8 codes to text, fused

std::optional<StreamError> StreamConverter::FusedToText(std::string_view chunk, bool last, std::string& out) {
    if (!plainSeparator_ && !notationTokens_) return ThroughUnits(chunk, last, out);
    std::size_t p = 0;
    while (true) {
        if (HoldsNothing()) {
            p = (plainSeparator_ ? PlainTokens(chunk.substr(p), out) : NotationTokens(chunk.substr(p), out)) + p;
            if (p == chunk.size() && !last) return std::nullopt;
        }
        // The general path takes the input up to the end of the next
        // separator (or all of it), after which it is usually clean again.
        const std::size_t found = chunk.find(separatorBytes_, p);
        const std::size_t q = found == std::string_view::npos ? chunk.size() : found + separatorBytes_.size();
        const bool final = last && q == chunk.size();
        if (auto error = ThroughUnits(chunk.substr(p, q - p), final, out)) return error;
        p = q;
        if (p == chunk.size()) return std::nullopt;
    }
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
            for (std::size_t j = 0; j < 4; ++j) {
                const std::uint32_t v = values[j];
                std::uint32_t bytes = (0xE0 | v >> 12) | (0x80 | (v >> 6 & 0x3F)) << 8 | (0x80 | (v & 0x3F)) << 16;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                bytes = __builtin_bswap32(bytes);
#endif
                std::memcpy(w + 3 * j, &bytes, 4);
            }
            w += 12;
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
        for (std::size_t j = 0; j < 4; ++j) {
            const std::uint32_t v = values[j];
            std::uint32_t bytes = (0xE0 | v >> 12) | (0x80 | (v >> 6 & 0x3F)) << 8 | (0x80 | (v & 0x3F)) << 16;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            bytes = __builtin_bswap32(bytes);
#endif
            std::memcpy(w + 3 * j, &bytes, 4);
        }
        w += 12;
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
