// The glyphs of an editor's characters, drawn once in idle time: a view that goes to a place not
// shown before (a page down, a jump of the scroll bar, a key far away, a selection that takes the
// other area's view along) then lays out and draws its lines from the font's cache. Loading a
// glyph's outline for its advance and again for its image took three quarters of such a paint at
// 10M ideographs: 12-15 ms for a page whose characters were new.
//
// The characters not yet drawn are found in the units an edit brought (a paste, a text set, a
// key, a code list written anew), read in idle slices; each character is drawn once, with the font
// the view draws with, into an image of its own; printable ASCII all at once where the first of it
// comes, and then runs of ASCII are passed over 32 units at a time.
#pragma once

#include "text/gap_text.h"

#include <QFont>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class GlyphWarm {
public:
    // [position, position + removed) of the text became `inserted` units: they wait to be read.
    void changed(qsizetype position, qsizetype removed, qsizetype inserted);
    // The text's `size` units all wait again, no character drawn yet (a new font).
    void reset(qsizetype size);
    bool pending() const { return from_ < to_; }
    // The units waiting to be read, for tests.
    qsizetype waitFrom() const { return from_; }
    qsizetype waitTo() const { return to_; }
    // Whether the character was drawn (or waits in the slice drawing it), for tests.
    bool drawn(char32_t c) const;

    // Reads the waiting units from the start of them and draws the characters not drawn before
    // with `font`, until about `budgetNs` are spent; returns the characters drawn.
    qsizetype slice(const TextReads& text, const QFont& font, qint64 budgetNs);

    static constexpr qsizetype kReadUnits = 16384;  // units read at once
    static constexpr int kDrawAtOnce = 12;          // characters drawn at once, at most

private:
    // Takes the character: true where it is new.
    bool take(char32_t c);
    // One bit a code point, in pages of 4096 made as characters come.
    using Page = std::array<std::uint64_t, 64>;
    std::vector<std::unique_ptr<Page>> pages_;
    qsizetype from_ = 0, to_ = 0;  // the units waiting to be read
    bool asciiDrawn_ = false;      // printable ASCII, drawn all at once where the first of it came
};
