// A thread's cached small blocks: which lists a class that needs a page looks
// at, and the full lists set aside whole and taken back when a list runs
// dry (the order blocks come back in, the bytes the batches may hold, and who
// gives them back: a new segment's need, the statistics, the thread's exit).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "memory_test_util.h"
#include "tests/support/wait.h"

namespace {

constexpr int32_t kStashSegment = 0x20000;

// Segment bytes the heap holds, as the allocator counts them, without the
// flush the statistics make first.
int32_t heapHeldBytes(paHeap* heap)
{
    return __atomic_load_n(&heap->segmentCache().segmentBytes, __ATOMIC_RELAXED);
}

// Starts from empty caches and batches: the statistics give every one back.
paHeap* pageReturnHeap()
{
    paHeap* heap = memtest::heapNamed("PageReturn");
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    return heap;
}

// Class 480 keeps this many freed blocks in a thread's list.
int32_t classLimit480(paHeap* heap)
{
    return heap->findBin(480, 16)->cacheLimit;
}

TEST(SmallCacheDrain, ListLookedAtIsLookedAtAgainAfterMoreFrees)
{
    paHeap* heap = pageReturnHeap();
    // Class 480, 8 blocks a page: pages 0 to 28 in use, 29 and 30 free.
    std::vector<void*> blocks;
    for (int i = 0; i < 8 * 29; ++i)
        blocks.push_back(paHeapAlloc(heap, 480));
    for (int i = 0; i < 4; ++i)
        paFree(blocks[size_t(i)]);
    // Half a page's worth freed: class 16 looks at the list, leaves it and
    // takes a free page.
    void* first = paHeapAlloc(heap, 16);
    EXPECT_EQ(memtest::pageIndexOf(first), 29);
    // The rest of page 0 freed: the next class that needs a page looks at
    // the list again, which gives page 0 back.
    for (int i = 4; i < 8; ++i)
        paFree(blocks[size_t(i)]);
    void* second = paHeapAlloc(heap, 32);
    EXPECT_EQ(memtest::pageIndexOf(second), 0);
    EXPECT_EQ(memtest::segmentOf(second), memtest::segmentOf(blocks[0]));
    paFree(first);
    paFree(second);
    for (size_t i = 8; i < blocks.size(); ++i)
        paFree(blocks[i]);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(SmallStash, FullListsComeBackWholeMostRecentFirst)
{
    paHeap* heap = pageReturnHeap();
    const int32_t limit = classLimit480(heap);
    ASSERT_GT(limit, 0);
    // Two full lists and one block: the first two go aside as batches.
    std::vector<void*> blocks;
    for (int32_t i = 0; i < 2 * limit + 1; ++i)
        blocks.push_back(paHeapAlloc(heap, 480));
    for (void* block : blocks)
        paFree(block);
    // Through the list and both batches, newest first, none from the bin.
    for (int32_t i = 2 * limit; i >= 0; --i)
        ASSERT_EQ(paHeapAlloc(heap, 480), blocks[size_t(i)]) << "block " << i;
    for (void* block : blocks)
        paFree(block);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(SmallStash, BatchesGoBackBeforeANewSegment)
{
    paHeap* heap = pageReturnHeap();
    const int32_t limit = classLimit480(heap);
    // Class 480, 8 blocks a page: every page of the first segment in use.
    std::vector<void*> blocks;
    for (int i = 0; i < 8 * 31; ++i)
        blocks.push_back(paHeapAlloc(heap, 480));
    ASSERT_EQ(heapHeldBytes(heap), kStashSegment);
    // A full list of the first pages' blocks goes aside; the list keeps one.
    for (int32_t i = 0; i <= limit; ++i)
        paFree(blocks[size_t(i)]);
    // Class 16 finds no free page: the batch gives its whole pages back
    // before a second segment is taken.
    void* other = paHeapAlloc(heap, 16);
    EXPECT_EQ(memtest::segmentOf(other), memtest::segmentOf(blocks[0]));
    EXPECT_EQ(memtest::pageIndexOf(other), 0);
    EXPECT_EQ(heapHeldBytes(heap), kStashSegment);
    paFree(other);
    for (size_t i = size_t(limit) + 1; i < blocks.size(); ++i)
        paFree(blocks[i]);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(SmallStash, BatchesStopAtTheirBytes)
{
    paHeap* heap = pageReturnHeap();
    // Three times the bytes batches may hold, freed in the order allocated.
    std::vector<void*> blocks(size_t(3 * paMem::kStashBytes / 480));
    for (void*& block : blocks)
        block = paHeapAlloc(heap, 480);
    const int32_t used = heapHeldBytes(heap);
    for (void* block : blocks)
        paFree(block);
    // Lists beyond the bound went to the bin, whose emptied pages and
    // segments went back: what stays held is about the batches' bytes.
    EXPECT_LT(heapHeldBytes(heap), 2 * paMem::kStashBytes);
    EXPECT_GT(used, 2 * paMem::kStashBytes);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

// A fixed xorshift sequence, so that every run does the same work.
struct BatchRandom {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

TEST(SmallStash, StatisticsAndPeaksStayExactOverARandomOrderBatch)
{
    paHeap* heap = pageReturnHeap();
    heap->resetPeaks();
    constexpr size_t kBlocks = 10000;
    BatchRandom random{0x2545F491u};
    std::vector<int32_t> sizes(kBlocks);
    std::vector<size_t> order(kBlocks);
    int64_t bytes = 0;
    for (size_t i = 0; i < kBlocks; ++i) {
        sizes[i] = int32_t(16 + random.next() % (480 - 16 + 1));
        bytes += sizes[i];
        order[i] = i;
    }
    ASSERT_LT(bytes, paMem::kStashBytes); // what the lists do not hold fits the batches
    for (size_t i = kBlocks - 1; i > 0; --i)
        std::swap(order[i], order[random.next() % (i + 1)]);
    std::vector<void*> blocks(kBlocks);
    for (size_t i = 0; i < kBlocks; ++i)
        blocks[i] = paHeapAlloc(heap, sizes[i]);
    const int32_t used = heap->getUsedBytes();
    ASSERT_GT(used, 0);
    EXPECT_EQ(heap->getPeakUsedBytes(), used);
    // Freed in a random order and taken again with no statistics read
    // between: the batches and lists serve it from the pages already held.
    for (size_t i : order)
        paFree(blocks[i]);
    for (size_t i = 0; i < kBlocks; ++i)
        blocks[i] = paHeapAlloc(heap, sizes[i]);
    EXPECT_EQ(heap->getUsedBytes(), used);
    EXPECT_EQ(heap->getPeakUsedBytes(), used);
    for (size_t i : order)
        paFree(blocks[i]);
    EXPECT_EQ(heap->getUsedBytes(), 0);
    EXPECT_EQ(heap->getPeakUsedBytes(), used);
}

TEST(SmallStashThreads, StatisticsAndThreadExitGiveAThreadsBatchesBack)
{
    paHeap* heap = pageReturnHeap();
    const int32_t limit = classLimit480(heap);
    std::atomic<int> stage{0};
    // Frees a full list and one block: one batch set aside, one block listed.
    auto freeBatch = [&] {
        std::vector<void*> blocks;
        for (int32_t i = 0; i <= limit; ++i)
            blocks.push_back(paHeapAlloc(heap, 480));
        for (void* block : blocks)
            paFree(block);
    };
    std::thread owner([&] {
        freeBatch();
        stage.store(1);
        if (!tvtest::waitUntil([&] { return stage.load() == 2; }))
            return;
        freeBatch(); // set aside again, until the thread ends
        stage.store(3);
    });
    if (!tvtest::waitUntil([&] { return stage.load() == 1; })) {
        stage.store(2);
        owner.join();
        FAIL() << "the owner never freed its blocks";
    }
    // The batch is held by a running thread; the statistics take it back.
    EXPECT_EQ(heapHeldBytes(heap), kStashSegment);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    stage.store(2);
    owner.join();
    EXPECT_EQ(stage.load(), 3);
    // The exit gave the batch and the list back to the bin: one emptied page
    // stays as its spare, and nothing else holds the segment.
    EXPECT_NE(heap->findBin(480, 16)->spare, nullptr);
    heap->releaseSparePages();
    EXPECT_EQ(heapHeldBytes(heap), 0);
}

} // namespace
