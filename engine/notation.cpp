#include "engine/notation.h"

#include "common/unicode.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

constexpr Radix kDec = Radix::Decimal;
constexpr Radix kHex = Radix::Hexadecimal;

const std::array<NamedFormat, 8>& Formats() {
    static const std::array<NamedFormat, 8> formats = {{
        {"hash", {}},
        {"html", {.prefix = u"&#", .suffix = u";", .unit = Unit::CodePoint}},
        {"html-hex", {.prefix = u"&#x", .suffix = u";", .radix = kHex, .digits = 1, .unit = Unit::CodePoint}},
        {"js", {.prefix = u"\\u", .radix = kHex, .digits = 4}},
        {"es6", {.prefix = u"\\u{", .suffix = u"}", .radix = kHex, .digits = 1, .unit = Unit::CodePoint}},
        {"uplus", {.prefix = u"U+", .between = u" ", .radix = kHex, .digits = 4, .unit = Unit::CodePoint}},
        {"css", {.prefix = u"\\", .suffix = u" ", .radix = kHex, .digits = 1, .unit = Unit::CodePoint}},
        {"url", {.prefix = u"%", .radix = kHex, .digits = 2, .unit = Unit::Utf8}},
    }};
    return formats;
}

constexpr std::size_t kMostUnitDigits[3] = {4, 6, 2};  // in hexadecimal: U+FFFF, U+10FFFF, 0xFF

}  // namespace

bool Notation::Plain() const {
    return suffix.empty() && between.empty() && unit == Unit::Utf16 && !Mixed() && !lowercase &&
           LeastDigits() == (radix == Radix::Hexadecimal ? 4 : 1);
}

Notation PlainNotation(std::u16string_view separator, Radix radix) {
    Notation n;
    n.prefix = separator;
    n.radix = radix;
    return n;
}

std::span<const NamedFormat> NamedFormats() { return Formats(); }

std::optional<Notation> FormatByName(std::string_view name) {
    for (const NamedFormat& f : Formats())
        if (f.name == name) return f.notation;
    return std::nullopt;
}

std::optional<std::string_view> NameOf(const Notation& notation) {
    // Keeping ASCII is an option of every format, and a least number of digits
    // is the same however it is given.
    const auto form = [](Notation n) {
        n.digits = n.LeastDigits();
        n.keepAscii = false;
        return n;
    };
    for (const NamedFormat& f : Formats())
        if (form(f.notation) == form(notation)) return f.name;
    return std::nullopt;
}

std::size_t WriteDigits(char16_t* out, std::uint32_t value, const Notation& notation) {
    const std::size_t n = DigitCount(value, notation);
    if (notation.radix == Radix::Hexadecimal) {
        const char16_t* digits = notation.lowercase ? u"0123456789abcdef" : u"0123456789ABCDEF";
        for (std::size_t k = n; k-- > 0; value >>= 4) out[k] = digits[value & 15];
    } else {
        for (std::size_t k = n; k-- > 0; value /= 10) out[k] = static_cast<char16_t>(u'0' + value % 10);
    }
    return n;
}

Codes CodesAt(std::u16string_view text, std::size_t index, Unit unit) {
    const char16_t u = text[index];
    if (!unicode::IsSurrogate(u)) {
        if (unit != Unit::Utf8 || u < 0x80) return {{u, 0, 0, 0}, 1};
        char bytes[4];
        const std::size_t n = unicode::PutUtf8(bytes, u);
        Codes c{{0, 0, 0, 0}, static_cast<std::uint8_t>(n)};
        for (std::size_t k = 0; k < n; ++k) c.value[k] = static_cast<unsigned char>(bytes[k]);
        return c;
    }
    const bool paired = unicode::IsHigh(u) ? index + 1 < text.size() && unicode::IsLow(text[index + 1])
                                           : index > 0 && unicode::IsHigh(text[index - 1]);
    if (!paired) return {{u'?', 0, 0, 0}, 1};
    if (unit == Unit::Utf16) return {{u, 0, 0, 0}, 1};
    if (unicode::IsLow(u)) return {{0, 0, 0, 0}, 0};
    const char32_t cp = unicode::Join(u, text[index + 1]);
    if (unit == Unit::CodePoint) return {{cp, 0, 0, 0}, 1};
    char bytes[4];
    unicode::PutUtf8(bytes, cp);
    return {{static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]),
             static_cast<unsigned char>(bytes[2]), static_cast<unsigned char>(bytes[3])},
            4};
}

