// A thread keeps freed medium blocks whole for the next request of their
// class: what it hands back, how large the keep grows, and who empties it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "memory_test_util.h"
#include "tests/support/wait.h"

namespace {

constexpr int32_t kKeepSegment = 0x20000;

// Segment bytes the heap holds, as the allocator counts them, without the
// flush the statistics make first.
int32_t heldSegmentBytes(paHeap* heap)
{
    return __atomic_load_n(&heap->segmentCache().segmentBytes, __ATOMIC_RELAXED);
}

// Starts from an empty keep: the statistics give every kept block back.
paHeap* emptiedHeap(const char* name)
{
    paHeap* heap = memtest::heapNamed(name);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    return heap;
}

TEST(MediumKeep, BlockOfTheSameClassComesBackWhole)
{
    paHeap* heap = emptiedHeap("MediumKeep");
    char* kept = static_cast<char*>(paHeapAlloc(heap, 5000));
    char* after = static_cast<char*>(paHeapAlloc(heap, 100));
    paFree(kept);
    // 4990 is in 5000's class: the kept block serves it, uncut.
    char* again = static_cast<char*>(paHeapAlloc(heap, 4990));
    EXPECT_EQ(again, kept);
    EXPECT_EQ(paBlockSize(again), 5008);
    memset(again, 0x3C, 5008);
    heap->validate();
    paFree(again);
    paFree(after);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(MediumKeep, LargerBlockIsCutAsABestFitWouldBe)
{
    paHeap* heap = emptiedHeap("MediumKeep");
    char* big = static_cast<char*>(paHeapAlloc(heap, 20000));
    char* guard = static_cast<char*>(paHeapAlloc(heap, 1000));
    paFree(big);
    // No kept block of 3000's class or the next: the larger one is cut, and
    // its rest goes to the free-block tree, where the next request finds it.
    char* cut = static_cast<char*>(paHeapAlloc(heap, 3000));
    EXPECT_EQ(cut, big);
    EXPECT_EQ(paBlockSize(cut), 3008);
    heap->validate();
    char* rest = static_cast<char*>(paHeapAlloc(heap, 10000));
    EXPECT_EQ(rest, big + 3024);
    heap->validate();
    for (char* block : {cut, rest, guard})
        paFree(block);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    heap->validate();
}

TEST(MediumKeep, KeepBeyondItsBytesGivesItsOldestBack)
{
    paHeap* heap = emptiedHeap("MediumKeep");
    // 90,000 bytes take a segment each.
    const int32_t count = paMem::kMediumKeepBytes / 90016 + 3;
    std::vector<void*> blocks;
    for (int32_t i = 0; i < count; ++i)
        blocks.push_back(paHeapAlloc(heap, 90000));
    ASSERT_EQ(heldSegmentBytes(heap), count * kKeepSegment);
    for (void* block : blocks)
        paFree(block);
    // What fits the keep stays; the oldest frees went back with their segments.
    const int32_t keepable = paMem::kMediumKeepBytes / 90016;
    EXPECT_EQ(heldSegmentBytes(heap), keepable * kKeepSegment);
    // The newest freed comes back first.
    void* newest = paHeapAlloc(heap, 90000);
    EXPECT_EQ(newest, blocks.back());
    paFree(newest);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    EXPECT_EQ(heldSegmentBytes(heap), 0);
}

TEST(MediumKeepThreads, StatisticsAndThreadExitEmptyAThreadsKeep)
{
    paHeap* heap = emptiedHeap("MediumKeep");
    std::atomic<int> stage{0};
    std::thread owner([&] {
        paFree(paHeapAlloc(heap, 6000));
        stage.store(1);
        if (!tvtest::waitUntil([&] { return stage.load() == 2; }))
            return;
        paFree(paHeapAlloc(heap, 7000)); // kept again, until the thread ends
    });
    if (!tvtest::waitUntil([&] { return stage.load() == 1; })) {
        stage.store(2);
        owner.join();
        FAIL() << "the owner never freed its block";
    }
    // The block is kept by a running thread; the statistics take it back.
    EXPECT_EQ(heldSegmentBytes(heap), kKeepSegment);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    stage.store(2);
    owner.join();
    EXPECT_EQ(heldSegmentBytes(heap), 0);
}

} // namespace
