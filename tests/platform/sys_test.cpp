/*
 * Covers the basic system layer: clock and sleep, the recursive lock, interlocked operations and
 * thread ids. The clock and sleep functions can be replaced for the whole process, so tests that
 * do so put the real ones back with nullptr before they end. The lock tests start real threads and
 * use totals or an observed blocked state to show that entries exclude each other and that
 * sleepers are woken.
 */
#include "platform/sys/atomic.h"
#include "platform/sys/clock.h"
#include "platform/sys/lock.h"
#include "platform/sys/thread_id.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

int64_t fixedCounter() { return 424242; }

// A plain integer is enough because a thread that adds to it is joined before the total is read.
uint64_t g_slept = 0;
void recordSleep(uint64_t microseconds) { g_slept += microseconds; }

TEST(PlatformClock, CounterRunsAt10MHzAndCanBeReplaced)
{
    EXPECT_EQ(plat::perfFrequency(), 10'000'000);
    const int64_t a = plat::perfCounter();
    plat::sleepMilliseconds(20);
    const int64_t elapsed = plat::perfCounter() - a;
    // 20 ms are 20,000 microseconds, at ten ticks each.
    EXPECT_GE(elapsed, 200'000); // 20 ms
    // Only "not for ever": a loaded machine may run the sleeper late.
    EXPECT_LT(elapsed, tvtest::kDeadline.count() * 10'000);

    plat::setPerfCounter(fixedCounter);
    EXPECT_EQ(plat::perfCounter(), 424242);
    plat::setPerfCounter(nullptr);
    // Once the replacement is gone, the real counter goes on from where it was and does not
    // restart.
    EXPECT_GE(plat::perfCounter(), a);
}

TEST(PlatformClock, SleepsCanBeReplaced)
{
    g_slept = 0;
    plat::setSleepFunction(recordSleep);
    // This is 4,000,000,000 microseconds, beyond a signed 32-bit integer's 2,147,483,647, so the
    // conversion from milliseconds must not pass through one.
    plat::sleepMilliseconds(4'000'000); // would be more than an hour
    EXPECT_EQ(g_slept, 4'000'000'000u);
    plat::sleepMicroseconds(7);
    EXPECT_EQ(g_slept, 4'000'000'007u);
    plat::setSleepFunction(nullptr);
    plat::sleepMicroseconds(1);
    // The unchanged total shows that the last sleep no longer went to the recorder.
    EXPECT_EQ(g_slept, 4'000'000'007u);
}

// A thread's own replacement comes first and reaches no other thread.
TEST(PlatformClock, AThreadsOwnSleepsGoFirstAndStayItsOwn)
{
    // Static, because the lambda must convert to a plain function pointer and so cannot capture a
    // local.
    static uint64_t s_own;
    s_own = 0;
    g_slept = 0;
    plat::setSleepFunction(recordSleep);
    plat::setThreadSleepFunction([](uint64_t microseconds) { s_own += microseconds; });
    plat::sleepMicroseconds(5);
    // The new thread has no replacement of its own, so its 3 goes to the process-wide recorder.
    std::thread([] { plat::sleepMicroseconds(3); }).join();
    EXPECT_EQ(s_own, 5u);
    EXPECT_EQ(g_slept, 3u);
    plat::setThreadSleepFunction(nullptr);
    plat::sleepMicroseconds(2);
    // With its own replacement removed, this thread falls back to the process-wide one: 3 + 2 = 5.
    EXPECT_EQ(g_slept, 5u);
    plat::setSleepFunction(nullptr);
}

TEST(PlatformLock, TryEnterFailsWhileAnotherThreadHoldsIt)
{
    plat::CriticalSection cs;
    cs.enter();
    EXPECT_TRUE(cs.tryEnter()); // recursive on the owning thread
    cs.leave();
    // Starts as true so that the false expected below can only come from the other thread's
    // attempt.
    bool other = true;
    std::thread([&] { other = cs.tryEnter(); }).join();
    EXPECT_FALSE(other);
    // The successful tryEnter added a second entry, and one leave has undone it. This one gives
    // the lock up, so the next thread can take it.
    cs.leave();
    std::thread([&] { other = cs.tryEnter(); if (other) cs.leave(); }).join();
    EXPECT_TRUE(other);
}

TEST(PlatformLock, GuardsACounterAcrossThreads)
{
    plat::CriticalSection cs;
    int64_t plain = 0;
    int32_t interlocked = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                plat::ScopedLock lock(cs);
                // This increment is not atomic, so entries that overlapped could lose counts and
                // miss 4 × 20,000.
                ++plain;
                plat::interlockedIncrement(&interlocked);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(plain, 80000);
    EXPECT_EQ(interlocked, 80000);
}

TEST(PlatformLock, SleeperWakesOnlyWhenEveryEntryIsLeft)
{
    plat::CriticalSection cs(0); // no spinning: a waiter sleeps at once
    cs.enter();
    cs.enter();
    std::atomic<int32_t> tid{0};
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        // The thread id is published before enter, so the test can watch this very thread until it
        // is blocked. Without that, the first leave might come before anyone was waiting.
        tid = tvtest::currentTid();
        cs.enter();
        acquired = true;
        cs.leave();
    });
    ASSERT_TRUE(tvtest::waitUntil([&] { return tid.load() != 0; }));
    ASSERT_TRUE(tvtest::waitUntilBlocked(tid));
    cs.leave(); // still held once
    EXPECT_FALSE(acquired.load());
    cs.leave();
    EXPECT_TRUE(tvtest::waitUntil([&] { return acquired.load(); }));
    waiter.join();
    EXPECT_TRUE(cs.tryEnter());
    cs.leave();
}

TEST(PlatformLock, SleepersAndSpinnersAllGetThrough)
{
    // Without spinning every contended entry sleeps; each leave must wake one.
    for (unsigned spin : {0u, 8000u}) {
        plat::CriticalSection cs(spin);
        int64_t plain = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 5000; ++i) {
                    plat::ScopedLock outer(cs);
                    // Leaving the inner scope must not free the lock, since the outer entry still
                    // holds it.
                    plat::ScopedLock inner(cs);
                    ++plain;
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(plain, 20000) << "spin " << spin;
    }
}

TEST(PlatformAtomic, ReturnValuesFollowTheInterlockedConvention)
{
    int32_t v = 5;
    EXPECT_EQ(plat::interlockedIncrement(&v), 6);
    EXPECT_EQ(plat::interlockedDecrement(&v), 5);
    EXPECT_EQ(plat::interlockedExchange(&v, 9), 5);
    // The new value comes before the expected one. Here 7 does not match 9, so v stays; the old
    // value is returned either way, and a swap is recognised by comparing it with the expected
    // one.
    EXPECT_EQ(plat::interlockedCompareExchange(&v, 1, 7), 9); // no swap
    EXPECT_EQ(v, 9);
    EXPECT_EQ(plat::interlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
}

TEST(PlatformThreadId, DistinctPerThread)
{
    const uint32_t mine = plat::currentThreadId();
    uint32_t other = mine;
    std::thread([&] { other = plat::currentThreadId(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine, plat::currentThreadId());
}

} // namespace
