// The stream converter's direct path from UTF-8 text to codes: UTF-8 bytes
// straight to the bytes of the list, handing whatever is not plain to the
// path through UTF-16.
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

}  // namespace cli
