#include "engine/codes.h"

#include "common/string_growth.h"
#include "common/unicode.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/decoder.h"
#include "engine/reader.h"
#include "engine/scan.h"

namespace engine {
namespace {

constexpr char16_t kQuestionMark = u'?';

using unicode::IsHigh;
using unicode::IsLow;
using unicode::IsSurrogate;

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
    for (int k = 0; k < count; ++k)
        lanes |= static_cast<std::uint64_t>(static_cast<unsigned char>(digits[k])) << (16 * k);
    return lanes;
}

// Two hexadecimal digits per byte value. Hexadecimal TextToCodes: 1.23 ms per
// million units against 1.90 ms writing each digit from its nibble, 1.5x
// (bench_engine, medians of three runs, side by side).
struct HexTable {
    std::uint32_t pair[256];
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
// Decimal TextToCodes: 2.3 ms per million units against 12.3 ms dividing by
// ten digit by digit, 5.3x (measured as the table above).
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

template <Radix R, bool OneUnitSeparator, bool CrLf = false>
std::size_t EncodeInto(char16_t* out, std::u16string_view text, std::u16string_view sep) {
    char16_t* w = out;
    const auto put = [&](std::uint32_t c) {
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
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = text[i];
        if (IsSurrogate(c)) [[unlikely]]
            c = CharToCode(text, i);
        if constexpr (CrLf)
            if (c == u'\n') put(u'\r');
        put(c);
    }
    return static_cast<std::size_t>(w - out);
}

// Room for the codes of `text`: exact unless the text has a lone surrogate,
// whose "?" is shorter, plus the slack WriteDecimal needs.
template <Radix R>
std::size_t EncodeCapacity(std::u16string_view text, std::size_t separatorSize, bool crLf = false) {
    // With crLf, a CR is written before each LF.
    const std::size_t cr = crLf ? static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n')) : 0;
    std::size_t digits = 0;
    if constexpr (R == Radix::Hexadecimal) {
        digits = (text.size() + cr) * 4;
    } else {
        for (char16_t u : text) digits += DecimalDigitCount(u);
        digits += cr * DecimalDigitCount(u'\r');
    }
    return digits + (text.size() + cr) * separatorSize + kSlack;
}

template <Radix R>
std::size_t EncodeAny(char16_t* out, std::u16string_view text, std::u16string_view sep, bool crLf = false) {
    if (crLf)
        return sep.size() == 1 ? EncodeInto<R, true, true>(out, text, sep) : EncodeInto<R, false, true>(out, text, sep);
    return sep.size() == 1 ? EncodeInto<R, true>(out, text, sep) : EncodeInto<R, false>(out, text, sep);
}

template <Radix R>
std::u16string Encode(std::u16string_view text, std::u16string_view sep) {
    return BuildString(EncodeCapacity<R>(text, sep.size()),
                       [&](char16_t* out) { return EncodeAny<R>(out, text, sep); });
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

// Digit values of the ASCII range for one radix; 0xFF marks a non-digit.
// Hexadecimal CodesToText: 3.7 ms per million codes against 13.8 ms with the
// range tests of HexDigit, whose branches mispredict on mixed digits and
// letters, 3.7x (bench_engine, medians of three runs, side by side).
struct DigitTable {
    std::uint8_t value[128];
};
constexpr DigitTable MakeDigitTable(Radix radix) {
    DigitTable t{};
    for (int c = 0; c < 128; ++c) {
        const int d =
            radix == Radix::Hexadecimal ? HexDigit(static_cast<char16_t>(c)) : DecimalDigit(static_cast<char16_t>(c));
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
    if constexpr (R == Radix::Decimal) {
        if (length <= 5 && eightReadable) {
            const std::int32_t value = scan::Decimal5(token, length);
            if (value >= 0) return value;
            return Unwrap(ReadToken(std::u16string_view(token, length), R));
        }
    }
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

// Where one call's scan ended.
struct Scan {
    std::size_t stoppedAt = std::u16string_view::npos;
    std::size_t rest = 0;
};

// What one call wrote, and where it ended.
struct Decoded {
    Scan scan;
    std::size_t written;
    char16_t pending;
};

// Ends the output: a pending high surrogate stays pending only while more
// of the list is to come.
inline Decoded Close(Decoder& decoder, Scan scan, bool last) {
    if (last || scan.stoppedAt != std::u16string_view::npos) decoder.Flush();
    return {scan, decoder.written(), decoder.pending()};
}

// Reads the tokens between separators as the scan finds them, in order.
template <Radix R>
class Tokens {
public:
    Tokens(std::u16string_view codes, std::size_t separatorLength, Decoder& decoder)
        : s_(codes.data()), n_(codes.size()), m_(separatorLength), decoder_(decoder) {}

    // A separator begins at `at`. False once a token has failed. One that
    // begins inside the previous separator does not count (in "###" with
    // "##" only the first two units are a separator).
    template <bool MayOverlap = true>
    bool Separator(std::size_t at) {
        if (MayOverlap && at < start_) return true;
        if (!Token(at)) return false;
        start_ = at + m_;
        return true;
    }

    // Ends the scan; the token after the last separator is read only if
    // `last`, otherwise left for the next piece.
    Scan End(bool last) {
        if (scan_.stoppedAt == std::u16string_view::npos) {
            if (last) Token(n_);
            scan_.rest = last ? n_ : start_;
        }
        return scan_;
    }

    std::size_t start() const { return start_; }

private:
    bool Token(std::size_t end) {
        if (end == start_) return true;
        const std::int64_t code = ReadKnownToken<R>(s_ + start_, end - start_, start_ + 8 <= n_);
        if (code == kBadToken) {
            scan_.stoppedAt = scan_.rest = start_;
            return false;
        }
        decoder_.Put(static_cast<std::int32_t>(code));
        return true;
    }

    const char16_t* s_;
    std::size_t n_;
    std::size_t m_;
    Decoder& decoder_;
    std::size_t start_ = 0;  // where the current token begins
    Scan scan_;
};

// A separator of M = 1 or 2 units: the places where it begins are found
// sixteen units at a time.
//
// The decoder lives in each of these functions rather than in their caller,
// so that its write position stays in a register: handed in by reference it
// cost hexadecimal lists a fifth of their speed.
template <Radix R, std::size_t M>
Decoded DecodeShortSeparator(char16_t* out, std::u16string_view codes, std::u16string_view sep, char16_t pending,
                             bool last) {
    Decoder decoder(out, pending);
    Tokens<R> tokens(codes, M, decoder);
    const std::size_t n = codes.size();
    const char16_t* s = codes.data();
    const char16_t a = sep[0];
    const char16_t b = sep[M - 1];
    std::size_t block = 0;
    for (; block + 16 + M - 1 <= n; block += 16) {
        unsigned mask = M == 1 ? scan::UnitMask(s + block, a) : scan::PairMask(s + block, a, b);
        for (; mask != 0; mask &= mask - 1)
            if (!tokens.template Separator<(M > 1)>(block + static_cast<std::size_t>(__builtin_ctz(mask))))
                return Close(decoder, tokens.End(last), last);
    }
    for (; block + M <= n; ++block)
        if (s[block] == a && s[block + M - 1] == b && !tokens.template Separator<(M > 1)>(block))
            return Close(decoder, tokens.End(last), last);
    return Close(decoder, tokens.End(last), last);
}

// Longer separators: leftmost occurrences by Knuth-Morris-Pratt, so that the
// search stays linear in the codes whatever the separator; between partial
// matches the first unit is looked for sixteen units at a time.
template <Radix R>
Decoded DecodeLongSeparator(char16_t* out, std::u16string_view codes, std::u16string_view sep, char16_t pending,
                            bool last) {
    Decoder decoder(out, pending);
    Tokens<R> tokens(codes, sep.size(), decoder);
    const SeparatorSearch search(sep);
    for (std::size_t from = 0, at; (at = search.Find(codes, from)) != std::u16string_view::npos; from = at + sep.size())
        if (!tokens.Separator(at)) break;
    return Close(decoder, tokens.End(last), last);
}

// The empty separator: the whole list is one token.
template <Radix R>
Decoded DecodeWhole(char16_t* out, std::u16string_view codes, char16_t pending, bool last) {
    Decoder decoder(out, pending);
    Tokens<R> tokens(codes, 0, decoder);
    return Close(decoder, tokens.End(last), last);
}

template <Radix R>
CodesPiece Decode(std::u16string_view codes, std::u16string_view sep, char16_t pending, bool last) {
    CodesPiece result{{}, std::u16string_view::npos, 0, 0};
    // Every unit of output takes at least one unit of input (a code that gives
    // a surrogate pair is written with five characters or more), and a
    // pending high surrogate may add one.
    result.text = BuildString(codes.size() + 3, [&](char16_t* out) {
        Decoded d;
        if (sep.empty())
            d = DecodeWhole<R>(out, codes, pending, last);
        else if (sep.size() == 1)
            d = DecodeShortSeparator<R, 1>(out, codes, sep, pending, last);
        else if (sep.size() == 2)
            d = DecodeShortSeparator<R, 2>(out, codes, sep, pending, last);
        else
            d = DecodeLongSeparator<R>(out, codes, sep, pending, last);
        result.stoppedAt = d.scan.stoppedAt;
        result.rest = d.scan.rest;
        result.pending = d.pending;
        return d.written;
    });
    return result;
}

// The notation's pieces held apart from it, so that writing through the output pointer, which
// could alias a string's units as far as the compiler knows, need not read them again: 11.8 ms per
// million units of CJK and ASCII in html against 5.0 ms so (bench_engine BM_FormatToCodes, one
// run each, side by side).
struct Pieces {
    const char16_t *prefix, *suffix, *between, *digits;
    std::size_t prefixSize, suffixSize, betweenSize, least;
};

template <bool Hex>
inline char16_t* PutCode(char16_t* w, std::uint32_t value, const Pieces& p, bool between) {
    if (between) w = std::copy(p.between, p.between + p.betweenSize, w);
    w = std::copy(p.prefix, p.prefix + p.prefixSize, w);
    std::size_t count = NaturalDigits(value, Hex ? Radix::Hexadecimal : Radix::Decimal);
    if (count < p.least) count = p.least;
    char16_t* const end = w + count;
    for (char16_t* q = end; q != w;) {
        --q;
        if constexpr (Hex) {
            *q = p.digits[value & 15];
            value >>= 4;
        } else {
            *q = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        }
    }
    return std::copy(p.suffix, p.suffix + p.suffixSize, end);
}

template <bool Hex>
std::size_t WriteGeneralIn(char16_t* out, std::u16string_view text, const Notation& n, bool crLf) {
    const Pieces p{
        n.prefix.data(), n.suffix.data(), n.between.data(), n.lowercase ? u"0123456789abcdef" : u"0123456789ABCDEF",
        n.prefix.size(), n.suffix.size(), n.between.size(), static_cast<std::size_t>(n.LeastDigits())};
    const bool mixed = n.Mixed(), utf8 = n.unit == Unit::Utf8;
    const bool fixed = FixedWidth(n) != 0;
    const char16_t prefixFirst = mixed ? n.prefix[0] : 0, betweenFirst = p.betweenSize ? n.between[0] : 0;
    char16_t* w = out;
    bool afterCode = false, any = false;
    const std::size_t size = text.size();
    const char16_t* t = text.data();
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t c = t[i];
        if (mixed && ((c >= 0x20 && c <= 0x7E) || c == u'\n' || c == u'\r')) {
            const bool readAsCode = c == prefixFirst ||
                                    (afterCode && p.suffixSize == 0 && !fixed && DigitValue(c, n.radix) >= 0) ||
                                    (afterCode && p.betweenSize != 0 && c == betweenFirst);
            if (!readAsCode) {
                *w++ = c;
                afterCode = false;
                any = true;
                continue;
            }
        } else if (crLf && c == u'\n') {
            w = PutCode<Hex>(w, u'\r', p, any && afterCode);
            w = PutCode<Hex>(w, u'\n', p, true);
            afterCode = any = true;
            continue;
        }
        if (!IsSurrogate(c) && (!utf8 || c < 0x80)) [[likely]] {
            w = PutCode<Hex>(w, c, p, any && afterCode);
        } else {
            const Codes codes = CodesAt(text, i, n.unit);
            for (std::uint8_t k = 0; k < codes.count; ++k)
                w = PutCode<Hex>(w, codes.value[k], p, (any && afterCode) || k > 0);
            if (codes.count == 0) continue;
        }
        afterCode = any = true;
    }
    return static_cast<std::size_t>(w - out);
}

// Any notation but the plain one: the prefix, the digits and the suffix of
// each code, the text between two codes; with Mixed, printable ASCII and line
// breaks kept as they are, but where a kept unit could be read as part of a
// code (the prefix's first unit, a digit right after a code of no fixed
// width, the text between's first unit right after a code), which is written
// as its code too, so that every text reads back exactly.
std::size_t WriteGeneral(char16_t* out, std::u16string_view text, const Notation& n, bool crLf) {
    return n.radix == Radix::Hexadecimal ? WriteGeneralIn<true>(out, text, n, crLf)
                                         : WriteGeneralIn<false>(out, text, n, crLf);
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
    const auto cp = static_cast<char32_t>(code);
    return {{unicode::HighOf(cp), unicode::LowOf(cp)}, 2};
}

std::u16string TextToCodes(std::u16string_view text, std::u16string_view separator, Radix radix) {
    if (text.empty()) return {};
    switch (radix) {
    case Radix::Decimal: return Encode<Radix::Decimal>(text, separator);
    case Radix::Hexadecimal: return Encode<Radix::Hexadecimal>(text, separator);
    }
    return {};
}

std::size_t CodesCapacity(std::u16string_view text, std::size_t separatorSize, Radix radix, Breaks breaks) {
    if (text.empty()) return 0;
    const bool crLf = breaks == Breaks::CrLf;
    return radix == Radix::Hexadecimal ? EncodeCapacity<Radix::Hexadecimal>(text, separatorSize, crLf)
                                       : EncodeCapacity<Radix::Decimal>(text, separatorSize, crLf);
}

std::size_t WriteCodes(std::u16string_view text, std::u16string_view separator, Radix radix, char16_t* out,
                       Breaks breaks) {
    if (text.empty()) return 0;
    const bool crLf = breaks == Breaks::CrLf;
    return radix == Radix::Hexadecimal ? EncodeAny<Radix::Hexadecimal>(out, text, separator, crLf)
                                       : EncodeAny<Radix::Decimal>(out, text, separator, crLf);
}

CodesPiece CodesToTextPiece(std::u16string_view codes, std::u16string_view separator, Radix radix, char16_t pending,
                            bool last) {
    switch (radix) {
    case Radix::Decimal: return Decode<Radix::Decimal>(codes, separator, pending, last);
    case Radix::Hexadecimal: return Decode<Radix::Hexadecimal>(codes, separator, pending, last);
    }
    return {{}, std::u16string_view::npos, 0, 0};
}

CodesResult CodesToText(std::u16string_view codes, std::u16string_view separator, Radix radix) {
    CodesPiece piece = CodesToTextPiece(codes, separator, radix, 0, true);
    return {std::move(piece.text), piece.stoppedAt, piece.stoppedAt};
}

std::u16string TextToCodes(std::u16string_view text, const Notation& notation) {
    if (notation.Plain()) return TextToCodes(text, notation.prefix, notation.radix);
    return BuildString(CodesCapacity(text, notation), [&](char16_t* out) { return WriteCodes(text, notation, out); });
}

std::size_t CodesCapacity(std::u16string_view text, const Notation& notation, Breaks breaks) {
    if (notation.Plain()) return CodesCapacity(text, notation.prefix.size(), notation.radix, breaks);
    // A unit kept as it is takes one unit, never more than its codes.
    return WrittenLength(text, 0, text.size(), notation, true, breaks == Breaks::CrLf ? u'\n' : 0);
}

std::size_t WriteCodes(std::u16string_view text, const Notation& notation, char16_t* out, Breaks breaks) {
    if (notation.Plain()) return WriteCodes(text, notation.prefix, notation.radix, out, breaks);
    return WriteGeneral(out, text, notation, breaks == Breaks::CrLf);
}

CodesPiece CodesToTextPiece(std::u16string_view codes, const Notation& notation, char16_t pending, bool last) {
    if (notation.Plain()) {
        CodesPiece piece = CodesToTextPiece(codes, notation.prefix, notation.radix, pending, last);
        piece.badAt = piece.stoppedAt;
        return piece;
    }
    return ReadList(codes, notation, pending, last);
}

CodesResult CodesToText(std::u16string_view codes, const Notation& notation) {
    CodesPiece piece = CodesToTextPiece(codes, notation, 0, true);
    return {std::move(piece.text), piece.stoppedAt, piece.badAt};
}

SeparatorSearch::SeparatorSearch(std::u16string_view separator) : separator_(separator), border_(separator.size(), 0) {
    // border_[k]: the length of the longest proper prefix of the separator's
    // first k + 1 units that is also their suffix.
    for (std::size_t k = 1, b = 0; k < separator_.size(); ++k) {
        while (b > 0 && separator_[k] != separator_[b]) b = border_[b - 1];
        if (separator_[k] == separator_[b]) ++b;
        border_[k] = static_cast<std::uint32_t>(b);
    }
}

std::size_t SeparatorSearch::Find(std::u16string_view codes, std::size_t from) const {
    std::size_t matched = 0;
    return Resume(codes, from, matched);
}

std::size_t SeparatorSearch::Resume(std::u16string_view codes, std::size_t from, std::size_t& matched) const {
    constexpr auto npos = std::u16string_view::npos;
    const std::size_t m = separator_.size();
    const std::size_t n = codes.size();
    if (m == 0) {
        matched = 0;
        return npos;
    }
    const char16_t* s = codes.data();
    const char16_t first = separator_[0];
    for (std::size_t i = from; i < n;) {
        if (matched == 0) {
            // Nothing matched yet: skip to the next unit that can begin the separator.
            while (i + 16 <= n) {
                const unsigned mask = scan::UnitMask(s + i, first);
                if (mask != 0) {
                    i += static_cast<std::size_t>(__builtin_ctz(mask));
                    break;
                }
                i += 16;
            }
            while (i < n && s[i] != first) ++i;
            if (i >= n) return npos;
        }
        if (s[i] == separator_[matched]) {
            ++i;
            if (++matched == m) {
                matched = 0;
                return i - m;
            }
        } else {
            matched = border_[matched - 1];  // matched > 0 here: s[i] == first when matched == 0
        }
    }
    return npos;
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

bool CanStillRead(std::u16string_view start, Radix radix) {
    if (start.empty() || ReadToken(start, radix)) return true;
    // Whatever the start lacks (a digit after a sign or a prefix, after
    // blanks), one more digit gives; it cannot undo an overflow or a unit
    // that is no part of a number. A "1" overflows only where a "0" would
    // too: neither limit, 2147483647 nor 2147483648, ends in 0.
    std::u16string longer(start);
    longer += u'1';
    return ReadToken(longer, radix).has_value();
}

std::u16string ShortTokenStart(std::u16string_view t, Radix radix) {
    std::size_t i = 0;
    std::u16string out;
    if (radix == Radix::Decimal) {
        if (i < t.size() && t[i] == u' ') out += u' ';
        while (i < t.size() && t[i] == u' ') ++i;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) out += t[i++];
        if (i < t.size() && (t[i] == u'$' || t[i] == u'x' || t[i] == u'X')) {
            out += t[i++];
            radix = Radix::Hexadecimal;
        } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
            out += t.substr(i, 2);
            i += 2;
            radix = Radix::Hexadecimal;
        }
    }
    std::size_t zeros = 0;
    while (i + zeros < t.size() && t[i + zeros] == u'0') ++zeros;
    out.append(std::min<std::size_t>(zeros, radix == Radix::Decimal ? 2 : 1), u'0');
    out += t.substr(i + zeros);
    return out;
}

}  // namespace engine
