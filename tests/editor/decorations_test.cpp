// The decorated ranges follow the text they lie on through edits.
#include "editor/decorations.h"

#include <gtest/gtest.h>

namespace {

// Each row puts a background and a wave on [10, 20), applies one edit, and checks that both ranges
// end up at the same place and length. A separate test covers what set() reports and how an empty
// range behaves.
struct Edit {
    const char* name;
    qsizetype position, removed, inserted;
    qsizetype from, length;  // the range [10, 20) afterwards
};

class DecorationsFollowEdits : public testing::TestWithParam<Edit> {};

TEST_P(DecorationsFollowEdits, KeepWhatIsLeftOfTheirText) {
    const Edit& e = GetParam();
    Decorations d;
    const std::size_t background = d.add(Decorations::Style::Background, QColor(1, 2, 3));
    const std::size_t wave = d.add(Decorations::Style::Wave);
    // set() returns true because a newly added decoration is empty, so this range changes it.
    ASSERT_TRUE(d.set(background, 10, 10));
    ASSERT_TRUE(d.set(wave, 10, 10));
    d.edited(e.position, e.removed, e.inserted);
    for (const std::size_t i : {background, wave}) {
        EXPECT_EQ(d.at(i).from, e.from) << i;
        EXPECT_EQ(d.at(i).length, e.length) << i;
    }
    EXPECT_EQ(d.at(background).color, QColor(1, 2, 3));
}

// Text inserted at the start joins the range, at the end it does not. RemoveInside gives 10 - 3 +
// 1 = 8; RemoveOverEnd loses [15, 20) and leaves out the 2 inserted units, giving 5.
INSTANTIATE_TEST_SUITE_P(Rows, DecorationsFollowEdits,
                         testing::Values(Edit{"InsertBefore", 3, 0, 4, 14, 10}, Edit{"InsertAtStart", 10, 0, 4, 10, 14},
                                         Edit{"InsertInside", 15, 0, 4, 10, 14}, Edit{"InsertAtEnd", 20, 0, 4, 10, 10},
                                         Edit{"InsertAfter", 25, 0, 4, 10, 10}, Edit{"RemoveBefore", 2, 5, 0, 5, 10},
                                         Edit{"RemoveOverStart", 5, 10, 0, 5, 5}, Edit{"RemoveInside", 12, 3, 1, 10, 8},
                                         Edit{"RemoveOverEnd", 15, 10, 2, 10, 5}, Edit{"RemoveAll", 8, 20, 3, 8, 0},
                                         Edit{"ReplaceExactly", 10, 10, 2, 10, 2}),
                         [](const testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

TEST(Decorations, AnEmptyRangeIsClearedAndStaysPut) {
    Decorations d;
    const std::size_t i = d.add(Decorations::Style::Wave);
    EXPECT_FALSE(d.set(i, 0, 0));
    EXPECT_TRUE(d.set(i, 4, 3));
    EXPECT_FALSE(d.set(i, 4, 3));
    // A negative length empties the range and drops the given position: from becomes 0, not 7.
    EXPECT_TRUE(d.set(i, 7, -1));
    EXPECT_EQ(d.at(i).from, 0);
    EXPECT_EQ(d.at(i).length, 0);
    // An insertion at 0 would lengthen a non-empty range starting there.
    d.edited(0, 0, 5);
    EXPECT_EQ(d.at(i).from, 0);
    EXPECT_EQ(d.at(i).length, 0);
}

}  // namespace
