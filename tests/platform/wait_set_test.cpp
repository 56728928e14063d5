#include "platform/sys/event.h"
#include "platform/sys/wait_set.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

using plat::WaitSet;

// The shape job worker pools use: 0 auto, 1 manual, the rest auto.
constexpr uint64_t kPoolManualMask = 1u << 1;

// One step on a set: set or reset an event, or wait with the time-out 0 (or
// without limit) and expect an index or kTimeout.
struct Step {
    enum Kind { Set, Reset, Look, Wait } kind;
    int value; // the index, or the expected result of a wait
};

struct WaitSetSequenceCase {
    const char* name;
    int count;
    std::vector<Step> steps;
};

TEST(PlatformWaitSet, SetResetAndWaitSequences)
{
    const int timeout = WaitSet::kTimeout;
    const WaitSetSequenceCase cases[] = {
        {"the lowest signalled index wins", 6,
         {{Step::Set, 5}, {Step::Set, 3}, {Step::Set, 2}, {Step::Look, 2}, {Step::Look, 3}, {Step::Set, 0},
          {Step::Look, 0}, {Step::Look, 5}, {Step::Look, timeout}}},
        // An auto event below a manual one still goes first, and only once.
        {"a manual event stays signalled and hides higher ones", 4,
         {{Step::Set, 1}, {Step::Set, 3}, {Step::Look, 1}, {Step::Wait, 1}, {Step::Set, 0}, {Step::Look, 0},
          {Step::Look, 1}, {Step::Reset, 1}, {Step::Look, 3}, {Step::Look, timeout}}},
        {"auto signals do not add up and reset takes them back", 3,
         {{Step::Set, 2}, {Step::Set, 2}, {Step::Look, 2}, {Step::Look, timeout}, {Step::Set, 0}, {Step::Reset, 0},
          {Step::Look, timeout}}},
    };
    for (const WaitSetSequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        WaitSet ws;
        ASSERT_TRUE(ws.create(c.count, kPoolManualMask));
        int number = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(number++);
            switch (step.kind) {
            case Step::Set: ws.set(step.value); break;
            case Step::Reset: ws.reset(step.value); break;
            case Step::Look: EXPECT_EQ(ws.waitAny(0), step.value); break;
            case Step::Wait: EXPECT_EQ(ws.waitAny(plat::kWaitInfinite), step.value); break;
            }
        }
    }
}

TEST(PlatformWaitSet, RefusesBadArguments)
{
    WaitSet ws;
    EXPECT_EQ(ws.waitAny(0), WaitSet::kFailed);
    EXPECT_FALSE(ws.create(0, 0));
    EXPECT_FALSE(ws.create(65, 0));
    ASSERT_TRUE(ws.create(64, 0));
    EXPECT_FALSE(ws.create(4, 0));
    // Finite time-outs are not part of this primitive.
    EXPECT_EQ(ws.waitAny(10), WaitSet::kFailed);
    ws.set(64);  // out of range: ignored
    ws.set(-1);
    EXPECT_EQ(ws.waitAny(0), WaitSet::kTimeout);
    ws.set(63);
    EXPECT_EQ(ws.waitAny(0), 63);
}

// A thread blocked in a wait without limit. Its result is read with a
// deadline: a wake that never comes is released by the stop event (1) and
// reads as kNoWake.
class BlockedWaiter {
public:
    static constexpr int kNoWake = -100;

    explicit BlockedWaiter(WaitSet& ws)
        : m_ws(ws), m_thread([this] {
              m_tid = tvtest::currentTid();
              m_got = m_ws.waitAny(plat::kWaitInfinite);
          })
    {
    }
    ~BlockedWaiter()
    {
        if (m_thread.joinable())
            result();
    }
    bool blocked() const
    {
        return tvtest::waitUntil([&] { return m_tid.load() != 0; }) && tvtest::waitUntilBlocked(m_tid.load());
    }
    bool stillWaiting() const { return m_got.load() == kNoWake; }
    int result()
    {
        const bool woke = tvtest::waitUntil([&] { return !stillWaiting(); });
        if (!woke)
            m_ws.set(1);
        m_thread.join();
        return woke ? m_got.load() : kNoWake;
    }

private:
    WaitSet& m_ws;
    std::atomic<int> m_got{kNoWake};
    std::atomic<int32_t> m_tid{0};
    std::thread m_thread;
};

