// The counting semaphore: counts up to its maximum, timed waits, and a
// release that wakes a waiting thread.
#include "platform/sys/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(PlatformSemaphore, CountsWithinTheMaximum)
{
    plat::Semaphore s;
    // An initial count of 3 over a maximum of 2 is refused without using up the object: the valid
    // create that follows still succeeds.
    EXPECT_FALSE(s.create(3, 2)) << "initial above the maximum";
    ASSERT_TRUE(s.create(0, 2));
    EXPECT_FALSE(s.create(0, 2)) << "already made";
    int32_t previous = -1;
    ASSERT_TRUE(s.release(1, &previous));
    EXPECT_EQ(previous, 0);
    ASSERT_TRUE(s.release(1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(s.release(1, &previous)) << "past the maximum";
    // The refused release still reports the count it found and leaves it at 2, so exactly two
    // zero-timeout waits succeed below and the third times out.
    EXPECT_EQ(previous, 2);
    EXPECT_EQ(s.count(), 2);
    EXPECT_EQ(s.wait(0), plat::WaitResult::Signalled);
    EXPECT_EQ(s.wait(0), plat::WaitResult::Signalled);
    EXPECT_EQ(s.wait(0), plat::WaitResult::Timeout);
    EXPECT_EQ(s.wait(20), plat::WaitResult::Timeout) << "nothing released";
    s.destroy();
    EXPECT_EQ(s.wait(0), plat::WaitResult::Failed);
    EXPECT_FALSE(s.release(1));
}

TEST(PlatformSemaphore, ReleaseWakesAWaiter)
{
    plat::Semaphore s;
    ASSERT_TRUE(s.create(0));
    std::atomic<bool> through{false};
    std::thread waiter([&] {
        EXPECT_EQ(s.wait(), plat::WaitResult::Signalled);
        through = true;
    });
    // No handshake with the waiter is needed. If the release comes first, the count stays 1 until
    // the wait takes it, so it ends at 0 either way.
    ASSERT_TRUE(s.release(1));
    waiter.join();
    EXPECT_TRUE(through.load());
    EXPECT_EQ(s.count(), 0);
}

} // namespace
