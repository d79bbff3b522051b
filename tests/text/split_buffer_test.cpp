// The split buffer against a plain vector: random sessions of inserts, erases and replacements
// near the last edit and far from it (a jump across the buffer), each followed by reads of random
// ranges, for both element types the editor keeps in one (the text's units, the line starts).
#include "text/split_buffer.h"

#include <QString>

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
                if (read == 1 && rng() % 16 == 0) {  // the gap closed at the nearer end, its room kept
                    const auto all = buffer.whole();
                    ASSERT_EQ(std::vector<T>(all.begin(), all.end()), plain) << round;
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

// The text's units live in a QString's buffer: one handed in is taken as it is, and a string held
// elsewhere too is never written (the edit writes a buffer of its own); the whole text handed out
// as one string is the buffer itself, and an edit while it is held leaves it as it was.
TEST(SplitBuffer, TakesAndGivesStringsWithoutWritingOnesHeldElsewhere) {
    const QString held = QString(1 << 17, QLatin1Char('x'));
    SplitBuffer<char16_t> buffer;
    buffer.adopt(held);  // shared with `held`
    EXPECT_EQ(buffer.oneSide(0, 3).data(), reinterpret_cast<const char16_t*>(held.constData()));
    const char16_t key = u'a';
    buffer.insert(5, &key, 1);
    EXPECT_EQ(held, QString(1 << 17, QLatin1Char('x')));
    EXPECT_EQ(buffer[5], u'a');
    EXPECT_EQ(buffer.size(), (1 << 17) + 1);
    const QString whole = buffer.flat();
    EXPECT_EQ(whole.size(), (1 << 17) + 1);
    EXPECT_EQ(whole.at(5), QLatin1Char('a'));
    EXPECT_TRUE(buffer.isFlat());
    EXPECT_EQ(buffer.flatString().constData(), whole.constData());  // shared, not copied
    buffer.erase(5, 1);
    EXPECT_EQ(whole.at(5), QLatin1Char('a')) << "an edit wrote the string handed out";
    EXPECT_EQ(buffer[5], u'x');
    EXPECT_EQ(buffer.size(), 1 << 17);
}

// A long string of its own that comes with room after it gets room on both sides: keys at either
// end then move only the units near them, the far end's staying where they are.
TEST(SplitBuffer, AdoptedStringWithRoomTakesKeysAtEitherEnd) {
    const qsizetype n = 1 << 17;
    QString text(n + n / 16, QLatin1Char('y'));
    text.truncate(n);  // the buffer stays, with room after the units
    SplitBuffer<char16_t> buffer;
    buffer.adopt(std::move(text));
    const long long moved = buffer.moved();
    const char16_t key = u'k';
    for (int i = 0; i < 100; ++i) buffer.insert(i, &key, 1);
    EXPECT_LE(buffer.moved() - moved, 100);
    (void)buffer.whole();  // the gap closes at the nearer end, the start
    const long long later = buffer.moved();
    for (int i = 0; i < 100; ++i) buffer.insert(buffer.size() - 1, &key, 1);
    EXPECT_LE(buffer.moved() - later, 200);
    EXPECT_EQ(buffer.size(), n + 200);
    EXPECT_EQ(buffer[0], u'k');
    EXPECT_EQ(buffer[150], u'y');
    EXPECT_EQ(buffer[buffer.size() - 1], u'y');
    EXPECT_EQ(buffer[buffer.size() - 2], u'k');
}

// A gap opened far from the ends takes a bounded part of the room there, so that the elements it
// moves land on places written already; as keys fill it, it takes as much as it has taken, from the
// same room, without writing the buffer anew.
TEST(SplitBuffer, GapTakesPartOfTheRoomAndMoreAsKeysFillIt) {
    const qsizetype n = 1 << 20;
    QString text(3 * n, QLatin1Char('y'));
    text.truncate(n);  // room for 2n more: n of it before the units once adopted, n after
    SplitBuffer<char16_t> buffer;
    buffer.adopt(std::move(text));
    const qsizetype capacity = buffer.capacity();
    const long long adopted = buffer.moved();
    const char16_t key = u'k';
    buffer.insert(n / 2, &key, 1);
    EXPECT_EQ(buffer.moved() - adopted, n / 2);        // the half after the key, once
    EXPECT_EQ(buffer.gapRoom(), (256 << 10) / 2 - 1);  // 256 KiB of units, one of them taken
    EXPECT_EQ(buffer.capacity(), capacity);
    // Keys past what the gap holds: it takes as much again, the same half moving once more.
    for (qsizetype i = 1; i < 200000; ++i) buffer.insert(n / 2 + i, &key, 1);
    EXPECT_EQ(buffer.moved() - adopted, n);
    EXPECT_EQ(buffer.gapRoom(), 2 * (256 << 10) / 2 - 200000);
    EXPECT_EQ(buffer.capacity(), capacity);
    EXPECT_EQ(buffer.size(), n + 200000);
    EXPECT_EQ(buffer[n / 2 - 1], u'y');
    EXPECT_EQ(buffer[n / 2], u'k');
    EXPECT_EQ(buffer[n / 2 + 199999], u'k');
    EXPECT_EQ(buffer[n / 2 + 200000], u'y');
    EXPECT_EQ(buffer[buffer.size() - 1], u'y');
    // Then twice as much as it took before, so that a long run of edits moves the half a few times.
    for (qsizetype i = 200000; i < 400000; ++i) buffer.insert(n / 2 + i, &key, 1);
    EXPECT_EQ(buffer.moved() - adopted, n + n / 2);
    EXPECT_EQ(buffer.gapRoom(), 4 * (256 << 10) / 2 - 400000);
    EXPECT_EQ(buffer.capacity(), capacity);
    EXPECT_EQ(buffer[n / 2 + 399999], u'k');
    EXPECT_EQ(buffer[n / 2 + 400000], u'y');
}

// An edit that adds much (a paste, a slice of a rewrite) takes all of the room of the side it
// takes room from, for the edits of the same kind after it.
TEST(SplitBuffer, LargeEditTakesAllOfTheRoom) {
    const qsizetype n = 1 << 20;
    QString text(3 * n, QLatin1Char('y'));
    text.truncate(n);
    SplitBuffer<char16_t> buffer;
    buffer.adopt(std::move(text));
    const std::vector<char16_t> pasted(40000, u'p');
    buffer.insert(n / 2, pasted.data(), qsizetype(pasted.size()));
    EXPECT_EQ(buffer.gapRoom(), n - 40000);  // the n after the units
    EXPECT_EQ(buffer[n / 2 - 1], u'y');
    EXPECT_EQ(buffer[n / 2], u'p');
    EXPECT_EQ(buffer[n / 2 + 39999], u'p');
    EXPECT_EQ(buffer[n / 2 + 40000], u'y');
}

// More than either side's room and less than both: the room of both, the buffer kept.
TEST(SplitBuffer, LargeEditTakesTheRoomOfBothSides) {
    const qsizetype n = 1 << 20;
    QString text(3 * n, QLatin1Char('y'));
    text.truncate(n);
    SplitBuffer<char16_t> buffer;
    buffer.adopt(std::move(text));  // n before the units, n after
    const char16_t key = u'k';
    buffer.insert(n / 2, &key, 1);  // a gap of 256 KiB from the room after
    const qsizetype capacity = buffer.capacity();
    const std::vector<char16_t> more(n + n / 2, u'q');
    buffer.insert(n / 2 + 1, more.data(), qsizetype(more.size()));
    EXPECT_EQ(buffer.capacity(), capacity);
    EXPECT_EQ(buffer.gapRoom(), 2 * n - 1 - (n + n / 2));
    EXPECT_EQ(buffer.size(), n + 1 + n + n / 2);
    EXPECT_EQ(buffer[0], u'y');
    EXPECT_EQ(buffer[n / 2 - 1], u'y');
    EXPECT_EQ(buffer[n / 2], u'k');
    EXPECT_EQ(buffer[n / 2 + 1], u'q');
    EXPECT_EQ(buffer[n / 2 + n + n / 2], u'q');
    EXPECT_EQ(buffer[n / 2 + n + n / 2 + 1], u'y');
    EXPECT_EQ(buffer[buffer.size() - 1], u'y');
}

}  // namespace
