// The scene library's block pools: free-list order, growth, failure, and
// the locked pool shared by threads.
#include "engine/scene/containers/PBlockPool.h"
#include "engine/scene/host/PSceneMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// The fifth take crosses a block boundary on purpose: with four elements to a block, first and
// second plus three more leave one element in the second block.
TEST(SceneBlockPool, TakesInAddressOrderAndGrowsByBlock)
{
    PBlockPool pool(24, 4, "test");
    EXPECT_EQ(pool.getElementSize(), 32) << "rounded to 16";
    char* first = static_cast<char*>(pool.take());
    char* second = static_cast<char*>(pool.take());
    EXPECT_EQ(second, first + 32);
    EXPECT_EQ(pool.getBlockCount(), 1);
    std::vector<void*> more;
    for (int i = 0; i < 3; ++i)
        more.push_back(pool.take());
    EXPECT_EQ(pool.getBlockCount(), 2) << "the fifth element needs a second block";
    EXPECT_EQ(pool.getInUse(), 5);
    // Giving second back drops the count from five to four and the take on the next line raises it
    // to five again, so the peak stays at five.
    pool.give(second);
    EXPECT_EQ(pool.take(), second) << "the free list is last in, first out";
    EXPECT_EQ(pool.getPeakInUse(), 5);
    // The reset happens with five elements still out. It reclaims them all, so the pointers in
    // more must not be used or given back after this.
    pool.resetFreeList();
    EXPECT_EQ(pool.getInUse(), 0);
    EXPECT_EQ(pool.take(), first) << "every element chained again from the first block";
    EXPECT_STREQ(pool.getName(), "test");
}

TEST(SceneBlockPool, FailedGrowthLeavesThePoolAsItWas)
{
    // Two elements to a block, so a and b use up the first block and the next take has to
    // allocate.
    PBlockPool pool(16, 2, "failing");
    void* a = pool.take();
    void* b = pool.take();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    sceneFailAllocationsAfter(0);
    EXPECT_EQ(pool.take(), nullptr);
    EXPECT_FALSE(pool.grow(100));
    // Allocation has to work again before the last take, which needs a new block. The checks above
    // are EXPECT, which carry on after a failure, so this line is still reached.
    sceneFailAllocationsAfter(-1);
    EXPECT_EQ(pool.getInUse(), 2);
    EXPECT_EQ(pool.getCapacity(), 2);
    EXPECT_NE(pool.take(), nullptr);
}

TEST(SceneBlockPool, CountingPoolCountsHandedOut)
{
    PCountingBlockPool pool(16, 8, "counted");
    void* a = pool.take();
    void* b = pool.take();
    pool.give(a);
    EXPECT_EQ(pool.getHandedOut(), 1);
    EXPECT_EQ(pool.getPeakHandedOut(), 2);
    pool.give(b);
}

// Four threads take and give through one locked pool; every element is
// held by one thread at a time and the counts come back to zero.
TEST(SceneLockedPool, FourThreadsKeepTheCounts)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 4000;
    PLockedBlockPool pool(16, 64, "shared");
    // The threads only count clashes. The total is checked on the main thread once they have all
    // been joined.
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &clashes, t] {
            std::vector<uint64_t*> held;
            for (int round = 0; round < kRounds; ++round) {
                // Two rounds in three take and the third gives, so a thread's hoard grows until it
                // holds 32; from then on a full hoard forces a give.
                if (held.size() < 32 && (round % 3 != 2)) {
                    auto* element = static_cast<uint64_t*>(pool.take());
                    if (!element) {
                        ++clashes;
                        continue;
                    }
                    // The owner's number goes in the second 8-byte word of the 16-byte element. A
                    // thread handed the same element would overwrite it, and the check before the
                    // give would see the wrong number.
                    element[1] = uint64_t(t);
                    held.push_back(element);
                } else if (!held.empty()) {
                    uint64_t* element = held.back();
                    held.pop_back();
                    if (element[1] != uint64_t(t))
                        ++clashes; // another thread had the same element
                    pool.give(element);
                }
            }
            for (uint64_t* element : held)
                pool.give(element);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(pool.getInUse(), 0);
    // Four threads holding at most 32 each need 128 elements, which is two blocks of 64; the bound
    // of 192 leaves room for one block more.
    EXPECT_LE(pool.getCapacity(), int64_t(kThreads) * 32 + 64);
}

} // namespace

#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"

namespace {

// A thread waiting for a database to load is let through by signalLoaded,
// and a wait after it returns at once.
TEST(SceneLoadedEvent, WaitEndsWhenLoaded)
{
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    PDatabase* db = PDatabase::find(PDatabase::create("loading", nullptr));
    ASSERT_NE(db, nullptr);
    std::atomic<bool> through{false};
    std::thread waiter([db, &through] {
        db->waitLoaded();
        through = true;
    });
    // The waiter may or may not have reached waitLoaded by now. Both orders have to end with it
    // let through, so no sleep is needed here.
    EXPECT_FALSE(db->isLoaded());
    db->signalLoaded();
    waiter.join();
    EXPECT_TRUE(through.load());
    // The event stays signalled: if the first wait had used it up, this call would hang.
    db->waitLoaded();
    PSceneLibrary::shutdown();
}

} // namespace
