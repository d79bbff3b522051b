// The conversion engine: text to a list of UTF-16 code numbers and back.
//
// A code list is a run of numbers, one per UTF-16 unit of the text, each
// written after a separator ("#20320#22909" for "你好" with "#" in decimal,
// "#4F60#597D" in hexadecimal). The engine keeps no state; every call
// converts its whole input afresh, and bad input is an ordinary result.
#pragma once

#include "engine/notation.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Text to code list: the separator is written before every code. Decimal
// codes carry no leading zeros; hexadecimal codes are four upper-case digits.
// A surrogate unit without its partner counts as "?" (63).
std::u16string TextToCodes(std::u16string_view text, std::u16string_view separator, Radix radix);
// The same in any notation (notation.h).
std::u16string TextToCodes(std::u16string_view text, const Notation& notation);

// TextToCodes into a buffer of the caller's, for a caller that keeps the list
// in a string type of its own: WriteCodes writes into `out`, which has room
// for CodesCapacity units, and returns how many of them the list is.
// With Breaks::CrLf, each LF of the text is written as the codes of CR and LF,
// as a text that keeps its line breaks as LF alone shows them.
enum class Breaks { AsIs, CrLf };
std::size_t CodesCapacity(std::u16string_view text, std::size_t separatorSize, Radix radix,
                          Breaks breaks = Breaks::AsIs);
std::size_t WriteCodes(std::u16string_view text, std::u16string_view separator, Radix radix, char16_t* out,
                       Breaks breaks = Breaks::AsIs);
// The same in any notation. With keepAscii, a line break stays as it is,
// whatever `breaks` says.
std::size_t CodesCapacity(std::u16string_view text, const Notation& notation, Breaks breaks = Breaks::AsIs);
std::size_t WriteCodes(std::u16string_view text, const Notation& notation, char16_t* out, Breaks breaks = Breaks::AsIs);

// Code list to text. `stoppedAt` is the offset (in UTF-16 units of `codes`) of
// the first token that failed to read, or std::u16string_view::npos when every
// token converted. The text holds what the tokens before that one gave.
// `badAt` is the first token that did not read: where reading stopped, or,
// in a notation that keeps ASCII, the first of the malformed codes that
// reading kept as text and went on after.
struct CodesResult {
    std::u16string text;
    std::size_t stoppedAt;
    std::size_t badAt = std::u16string_view::npos;
};
CodesResult CodesToText(std::u16string_view codes, std::u16string_view separator, Radix radix);
CodesResult CodesToText(std::u16string_view codes, const Notation& notation);

// One piece of a code list that arrives in pieces, the way a stream decoder
// takes its input. The tokens whose end is known are converted; unless
// `last`, the token after the last separator is left for the next piece,
// which starts at `rest` (codes.size() when `last`). A high-surrogate code
// still waiting for its partner at the end comes back as `pending` (0 when
// none) and is handed to the next call; with `last`, or when a token fails,
// it is written as "?" instead. Calling once with `last` and no pending unit
// is CodesToText.
//
// In a notation of UTF-8 bytes, the codes of a character cut by the piece's
// end wait too: `rest` is then the start of its first byte's token.
struct CodesPiece {
    std::u16string text;
    std::size_t stoppedAt;  // as in CodesResult
    std::size_t rest;
    char16_t pending;
    std::size_t badAt = std::u16string_view::npos;
};
CodesPiece CodesToTextPiece(std::u16string_view codes, std::u16string_view separator, Radix radix, char16_t pending,
                            bool last);
CodesPiece CodesToTextPiece(std::u16string_view codes, const Notation& notation, char16_t pending, bool last);

// Finds a separator where CodesToText splits: the leftmost occurrence at or
// after `from`, in time linear in the codes whatever the separator
// (Knuth-Morris-Pratt). std::u16string_view::npos when there is none, and for
// the empty separator. Keeps a view of the separator.
class SeparatorSearch {
public:
    explicit SeparatorSearch(std::u16string_view separator);
    std::size_t Find(std::u16string_view codes, std::size_t from) const;

    // The same search over a list that arrives in pieces: `matched` is how
    // many units of the separator end the text before `from` (0 at a token's
    // start), and on return, when no separator was found, how many end
    // `codes`. So a piece is searched once, never again with the next one.
    // The returned offset may lie before `from` (by up to `matched`).
    std::size_t Resume(std::u16string_view codes, std::size_t from, std::size_t& matched) const;

private:
    std::u16string_view separator_;
    std::vector<std::uint32_t> border_;
};

// The number syntax of a single token; std::nullopt where the token does not
// follow it. Accepts leading spaces, one sign, decimal digits within the
// signed 32-bit range, or a hexadecimal number after "$", "x", "X", "0x" or
// "0X" of at most 32 bits (0x80000000 and up read as negative).
std::optional<std::int32_t> ReadCode(std::u16string_view token);

// Reads a token in the given radix: in decimal through ReadCode, in
// hexadecimal as hexadecimal digits only (no sign, blank or prefix).
std::optional<std::int32_t> ReadToken(std::u16string_view token, Radix radix);

// Whether some token that begins with `start` reads (the empty start does:
// an empty token is skipped, not read).
bool CanStillRead(std::u16string_view start, Radix radix);

// The beginning of a token in a short form that reads, and fails, exactly as
// `start` does whatever follows it: a run of leading blanks kept as one blank
// (a token of blanks alone still fails), and a run of leading zeros cut to two
// in decimal digits (so that "00x5" stays unreadable) or one in hexadecimal
// digits. What comes after the zeros is kept as it is.
std::u16string ShortTokenStart(std::u16string_view start, Radix radix);

// The code written for the unit at `index` of `text`: the unit's own value,
// or 63 ("?") for a high surrogate not directly followed by a low one, or a
// low surrogate not directly after a high one.
char16_t CharToCode(std::u16string_view text, std::size_t index);

// The UTF-16 units that one code stands for: none for code 0, for a negative
// code and for one above 0x10FFFF; the code itself below 0x10000 (a surrogate
// code gives its lone unit, which CodesToText pairs or turns into "?"); a
// surrogate pair from 0x10000 to 0x10FFFF.
struct CodeUnits {
    char16_t unit[2];
    std::uint8_t count;
};
CodeUnits CodeToChar(std::int32_t code);

}  // namespace engine
