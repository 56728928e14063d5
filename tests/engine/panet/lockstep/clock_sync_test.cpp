// Clock synchronisation: the synchronised clock's slew and window rules and
// its sample set, and the synchroniser's states on one machine and between
// two networks over loopback connections, all on injected frame times.
#include "engine/panet/lockstep/clock/CSynchronisedClock.h"
#include "engine/panet/lockstep/clock/paClockSync.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const paClockSync& clockSyncOf(CNetwork& network)
{
    return static_cast<paGameSession&>(network.session()).clockSync();
}

// A clock reset at raw time 0 and updated once at 1 s: elapsed and now 1 s,
// offsets 0, the initial window [-32,768, 32,768].
CSynchronisedClock clockAtOneSecond()
{
    CSynchronisedClock clock;
    clock.reset(Time{});
    clock.update(Time{1'000'000});
    return clock;
}

// A reply whose sample has the given estimate (offset + half round trip).
void replyWithEstimate(CSynchronisedClock& clock, int64_t estimate, int64_t halfRoundTrip = 1'000)
{
    const Time sendTime{clock.now.microseconds - 2 * halfRoundTrip};
    const Time masterTime{clock.elapsed.microseconds + estimate - halfRoundTrip};
    clock.adjustTimeFromReply(sendTime, masterTime);
}

TEST(SynchronisedClock, NewClockIsZeroWithThirtyTwoSampleSlots)
{
    const CSynchronisedClock clock;
    EXPECT_EQ(clock.sampleCapacity, 32);
    EXPECT_EQ(clock.sampleCount, 0);
    EXPECT_EQ(clock.now, Time{});
    EXPECT_EQ(clock.currentAccuracy(), Time{});
    CSynchronisedClock reset;
    reset.reset(Time{123});
    EXPECT_EQ(reset.base, Time{123});
    EXPECT_EQ(reset.currentAccuracy(), Time{65'536});
}

// The output jumps forward at once and comes down only by running slower (at
// 90% speed), with at most 0.1 s of raw time counted per update.
TEST(SynchronisedClock, SlewRules)
{
    struct Row {
        const char* why;
        int64_t desiredShift;
        std::vector<int64_t> rawSteps;
        std::vector<int64_t> nowSteps; // how far now moves at each update
    };
    const Row rows[] = {
        {"+5 ms jumps at the next update", 5'000, {16'000, 16'000}, {21'000, 16'000}},
        {"-5 ms takes four 16 ms updates at 90% speed", -5'000, {16'000, 16'000, 16'000, 16'000, 16'000},
         {14'400, 14'400, 14'400, 15'800, 16'000}},
        {"a 0.5 s step slews as 0.1 s", -50'000, {500'000, 16'000}, {490'000, 14'400}},
        {"no change runs at full speed", 0, {16'000, 500'000}, {16'000, 500'000}},
    };
    for (const Row& row : rows) {
        CSynchronisedClock clock = clockAtOneSecond();
        clock.desiredOffset = Time{row.desiredShift};
        Time raw{1'000'000};
        std::vector<int64_t> moved;
        for (int64_t step : row.rawSteps) {
            const Time before = clock.now;
            raw.microseconds += step;
            clock.update(raw);
            moved.push_back(clock.now.microseconds - before.microseconds);
            EXPECT_GE(clock.now.microseconds, before.microseconds) << row.why << ": never backwards";
        }
        EXPECT_EQ(moved, row.nowSteps) << row.why;
    }
}

TEST(SynchronisedClock, SetCurrentTimeTakesEffectAtTheNextUpdate)
{
    CSynchronisedClock clock = clockAtOneSecond();
    clock.setCurrentTime(Time{5'000'000});
    EXPECT_EQ(clock.now, Time{1'000'000});
    EXPECT_EQ(clock.windowLow, Time{4'000'000 - 32'768});
    EXPECT_EQ(clock.windowHigh, Time{4'000'000 + 32'768});
    clock.update(Time{1'016'000});
    EXPECT_EQ(clock.now, Time{5'016'000});
}

// Samples in one half of the window narrow it to that half; samples outside
// widen it around its centre; a balance leaves it. The desired offset is the
// window's centre.
TEST(SynchronisedClock, WindowRules)
{
    struct Row {
        const char* why;
        std::vector<int64_t> estimates;
        int64_t low, high;
    };
    const Row rows[] = {
        {"a sample in the lower half halves the window to it", {-10'000}, -32'768, 0},
        {"a sample in the upper half halves the window to it", {10'000}, 0, 32'768},
        {"a sample below doubles the window", {-40'000}, -65'536, 65'536},
        {"a sample at the high edge counts as above", {32'768}, -65'536, 65'536},
        {"one in each half of the narrowed window leaves it", {-10'000, -20'000}, -32'768, 0},
        {"lower half then lower half again narrows twice", {-30'000, -30'000}, -32'768, -16'384},
        {"more below than in the lower half widens", {-10'000, -40'000, -40'000}, -49'152, 16'384},
    };
    for (const Row& row : rows) {
        CSynchronisedClock clock = clockAtOneSecond();
        for (int64_t estimate : row.estimates)
            replyWithEstimate(clock, estimate);
        EXPECT_EQ(clock.windowLow, Time{row.low}) << row.why;
        EXPECT_EQ(clock.windowHigh, Time{row.high}) << row.why;
        EXPECT_EQ(clock.desiredOffset, Time{row.low + (row.high - row.low) / 2}) << row.why;
        EXPECT_EQ(clock.sampleCount, int32_t(row.estimates.size())) << row.why;
    }
}

// With 32 samples held, a slower reply than the average drops the fastest
// sample, a faster one the slowest.
TEST(SynchronisedClock, FullSampleSetReplacesOneEnd)
{
    struct Row {
        const char* why;
        int64_t newHalf;
        int64_t smallestAfter, largestAfter;
    };
    // Held: half round trips 1,000 to 32,000 (average 16,500), added in a
    // shuffled order so that the sort matters.
    const Row rows[] = {
        {"a slow reply replaces the fastest", 20'000, 2'000, 32'000},
        {"a fast reply replaces the slowest", 500, 500, 31'000},
        {"the average itself is not above it", 16'500, 1'000, 31'000},
    };
    for (const Row& row : rows) {
        CSynchronisedClock clock = clockAtOneSecond();
        for (int32_t i = 0; i < 32; ++i)
            replyWithEstimate(clock, 0, int64_t((i * 7) % 32 + 1) * 1'000);
        ASSERT_EQ(clock.sampleCount, 32);
        replyWithEstimate(clock, 0, row.newHalf);
        ASSERT_EQ(clock.sampleCount, 32) << row.why;
        std::vector<int64_t> halves;
        for (const CSynchronisedClock::Sample& s : clock.samples)
            halves.push_back(s.halfRoundTrip.microseconds);
        EXPECT_EQ(halves.back(), row.newHalf) << row.why << ": the new sample is appended";
        EXPECT_EQ(*std::min_element(halves.begin(), halves.end()), row.smallestAfter) << row.why;
        EXPECT_EQ(*std::max_element(halves.begin(), halves.end()), row.largestAfter) << row.why;
    }
}

// A master's reply carries any 64-bit times a peer codes: the clock takes
// each as a sample and runs on, its sums wrapping rather than overflowing.
TEST(SynchronisedClock, RepliesAtTheEndsOfTheTimeRangeAreTaken)
{
    struct Row {
        const char* why;
        int64_t sendTime, masterTime;
    };
    const Row rows[] = {
        {"the earliest send time", INT64_MIN, 0},
        {"the latest send time", INT64_MAX, 0},
        {"the earliest master time", 0, INT64_MIN},
        {"the latest master time", 0, INT64_MAX},
        {"both at the latest", INT64_MAX, INT64_MAX},
    };
    for (const Row& row : rows) {
        CSynchronisedClock clock = clockAtOneSecond();
        for (int32_t i = 0; i < 40; ++i)
            clock.adjustTimeFromReply(Time{row.sendTime}, Time{row.masterTime});
        EXPECT_EQ(clock.sampleCount, 32) << row.why;
        clock.update(Time{1'016'000});
        clock.setCurrentTime(Time{row.masterTime});
        clock.update(Time{1'032'000});
        EXPECT_EQ(clock.elapsed, Time{1'032'000}) << row.why;
    }
}

TEST(SynchronisedClock, WatchTextShowsTheTimes)
{
    CSynchronisedClock clock = clockAtOneSecond();
    clock.desiredOffset = Time{-1'500'000};
    clock.currentOffset = Time{250};
    EXPECT_EQ(std::string(clock.watchText().c_str()),
              "now: 1.000000, desired: -1.500000, current: 0.000250 window: 0.065536");
}

TEST(ClockSync, SingleMachineIsMasterAtOnce)
{
    requesttest::Types types;
    CNetwork* network = paGameSession::newNetwork(&types.marshaller, 2, false);
    network->init(1); // not the master id, but alone
    network->update(0, Time{7'000'000});
    EXPECT_EQ(&clockSyncOf(*network).state(), &paClockSync::kMaster);
    EXPECT_FALSE(network->hasClockSyncStarted()) << "the clock starts at 0";
    network->update(0, Time{7'250'000});
    EXPECT_EQ(network->sessionTime(), Time{250'000});
    EXPECT_EQ(clockSyncOf(*network).timeSinceStart(), network->sessionTime());
    EXPECT_TRUE(network->hasClockSyncStarted());
    delete network;
}

// Two networks, master 0 and machine 1, over quiet loopback connections
// (delivery at the next receive step), each frame: the master receives,
// updates its clock and sends, then machine 1 does. Machine 1's frame time is
// the master's plus a skew.
struct ClockPair {
    lockstep::Pair pair;
    int64_t frame = 0;

    void step(int64_t masterRaw, int64_t otherRaw, bool otherRuns = true)
    {
        ++frame;
        pair.a.network->updateReceive(lockstep::kFrameSeconds, Time{masterRaw});
        pair.a.network->update(0, Time{masterRaw});
        pair.a.network->updateSend(lockstep::kFrameSeconds);
        if (!otherRuns)
            return;
        pair.b.network->updateReceive(lockstep::kFrameSeconds, Time{otherRaw});
        pair.b.network->update(0, Time{otherRaw});
        pair.b.network->updateSend(lockstep::kFrameSeconds);
    }
    CNetwork& master() { return *pair.a.network; }
    CNetwork& other() { return *pair.b.network; }
};

// The first reply moves the clock only forward, and only when the master is
// more than 1 ms ahead; either way synchronisation starts there.
TEST(ClockSync, FirstReplyMovesTheClockOnlyWhenWellAhead)
{
    struct Row {
        int64_t masterAhead;
        int64_t nowAfter; // machine 1's clock one update after the reply
    };
    const Row rows[] = {{500, 32'000}, {1'000, 32'000}, {1'500, 33'500}, {-5'000, 32'000}};
    for (const Row& row : rows) {
        ClockPair c;
        c.step(0, 0);
        EXPECT_EQ(&clockSyncOf(c.other()).state(), &paClockSync::kAwaitFirstReply);
        // The master answers at 16 ms of its clock, plus the skew.
        c.step(16'000 + row.masterAhead, 16'000);
        EXPECT_EQ(&clockSyncOf(c.other()).state(), &paClockSync::kAwaitReply) << "the first burst starts";
        EXPECT_EQ(clockSyncOf(c.other()).syncStartTime(), Time{16'000 + row.masterAhead});
        c.step(32'000 + row.masterAhead, 32'000);
        EXPECT_EQ(c.other().sessionTime(), Time{row.nowAfter}) << row.masterAhead;
    }
}

// Machine 1 starts its clock 3 s after the master: the first reply jumps it
// forward, the bursts close the window round the master's time (one frame of
// round trip here: the estimate sits half a frame ahead), and the clock never
// goes back. The bursts follow the table: five back to back, then 5, 10, 20
// and 30 s apart.
TEST(ClockSync, TwoNetworksConverge)
{
    ClockPair c;
    constexpr int64_t kFrame = lockstep::kFrame;
    constexpr int64_t kLate = 3'000'000;
    int64_t raw = 0;
    for (; raw < kLate; raw += kFrame)
        c.step(raw, raw, false);
    std::vector<int64_t> burstEnds;
    int32_t bursts = 0;
    Time previous{INT64_MIN};
    for (int32_t i = 0; i < 60 * 110; ++i, raw += kFrame) {
        c.step(raw, raw);
        const Time now = c.other().sessionTime();
        ASSERT_LE(previous.microseconds, now.microseconds) << "frame " << i << ": the clock went back";
        previous = now;
        if (clockSyncOf(c.other()).burstsDone() != bursts) {
            bursts = clockSyncOf(c.other()).burstsDone();
            burstEnds.push_back(raw);
        }
    }
    EXPECT_TRUE(c.other().hasClockSyncStarted());
    const int64_t gap = c.other().sessionTime().microseconds - c.master().sessionTime().microseconds;
    EXPECT_GE(gap, 0) << "half a frame of one-way delay is counted in";
    EXPECT_LE(gap, kFrame) << "within a frame of the master after " << bursts << " bursts";

    ASSERT_GE(burstEnds.size(), 10u);
    EXPECT_LT(burstEnds[4] - kLate, 2'000'000) << "five bursts back to back";
    const int64_t waits[] = {5'000'000, 10'000'000, 20'000'000, 30'000'000, 30'000'000};
    for (int32_t i = 0; i < 5; ++i) {
        const int64_t apart = burstEnds[size_t(i) + 5] - burstEnds[size_t(i) + 4];
        EXPECT_GT(apart, waits[i]) << "burst " << i + 5;
        EXPECT_LT(apart, waits[i] + 500'000) << "burst " << i + 5;
    }
}

} // namespace

namespace {

// The script face: made without arguments, adjusted from replies, compared by
// value, watched as text; a script that passes a wrong argument gets a Lua
// error.
TEST(SynchronisedClock, ScriptsDriveTheirOwnClock)
{
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRegisterTime(scope);
        luaRegisterCSynchronisedClock(scope);
    });
    EXPECT_EQ(tvtest::runLua(L, R"(
        local C, T = native.CSynchronisedClock, native.Time
        local a, b = C(), C()
        assert(a == b)
        assert(a:currentAccuracy() == T.FromMicroseconds(0))
        a:reset(T.FromSeconds(2))
        assert(a ~= b)
        assert(a:currentAccuracy() == T.FromMicroseconds(65536))
        a:beginClockAdjustment(3)
        -- A reply sent at 0 whose estimate lies in the window's lower half.
        a:adjustTimeFromReply(T.FromMicroseconds(0), T.FromMicroseconds(-10000))
        a:endClockAdjustment()
        assert(a:currentAccuracy() == T.FromMicroseconds(32768), tostring(a:currentAccuracy()))
        a:setCurrentTime(T.FromSeconds(5))
        assert(a:currentTime() == T.FromMicroseconds(0), "now moves at the next native update")
        assert(a:__towatch() == "now: 0.000000, desired: 5.000000, current: 5.000000 window: 0.065536",
               a:__towatch())
        local ok, err = pcall(a.reset, a, "soon")
        assert(not ok, "a string is not a Time")
    )"),
              "");
}

} // namespace
