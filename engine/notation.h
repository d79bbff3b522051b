// How codes are written: the one home of the code format. Every part of the
// program that writes, reads or measures a code list (the engine's writer and
// reader, the maps between codes and text, the window's mirror, morvane-cli's
// fast paths) takes the format from a Notation and the arithmetic from here.
//
// A list is, for each code of the text, the prefix, the number and the
// suffix, with the text between written between two codes:
//
//     #20320#22909          hash: prefix "#", decimal, UTF-16 units
//     &#20320;&#128512;     html: prefix "&#", suffix ";", code points
//     U+4F60 U+1F600        uplus: prefix "U+", between " ", hexadecimal
//     %E4%BD%A0             url: prefix "%", UTF-8 bytes, two hex digits
//
// With keepAscii, printable ASCII and line breaks stay as they are and only
// the other characters become codes ("Hello \u4F60\u597D").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

enum class Radix { Decimal = 10, Hexadecimal = 16 };

// What one code stands for: a UTF-16 code unit (a character beyond U+FFFF is
// two codes, its surrogates), a code point, or one byte of the character's
// UTF-8 form.
enum class Unit { Utf16, CodePoint, Utf8 };

struct Notation {
    std::u16string prefix = u"#";  // before each code (the separator)
    std::u16string suffix{};       // after each code
    std::u16string between{};      // between two codes
    Radix radix = Radix::Decimal;
    bool lowercase = false;  // hexadecimal digits a-f instead of A-F
    // The least number of digits, zero-padded; kRadixDigits for the radix's
    // own: four in hexadecimal, none (one digit at least) in decimal.
    int digits = kRadixDigits;
    Unit unit = Unit::Utf16;
    bool keepAscii = false;

    static constexpr int kRadixDigits = -1;
    static constexpr int kMostDigits = 16;

    bool operator==(const Notation&) const = default;

    // The least digits written (1 at least).
    int LeastDigits() const {
        if (digits == kRadixDigits) return radix == Radix::Hexadecimal ? 4 : 1;
        return digits < 1 ? 1 : digits > kMostDigits ? kMostDigits : digits;
    }
    // Whether keepAscii applies: it needs a prefix to tell codes from text.
    bool Mixed() const { return keepAscii && !prefix.empty(); }
    // The form the program has always written: the prefix before each code,
    // UTF-16 units, decimal or four upper-case hexadecimal digits.
    bool Plain() const;
};

// The default notation with another separator and radix.
Notation PlainNotation(std::u16string_view separator, Radix radix);

// The named formats, in the order the window offers them; the first is the
// default.
struct NamedFormat {
    std::string_view name;  // as the command line takes it
    Notation notation;
};
std::span<const NamedFormat> NamedFormats();
std::optional<Notation> FormatByName(std::string_view name);
// The named format a notation is, if any.
std::optional<std::string_view> NameOf(const Notation& notation);

// ---------------------------------------------------------------- arithmetic

// The value of `c` as a digit of the radix (either case), or -1.
constexpr int DigitValue(char16_t c, Radix radix) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (radix == Radix::Hexadecimal) {
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    }
    return -1;
}

// The digits of `value` in the radix, without padding.
constexpr std::size_t NaturalDigits(std::uint32_t v, Radix radix) {
    if (radix == Radix::Hexadecimal)
        return 1 + (v > 0xF) + (v > 0xFF) + (v > 0xFFF) + (v > 0xFFFF) + (v > 0xFFFFF) + (v > 0xFFFFFF) +
               (v > 0xFFFFFFF);
    return 1 + (v > 9) + (v > 99) + (v > 999) + (v > 9999) + (v > 99999) + (v > 999999) + (v > 9999999) +
           (v > 99999999) + (v > 999999999);
}
// The digits `value` is written with.
inline std::size_t DigitCount(std::uint32_t value, const Notation& notation) {
    const std::size_t natural = NaturalDigits(value, notation.radix), least = std::size_t(notation.LeastDigits());
    return natural > least ? natural : least;
}
// The units of one code of `value`, its prefix and suffix with its digits.
inline std::size_t CodeLength(std::uint32_t value, const Notation& notation) {
    return notation.prefix.size() + DigitCount(value, notation) + notation.suffix.size();
}
// Writes them at `out`; returns how many.
std::size_t WriteDigits(char16_t* out, std::uint32_t value, const Notation& notation);

// The codes of the character at `index` of `text`: one UTF-16 unit's, a code
// point's or its UTF-8 bytes. A surrogate without its partner counts as "?"
// (63); the low half of a pair has no codes of its own where the unit is a
// code point or UTF-8 (its high half has them all).
struct Codes {
    std::uint32_t value[4];
    std::uint8_t count;
};
Codes CodesAt(std::u16string_view text, std::size_t index, Unit unit);

// How many units the codes of text[from, to) take as the writer writes them
// (without keepAscii), where `first` says whether they begin the list (no
// text between before the first code). Each `lineBreak` unit (none where 0)
// counts as the two codes of CR and LF. Reads text[to] when it is there (a
// high surrogate's code depends on what follows it).
std::size_t WrittenLength(std::u16string_view text, std::size_t from, std::size_t to, const Notation& notation,
                          bool first, char16_t lineBreak = 0);

// Whether a list written in this notation splits back into its codes at
// every prefix and nowhere else, so that the writer's arithmetic tells where
// each code stands: a prefix that no digit, suffix or text between can
// form or begin.
bool SplitsAtEachPrefix(const Notation& notation);

// The most digits a code of this unit needs in hexadecimal without padding,
// and whether a code without a suffix is read as exactly that many digits
// (the fixed width of "\u4F60" or "%E4"), which lets text follow it.
std::size_t FixedWidth(const Notation& notation);

}  // namespace engine
