// Where a code list and the text it reads back to meet: which codes gave
// which characters, and the other way round.
//
// Text positions are counted as a text area shows the text: one position per
// UTF-16 unit, except that a line feed read directly after a carriage return
// joins it in one line break. The map walks the list lazily and keeps a
// checkpoint every few thousand tokens, so a look-up costs a short walk from
// the nearest checkpoint, not a pass over the whole list.
#pragma once

#include "engine/codes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class CodeMap {
public:
    struct Span {
        std::size_t from = 0;
        std::size_t to = 0;  // one past the end; from == to is empty
        bool operator==(const Span&) const = default;
    };

    CodeMap() = default;
    // `stride`: tokens between checkpoints, at most what a look-up walks.
    CodeMap(const Notation& notation, std::size_t stride = 1024);
    // The plain notation with this separator and radix.
    CodeMap(std::u16string_view separator, Radix radix, std::size_t stride = 1024);

    // Whether the map reads codes in this notation.
    bool Reads(const Notation& notation) const { return notation == notation_; }
    bool Reads(std::u16string_view separator, Radix radix) const { return Reads(PlainNotation(separator, radix)); }

    // The list changed from code offset `from` on; what the map knew before it stays.
    void Invalidate(std::size_t from);

    // The list changed: its codes [from, from + removed) became `added`
    // units. What the map knew before `from` stays; what it knew after the
    // change is kept aside, until Reread finds whether it still holds.
    void Edit(std::size_t from, std::size_t removed, std::size_t added);

    // What the text becomes after the edits since the last Reread (or,
    // after construction or Invalidate, after all of the list): the codes
    // are read again from a token before the first change up to the first
    // token after the last change whose reading is unchanged, or to the end.
    // The text positions [textFrom, textTo) of the text read before are then
    // `text` (textTo is npos where the reading ran to the end: all of the old
    // text from textFrom on). `stoppedAt` is where reading failed, if it did
    // (the text then ends there).
    // The text is now what the whole list reads back to: no edit waits to be
    // read again.
    // Whether no edit waits to be read again.
    bool Settled() const { return editFrom_ == std::u16string_view::npos; }
    void MarkRead() {
        aside_.clear();
        editFrom_ = editTo_ = std::u16string_view::npos;
    }

    // Tells the map, which has read nothing yet, that the token starting at
    // `code` (right after a separator) gives the text from position `text` on,
    // `afterHigh` where the unit before it is a high surrogate: what a writer
    // of the text knows without reading the list. Checkpoints come in order.
    void Know(std::size_t code, std::size_t text, bool afterHigh) {
        if (code > checkpoints_.back().code) checkpoints_.push_back({code, text, false, afterHigh});
    }

    struct Change {
        std::size_t textFrom = 0;
        std::size_t textTo = 0;
        std::u16string text;  // line breaks as the codes give them (CR LF, or a lone CR or LF)
        std::size_t stoppedAt = std::u16string_view::npos;
        // The first token that did not read in what was read again: where reading stopped, or,
        // in text with codes, where it went on after one.
        std::size_t badAt = std::u16string_view::npos;
        std::size_t codeFrom = 0, codeTo = 0;  // the codes read again
    };
    //
    // Here, in CodesOf and in TextOf, `codes` is the list from its offset `codesFrom` on: a caller
    // that keeps the list in parts gives exactly the codes from where the call starts reading
    // (RereadFrom(), ReadsFrom(), ReadsFromText(), or before) to the end. Offsets in and out are
    // the whole list's.
    Change Reread(std::u16string_view codes, std::size_t codesFrom = 0);
    // Where Reread, TextOf(code) and CodesOf(text) start reading the list.
    std::size_t RereadFrom() const;
    std::size_t ReadsFrom(std::size_t code) const { return checkpoints_[LastCheckpointAtOrBefore(code, false)].code; }
    std::size_t ReadsFromText(std::size_t text) const {
        return checkpoints_[LastCheckpointAtOrBefore(text, true)].code;
    }

    // The codes of the tokens that gave the text positions [from, to), from
    // the first such token's start to the last one's end. A line feed joined
    // to its carriage return goes with it. Empty where no token gave them.
    Span CodesOf(std::u16string_view codes, Span text, std::size_t codesFrom = 0);

    // The text positions given by the tokens that overlap the codes
    // [from, to), or, where from == to, by the token around that offset.
    Span TextOf(std::u16string_view codes, Span code, std::size_t codesFrom = 0);

private:
    struct Checkpoint {
        std::size_t code;        // where a token starts
        std::size_t text;        // text positions given before it
        bool afterCr;            // the last unit given before it was a carriage return
        bool afterHigh = false;  // or a high surrogate, which pairs with what follows
    };
    struct Token {
        std::size_t start, end;        // the token's codes
        std::size_t textFrom, textTo;  // the positions it gave
    };

    // Walks tokens from the checkpoint at `index`, calling visit(token) for
    // each until visit returns false or the list (or its reading) ends.
    template <class Visit>
    void Walk(std::u16string_view codes, std::size_t codesFrom, std::size_t index, Visit visit);
    std::size_t LastCheckpointAtOrBefore(std::size_t value, bool byText) const;
    std::size_t RereadCheckpoint() const;
    std::size_t Affected(std::size_t from) const;

    Notation notation_;
    std::size_t stride_ = 1024;
    std::vector<Checkpoint> checkpoints_{{0, 0, false}};
    std::size_t stopped_ = std::u16string_view::npos;  // where reading failed, if the walk got there
    // Edits not read again yet: the codes [editFrom_, editTo_) hold all they
    // changed (editFrom_ is npos when there are none), and the checkpoints
    // that stood after them, moved with the codes, text positions as before.
    std::size_t editFrom_ = 0, editTo_ = std::u16string_view::npos;
    std::vector<Checkpoint> aside_;
    std::vector<Checkpoint> merged_;  // Edit's room for merging, kept between edits
};

}  // namespace engine
