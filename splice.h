// The smallest single edit that turns one text into another: the differing
// middle between their common beginning and common end. Rewriting an area
// through it keeps the area's caret, scroll position and undo history
// wherever the two texts agree.
#pragma once

#include <cstddef>
#include <string_view>

struct Splice {
    std::size_t from = 0;      // where the texts first differ
    std::size_t removed = 0;   // units of the old text replaced from there
    std::size_t inserted = 0;  // units of the new text put in their place

    bool empty() const { return removed == 0 && inserted == 0; }
};

// The edit from `before` to `after`. It never cuts between the two halves of
// a surrogate pair, so the replaced and the inserted parts are whole text.
Splice FindSplice(std::u16string_view before, std::u16string_view after);
