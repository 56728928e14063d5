/*
 * Runs random allocations, resizes and frees on several threads at once and checks that no block's
 * bytes change and that the heaps' statistics return to where they started. Each block is filled
 * with a pattern worked out from its seed, so whichever thread holds it later can verify it before
 * freeing it. Both tests measure the heaps before and after, which works only if every block has
 * been freed by then. Workers count their failures, and the main thread reports them after
 * joining. The second test also measures between rounds, while its workers are alive and waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "memory_test_util.h"
#include "tests/support/wait.h"

namespace {

// The pattern depends on size and seed together, so a block handed to another thread must travel
// with both.
struct Block {
    unsigned char* data;
    int32_t size;
    uint64_t seed;
};

// The multiplier is odd, so different values of seed + i give different words, even where the
// product wraps.
uint64_t patternWord(uint64_t seed, size_t i) { return (seed + i) * 0x9E3779B97F4A7C15ull; }

void fillPattern(const Block& b)
{
    size_t words = size_t(b.size) / 8;
    for (size_t i = 0; i < words; ++i) {
        uint64_t w = patternWord(b.seed, i);
        memcpy(b.data + i * 8, &w, 8);
    }
    // The bytes after the last whole word use a simpler rule: 20 bytes are two words and then
    // bytes 16 to 19, each the low byte of seed + i.
    for (size_t i = words * 8; i < size_t(b.size); ++i)
        b.data[i] = static_cast<unsigned char>(b.seed + i);
}

// Checks the first `size` bytes written by fillPattern.
bool checkPattern(const Block& b, int32_t size)
{
    // size may be less than b.size, for a block that was shrunk, but not more. b.size has to stay
    // the size the block was filled with, because it decides where the words ended.
    size_t words = size_t(size) / 8;
    for (size_t i = 0; i < words; ++i) {
        uint64_t w;
        memcpy(&w, b.data + i * 8, 8);
        if (w != patternWord(b.seed, i))
            return false;
    }
    // A shrunk block can end in the middle of a word. With 20 bytes filled and 13 to check, bytes
    // 8 to 12 belong to word 1 and are compared with its bytes, not with the tail rule, which
    // starts at 16.
    size_t fullWords = size_t(b.size) / 8;
    for (size_t i = words * 8; i < size_t(size); ++i) {
        unsigned char expected;
        if (i < fullWords * 8) {
            uint64_t w = patternWord(b.seed, i / 8);
            // Takes the word's bytes in memory order, the way memcpy stored them, so the
            // comparison holds for either byte order.
            expected = reinterpret_cast<const unsigned char*>(&w)[i % 8];
        } else {
            expected = static_cast<unsigned char>(b.seed + i);
        }
        if (b.data[i] != expected)
            return false;
    }
    return true;
}

// The two vectors follow the order of the heaps given to measure, so before and after can be
// compared by index only for the same list.
struct Baseline {
    std::vector<int32_t> used, segments;
    int32_t commit, arenaSegments, largest;
};

Baseline measure(const std::vector<paHeap*>& heaps)
{
    Baseline b;
    for (paHeap* heap : heaps) {
        b.used.push_back(heap->getUsedBytes());
        b.segments.push_back(heap->getSegmentBytes());
    }
    b.commit = CMemory::getCommitSize();
    b.arenaSegments = paGetArenaSegmentBytes();
    b.largest = CMemory::getLargestAllocatable();
    return b;
}

TEST(MemorySystemStress, EightThreadsMixAllocationsResizesAndFreesAcrossHeaps)
{
    paHeap* reserved = memtest::heapNamed("StressReserve");
    // Reserves only when the heap holds nothing, so running the test again in one process doesn't
    // add to it. It comes before the first measurement, so the reserved segments are part of the
    // baseline.
    if (reserved->getSegmentBytes() == 0)
        reserved->reserve(8 * paMem::kSegmentSize);
    const std::vector<paHeap*> heaps = {
        paGetGlobalHeap(), memtest::heapNamed("StressA"), memtest::heapNamed("StressB"), reserved,
    };
    const Baseline before = measure(heaps);

    // Blocks handed between threads, so that many are freed by another thread.
    std::mutex exchangeLock;
    std::vector<Block> exchange;
    // One slot for each thread, written by that thread alone and read after the join, so no lock
    // is needed.
    std::vector<int> failures(8, 0);

    auto worker = [&](int id) {
        // The seed is fixed for each thread, so its random numbers repeat from run to run; how the
        // threads interleave does not.
        std::mt19937_64 rng(0xC0FFEEu + id);
        auto pick = [&](uint64_t n) { return rng() % n; };
        auto chooseSize = [&]() -> int32_t {
            // About 80% of sizes are 0 to 480, 19% are 481 to 30480 and 1% are 98273 or more, so
            // each route is used while small blocks dominate.
            uint64_t r = pick(1000);
            if (r < 800)
                return int32_t(pick(481));          // small
            if (r < 990)
                return int32_t(481 + pick(30000)); // medium
            return int32_t(98273 + pick(200000));  // large
        };
        const int32_t alignments[] = {0, 0, 0, 4, 16, 32, 128, 256, 4096};
        std::vector<Block> live;
        // Each thread counts up from its own multiple of 2^40, far more than its 12000 steps can
        // use, so no two threads share a seed.
        uint64_t nextSeed = uint64_t(id) << 40;
        auto release = [&](size_t index) {
            // Copied out first, because the next line overwrites the slot with the last block. The
            // order of live doesn't matter, so no other element has to move.
            Block b = live[index];
            live[index] = live.back();
            live.pop_back();
            if (!checkPattern(b, b.size))
                ++failures[id];
            paFree(b.data);
        };

        for (int op = 0; op < 12000; ++op) {
            uint64_t r = pick(100);
            // With nothing live this branch is always taken, so the others can pick an index. With
            // 300 blocks live, rolls below 45 fall through to the resize instead, which keeps the
            // list from growing.
            if (live.empty() || (r < 45 && live.size() < 300)) {
                int32_t size = chooseSize();
                int32_t alignment = alignments[pick(sizeof alignments / sizeof alignments[0])];
                paHeap* heap = heaps[pick(heaps.size())];
                Block b{static_cast<unsigned char*>(paHeapAllocAligned(heap, size, alignment)), size, ++nextSeed};
                if (!b.data || (alignment && uintptr_t(b.data) % uintptr_t(alignment)) || paBlockSize(b.data) < size) {
                    ++failures[id];
                    continue;
                }
                fillPattern(b);
                live.push_back(b);
            } else if (r < 65) {
                size_t index = pick(live.size());
                Block& b = live[index];
                // One resize in four shrinks the block to anything from its present size down to
                // 0; the rest choose a new size without regard to the old one.
                int32_t newSize = pick(4) == 0 ? b.size - int32_t(pick(size_t(b.size) + 1)) : chooseSize();
                // Chosen without regard to where the block came from, so a resize often names a
                // different heap.
                paHeap* heap = heaps[pick(heaps.size())];
                void* moved = paHeapRealloc(heap, b.data, newSize, b.size, 0);
                // A resize to 0 frees the block and gives null, so the entry has to leave the list
                // without being released again.
                if (newSize == 0) {
                    if (moved)
                        ++failures[id];
                    live[index] = live.back();
                    live.pop_back();
                    continue;
                }
                Block resized{static_cast<unsigned char*>(moved), newSize, b.seed};
                // Only the bytes common to both sizes must survive. The old size goes into the
                // Block because the old pattern's tail depends on it, and the smaller of the two
                // sizes limits the check: from 20 to 100 bytes, the first 20 are compared.
                if (!moved || !checkPattern(Block{resized.data, b.size, b.seed}, newSize < b.size ? newSize : b.size))
                    ++failures[id];
                resized.seed = ++nextSeed;
                if (moved)
                    fillPattern(resized);
                b = resized;
            } else if (r < 75) {
                // Held to the end of this branch, over both the handing in and the taking out, as
                // both change the shared list.
                std::lock_guard<std::mutex> hold(exchangeLock);
                size_t index = pick(live.size());
                exchange.push_back(live[index]);
                live[index] = live.back();
                live.pop_back();
                // Half of the time the oldest waiting block is taken in return. It is usually
                // another thread's, but may be the one just handed in.
                if (!exchange.empty() && pick(2)) {
                    live.push_back(exchange.front());
                    exchange.erase(exchange.begin());
                }
            } else {
                release(pick(live.size()));
            }
        }
        while (!live.empty())
            release(live.size() - 1);
    };

    std::vector<std::thread> threads;
    for (int id = 0; id < 8; ++id)
        threads.emplace_back(worker, id);
    for (std::thread& t : threads)
        t.join();
    // Blocks nobody took back. The threads have ended, so no lock is needed, and they must be
    // freed before the second measurement or they would count as used.
    for (const Block& b : exchange) {
        EXPECT_TRUE(checkPattern(b, b.size));
        paFree(b.data);
    }
    for (int id = 0; id < 8; ++id)
        EXPECT_EQ(failures[id], 0) << "thread " << id;

    // The heaps are walked only now, when no worker can be changing them.
    for (paHeap* heap : heaps)
        heap->validate();
    paValidateArena();
    const Baseline after = measure(heaps);
    for (size_t i = 0; i < heaps.size(); ++i) {
        EXPECT_EQ(after.used[i], before.used[i]) << heaps[i]->getName();
        EXPECT_EQ(after.segments[i], before.segments[i]) << heaps[i]->getName();
    }
    EXPECT_EQ(after.commit, before.commit);
    EXPECT_EQ(after.arenaSegments, before.arenaSegments);
    EXPECT_EQ(after.largest, before.largest);
}

// Threads that are still running keep freed small blocks in their own caches;
// every statistics read must see them given back, whichever thread reads.
TEST(MemorySystemStress, StatisticsSeeBlocksCachedByRunningThreads)
{
    const std::vector<paHeap*> heaps = {
        paGetGlobalHeap(), memtest::heapNamed("StressA"), memtest::heapNamed("StressB"),
    };
    const Baseline before = measure(heaps);
    constexpr int kThreads = 4;
    constexpr int kRounds = 4;

    // Counts the rounds each worker has finished, while released counts those the checker has
    // finished; the two sides take turns through them.
    std::atomic<int> roundsDone[kThreads] = {};
    std::atomic<int> released{0}; // rounds the checker has let the workers go on from
    // Ends the reader and also lets waiting workers go if the checker gives up.
    std::atomic<bool> stop{false};
    // Atomic because all workers add to this one counter.
    std::atomic<int> failures{0};

    auto worker = [&](int id) {
        std::mt19937 rng(0x5EED0000u + uint32_t(id));
        auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
        uint64_t nextSeed = uint64_t(id + 1) << 40;
        std::vector<Block> live;
        // Frees a block chosen at random, after checking its pattern.
        auto freeOne = [&] {
            size_t index = pick(uint32_t(live.size()));
            if (!checkPattern(live[index], live[index].size))
                ++failures;
            paFree(live[index].data);
            live[index] = live.back();
            live.pop_back();
        };
        for (int round = 0; round < kRounds; ++round) {
            for (int op = 0; op < 1500; ++op) {
                // Two steps in three allocate, one in six resizes and one in six frees, so blocks
                // pile up during a round.
                if (live.empty() || pick(3) != 0) {
                    int32_t size = pick(10) == 0 ? int32_t(481 + pick(20000)) : int32_t(1 + pick(480));
                    Block b{static_cast<unsigned char*>(paHeapAlloc(heaps[pick(3)], size)), size, ++nextSeed};
                    fillPattern(b);
                    live.push_back(b);
                } else if (pick(2) == 0) {
                    Block& b = live[pick(uint32_t(live.size()))];
                    // From 1 to 600, so a resize can cross the 480-byte limit between classes and
                    // tree, and never asks for 0, which would free the block.
                    int32_t newSize = int32_t(1 + pick(600));
                    void* moved = paHeapRealloc(heaps[pick(3)], b.data, newSize, b.size, 0);
                    if (!checkPattern(Block{static_cast<unsigned char*>(moved), b.size, b.seed}, newSize < b.size ? newSize : b.size))
                        ++failures;
                    b = Block{static_cast<unsigned char*>(moved), newSize, ++nextSeed};
                    fillPattern(b);
                } else {
                    freeOne();
                }
            }
            // All blocks go back before the round is reported, so anything the statistics could
            // still count is in this thread's cache.
            while (!live.empty())
                freeOne();
            // Stay alive, blocks cached, until the checker has read the statistics.
            roundsDone[id] = round + 1;
            // After round 0 a worker waits for released to reach 1, and so on. Ending here instead
            // would empty its cache and leave nothing to test.
            if (!tvtest::waitUntil([&] { return released.load() > round || stop.load(); }))
                ++failures;
        }
    };

    // Reads the statistics all the time, so that flushes meet workers inside their caches.
    std::thread reader([&] {
        while (!stop.load()) {
            for (paHeap* heap : heaps)
                (void)heap->getUsedBytes();
            (void)CMemory::getCommitSize();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back(worker, id);
    for (int round = 0; round < kRounds; ++round) {
        // A round is over when every worker's count has passed it. From then until released is
        // raised no worker touches a heap, so the figures read below hold still.
        const bool allDone = tvtest::waitUntil([&] {
            for (const auto& done : roundsDone)
                if (done.load() <= round)
                    return false;
            return true;
        });
        if (!allDone) {
            ADD_FAILURE() << "workers did not finish round " << round;
            // Leaves the loop rather than the test: the threads below must still be joined, since
            // destroying a joinable std::thread ends the program.
            break;
        }
        const Baseline now = measure(heaps);
        for (size_t i = 0; i < heaps.size(); ++i) {
            EXPECT_EQ(now.used[i], before.used[i]) << heaps[i]->getName() << " round " << round;
            EXPECT_EQ(now.segments[i], before.segments[i]) << heaps[i]->getName() << " round " << round;
        }
        EXPECT_EQ(now.commit, before.commit) << "round " << round;
        EXPECT_EQ(now.arenaSegments, before.arenaSegments) << "round " << round;
        released = round + 1;
    }
    // Set before the joins, because the reader loops until it sees this and a worker left behind
    // by the break above may be waiting for it.
    stop = true;
    for (std::thread& t : threads)
        t.join();
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    for (paHeap* heap : heaps)
        heap->validate();
    paValidateArena();
    // Measured once more after the workers have ended, when their caches are gone as well.
    const Baseline after = measure(heaps);
    EXPECT_EQ(after.commit, before.commit);
    EXPECT_EQ(after.largest, before.largest);
}

} // namespace
