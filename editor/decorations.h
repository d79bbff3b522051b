// Ranges of the text that the view draws with a decoration of their own, over or under the text
// (as Qt's extra selections and KTextEditor's moving ranges): each follows the text it lies on
// through every edit until it is set again.
#pragma once

#include <QColor>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <vector>

class Decorations {
public:
    enum class Style {
        Background,  // a background under the selection
        Wave,        // a wavy underline drawn over the text, on past the line's end over its break
    };
    struct Range {
        Style style = Style::Background;
        QColor color;  // of a Background; a Wave takes the editor's mark colour
        qsizetype from = 0, length = 0;
    };

    // A range of `style`, empty until set; its index names it from then on.
    std::size_t add(Style style, QColor color = {}) {
        ranges_.push_back({style, color, 0, 0});
        return ranges_.size() - 1;
    }
    // Sets range `index` to [from, from + length) (length <= 0 empties it); false where it was so already.
    bool set(std::size_t index, qsizetype from, qsizetype length) {
        Range& r = ranges_[index];
        if (length <= 0) from = length = 0;
        if (r.from == from && r.length == length) return false;
        r.from = from;
        r.length = length;
        return true;
    }
    const Range& at(std::size_t index) const { return ranges_[index]; }
    const std::vector<Range>& all() const { return ranges_; }

    // After [position, position + removed) became `inserted` units: each range keeps what of its
    // text is left; one inside the removed part shrinks to where it was.
    void edited(qsizetype position, qsizetype removed, qsizetype inserted) {
        const qsizetype delta = inserted - removed, end = position + removed;
        const auto map = [&](qsizetype p) { return p <= position ? p : p >= end ? p + delta : position; };
        for (Range& r : ranges_) {
            if (r.length == 0) continue;
            const qsizetype from = map(r.from), to = map(r.from + r.length);
            r.from = from;
            r.length = to - from;
        }
    }

private:
    std::vector<Range> ranges_;
};