TEST(PlatformWaitSet, BlockingWaitWakesOnSetFromAnotherThread)
{
    WaitSet ws;
    ASSERT_TRUE(ws.create(4, kPoolManualMask));
    BlockedWaiter waiter(ws);
    EXPECT_TRUE(waiter.blocked()) << "the waiter never blocked";
    EXPECT_TRUE(waiter.stillWaiting());
    ws.set(3);
    EXPECT_EQ(waiter.result(), 3);
    EXPECT_EQ(ws.waitAny(0), WaitSet::kTimeout);
}

// Waiters that stay busy after taking a token cannot take a second one, so k
// tokens must wake k distinct idle waiters; the manual stop event then
// releases all of them.
TEST(PlatformWaitSet, TokensWakeDistinctIdleWaitersAndStopReleasesAll)
{
    constexpr int kWaiters = 6;
    WaitSet ws;
    ASSERT_TRUE(ws.create(kWaiters + 2, kPoolManualMask));
    std::atomic<int> tokensTaken{0};
    std::atomic<int> round{0};
    std::atomic<int> stopped{0};
    std::atomic<int32_t> tids[kWaiters] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            tids[i] = tvtest::currentTid();
            for (;;) {
                const int r = ws.waitAny(plat::kWaitInfinite);
                if (r == 1) {
                    ++stopped;
                    return;
                }
                if (r >= 2) {
                    const int myRound = round.load();
                    ++tokensTaken;
                    tvtest::waitUntil([&] { return round.load() != myRound; });
                }
            }
        });
    }
    // The first round finds every waiter waiting (the later ones find them
    // waiting or on their way back: correct either way).
    for (std::atomic<int32_t>& tid : tids) {
        ASSERT_TRUE(tvtest::waitUntil([&] { return tid.load() != 0; }));
        EXPECT_TRUE(tvtest::waitUntilBlocked(tid.load())) << "a waiter never blocked";
    }
    for (int r = 0; r < 30; ++r) {
        for (int t = 2; t < kWaiters + 2; ++t)
            ws.set(t);
        EXPECT_TRUE(tvtest::waitUntil([&] { return tokensTaken.load() == kWaiters; }))
            << "round " << r << ": " << tokensTaken.load() << " of " << kWaiters << " tokens taken";
        tokensTaken = 0;
        ++round;
    }
    ws.set(1);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(stopped.load(), kWaiters);
    EXPECT_EQ(ws.waitAny(0), 1);
}

// An event left to a counted poller must reach a blocked waiter once the
// poller stops counting without taking it; events beyond what the pollers
// cover wake waiters at once.
TEST(PlatformWaitSet, PollersCoverEventsUntilTheyStopCounting)
{
    WaitSet ws;
    ASSERT_TRUE(ws.create(4, kPoolManualMask));
    {
        BlockedWaiter waiter(ws);
        ASSERT_TRUE(waiter.blocked()) << "the waiter never blocked";
        ws.addPollers(1);
        ws.set(2);         // left to the poller
        ws.addPollers(-1); // which leaves without polling: the waiter must get it
        EXPECT_EQ(waiter.result(), 2);
    }
    // One poller, two events: a waiter is woken for one of them.
    BlockedWaiter waiter(ws);
    ASSERT_TRUE(waiter.blocked()) << "the waiter never blocked";
    ws.addPollers(1);
    ws.set(3);
    ws.set(2);
    EXPECT_EQ(waiter.result(), 2);
    EXPECT_EQ(ws.waitAny(0), 3); // the poller's
    ws.addPollers(-1);
}

} // namespace
