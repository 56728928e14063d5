#include "engine/core/jobs/paJobRing.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(JobRing, FifoAcrossManyWraps)
{
    paJobRing<uint16_t> ring;
    ring.init(8, "test");
    uint16_t next = 0, expected = 0, out = 0;
    for (int round = 0; round < 100; ++round) {
        const int n = 1 + round % 8;
        for (int i = 0; i < n; ++i)
            ring.push(next++);
        EXPECT_EQ(ring.size(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(ring.pop(&out));
            EXPECT_EQ(out, expected++);
        }
        EXPECT_FALSE(ring.pop(&out));
    }
    ring.destroy();
}

TEST(JobRing, ReservedBatchAppearsOnlyWhenPublished)
{
    paJobRing<paJobQueueEntry> ring;
    ring.init(8, "test");
    ring.push(paJobQueueEntry{16, 1});
    const uint32_t first = ring.reserve(3);
    for (uint32_t i = 0; i < 3; ++i)
        ring.write(first + i, paJobQueueEntry{32 + 16 * i, 5});
    paJobQueueEntry e;
    ASSERT_TRUE(ring.pop(&e));
    EXPECT_EQ(e.word0, 16u);
    EXPECT_FALSE(ring.pop(&e)); // written but not published
    ring.publish(first, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(ring.pop(&e));
        EXPECT_EQ(e.word0, 32 + 16 * i);
        EXPECT_EQ(e.word1, 5u);
    }
    EXPECT_FALSE(ring.pop(&e));
    ring.destroy();
}

bool joinsWhenEven(const paJobQueueEntry& entry)
{
    return entry.word1 % 2 == 0;
}

// Several at once: the published count over the share, within 1 and the
// maximum, cut before the first entry that may not join.
TEST(JobRing, PopSomeTakesAShareUpToTheFirstEntryThatMayNotJoin)
{
    paJobRing<paJobQueueEntry> ring;
    ring.init(16, "test");
    for (uint32_t v : {0u, 2u, 4u, 6u, 8u, 10u, 12u, 3u, 14u})
        ring.push(paJobQueueEntry{uintptr_t(v + 1) << 4, v});
    paJobQueueEntry out[8];
    ASSERT_EQ(ring.popSome(out, 8, 3, &joinsWhenEven), 3); // 9 published / 3
    EXPECT_EQ(out[2].word1, 4u);
    ASSERT_EQ(ring.popSome(out, 2, 1, &joinsWhenEven), 2); // the maximum
    EXPECT_EQ(out[0].word1, 6u);
    ASSERT_EQ(ring.popSome(out, 8, 1, &joinsWhenEven), 2); // stops before 3
    EXPECT_EQ(out[1].word1, 12u);
    ASSERT_EQ(ring.popSome(out, 8, 100, &joinsWhenEven), 1); // at least one, which may be any
    EXPECT_EQ(out[0].word1, 3u);
    ASSERT_EQ(ring.popSome(out, 8, 1, &joinsWhenEven), 1);
    EXPECT_EQ(ring.popSome(out, 8, 1, &joinsWhenEven), 0);
    ring.destroy();
}

// A first entry that may not join goes alone: workers take a list range by
// itself, so no single job waits behind it.
TEST(JobRing, PopSomeTakesAFirstEntryThatMayNotJoinAlone)
{
    paJobRing<paJobQueueEntry> ring;
    ring.init(8, "test");
    for (uint32_t v : {3u, 4u, 6u})
        ring.push(paJobQueueEntry{uintptr_t(v + 1) << 4, v});
    paJobQueueEntry out[8];
    ASSERT_EQ(ring.popSome(out, 8, 1, &joinsWhenEven), 1);
    EXPECT_EQ(out[0].word1, 3u);
    ASSERT_EQ(ring.popSome(out, 8, 1, &joinsWhenEven), 2);
    EXPECT_EQ(out[1].word1, 6u);
    ring.destroy();
}

// Producers and consumers at once, the ring wrapping many times: every value
// arrives exactly once. A permit count keeps the ring within its capacity.
// The threads outnumber a small machine's cores, so their waits give the
// processor away; a lost entry ends them at the deadline instead of hanging.
TEST(JobRing, ConcurrentProducersAndConsumersDeliverEachEntryOnce)
{
    constexpr int kCapacity = 64, kProducers = 3, kConsumers = 3, kPerProducer = 20000;
    constexpr int kTotal = kProducers * kPerProducer;
    paJobRing<paJobQueueEntry> ring;
    ring.init(kCapacity, "test");
    std::atomic<int> permits{kCapacity};
    std::atomic<int> consumed{0};
    std::atomic<bool> stuck{false};
    std::vector<std::atomic<uint8_t>> seen(kTotal);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                const bool permitted = tvtest::waitUntil([&] {
                    int have = permits.load();
                    return have > 0 && permits.compare_exchange_weak(have, have - 1);
                });
                if (!permitted) {
                    stuck = true;
                    return;
                }
                const uint32_t value = uint32_t(p * kPerProducer + i);
                ring.push(paJobQueueEntry{uintptr_t(value) << 4, value});
            }
        });
    }
    // One consumer takes entries one at a time, the others several at once.
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            for (;;) {
                paJobQueueEntry batch[4];
                int taken = 0;
                const auto take = [&] {
                    taken = c == 0 ? int(ring.pop(&batch[0])) : ring.popSome(batch, 4, c, &joinsWhenEven);
                    return taken > 0;
                };
                if (!tvtest::waitUntil([&] { return take() || consumed.load() == kTotal; })) {
                    stuck = true;
                    return;
                }
                if (taken == 0)
                    return; // all delivered
                for (int i = 0; i < taken; ++i) {
                    const paJobQueueEntry& e = batch[i];
                    ASSERT_EQ(e.word0 >> 4, e.word1); // both words of one entry
                    seen[e.word1].fetch_add(1);
                    ++consumed;
                    ++permits;
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    ASSERT_FALSE(stuck.load()) << consumed.load() << " of " << kTotal << " entries arrived";
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i].load(), 1) << i;
    ring.destroy();
}

TEST(JobRingDeathTest, OverflowStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    paJobRing<uint16_t> ring;
    ring.init(4, "test");
    for (uint16_t i = 0; i < 4; ++i)
        ring.push(i);
    EXPECT_EXIT(ring.push(4), ::testing::ExitedWithCode(1), "job ring \"test\" is full");
    EXPECT_EXIT(ring.reserve(1), ::testing::ExitedWithCode(1), "is full");
    uint16_t out;
    ASSERT_TRUE(ring.pop(&out));
    ring.push(4); // room again
    EXPECT_EXIT(ring.init(6, "odd"), ::testing::ExitedWithCode(1), "not a power of two");
    ring.destroy();
}

} // namespace
