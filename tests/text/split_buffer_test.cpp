// The split buffer against a plain vector: random sessions of inserts, erases and replacements
// near the last edit and far from it (a jump across the buffer), each followed by reads of random
// ranges, for both element types the editor keeps in one (the text's units, the line starts).
#include "text/split_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

template <typename T>
class SplitBufferAgainstVector : public testing::Test {};
using Elements = testing::Types<char16_t, qsizetype>;
TYPED_TEST_SUITE(SplitBufferAgainstVector, Elements);

template <typename T>
std::vector<T> Range(const SplitBuffer<T>& buffer, qsizetype from, qsizetype to) {
    std::vector<T> out(std::size_t(to - from));
    buffer.copy(from, to, out.data());
    return out;
}

TYPED_TEST(SplitBufferAgainstVector, EditsAndReadsGiveWhatAVectorGives) {
    using T = TypeParam;
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        const auto below = [&](qsizetype n) { return n <= 0 ? qsizetype(0) : qsizetype(rng() % std::uint32_t(n)); };
        SplitBuffer<T> buffer;
        std::vector<T> plain;
        qsizetype last = 0;  // where the last edit ended
        for (int round = 0; round < 4000; ++round) {
            const qsizetype n = qsizetype(plain.size());
            // Mostly near the last edit, as typing goes; now and then anywhere.
            const bool far = rng() % 5 == 0;
            const qsizetype at = far ? below(n + 1) : std::clamp<qsizetype>(last + below(17) - 8, 0, n);
            const qsizetype removed = std::min(n - at, rng() % 6 == 0 ? below(60) : below(3));
            // Growth outweighs erasure, up to a few thousand elements, with large inserts now and then.
            std::vector<T> inserted(std::size_t(rng() % 8 == 0 ? below(300) : below(4)));
            for (T& v : inserted) v = T(rng() % 60000);
            const auto k = qsizetype(inserted.size());
            switch (rng() % 5) {
            case 0:
                buffer.insert(at, inserted.data(), k);
                plain.insert(plain.begin() + at, inserted.begin(), inserted.end());
                last = at + k;
                break;
            case 1:
                buffer.erase(at, removed);
                plain.erase(plain.begin() + at, plain.begin() + at + removed);
                last = at;
                break;
            case 2:
                if (n > 0) {  // one element set in place, the gap where it was
                    const qsizetype i = below(n);
                    const qsizetype gap = buffer.gapPosition();
                    buffer.set(i, T(round));
                    plain[std::size_t(i)] = T(round);
                    ASSERT_EQ(buffer.gapPosition(), gap);
                }
                break;
            default:
                buffer.replace(at, removed, inserted.data(), k);
                plain.erase(plain.begin() + at, plain.begin() + at + removed);
                plain.insert(plain.begin() + at, inserted.begin(), inserted.end());
                last = at + k;
            }
            ASSERT_EQ(buffer.size(), qsizetype(plain.size())) << round;
            const qsizetype size = buffer.size();
            for (int read = 0; read < 3; ++read) {
                qsizetype a = below(size + 1), b = below(size + 1);
                if (a > b) std::swap(a, b);
                const std::vector<T> expected(plain.begin() + a, plain.begin() + b);
                ASSERT_EQ(Range(buffer, a, b), expected) << round;
                if (size > 0) {
                    const qsizetype i = below(size);
                    ASSERT_EQ(buffer[i], plain[std::size_t(i)]) << round;
                }
                if (read == 2 && rng() % 3 == 0) {
                    const auto span = buffer.contiguous(a, b);
                    ASSERT_EQ(std::vector<T>(span.begin(), span.end()), expected) << round;
                }
            }
        }
        EXPECT_EQ(Range(buffer, 0, buffer.size()), plain) << seed;
        // A copy holds the same elements in a buffer of its own.
        SplitBuffer<T> copy = buffer;
        buffer.clear();
        EXPECT_EQ(Range(copy, 0, copy.size()), plain) << seed;
    }
}

// Reads, copies and edits in place through the gap move nothing: only moveGap(), the edits and
// contiguous() (where the range holds the gap) do.
TYPED_TEST(SplitBufferAgainstVector, ReadsNeverMoveTheGap) {
    using T = TypeParam;
    SplitBuffer<T> buffer;
    std::vector<T> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = T(i);
    buffer.reserve(2000);  // a gap of 1000
    buffer.insert(0, values.data(), qsizetype(values.size()));
    buffer.moveGap(400);
    const long long moved = buffer.moved();
    const SplitBuffer<T>& reader = buffer;
    std::vector<T> out(1000);
    reader.copy(0, 1000, out.data());
    reader.copy(390, 410, out.data());
    EXPECT_EQ(out[0], T(390));
    EXPECT_EQ(reader[399], T(399));
    EXPECT_EQ(reader[400], T(400));
    buffer.update(300, 500, [](T& v) { v = T(v + 1); });
    EXPECT_EQ(reader[300], T(301));
    EXPECT_EQ(reader[499], T(500));
    EXPECT_EQ(reader[500], T(500));
    // A range on one side of the gap is contiguous already.
    EXPECT_EQ(buffer.contiguous(0, 400).size(), 400u);
    EXPECT_EQ(buffer.contiguous(400, 1000)[0], T(401));
    EXPECT_EQ(buffer.gapPosition(), 400);
    EXPECT_EQ(buffer.moved(), moved);
    // One that holds it moves it to its nearer edge, and moves just the units between.
    const auto span = buffer.contiguous(390, 1000);
    EXPECT_EQ(span[0], T(391));
    EXPECT_EQ(span[10], T(401));
    EXPECT_EQ(buffer.gapPosition(), 390);
    EXPECT_EQ(buffer.moved(), moved + 10);
}

// Edits next to the last one move only what lies between them, however long the buffer is.
TEST(SplitBuffer, EditsNearTheLastMoveOnlyWhatLiesBetween) {
    SplitBuffer<char16_t> buffer;
    const std::vector<char16_t> text(1 << 20, u'x');
    buffer.insert(0, text.data(), qsizetype(text.size()));
    buffer.moveGap(qsizetype(text.size()) / 2);
    const long long before = buffer.moved();
    const char16_t key = u'a';
    for (int i = 0; i < 100; ++i) buffer.insert(qsizetype(text.size()) / 2 + i, &key, 1);
    for (int i = 0; i < 50; ++i) buffer.erase(qsizetype(text.size()) / 2 + 99 - 2 * i, 1);
    EXPECT_LE(buffer.moved() - before, 100);
}

}  // namespace
