// Codes to text in an encoding of the code-page tables (GBK, BIG5, the
// single-byte pages...): a code list is ASCII, which such an encoding keeps
// as it is, so its tokens are read from the bytes as UTF-8's fused path
// reads them. The usual decimal list after a one-byte separator is read here
// and written straight from the table; other plain and named forms are read
// by UTF-8's readers to UTF-8, which the table then writes. Whatever those
// readers leave goes through UTF-16, as in any encoding.
//
// Text to codes in such an encoding, in the plain notation: ASCII and the
// characters of one or two bytes that the tables give as one unit are
// written straight as codes; the rest (a sequence the chunk cuts, invalid
// bytes, a longer sequence, two units, the input's final line break) goes
// through UTF-16 a few bytes at a time.
#include "cli/stream.h"

#include "cli/stream_parts.h"
#include "common/string_growth.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "cli/byte_scan.h"
#include "cli/decimal_bytes.h"
#include "cli/digits.h"

namespace cli {
namespace {

using digits::DigitsValue;
using digits::LeadingDigits;
using digits::Load8;

// Writes the bytes of the table's entry `e` for a unit, or "?" for one the
// encoding lacks; false for an entry the encoder itself must write.
inline bool PutEntry(char*& w, std::uint32_t e) {
    const std::uint32_t count = e >> 24;
    if (count - 1 < 3) [[likely]] {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(w, &e, 4);  // the fourth byte (the count) is written over next
#else
        w[0] = static_cast<char>(e);
        w[1] = static_cast<char>(e >> 8);
        w[2] = static_cast<char>(e >> 16);
#endif
        w += count;
        return true;
    }
    if (e != 0) return false;
    *w++ = '?';
    return true;
}

// Decimal codes after a one-byte separator, from s[0] on, while a whole
// token and its separator fit before `n` (UTF-8's ReadPlainDecimal, writing
// by the table): stops at a token that is not up to five digits, at a code
// that is 0, a surrogate or beyond U+FFFF, and at one whose bytes the table
// does not give (iconv writes them); where it stopped, at a token's start.
template <std::uint64_t (*BlockMask)(const unsigned char*, unsigned char, bool&)>
[[gnu::always_inline]] inline std::size_t ReadDecimal(const unsigned char* s, std::size_t n, unsigned char separator,
                                                      const std::uint32_t* entries, platform::TextEncoder& encoder,
                                                      char*& out) {
    char* w = out;
    std::size_t t = 0;
    bool previousPlain = true;  // the block before held only digits and separators (none before the first)
    for (std::size_t block = 0; block + 64 + 8 <= n; block += 64) {
        bool plain;
        std::uint64_t mask = BlockMask(s + block, separator, plain);
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t p = block + static_cast<std::size_t>(__builtin_ctzll(mask));
            const std::size_t k = p - t;
            if (k > 0) {
                if (k > 5) goto stop;
                const std::uint64_t v = Load8(s + t);
                // A token that ends here began at most five bytes back: in this
                // block, or in the one before it.
                if ((!plain || (t < block && !previousPlain)) && LeadingDigits(v) < k) [[unlikely]]
                    goto stop;
                const std::uint32_t value = DigitsValue(v, k);
                if (value - 1 >= 0xFFFF || (value >= 0xD800 && value <= 0xDFFF)) goto stop;
                if (!PutEntry(w, entries[value]) && !PutEntry(w, encoder.UnitBytesOf(static_cast<char16_t>(value))))
                    goto stop;
            }
            t = p + 1;
        }
        previousPlain = plain;
    }
stop:
    out = w;
    return t;
}

#if MORVANE_SIMD_DISPATCH
MORVANE_TARGET_AVX2 std::size_t ReadDecimalAvx2(const unsigned char* s, std::size_t n, unsigned char separator,
                                                const std::uint32_t* entries, platform::TextEncoder& encoder,
                                                char*& w) {
    return ReadDecimal<scan::BlockMaskAvx2>(s, n, separator, entries, encoder, w);
}
#endif

std::size_t ReadDecimalAt(simd::Level level, const unsigned char* s, std::size_t n, unsigned char separator,
                          const std::uint32_t* entries, platform::TextEncoder& encoder, char*& w) {
    switch (level) {
#if MORVANE_SIMD_DISPATCH
    case simd::Level::Avx2: return ReadDecimalAvx2(s, n, separator, entries, encoder, w);
#endif
#if MORVANE_BYTE_SCAN_SSE2
    case simd::Level::Ssse3:
    case simd::Level::Sse2: return ReadDecimal<scan::BlockMaskSse2>(s, n, separator, entries, encoder, w);
#endif
    default: return ReadDecimal<scan::BlockMaskPlain>(s, n, separator, entries, encoder, w);
    }
}

// After the decimal reader stops, UTF-8's reader takes this much (a pair of
// codes, a code of four bytes), and the decimal reader goes on after it.
constexpr std::size_t kReaderWindow = 4096;

}  // namespace

