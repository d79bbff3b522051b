// The line starts' sequence against a plain vector: the same edits, the same values, whatever the
// gap and the pending step made of their storage.
#include "editor/line_starts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Vector = std::vector<qsizetype>;

// How far from the last edit the next one falls: near it, as typing does, or anywhere.
struct Session {
    const char* name;
    unsigned seed;
    qsizetype reach;  // 0: anywhere
};

void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

class LineStartsSessions : public testing::TestWithParam<Session> {};

// Rising starts from 0, as a wrap gives them.
Vector Rising(std::mt19937& rng, qsizetype count, qsizetype from) {
    Vector v;
    for (qsizetype i = 0; i < count; ++i) v.push_back(from += 1 + qsizetype(rng() % 50));
    return v;
}

TEST_P(LineStartsSessions, EditsGiveWhatAVectorGives) {
    const Session& session = GetParam();
    std::mt19937 rng(session.seed);
    LineStarts starts{0};
    Vector expected{0};
    for (qsizetype v : Rising(rng, 300, 0)) {
        starts.push_back(v);
        expected.push_back(v);
    }
    qsizetype last = 150;
    for (int round = 0; round < 3000; ++round) {
        const auto size = qsizetype(expected.size());
        qsizetype at = session.reach == 0 ? qsizetype(rng() % unsigned(size + 1))
                                          : last + qsizetype(rng() % unsigned(2 * session.reach + 1)) - session.reach;
        at = std::clamp<qsizetype>(at, 1, size);
        last = at;
        switch (rng() % 8) {
        case 0: {  // appended lines, as a wrap's end gives them
            const Vector more = Rising(rng, qsizetype(rng() % 5), expected.back());
            for (qsizetype v : more) {
                starts.push_back(v);
                expected.push_back(v);
            }
            break;
        }
        case 1:  // the lines from a pending one on are dropped, to be wrapped anew
            if (rng() % 8 == 0) {
                starts.truncate(at);
                expected.resize(std::size_t(at));
            }
            break;
        case 2:
        case 3: {  // a length change after an edit
            const qsizetype delta = qsizetype(rng() % 21) - 10;
            starts.shiftFrom(at, delta);
            for (qsizetype i = at; i < size; ++i) expected[std::size_t(i)] += delta;
            break;
        }
        default: {  // redone lines, fewer, as many or more than before
            const qsizetype to = std::min(size, at + qsizetype(rng() % 6));
            const qsizetype low = expected[std::size_t(at - 1)];
            const Vector fresh = Rising(rng, qsizetype(rng() % 8), low);
            starts.replace(at, to, fresh.data(), qsizetype(fresh.size()));
            expected.erase(expected.begin() + at, expected.begin() + to);
            expected.insert(expected.begin() + at, fresh.begin(), fresh.end());
            break;
        }
        }
        ASSERT_EQ(starts.size(), expected.size()) << "round " << round;
        if (round % 50 == 0 || round == 2999) {
            ASSERT_EQ(starts.toVector(), expected) << "round " << round;
            // Binary searches over the iterators find what they find in the vector.
            const qsizetype probe = qsizetype(rng() % unsigned(expected.back() + 2));
            EXPECT_EQ(std::upper_bound(starts.begin(), starts.end(), probe) - starts.begin(),
                      std::upper_bound(expected.begin(), expected.end(), probe) - expected.begin());
            const LineStarts copy = starts;
            EXPECT_EQ(copy.toVector(), expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, LineStartsSessions,
                         testing::Values(Session{"typing", 1, 3}, Session{"nearby", 2, 40}, Session{"anywhere", 3, 0},
                                         Session{"anywhere_again", 4, 0}),
                         [](const testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

// A shift far from the last one and a replacement across the pending step keep every value.
TEST(LineStarts, ReplaceAcrossThePendingStep) {
    LineStarts starts{0, 10, 20, 30, 40, 50, 60};
    starts.shiftFrom(3, 5);  // 0 10 20 35 45 55 65
    const qsizetype fresh[] = {12, 18, 22, 33};
    starts.replace(1, 5, fresh, 4);  // the step point falls inside [1, 5)
    EXPECT_EQ(starts.toVector(), (Vector{0, 12, 18, 22, 33, 55, 65}));
    starts.shiftFrom(1, -2);
    starts.shiftFrom(6, 100);
    EXPECT_EQ(starts.toVector(), (Vector{0, 10, 16, 20, 31, 53, 163}));
    starts.truncate(2);
    starts.push_back(17);
    EXPECT_EQ(starts.toVector(), (Vector{0, 10, 17}));
}

}  // namespace
