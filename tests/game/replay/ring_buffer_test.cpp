// The replay ring buffer: placement, drops by time, count and overlap, the
// lookups, and the appends it refuses.
#include "game/replay/CReplayRingBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A record of `length` bytes stamped with t microseconds, its bytes after
// the time all `fill`.
std::vector<uint8_t> record(int64_t t, int32_t length, uint8_t fill = 0xAB)
{
    std::vector<uint8_t> r(size_t(length), fill);
    std::memcpy(r.data(), &t, 8);
    return r;
}

void append(CReplayRingBuffer& ring, int64_t t, int32_t length)
{
    const std::vector<uint8_t> r = record(t, length);
    ASSERT_NE(ring.append(r.data(), length), nullptr);
}

std::vector<int64_t> times(const CReplayRingBuffer& ring)
{
    std::vector<int64_t> out;
    for (int32_t i = ring.tailIndex(); i < ring.headIndex(); ++i)
        out.push_back(ring.timeAt(i).microseconds);
    return out;
}

class ReplayRingBuffer : public ::testing::Test {
protected:
    CReplayRingBuffer ring;
};

TEST_F(ReplayRingBuffer, FirstRecordGoesAtTheStartAndEmptyOffsetsAreZero)
{
    ring.initialise(8, 256);
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.headOffset(), 0);
    EXPECT_EQ(ring.tailOffset(), 0);
    EXPECT_EQ(ring.findIndex(Time{5}), -1);
    int32_t i0, i1;
    float t;
    EXPECT_FALSE(ring.findBracket(Time{5}, &i0, &i1, &t));
    append(ring, 100, 10);
    append(ring, 200, 10);
    EXPECT_EQ(ring.tailOffset(), 0);
    EXPECT_EQ(ring.headOffset(), 12); // 10 rounded up to a multiple of 4
}

struct TimeCase {
    const char* why;
    std::vector<int64_t> appended;
    std::vector<int64_t> kept;
};

class ReplayRingBufferTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ReplayRingBufferTimes, AppendKeepsStrictlyIncreasingTimes)
{
    CReplayRingBuffer ring;
    ring.initialise(4, 4096);
    for (int64_t t : GetParam().appended)
        append(ring, t, 16);
    EXPECT_EQ(times(ring), GetParam().kept) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayRingBufferTimes,
    ::testing::Values(TimeCase{"an equal time replaces the newest", {10, 20, 20}, {10, 20}},
                      TimeCase{"an earlier time drops every later record", {10, 20, 30, 40, 15}, {10, 15}},
                      TimeCase{"the fifth append with maxCount 4 drops the oldest", {1, 2, 3, 4, 5}, {2, 3, 4, 5}},
                      TimeCase{"a time before all records leaves only it", {10, 20, 5}, {5}}));

TEST_F(ReplayRingBuffer, EqualTimeReplacesTheNewestBytes)
{
    ring.initialise(4, 4096);
    append(ring, 10, 16);
    const std::vector<uint8_t> r = record(10, 20, 0x11);
    ring.append(r.data(), 20);
    ASSERT_EQ(ring.count(), 1);
    EXPECT_EQ(ring.entry(ring.tailIndex()).length, 20);
    EXPECT_EQ(ring.entry(ring.tailIndex()).record[19], 0x11);
}