// Whether the tokens may be read around the decoder and the encoder: both
// go by the tables and hold nothing back, the separator and the notation
// are those UTF-8's readers take, and --strict has nothing left to find (the
// readers do not look for characters the encoding lacks).
bool StreamConverter::ByTable() const {
    return !utf8_ && (plainSeparator_ || notationTokens_) && decoder_->ByTable() && encoder_->ByTable() &&
           (!settings_.strict || loss_);
}

// Reads decimal tokens after a one-byte separator, written by the table;
// the bytes read.
std::size_t StreamConverter::DecimalByTable(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::uint32_t* entries = encoder_->UnitBytes();
    std::size_t i = 0;
    // A token of one digit and its separator give at most three bytes, and
    // four are stored.
    strings::Append(out, n + n / 2 + 8, [&](char* const begin) {
        char* w = begin;
        i = ReadDecimalAt(simd::ActiveLevel(), s, n, static_cast<unsigned char>(separatorBytes_[0]), entries, *encoder_,
                          w);
        return static_cast<std::size_t>(w - begin);
    });
    // What was read is ASCII without a line break.
    position_.Skip(i);
    consumed_ += i;
    return i;
}

std::optional<StreamError> StreamConverter::TableToText(std::string_view chunk, bool last, std::string& out) {
    const bool decimal = plainSeparator_ && settings_.radix == engine::Radix::Decimal && separatorBytes_.size() == 1;
    std::size_t p = 0;
    while (true) {
        if (HoldsNothing() && ByTable()) {
            while (p < chunk.size()) {
                std::size_t q = p;
                if (decimal) q += DecimalByTable(chunk.substr(q), out);
                if (q < chunk.size()) {
                    const std::string_view window = chunk.substr(q, decimal ? kReaderWindow : chunk.size());
                    tokensUtf8_.clear();
                    q += plainSeparator_ ? PlainTokens(window, tokensUtf8_) : NotationTokens(window, tokensUtf8_);
                    encoder_->EncodeUtf8(tokensUtf8_, out);
                }
                if (q == p) break;
                p = q;
            }
            if (p == chunk.size() && !last) return std::nullopt;
        }
        if (auto error = ThroughUnitsPastSeparator(chunk, p, last, out)) return error;
        if (p == chunk.size()) return std::nullopt;
    }
}

namespace {

// What the writer of codes counted, for the position.
struct Counted {
    std::uint64_t characters = 0;
    std::uint64_t breaks = 0;
    std::uint64_t afterBreak = 0;
};

// The count in the last byte of a decimal entry read as a number.
inline std::size_t CountOf(std::uint64_t entry) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<std::size_t>(entry >> 56);
#else
    return static_cast<std::size_t>(entry & 0xFF);
#endif
}

// Writes the separator.
template <bool OneByteSeparator>
inline void PutSeparator(char*& w, std::string_view sep) {
    if constexpr (OneByteSeparator) {
        *w++ = sep[0];
    } else {
        std::memcpy(w, sep.data(), sep.size());
        w += sep.size();
    }
}

