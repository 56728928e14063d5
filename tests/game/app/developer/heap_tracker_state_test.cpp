// The heap stress state: its threads allocate and free in cycles while it
// runs, it shows its figures, and once its time has passed it leaves the
// state machine with every thread joined.
#include "game/app/developer/CHeapTrackerTestState.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HeapTrackerState, RunsItsThreadsUntilStopped)
{
    auto* state = new CHeapTrackerTestState();
    state->hold();
    state->begin("2,100,50,64,30");
    ASSERT_EQ(state->getThreadCount(), 2);
    EXPECT_STREQ(state->getThreadName(0), "heap tracker test thread 1");
    EXPECT_STREQ(state->getThreadName(1), "heap tracker test thread 2");
    EXPECT_EQ(state->getShared().largest, 65536);
    EXPECT_EQ(state->getDuration(), 30.0f);
    EXPECT_TRUE(tvtest::waitUntil([&] { return state->getShared().cycles.load() >= 6; }));
    state->exit(nullptr, false);
    EXPECT_EQ(state->getThreadCount(), 0);
    EXPECT_FALSE(state->getShared().running);
    state->drop();
}

// More frees than allocations: a cycle ends when its list is empty.
TEST(HeapTrackerState, FreesBeyondTheBlocksEndTheCycle)
{
    auto* state = new CHeapTrackerTestState();
    state->hold();
    state->begin("1,3,50,1,30");
    EXPECT_TRUE(tvtest::waitUntil([&] { return state->getShared().cycles.load() >= 3; }));
    state->exit(nullptr, false);
    state->drop();
}

TEST(HeapTrackerState, RefusesAMalformedValue)
{
    for (const char* text : {"2,100,50,0,30", "2,100,50", "x", "", "-1,1,1,1,1"}) {
        CHeapTrackerTestState state;
        state.begin(text);
        EXPECT_EQ(state.getThreadCount(), 0) << text;
        EXPECT_FALSE(state.getShared().running) << text;
    }
}

TEST(HeapTrackerState, ShowsItsFiguresThenLeavesTheMachine)
{
    auto* state = new CHeapTrackerTestState();
    CStateMachine machine;
    state->hold();
    machine.current = state;
    state->begin("3,10,5,2,1.5");
    {
        tvtest::ui::RecordingTextSink sink;
        state->update(&machine, nullptr, Time{0}, 0.5f);
        ASSERT_EQ(sink.entries.size(), 2u);
        EXPECT_EQ(sink.entries[0].text, "10 allocations of up to 2kb each, 5 deallocations (x3 threads)");
        EXPECT_EQ(sink.entries[0].x, 100.0f);
        EXPECT_EQ(sink.entries[0].y, 100.0f);
        EXPECT_EQ(sink.entries[1].text, "time remaining: 1.00");
        EXPECT_EQ(sink.entries[1].y, 120.0f);
        EXPECT_FALSE(sink.entries[1].shadow);
    }
    state->update(&machine, nullptr, Time{0}, 0.9f);
    EXPECT_EQ(machine.current, state) << "1.4 seconds of 1.5";
    // Past the duration the machine exits and releases the state (its
    // threads joined in the exit).
    state->update(&machine, nullptr, Time{0}, 0.2f);
    EXPECT_EQ(machine.current, nullptr);
}

} // namespace
