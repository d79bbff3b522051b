// Where the codes written from a text stand: for each text position, the
// codes TextToCodes wrote for it, in any notation but one that keeps ASCII,
// whatever the prefix holds (digits, hex letters, nothing at all). Reading the list back could not tell where one
// code ends and the next begins under such a separator; the writer's own
// arithmetic can.
//
// Text positions are counted as a text area shows the text: one position per
// UTF-16 unit, where a position holding the area's line-break unit stands for
// a line break, written as the two codes of CR LF. Lengths are summed lazily
// from a checkpoint every few thousand positions, so a look-up costs a short
// walk, not a pass over the whole text.
#pragma once

#include "engine/code_map.h"
#include "engine/codes.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace engine {

class WrittenMap {
public:
    using Span = CodeMap::Span;

    WrittenMap() = default;
    // `stride`: positions between checkpoints, at most what a look-up walks.
    WrittenMap(const Notation& notation, char16_t lineBreak, std::size_t stride = 1024);
    // The plain notation with a separator of `separatorSize` units.
    WrittenMap(std::size_t separatorSize, Radix radix, char16_t lineBreak, std::size_t stride = 1024);

    // The text changed from position `from` on; what the map knew before it stays.
    void Invalidate(std::size_t from);

    // Where the codes of a text position start, with the text between and
    // the prefix before them; for text.size(), the end of the list.
    std::size_t CodeStart(std::u16string_view text, std::size_t position) { return Start(text, position); }
    // Where the first digit of a position's first code stands.
    std::size_t DigitsStart(std::u16string_view text, std::size_t position) {
        return Start(text, position) + (position > 0 ? notation_.between.size() : 0) + notation_.prefix.size();
    }

    // The codes written for the text positions [from, to): from the first
    // code's first digit to the last code's last digit. Empty where the range
    // holds no code of the text.
    Span CodesOf(std::u16string_view text, Span positions);

    // The text positions whose codes overlap the codes [from, to), or, where
    // from == to, the position whose code holds that offset (a caret right
    // after a code belongs to that code). Empty inside a separator.
    Span TextOf(std::u16string_view text, Span codes);

private:
    std::size_t Length(std::u16string_view text, std::size_t position) const;                   // codes of one position
    std::size_t BlockLength(std::u16string_view text, std::size_t from, std::size_t to) const;  // of [from, to)
    std::size_t Start(std::u16string_view text, std::size_t position);  // where its separator starts
    void ExtendPast(std::u16string_view text, std::size_t code);        // checkpoints beyond a code offset

    Notation notation_;
    char16_t lineBreak_ = u'\n';
    std::size_t stride_ = 1024;
    std::vector<std::size_t> checkpoints_{0};  // code offset of position k * stride_
};

}  // namespace engine
