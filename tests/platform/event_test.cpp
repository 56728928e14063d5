/*
 * Tests plat::Event in its auto and manual reset modes, first on one thread with zero time-outs
 * and then with real threads blocked in wait. The threaded tests go through Waiters, which starts
 * the threads, tells when they are asleep, counts how their waits ended and joins them on
 * destruction. They need a fixed order: create the event, start the waiters, see them blocked, and
 * only then signal, or a wait could succeed without anyone having been woken.
 */
#include "platform/sys/clock.h"
#include "platform/sys/event.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using plat::Event;
using plat::WaitResult;

// One step on an event: signal, reset, or a wait with time-out 0 and the
// result it must give.
enum class Op { Signal, Reset, WaitSignalled, WaitTimeout };

// The steps run in order on one fresh event, so each expected result depends on the steps before
// it.
struct EventSequenceCase {
    const char* name;
    Event::Reset reset;
    bool initiallySignalled;
    std::vector<Op> ops;
};

TEST(PlatformEvent, AutoAndManualResetSequences)
{
    // In "signals do not add up" the second signal finds the event already signalled and changes
    // nothing, so the first wait takes the only signal and the second times out. A manual event
    // keeps its signal through waits until Reset.
    const EventSequenceCase cases[] = {
        {"auto: one signal, one wait", Event::Reset::Auto, false,
         {Op::WaitTimeout, Op::Signal, Op::WaitSignalled, Op::WaitTimeout}},
        {"auto: signals do not add up", Event::Reset::Auto, false,
         {Op::Signal, Op::Signal, Op::WaitSignalled, Op::WaitTimeout}},
        {"auto: initially signalled", Event::Reset::Auto, true, {Op::WaitSignalled, Op::WaitTimeout}},
        {"auto: reset takes the signal back", Event::Reset::Auto, false,
         {Op::Signal, Op::Reset, Op::WaitTimeout}},
        {"manual: stays signalled", Event::Reset::Manual, false,
         {Op::WaitTimeout, Op::Signal, Op::WaitSignalled, Op::WaitSignalled, Op::Reset, Op::WaitTimeout}},
        {"manual: initially signalled", Event::Reset::Manual, true,
         {Op::WaitSignalled, Op::WaitSignalled, Op::Reset, Op::WaitTimeout}},
    };
    for (const EventSequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Event e;
        ASSERT_TRUE(e.create(c.reset, c.initiallySignalled));
        int step = 0;
        for (Op op : c.ops) {
            // Together with the case name above, a failure shows the index of the step, counted
            // from 0.
            SCOPED_TRACE(step++);
            switch (op) {
            case Op::Signal: e.signal(); break;
            case Op::Reset: e.reset(); break;
            case Op::WaitSignalled: EXPECT_EQ(e.wait(0), WaitResult::Signalled); break;
            case Op::WaitTimeout: EXPECT_EQ(e.wait(0), WaitResult::Timeout); break;
            }
        }
    }
}

TEST(PlatformEvent, TimedWaitTimesOutAfterItsTime)
{
    Event e;
    ASSERT_TRUE(e.create(Event::Reset::Manual));
    const int64_t start = plat::perfCounter();
    EXPECT_EQ(e.wait(40), WaitResult::Timeout);
    // The counter is taken to run at 10 MHz, so 10,000 ticks of 100 ns make a millisecond. The
    // division rounds down: a wait of 39.9 ms counts as 39 and fails the check below.
    const int64_t elapsedMs = (plat::perfCounter() - start) / 10'000;
    EXPECT_GE(elapsedMs, 40);
    // Only "not for ever": a loaded machine may run the waiter late.
    EXPECT_LT(elapsedMs, tvtest::kDeadline.count());
}