// Writes the digits of a unit: four hexadecimal ones, or the decimal ones
// from their table (eight bytes stored, the caller leaves room).
template <bool Hex>
inline void PutDigits(char*& w, std::uint32_t u) {
    if constexpr (Hex) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        w[0] = kHex[u >> 12];
        w[1] = kHex[u >> 8 & 15];
        w[2] = kHex[u >> 4 & 15];
        w[3] = kHex[u & 15];
        w += 4;
    } else {
        const char* e = Decimals().entry[u];
        std::memcpy(w, e, 8);
        w += static_cast<unsigned char>(e[7]);
    }
}

// The codes of the characters at s[0, n), after the separator each, as the
// engine writes them: while a character is ASCII, or one or two bytes that
// the tables give as one unit (asking iconv of two bytes not asked yet);
// the bytes read, up to the first character it does not take. Decimal
// codes of two bytes come from `written`, the decimal entry of each two
// bytes' unit (0 until first written), one look-up instead of two: GBK to
// codes 0.0221 s against 0.0234 s (medians of seven paired runs).
template <bool Hex, bool OneByteSeparator, bool Leads>
std::size_t WriteTableCodes(const unsigned char* s, std::size_t n, std::string_view sep, const std::uint32_t* singles,
                            const std::uint32_t* pairs, std::uint64_t* written, platform::TextDecoder& decoder,
                            char*& out, Counted& counted) {
    using platform::TextDecoder;
    char* w = out;
    std::size_t i = 0;
    std::uint64_t characters = 0, breaks = 0, lastBreakEnd = 0;
    while (i < n) {
        std::uint32_t u = s[i];
        if constexpr (Leads) {
            // A page of two-byte characters reads ASCII without a look-up.
            if (u < 0x80) {
                if (u == '\n') [[unlikely]] {
                    ++breaks;
                    lastBreakEnd = characters + 1;
                }
                ++characters;
                ++i;
                PutSeparator<OneByteSeparator>(w, sep);
                PutDigits<Hex>(w, u);
                continue;
            }
            u = singles[u];
            std::size_t length = 1;
            if (u == TextDecoder::kLeadByte) {
                if (i + 1 >= n) break;
                const std::size_t at = (std::size_t{s[i]} << 8 | s[i + 1]) - 0x8000;
                if constexpr (!Hex) {
                    std::uint64_t entry = written[at];
                    if (entry != 0) [[likely]] {
                        // And the written ones right after it, without the
                        // byte's look-up (two bytes that a byte not leading
                        // any begins have no entry): GBK to codes 0.0194 s
                        // against 0.0226 s (medians of nine paired runs).
                        do {
                            ++characters;
                            i += 2;
                            PutSeparator<OneByteSeparator>(w, sep);
                            std::memcpy(w, &entry, 8);
                            w += CountOf(entry);
                            if (i + 1 >= n || s[i] < 0x80) break;
                            entry = written[(std::size_t{s[i]} << 8 | s[i + 1]) - 0x8000];
                        } while (entry != 0);
                        continue;
                    }
                }
                u = pairs[at];
                if (u == TextDecoder::kNotAsked) [[unlikely]]
                    u = decoder.PairOf(s[i], s[i + 1]);
                length = 2;
            }
            // One compare for the usual units; a unit below 0x80 (a line
            // break?), a surrogate (which no table gives) and the entries
            // that are not units are left to the path through UTF-16.
            if (u - 0x80 >= 0xD800 - 0x80) [[unlikely]]
                if (u < 0xE000 || u >= 0x10000) break;
            if constexpr (!Hex)
                if (length == 2)
                    std::memcpy(&written[(std::size_t{s[i]} << 8 | s[i + 1]) - 0x8000], Decimals().entry[u], 8);
            ++characters;
            i += length;
        } else {
            // A page of one-byte characters looks every byte up, ASCII too
            // (no branch where ASCII and other letters alternate, as in its
            // words): KOI8-R to codes 0.0167 s against 0.0346 s (medians of
            // seven paired runs).
            u = singles[u];
            if (u >= 0xD800) [[unlikely]]
                if (u < 0xE000 || u >= 0x10000) break;
            ++characters;
            if (u == '\n') [[unlikely]] {
                ++breaks;
                lastBreakEnd = characters;
            }
            ++i;
        }
        PutSeparator<OneByteSeparator>(w, sep);
        PutDigits<Hex>(w, u);
    }
    out = w;
    counted = {characters, breaks, characters - lastBreakEnd};
    return i;
}