// Where no unit of the range is a surrogate, each unit is one code of its own value (or, in UTF-8,
// one to three bytes): the digits are counted without a branch, which the compiler turns into a
// loop over many units at a time. Summing the codes of a million CJK characters in lines of 40
// (bench_code_map WrittenFirstLookUpAtTheEnd) takes 0.41 ms this way, 3.8 ms unit by unit; at 10M
// characters that walk came before a key.
std::size_t WrittenLength(std::u16string_view text, std::size_t from, std::size_t to, const Notation& n, bool first,
                          char16_t lineBreak) {
    const bool hex = n.radix == Radix::Hexadecimal;
    const std::uint32_t least = static_cast<std::uint32_t>(n.LeastDigits());
    const bool utf8 = n.unit == Unit::Utf8;
    // UTF-8 bytes are counted here only where each takes the least digits (two hexadecimal ones).
    const bool counted = !utf8 || (hex && least >= 2);
    // Counted in 32 bits, as wide as a vector lane of the units' sums, a block of at most 2^24
    // units at a time.
    std::size_t length = 0, codes = 0;
    bool plain = counted;
    for (std::size_t block = from; plain && block < to;) {
        const std::size_t end = std::min(to, block + (std::size_t(1) << 24));
        std::uint32_t surrogates = 0, breaks = 0, digits = 0, bytes = 0;
        for (const char16_t u : text.substr(block, end - block)) {
            surrogates += (u & 0xF800) == 0xD800;
            breaks += u == lineBreak;
            if (utf8) {
                bytes += 1 + std::uint32_t(u >= 0x80) + (u >= 0x800);
            } else {
                const std::uint32_t natural = hex ? 1 + std::uint32_t(u > 0xF) + (u > 0xFF) + (u > 0xFFF)
                                                  : 1 + std::uint32_t(u > 9) + (u > 99) + (u > 999) + (u > 9999);
                digits += natural > least ? natural : least;
            }
        }
        plain = surrogates == 0;
        const std::size_t units = utf8 ? bytes : end - block;
        codes += units;
        length += units * CodeLength(0, n) - units * least + (utf8 ? units * least : digits);
        // A line break is two codes, CR and LF, not one of its own value.
        if (breaks != 0 && lineBreak != 0) {
            const Codes one = CodesAt(std::u16string_view(&lineBreak, 1), 0, n.unit);
            std::size_t own = 0;
            for (std::uint8_t k = 0; k < one.count; ++k) own += CodeLength(one.value[k], n);
            length += breaks * (CodeLength(u'\r', n) + CodeLength(u'\n', n) - own);
            codes += breaks * (2 - one.count);
        }
        block = end;
    }
    if (!plain) {
        length = codes = 0;
        const auto add = [&](std::uint32_t value) {
            length += CodeLength(value, n);
            ++codes;
        };
        for (std::size_t i = from; i < to; ++i) {
            if (lineBreak != 0 && text[i] == lineBreak) {
                add(u'\r');
                add(u'\n');
                continue;
            }
            const Codes c = CodesAt(text, i, n.unit);
            for (std::uint8_t k = 0; k < c.count; ++k) add(c.value[k]);
        }
    }
    if (codes == 0) return 0;
    return length + n.between.size() * (codes - (first ? 1 : 0));
}

bool SplitsAtEachPrefix(const Notation& n) {
    if (n.prefix.empty() || n.Mixed()) return false;
    // No unit of the prefix may be a digit (of either case), and its first
    // unit may stand nowhere in what follows a code before the next prefix:
    // then every occurrence begins at a prefix the writer wrote.
    for (char16_t c : n.prefix)
        if (DigitValue(c, Radix::Hexadecimal) >= 0) return false;
    const char16_t first = n.prefix[0];
    return n.suffix.find(first) == std::u16string::npos && n.between.find(first) == std::u16string::npos;
}

std::size_t FixedWidth(const Notation& n) {
    if (n.radix != Radix::Hexadecimal || !n.suffix.empty()) return 0;
    const std::size_t most = kMostUnitDigits[static_cast<int>(n.unit)];
    return static_cast<std::size_t>(n.LeastDigits()) >= most ? static_cast<std::size_t>(n.LeastDigits()) : 0;
}

}  // namespace engine