TEST_F(ReplayRingBuffer, AWrappingRecordDropsWhatItOverlapsAndWhatLayBeyondTheNewest)
{
    // 100 bytes: records of 30 bytes sit at 0, 32, 64; the fourth does not
    // fit before the end (96 + 30 > 100) and wraps to 0.
    ring.initialise(16, 100);
    append(ring, 1, 30);
    append(ring, 2, 30);
    append(ring, 3, 30);
    EXPECT_EQ(ring.headOffset(), 64);
    append(ring, 4, 30);
    EXPECT_EQ(times(ring), (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(ring.headOffset(), 0);
    EXPECT_EQ(ring.tailOffset(), 32);
    // The next goes at 32, overlapping the record of time 2 only.
    append(ring, 5, 30);
    EXPECT_EQ(times(ring), (std::vector<int64_t>{3, 4, 5}));
    // A 40-byte record at 64 would end at 104: it wraps, dropping the record
    // of time 3 (past the newest), then those it overlaps from the start,
    // the newest included.
    append(ring, 6, 40);
    EXPECT_EQ(times(ring), (std::vector<int64_t>{6}));
    EXPECT_EQ(ring.headOffset(), 0);
    EXPECT_EQ(ring.tailOffset(), 0);
    append(ring, 7, 30);
    EXPECT_EQ(times(ring), (std::vector<int64_t>{6, 7}));
    EXPECT_EQ(ring.headOffset(), 40);
    // The bytes of the live records are intact.
    for (int32_t i = ring.tailIndex(); i < ring.headIndex(); ++i) {
        const CReplayRingBuffer::Entry& e = ring.entry(i);
        for (int32_t b = 8; b < e.length; ++b)
            ASSERT_EQ(e.record[b], 0xAB);
    }
}

TEST_F(ReplayRingBuffer, ARecordAsLongAsTheDataAreaReplacesEverything)
{
    ring.initialise(4, 64);
    append(ring, 1, 20);
    append(ring, 2, 64);
    EXPECT_EQ(times(ring), (std::vector<int64_t>{2}));
    EXPECT_EQ(ring.headOffset(), 0);
}

TEST_F(ReplayRingBuffer, FindIndexAndBracket)
{
    ring.initialise(8, 1024);
    for (int64_t t : {1000, 2000, 3000, 4000})
        append(ring, t, 16);
    struct IndexCase {
        int64_t time;
        int32_t index;
    };
    for (const IndexCase& c : {IndexCase{0, 0}, IndexCase{1000, 0}, IndexCase{1999, 0}, IndexCase{2000, 1},
                               IndexCase{3500, 2}, IndexCase{4000, 3}, IndexCase{9000, 3}})
        EXPECT_EQ(ring.findIndex(Time{c.time}), c.index) << c.time;

    struct BracketCase {
        int64_t time;
        int32_t i0, i1;
        float t;
    };
    for (const BracketCase& c : {BracketCase{500, 0, 0, 0.0f}, BracketCase{1000, 0, 1, 0.0f},
                                 BracketCase{2500, 1, 2, 0.5f}, BracketCase{3250, 2, 3, 0.25f},
                                 BracketCase{4000, 3, 3, 1.0f}, BracketCase{5000, 3, 3, 1.0f}}) {
        int32_t i0 = -1, i1 = -1;
        float t = -1.0f;
        ASSERT_TRUE(ring.findBracket(Time{c.time}, &i0, &i1, &t));
        EXPECT_EQ(i0, c.i0) << c.time;
        EXPECT_EQ(i1, c.i1) << c.time;
        EXPECT_FLOAT_EQ(t, c.t) << c.time;
    }
}

TEST_F(ReplayRingBuffer, FindIndexAfterTheIndicesWrapped)
{
    ring.initialise(3, 1024);
    for (int64_t t = 1; t <= 7; ++t)
        append(ring, t * 10, 16);
    EXPECT_EQ(ring.tailIndex(), 4);
    EXPECT_EQ(ring.findIndex(Time{5}), 4);
    EXPECT_EQ(ring.findIndex(Time{65}), 5);
    EXPECT_EQ(ring.findIndex(Time{70}), 6);
}

TEST_F(ReplayRingBuffer, ExpireContainsAndCleanSpans)
{
    ring.initialise(8, 1024);
    Time start{0}, end{100};
    ring.makeStartEndTimesClean(&start, &end);
    EXPECT_EQ(start.microseconds, 100);
    EXPECT_EQ(end.microseconds, 100);
    for (int64_t t : {10, 20, 30, 40})
        append(ring, t, 16);
    EXPECT_TRUE(ring.contains(Time{10}));
    EXPECT_TRUE(ring.contains(Time{40}));
    EXPECT_FALSE(ring.contains(Time{41}));
    struct CleanCase {
        int64_t start, end, cleanStart, cleanEnd;
    };
    for (const CleanCase& c : {CleanCase{0, 100, 10, 40}, CleanCase{15, 35, 20, 30}, CleanCase{15, 25, 25, 25},
                               CleanCase{21, 29, 29, 29}, CleanCase{20, 30, 20, 30}}) {
        Time s{c.start}, e{c.end};
        ring.makeStartEndTimesClean(&s, &e);
        EXPECT_EQ(s.microseconds, c.cleanStart) << c.start << ".." << c.end;
        EXPECT_EQ(e.microseconds, c.cleanEnd) << c.start << ".." << c.end;
    }
    ring.expire(Time{25});
    EXPECT_EQ(times(ring), (std::vector<int64_t>{30, 40}));
    ring.reset();
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.maxCount(), 8);
}

TEST_F(ReplayRingBuffer, RefusesWhatItCannotHold)
{
    const std::vector<uint8_t> big = record(5, 65);
    const std::vector<uint8_t> small = record(5, 16);
    EXPECT_EQ(ring.append(small.data(), 16), nullptr) << "no storage";
    ring.initialise(4, 64);
    EXPECT_EQ(ring.append(big.data(), 65), nullptr) << "longer than the data area";
    EXPECT_EQ(ring.append(small.data(), 7), nullptr) << "shorter than its time";
    EXPECT_NE(ring.append(small.data(), 16), nullptr);
    ring.dispose();
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.headIndex(), 0);
    EXPECT_EQ(ring.append(small.data(), 16), nullptr) << "after dispose";
    // Initialising again empties whatever was there.
    ring.initialise(4, 64);
    ASSERT_NE(ring.append(small.data(), 16), nullptr);
    ring.initialise(2, 32);
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.sizeBytes(), 32);
}

} // namespace