// Waiters that record their thread and whether their wait has returned.
struct Waiters {
    Waiters(Event& e, int count) : event(e)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, &e] {
                // The id is stored before ready goes up, so once ready equals the number of
                // threads the list of ids is complete.
                tids.push_back(tvtest::currentTid());
                ready.fetch_add(1);
                (e.wait() == WaitResult::Signalled ? signalled : failed)++;
            });
    }
    // Lets through any waiter that a failed test left waiting.
    ~Waiters()
    {
        // Signals again on each poll, because an auto event frees only one waiter per signal. When
        // all waits have returned, the first check ends the loop and no signal is sent.
        tvtest::waitUntil([&] {
            if (signalled.load() + failed.load() == int(threads.size()))
                return true;
            event.signal();
            return false;
        });
        // A std::thread destroyed while still joinable ends the program, so the join has to happen
        // on failure paths too.
        for (auto& t : threads)
            t.join();
    }
    // Waits until every waiter sleeps in the kernel, in its wait (or, rarely,
    // somewhere on the way: the tests hold either way).
    bool allBlocked()
    {
        if (!tvtest::waitUntil([&] { return ready.load() == int(threads.size()); }))
            return false;
        // Works on a copy, so the list's mutex is not held during the waits.
        for (int32_t tid : tids.snapshot())
            if (!tvtest::waitUntilBlocked(tid))
                return false;
        return true;
    }

    // The waiters add their ids concurrently, which a plain vector does not allow.
    struct TidList {
        std::mutex mutex;
        std::vector<int32_t> list;
        void push_back(int32_t tid)
        {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back(tid);
        }
        std::vector<int32_t> snapshot()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return list;
        }
    } tids;
    // Not owned: the event has to be declared before the Waiters so that it outlives the threads
    // waiting on it.
    Event& event;
    std::atomic<int> ready{0}, signalled{0}, failed{0};
    std::vector<std::thread> threads;
};

TEST(PlatformEvent, SignalWakesAWaitingThread)
{
    Event e;
    ASSERT_TRUE(e.create(Event::Reset::Auto));
    {
        // The inner scope joins the waiter before the last check. Its wait has been counted by
        // then, so the destructor sends no further signal that would upset that check.
        Waiters waiter(e, 1);
        ASSERT_TRUE(waiter.allBlocked()) << "the waiter never blocked";
        EXPECT_EQ(waiter.signalled.load(), 0);
        e.signal();
        ASSERT_TRUE(tvtest::waitUntil([&] { return waiter.signalled.load() == 1; })) << "the signal woke nobody";
    }
    EXPECT_EQ(e.wait(0), WaitResult::Timeout); // consumed by the waiter
}

// A manual event lets every blocked waiter through on one signal; an auto
// event one per signal, and the signal is gone once it has.
TEST(PlatformEvent, ManualLetsEveryWaiterThroughAutoOnlyOne)
{
    for (Event::Reset reset : {Event::Reset::Manual, Event::Reset::Auto}) {
        const bool manual = reset == Event::Reset::Manual;
        SCOPED_TRACE(manual ? "manual" : "auto");
        Event e;
        ASSERT_TRUE(e.create(reset));
        Waiters waiters(e, 3);
        ASSERT_TRUE(waiters.allBlocked()) << "the waiters never blocked";
        e.signal();
        if (manual) {
            EXPECT_TRUE(tvtest::waitUntil([&] { return waiters.signalled.load() == 3; }))
                << waiters.signalled.load() << " of 3 waiters went through";
            EXPECT_EQ(e.wait(0), WaitResult::Signalled); // still signalled
            continue;
        }
        // The signal sent before the loop belongs to the first pass; passes 1 and 2 each send the
        // next one and pass 3 sends none, so three signals free three waiters.
        for (int passed = 1; passed <= 3; ++passed) {
            // Uses >= so that a count that overshoots ends this wait at once and is reported by
            // the next check, not as a time-out.
            ASSERT_TRUE(tvtest::waitUntil([&] { return waiters.signalled.load() >= passed; }))
                << "signal " << passed << " woke nobody";
            // A second waiter might wake a little late, so the count has to stay put for 20 ms
            // before it is believed.
            EXPECT_TRUE(tvtest::holdsFor([&] { return waiters.signalled.load() == passed; },
                                         std::chrono::milliseconds(20)))
                << "signal " << passed << " let more than one through";
            EXPECT_EQ(e.wait(0), WaitResult::Timeout); // the waiter took it
            if (passed < 3)
                e.signal();
        }
        EXPECT_EQ(waiters.failed.load(), 0);
    }
}

TEST(PlatformEvent, UncreatedEventFailsTheWait)
{
    Event e;
    EXPECT_EQ(e.wait(0), WaitResult::Failed);
    e.signal(); // harmless
    ASSERT_TRUE(e.create(Event::Reset::Auto));
    // A second create on a live event is refused.
    EXPECT_FALSE(e.create(Event::Reset::Auto));
    e.destroy();
    // After destroy even an endless wait must return at once with Failed; if it blocked, the test
    // would hang.
    EXPECT_EQ(e.wait(plat::kWaitInfinite), WaitResult::Failed);
}

} // namespace
