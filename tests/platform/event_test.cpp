#include "platform/sys/clock.h"
#include "platform/sys/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using plat::Event;
using plat::WaitResult;

// One step on an event: signal, reset, or a wait with time-out 0 and the
// result it must give.
enum class Op { Signal, Reset, WaitSignalled, WaitTimeout };

struct SequenceCase {
    const char* name;
    Event::Reset reset;
    bool initiallySignalled;
    std::vector<Op> ops;
};

TEST(PlatformEvent, AutoAndManualResetSequences)
{
    const SequenceCase cases[] = {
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
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Event e;
        ASSERT_TRUE(e.create(c.reset, c.initiallySignalled));
        int step = 0;
        for (Op op : c.ops) {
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
    const int64_t elapsedMs = (plat::perfCounter() - start) / 10'000;
    EXPECT_GE(elapsedMs, 40);
    EXPECT_LT(elapsedMs, 2000);
}

TEST(PlatformEvent, SignalWakesAWaitingThread)
{
    Event e;
    ASSERT_TRUE(e.create(Event::Reset::Auto));
    WaitResult result = WaitResult::Failed;
    std::thread waiter([&] { result = e.wait(); });
    plat::sleepMilliseconds(20);
    e.signal();
    waiter.join();
    EXPECT_EQ(result, WaitResult::Signalled);
    EXPECT_EQ(e.wait(0), WaitResult::Timeout); // consumed by the waiter
}

TEST(PlatformEvent, ManualLetsEveryWaiterThroughAutoOnlyOne)
{
    for (Event::Reset reset : {Event::Reset::Manual, Event::Reset::Auto}) {
        const bool manual = reset == Event::Reset::Manual;
        SCOPED_TRACE(manual ? "manual" : "auto");
        Event e;
        ASSERT_TRUE(e.create(reset));
        std::atomic<int> signalled{0}, timedOut{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] { (e.wait(300) == WaitResult::Signalled ? signalled : timedOut)++; });
        plat::sleepMilliseconds(30);
        e.signal();
        for (auto& t : waiters)
            t.join();
        EXPECT_EQ(signalled.load(), manual ? 3 : 1);
        EXPECT_EQ(timedOut.load(), manual ? 0 : 2);
    }
}

TEST(PlatformEvent, UncreatedEventFailsTheWait)
{
    Event e;
    EXPECT_EQ(e.wait(0), WaitResult::Failed);
    e.signal(); // harmless
    ASSERT_TRUE(e.create(Event::Reset::Auto));
    EXPECT_FALSE(e.create(Event::Reset::Auto));
    e.destroy();
    EXPECT_EQ(e.wait(plat::kWaitInfinite), WaitResult::Failed);
}

} // namespace
