// Reading a code list in any notation, one item at a time: the general
// reader that CodesToText takes for every notation but the plain one, and
// that CodeMap walks to tell which codes gave which characters.
//
// A list splits where the prefix stands (where the prefix is empty, where the
// text between stands; with both empty the list is one token). A token is a
// number, then the suffix, then (where another token follows) the text
// between. The last token of the input may lack its suffix, so that a code
// still being typed reads. Where the notation has a suffix or a text
// between, blanks and line breaks after a token's number and suffix are
// layout (a list in lines), and a suffix made of blanks may be any such run;
// in the plain notation anything after the digits, a line break too, fails.
//
// With keepAscii (and a prefix) the input is text with codes in it: a code is
// the prefix, its digits (exactly as many as the fixed width of "\u4F60" or
// "%E4", otherwise all that follow), then the suffix, which only the end of
// the input may lack; the text between two codes is taken with them when
// another code follows. Everything else is text, kept as it is; a prefix
// that does not begin a well-formed code is a bad token, kept as text too,
// and reading goes on after it.
#pragma once

#include "engine/codes.h"
#include "engine/notation.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

struct Item {
    enum class Kind {
        Code,  // a code: `value`
        Kept,  // text kept as it is: the unit at `start` (end == start + 1)
        Bad,   // a token that does not read: [start, end)
    };
    Kind kind;
    std::size_t start, end;  // in the codes; a list's token without its prefix, a mixed code from its prefix
    std::int32_t value;
};

class ListReader {
public:
    // Reads `codes`, which end the input when `last`; otherwise what the end
    // leaves open (a token without its end) waits: Next returns false there
    // and rest() says where the next piece must start.
    ListReader(std::u16string_view codes, const Notation& notation, bool last, std::size_t from = 0);

    // The next item, or false at the end (or where more input is needed).
    bool Next(Item& item);
    std::size_t rest() const { return rest_; }
    // Where the item after the last one returned starts.
    std::size_t at() const { return at_; }

    // The end of a bad token that starts at `start`.
    std::size_t BadEnd(std::size_t start) const;

    // One token of a list (without its prefix), read as Next reads it: its code, or nothing where it
    // does not read. `isLast`: no prefix follows it.
    std::optional<std::int32_t> ReadOne(std::u16string_view token, bool isLast) const;

private:
    bool NextToken(Item& item);
    bool NextMixed(Item& item);
    bool Parse(std::u16string_view token, bool isLast, std::int32_t& value) const;

    std::u16string_view codes_;
    const Notation& n_;
    bool last_;
    std::u16string_view splitter_;
    SeparatorSearch search_;
    std::size_t at_;
    std::size_t rest_;
    std::size_t fixed_;
    bool blankSuffix_;
    bool layout_;  // blanks and line breaks after a token are layout
    bool ended_ = false;
};

// Where the number at the start of a token ends, as ReadToken reads it: in hexadecimal its
// digits; in decimal leading blanks, a sign, then digits or a hexadecimal prefix and its digits.
std::size_t NumberLength(std::u16string_view token, Radix radix);

// A list in any notation to text, as CodesToTextPiece does it. `badAt` is the
// first bad token (where reading stopped, or, with keepAscii, where it went
// on after one).
CodesPiece ReadList(std::u16string_view codes, const Notation& notation, char16_t pending, bool last);

}  // namespace engine