// The decimal entries of each two bytes' unit, 0 until first written, kept
// for the process beside the code page's own entries of two bytes (which
// stay where they are for the process, on its one converting thread): a run
// over many small files fills them once.
std::uint64_t* WrittenPairs(const std::uint32_t* pairs) {
    static std::map<const std::uint32_t*, std::unique_ptr<std::uint64_t[]>> known;
    std::unique_ptr<std::uint64_t[]>& table = known[pairs];
    if (!table) table = std::make_unique<std::uint64_t[]>(std::size_t{128} * 256);
    return table.get();
}

// Bytes a time that the path through UTF-16 takes where the writer of codes
// stops (a longer sequence is at most eight).
constexpr std::size_t kThroughUnitsPiece = 16;

}  // namespace

// Whether text to codes may be written from the tables' look-up: the plain
// notation with an ASCII separator (written without the encoder), decoded
// by the tables.
bool StreamConverter::CodesByTable() const { return asciiCodes_ && decoder_->ByTable() && decoder_->ByteEntries(); }

// Writes the codes of `bytes` from the tables; the bytes read.
std::size_t StreamConverter::TableCodes(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::string_view sep = separatorBytes_;
    const bool hex = settings_.radix == engine::Radix::Hexadecimal;
    const std::uint32_t* singles = decoder_->ByteEntries();
    const std::uint32_t* pairs = decoder_->PairEntries();
    std::size_t i = 0;
    Counted counted;
    // A byte gives at most one unit, which gives the separator and five
    // digits (eight bytes of a decimal entry are written whatever its length).
    strings::Append(out, n * (sep.size() + 5) + 8, [&](char* const begin) {
        char* w = begin;
        const auto write = [&]<bool Hex, bool OneByteSeparator>() {
            if (!pairs)
                return WriteTableCodes<Hex, OneByteSeparator, false>(s, n, sep, singles, pairs, nullptr, *decoder_, w,
                                                                     counted);
            return WriteTableCodes<Hex, OneByteSeparator, true>(
                s, n, sep, singles, pairs, Hex ? nullptr : WrittenPairs(pairs), *decoder_, w, counted);
        };
        if (hex)
            i = sep.size() == 1 ? write.operator()<true, true>() : write.operator()<true, false>();
        else
            i = sep.size() == 1 ? write.operator()<false, true>() : write.operator()<false, false>();
        return static_cast<std::size_t>(w - begin);
    });
    position_.Count(counted.characters, counted.breaks, counted.afterBreak);
    consumed_ += i;
    return i;
}

std::optional<StreamError> StreamConverter::TableToCodes(std::string_view chunk, bool last, std::string& out) {
    std::size_t p = 0;
    while (true) {
        if (HoldsNothing() && CodesByTable()) {
            // A line break at the end may be the input's last, which the path
            // through UTF-16 leaves out or holds.
            std::string_view rest = chunk.substr(p);
            if (!settings_.exact) rest.remove_suffix(stream_parts::MaybeFinalBreak(rest));
            p += TableCodes(rest, out);
            if (p == chunk.size() && !last) return std::nullopt;
        }
        // What the writer leaves goes through UTF-16 a few bytes at a time
        // (all of them once the decoder has turned to iconv).
        const std::size_t q = CodesByTable() ? std::min(chunk.size(), p + kThroughUnitsPiece) : chunk.size();
        const bool final = last && q == chunk.size();
        if (auto error = ThroughUnits(chunk.substr(p, q - p), final, out)) return error;
        p = q;
        if (p == chunk.size()) return std::nullopt;
    }
}

}  // namespace cli
