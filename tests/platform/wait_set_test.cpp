#include "platform/sys/event.h"
#include "platform/sys/wait_set.h"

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

TEST(PlatformWaitSet, LowestSignalledIndexWins)
{
    WaitSet ws;
    ASSERT_TRUE(ws.create(6, kPoolManualMask));
    ws.set(5);
    ws.set(3);
    ws.set(2);
    EXPECT_EQ(ws.waitAny(0), 2);
    EXPECT_EQ(ws.waitAny(0), 3);
    ws.set(0);
    EXPECT_EQ(ws.waitAny(0), 0);
    EXPECT_EQ(ws.waitAny(0), 5);
    EXPECT_EQ(ws.waitAny(0), WaitSet::kTimeout);
}

TEST(PlatformWaitSet, ManualEventStaysSignalledAndHidesHigherOnes)
{
    WaitSet ws;
    ASSERT_TRUE(ws.create(4, kPoolManualMask));
    ws.set(1);
    ws.set(3);
    EXPECT_EQ(ws.waitAny(0), 1);
    EXPECT_EQ(ws.waitAny(plat::kWaitInfinite), 1);
    // An auto event below it still goes first, and only once.
    ws.set(0);
    EXPECT_EQ(ws.waitAny(0), 0);
    EXPECT_EQ(ws.waitAny(0), 1);
    ws.reset(1);
    EXPECT_EQ(ws.waitAny(0), 3);
    EXPECT_EQ(ws.waitAny(0), WaitSet::kTimeout);
}

TEST(PlatformWaitSet, AutoSignalsDoNotAddUpAndResetTakesThemBack)
{
    WaitSet ws;
    ASSERT_TRUE(ws.create(3, kPoolManualMask));
    ws.set(2);
    ws.set(2);
    EXPECT_EQ(ws.waitAny(0), 2);
    EXPECT_EQ(ws.waitAny(0), WaitSet::kTimeout);
    ws.set(0);
    ws.reset(0);
    EXPECT_EQ(ws.waitAny(0), WaitSet::kTimeout);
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

TEST(PlatformWaitSet, BlockingWaitWakesOnSetFromAnotherThread)
{
    WaitSet ws;
    ASSERT_TRUE(ws.create(4, kPoolManualMask));
    std::atomic<int> got{-100};
    std::thread waiter([&] { got = ws.waitAny(plat::kWaitInfinite); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got.load(), -100);
    ws.set(3);
    waiter.join();
    EXPECT_EQ(got.load(), 3);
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
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            for (;;) {
                const int r = ws.waitAny(plat::kWaitInfinite);
                if (r == 1) {
                    ++stopped;
                    return;
                }
                if (r >= 2) {
                    const int myRound = round.load();
                    ++tokensTaken;
                    while (round.load() == myRound)
                        std::this_thread::yield();
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int r = 0; r < 30; ++r) {
        for (int t = 2; t < kWaiters + 2; ++t)
            ws.set(t);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (tokensTaken.load() < kWaiters && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(tokensTaken.load(), kWaiters) << "round " << r;
        tokensTaken = 0;
        ++round;
    }
    ws.set(1);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(stopped.load(), kWaiters);
    EXPECT_EQ(ws.waitAny(0), 1);
}

} // namespace
