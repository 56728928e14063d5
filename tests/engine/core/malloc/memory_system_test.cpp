#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "memory_test_util.h"
#include "tests/support/in_child.h"

using memtest::Route;

namespace {

constexpr int32_t kSystemSegment = 0x20000;

void fill(void* block, int32_t size, unsigned char seed)
{
    for (int32_t i = 0; i < size; ++i)
        static_cast<unsigned char*>(block)[i] = static_cast<unsigned char>(seed + i * 7);
}

bool holds(const void* block, int32_t size, unsigned char seed)
{
    for (int32_t i = 0; i < size; ++i)
        if (static_cast<const unsigned char*>(block)[i] != static_cast<unsigned char>(seed + i * 7))
            return false;
    return true;
}

TEST(HeapResize, KeepsSmallShrinksAndMovesEverythingElse)
{
    paHeap* heap = memtest::heapNamed("Resize");
    // Kept when 0 <= d < 4096 and (new >= d or d <= 16), d = old - new.
    struct Case { int32_t oldSize, newSize; bool kept; };
    const Case cases[] = {
        {5000, 4000, true},  {5000, 904, false}, {100, 84, true},   {100, 40, false},
        {100, 101, false},   {5000, 5001, false}, {100, 100, true}, {40, 24, true},
        {40, 23, true},      {5000, 2500, true},  {5000, 2499, false}, {20000, 16000, true},
        {20000, 15904, false}, {98273, 98000, true}, {200, 480, false},
    };
    for (const Case& c : cases) {
        void* block = paHeapAlloc(heap, c.oldSize);
        fill(block, c.oldSize, 3);
        void* resized = paHeapRealloc(heap, block, c.newSize, c.oldSize, 0);
        ASSERT_NE(resized, nullptr);
        EXPECT_EQ(resized == block, c.kept) << c.oldSize << " -> " << c.newSize;
        int32_t kept = c.newSize < c.oldSize ? c.newSize : c.oldSize;
        EXPECT_TRUE(holds(resized, kept, 3)) << c.oldSize << " -> " << c.newSize;
        EXPECT_GE(paBlockSize(resized), c.newSize);
        paFree(resized);
    }
    EXPECT_EQ(heap->getUsedBytes(), 0);
}

TEST(HeapResize, NewSizeZeroFreesAndNullAllocates)
{
    paHeap* heap = memtest::heapNamed("Resize");
    void* block = paHeapAlloc(heap, 1000);
    ASSERT_EQ(heap->getSegmentBytes(), kSystemSegment);
    EXPECT_EQ(paHeapRealloc(heap, block, 0, 1000, 0), nullptr);
    EXPECT_EQ(heap->getSegmentBytes(), 0); // the only block went, so did its segment

    void* fresh = paHeapRealloc(heap, nullptr, 64, 0, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(paBlockSize(fresh), 64);
    paFree(fresh);
}

TEST(HeapResize, AlignmentThatTheBlockDoesNotMeetMovesIt)
{
    paHeap* heap = memtest::heapNamed("Resize");
    char* block = static_cast<char*>(paHeapAllocAligned(heap, 3000, 16));
    char* misaligned = (uintptr_t(block) % 256 == 0) ? nullptr : block;
    if (!misaligned) { // find a block that is not 256-aligned
        misaligned = static_cast<char*>(paHeapAllocAligned(heap, 3000, 16));
        paFree(block);
    }
    ASSERT_NE(uintptr_t(misaligned) % 256, 0u);
    fill(misaligned, 3000, 9);
    char* moved = static_cast<char*>(paHeapRealloc(heap, misaligned, 2900, 3000, 256));
    EXPECT_NE(moved, misaligned);
    EXPECT_EQ(uintptr_t(moved) % 256, 0u);
    EXPECT_TRUE(holds(moved, 2900, 9));
    paFree(moved);
}

TEST(HeapResize, ReallocUsesTheBlockSizeAsOldSize)
{
    char* block = static_cast<char*>(paAlloc(30)); // class 32
    fill(block, 32, 1);
    char* grown = static_cast<char*>(paRealloc(block, 500));
    ASSERT_NE(grown, block);
    EXPECT_TRUE(holds(grown, 32, 1));
    char* same = static_cast<char*>(paRealloc(grown, 490));
    EXPECT_EQ(same, grown);
    EXPECT_EQ(paRealloc(same, 0), nullptr);
}

TEST(MemorySystem, BlockSizeFollowsClassOrBlockEnd)
{
    void* a = paAllocAligned(20, 4);
    void* b = paAlloc(20);
    EXPECT_EQ(paBlockSize(a), 20);
    EXPECT_EQ(paBlockSize(b), 32);
    paFree(a);
    paFree(b);
}

TEST(MemorySystem, LastBlockOfAPageReturnsThePageAndLastPageTheSegment)
{
    paHeap* heap = memtest::heapNamed("PageReturn");
    ASSERT_EQ(heap->getSegmentBytes(), 0);
    // Class 480 (alignment 32): blocks from page + 48, (4224 - 48) / 480 = 8 per page.
    std::vector<void*> blocks;
    for (int i = 0; i < 9; ++i)
        blocks.push_back(paHeapAlloc(heap, 480));
    EXPECT_EQ(memtest::pageIndexOf(blocks[0]), 0);
    EXPECT_EQ(memtest::pageIndexOf(blocks[7]), 0);
    EXPECT_EQ(memtest::pageIndexOf(blocks[8]), 1);
    EXPECT_EQ(heap->getSegmentBytes(), kSystemSegment);

    for (int i = 0; i < 8; ++i)
        paFree(blocks[i]);
    // Page 0 is free again: the next page any class takes is page 0.
    void* other = paHeapAlloc(heap, 16);
    EXPECT_EQ(memtest::pageIndexOf(other), 0);
    EXPECT_EQ(memtest::segmentOf(other), memtest::segmentOf(blocks[8]));
    EXPECT_EQ(heap->getSegmentBytes(), kSystemSegment);

    int32_t arenaSegments = paGetArenaSegmentBytes();
    paFree(other);
    paFree(blocks[8]);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    EXPECT_EQ(paGetArenaSegmentBytes(), arenaSegments - kSystemSegment);
}

TEST(MemorySystem, ClassThatRunsDryLeavesOtherClassesCachesAlone)
{
    paHeap* heap = memtest::heapNamed("PageReturn");
    ASSERT_EQ(heap->getSegmentBytes(), 0);
    // Class 480 caches the rest of page 0; the one block handed out comes back.
    void* a = paHeapAlloc(heap, 480);
    paFree(a);
    // Class 16 needs a page: page 0 is held only by cached blocks, which only
    // turned over, so they stay cached and class 16 takes another page.
    void* b = paHeapAlloc(heap, 16);
    EXPECT_NE(memtest::pageIndexOf(b), memtest::pageIndexOf(a));
    EXPECT_EQ(paHeapAlloc(heap, 480), a);
    paFree(a);
    paFree(b);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(MemorySystem, WholeHeapCacheGoesBackBeforeANewSegment)
{
    paHeap* heap = memtest::heapNamed("PageReturn");
    ASSERT_EQ(heap->getSegmentBytes(), 0);
    // Class 480, 8 blocks a page: every page of the first segment in use.
    std::vector<void*> blocks;
    for (int i = 0; i < 8 * 31; ++i)
        blocks.push_back(paHeapAlloc(heap, 480));
    ASSERT_EQ(heap->getSegmentBytes(), kSystemSegment);
    for (int i = 0; i < 8; ++i)
        paFree(blocks[i]); // page 0 now held by this thread's cache alone
    // One more turn over: the cache holds page 0 but grew by one block only.
    void* turned = paHeapAlloc(heap, 480);
    paFree(turned);
    // Class 16 finds no free page in the segment: the cache gives page 0
    // back before a second segment is taken.
    void* other = paHeapAlloc(heap, 16);
    EXPECT_EQ(memtest::pageIndexOf(other), 0);
    EXPECT_EQ(memtest::segmentOf(other), memtest::segmentOf(blocks[0]));
    EXPECT_EQ(heap->getSegmentBytes(), kSystemSegment);
    paFree(other);
    for (size_t i = 8; i < blocks.size(); ++i)
        paFree(blocks[i]);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

// Class 4 is never cached by threads, so its frees reach the bin at once:
// (4224 - 40) / 4 = 1046 blocks a page.
constexpr int kFourBytePerPage = 1046;

// The cache slot the block's segment names for its page (allocator records
// stay poisoned, so the read is not instrumented).
PA_NO_ASAN uint16_t pageSlotOf(const void* block)
{
    return paPageSlots(paSegmentOf(block))[memtest::pageIndexOf(block)];
}

TEST(MemorySystem, EmptiedPageStaysWithItsClassUntilAFlush)
{
    paHeap* heap = memtest::heapNamed("PageReturn");
    ASSERT_EQ(heap->getSegmentBytes(), 0);
    paSizeClassBin* bin = heap->findBin(4, 4);
    ASSERT_EQ(bin->blockSize, 4);
    std::vector<void*> blocks;
    for (int i = 0; i < 2 * kFourBytePerPage; ++i)
        blocks.push_back(paHeapAllocAligned(heap, 4, 4));
    ASSERT_EQ(memtest::pageIndexOf(blocks.front()), 0);
    ASSERT_EQ(memtest::pageIndexOf(blocks.back()), 1);
    for (void* block : blocks)
        paFree(block);
    // Page 0 emptied first and stays as the class's spare; page 1 went back.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bin->spare), memtest::segmentOf(blocks.front()) + paMem::kSegmentHeaderSize);
    EXPECT_EQ(heap->segmentCache().segmentBytes, kSystemSegment); // read without a flush
    // The class's next block comes from its spare.
    void* again = paHeapAllocAligned(heap, 4, 4);
    EXPECT_EQ(again, blocks.front());
    EXPECT_EQ(bin->spare, nullptr);
    paFree(again);
    // Statistics flush the caches, which hand spare pages back too.
    EXPECT_NE(bin->spare, nullptr);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    EXPECT_EQ(bin->spare, nullptr);
}

TEST(MemorySystem, SparePagesGoBackBeforeANewSegment)
{
    paHeap* heap = memtest::heapNamed("PageReturn");
    ASSERT_EQ(heap->getSegmentBytes(), 0);
    // Page 0 for class 4, the other 30 pages for class 480 (8 blocks a page).
    std::vector<void*> small;
    for (int i = 0; i < kFourBytePerPage; ++i)
        small.push_back(paHeapAllocAligned(heap, 4, 4));
    std::vector<void*> large;
    for (int i = 0; i < 8 * 30; ++i)
        large.push_back(paHeapAlloc(heap, 480));
    ASSERT_EQ(heap->getSegmentBytes(), kSystemSegment);
    for (void* block : small)
        paFree(block);
    ASSERT_NE(heap->findBin(4, 4)->spare, nullptr);
    // Class 16 finds no free page: class 4's spare goes back instead of a
    // second segment being taken, and its page now names class 16's slot.
    void* other = paHeapAlloc(heap, 16);
    EXPECT_EQ(memtest::segmentOf(other), memtest::segmentOf(small.front()));
    EXPECT_EQ(memtest::pageIndexOf(other), 0);
    EXPECT_EQ(heap->findBin(4, 4)->spare, nullptr);
    paSizeClassBin* bin16 = heap->findBin(16, 16);
    EXPECT_EQ(pageSlotOf(other), bin16->cacheLimit ? bin16->cacheSlot : paMem::kUncachedSlot);
    EXPECT_EQ(heap->segmentCache().segmentBytes, kSystemSegment);
    paFree(other);
    for (void* block : large)
        paFree(block);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(MemorySystem, FreedBlocksAreReusedMostRecentFirst)
{
    paHeap* heap = memtest::heapNamed("PageReturn");
    // Class 64: blocks from page + 48, 65 per page. Two whole pages leave the
    // bin without a current page, so freed blocks are what it hands out next.
    std::vector<void*> blocks;
    for (int i = 0; i < 130; ++i)
        blocks.push_back(paHeapAlloc(heap, 64));
    EXPECT_EQ(memtest::pageIndexOf(blocks[64]), 0);
    EXPECT_EQ(memtest::pageIndexOf(blocks[65]), 1);
    paFree(blocks[3]);
    paFree(blocks[10]);
    EXPECT_EQ(paHeapAlloc(heap, 64), blocks[10]);
    EXPECT_EQ(paHeapAlloc(heap, 64), blocks[3]);
    void* fresh = paHeapAlloc(heap, 64); // no freed block left: a new page
    EXPECT_EQ(memtest::pageIndexOf(fresh), 2);
    paFree(fresh);
    for (void* block : blocks)
        paFree(block);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(MemorySystem, WhollyFreeMediumRegionReturnsItsSegment)
{
    paHeap* heap = memtest::heapNamed("MediumReturn");
    void* a = paHeapAlloc(heap, 1000);
    void* b = paHeapAlloc(heap, 20000);
    void* c = paHeapAlloc(heap, 3000);
    ASSERT_EQ(memtest::routeOf(a), Route::Medium);
    EXPECT_EQ(memtest::segmentOf(a), memtest::segmentOf(c));
    EXPECT_EQ(heap->getSegmentBytes(), kSystemSegment);
    for (void* block : {a, c, b}) { // the middle one last: both neighbours merge
        paFree(block);
        heap->validate();
    }
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(MemorySystem, MediumBestFitSplitsAndMerges)
{
    paHeap* heap = memtest::heapNamed("MediumReturn");
    char* a = static_cast<char*>(paHeapAlloc(heap, 4000));
    char* b = static_cast<char*>(paHeapAlloc(heap, 2000));
    char* c = static_cast<char*>(paHeapAlloc(heap, 4000));
    char* d = static_cast<char*>(paHeapAlloc(heap, 8000));
    char* e = static_cast<char*>(paHeapAlloc(heap, 1000));
    paFree(b); // hole of 2016 bytes
    paFree(d); // hole of 8016 bytes
    heap->validate();
    // 1500 needs 1520 bytes: the smaller hole fits best; its 496-byte rest stays free.
    char* f = static_cast<char*>(paHeapAlloc(heap, 1500));
    EXPECT_EQ(f, b);
    EXPECT_EQ(paBlockSize(f), 1504);
    // 1800 needs 1824: the 496-byte rest is too small, so the large hole is cut.
    char* g = static_cast<char*>(paHeapAlloc(heap, 1800));
    EXPECT_EQ(g, d);
    // 470 bytes of a remaining 480-byte rest would be too small to split: whole block used.
    heap->validate();
    for (char* block : {a, c, e, f, g})
        paFree(block);
    heap->validate();
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(MemorySystem, LargeBlocksCountForArenaAndHeap)
{
    paHeap* heap = memtest::heapNamed("Large");
    int32_t commit = CMemory::getCommitSize();
    int32_t segments = paGetArenaSegmentBytes();
    void* block = paHeapAlloc(heap, 98273);
    ASSERT_EQ(memtest::routeOf(block), Route::Large);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    EXPECT_EQ(heap->getUsedBytes(), 98304); // 98273 rounded to 16, plus the header
    EXPECT_EQ(CMemory::getCommitSize(), commit + 98304);
    EXPECT_EQ(paGetArenaSegmentBytes(), segments);
    EXPECT_EQ(paBlockSize(block), 98288);
    paFree(block);
    EXPECT_EQ(heap->getUsedBytes(), 0);
    EXPECT_EQ(heap->getPeakUsedBytes(), 98304);
    heap->resetPeaks();
    EXPECT_EQ(heap->getPeakUsedBytes(), 0);
    EXPECT_EQ(CMemory::getCommitSize(), commit);
    paValidateArena();
}

// A heap's reserve is kept for good: the test runs in a child process.
void reservedSegmentsAreReusedWithoutTheArena()
{
    paHeap* heap = memtest::heapNamed("ZivarLike");
    int32_t commit = CMemory::getCommitSize();
    heap->reserve(0x200000);
    EXPECT_EQ(heap->getSegmentBytes(), 16 * kSystemSegment);
    EXPECT_EQ(CMemory::getCommitSize(), commit + 16 * kSystemSegment);

    // Use all 16 segments (one region of medium blocks each, plus pages), twice.
    int32_t arenaCommit = CMemory::getCommitSize();
    int32_t arenaSegments = paGetArenaSegmentBytes();
    for (int round = 0; round < 2; ++round) {
        std::vector<void*> blocks;
        for (int i = 0; i < 15; ++i)
            blocks.push_back(paHeapAlloc(heap, 98272));
        for (int i = 0; i < 31 * 8; ++i) // one page segment of class 480 pages
            blocks.push_back(paHeapAlloc(heap, 480));
        EXPECT_EQ(CMemory::getCommitSize(), arenaCommit);
        EXPECT_EQ(paGetArenaSegmentBytes(), arenaSegments);
        EXPECT_EQ(heap->getSegmentBytes(), 16 * kSystemSegment);
        // A seventeenth segment comes from the arena and goes back to it.
        void* extra = paHeapAlloc(heap, 98272);
        EXPECT_EQ(paGetArenaSegmentBytes(), arenaSegments + kSystemSegment);
        EXPECT_EQ(heap->getSegmentBytes(), 17 * kSystemSegment);
        paFree(extra);
        EXPECT_EQ(heap->getSegmentBytes(), 16 * kSystemSegment);
        for (void* block : blocks)
            paFree(block);
        EXPECT_EQ(heap->getSegmentBytes(), 16 * kSystemSegment);
        EXPECT_EQ(CMemory::getCommitSize(), arenaCommit);
    }
}

TEST(MemorySystem, ReservedSegmentsAreReusedWithoutTheArena)
{
    TV_EXPECT_IN_CHILD(reservedSegmentsAreReusedWithoutTheArena());
}

TEST(MemorySystem, FindHeapIsCaseSensitive)
{
    paHeap* zivar = memtest::heapNamed("Zivar");
    EXPECT_EQ(CMemory::findHeap("Zivar"), zivar);
    EXPECT_EQ(CMemory::findHeap("zivar"), nullptr);
    EXPECT_EQ(CMemory::findHeap("ZIVAR"), nullptr);
    EXPECT_EQ(CMemory::findHeap("Global"), paGetGlobalHeap());
    EXPECT_EQ(CMemory::findHeap("global"), nullptr);
    EXPECT_EQ(CMemory::findHeap(""), nullptr);
    EXPECT_EQ(paGetHeap(0), paGetGlobalHeap());
    EXPECT_STREQ(paGetGlobalHeap()->getName(), "Global");
    EXPECT_EQ(paGetHeap(paGetHeapCount()), nullptr);
    EXPECT_EQ(paGetHeap(-1), nullptr);
}

// Heaps are kept for good: the test runs in a child process.
TEST(MemorySystem, HeapNamesAreCutAt31Characters)
{
    TV_EXPECT_IN_CHILD({
        paHeap* heap = memtest::heapNamed("A-heap-name-longer-than-31-characters");
        EXPECT_STREQ(heap->getName(), "A-heap-name-longer-than-31-char");
        EXPECT_EQ(CMemory::findHeap("A-heap-name-longer-than-31-char"), heap);
    });
}

TEST(MemorySystem, ArenaIs512MegabytesLessTheRetryStep)
{
    // The default configuration asks for 512 MB; the arena keeps that less
    // 102,400 bytes, its end aligned down to 128 KB.
    EXPECT_LE(CMemory::getHeapSize(), 0x20000000 - 102400);
    EXPECT_GT(CMemory::getHeapSize(), 0x20000000 - 102400 - kSystemSegment);
    EXPECT_GT(CMemory::getLargestAllocatable(), 0);
}

TEST(MemorySystem, TrackingOperationsGiveFixedResults)
{
    paSetAllocationTracking(true, true);
    paApplyAllocationTracking();
    paSetAllocationTrackingSink(nullptr);
    paNotifyAllocationTrackingSink("program");
    EXPECT_EQ(CMemory::setCheckpoint(), 0u);
    EXPECT_EQ(CMemory::getCheckpoint(), 0u);
    EXPECT_FALSE(CMemory::dump("Global", "dump.txt", 0, 1));
    EXPECT_EQ(CMemory::collectCheckpointStats(0, 1, nullptr), 0);
    EXPECT_FALSE(CMemory::dumpLeaks(0, 1));
    CMemory::setTag("tag");
    EXPECT_EQ(CMemory::getTag(), nullptr);
    EXPECT_EQ(CMemory::getTagAllocationSum(), 0);
    paReleaseAllocationTracking();
    paMemoryEndFrame();
    paHeap* heap = paGetGlobalHeap();
    void* block = paAlloc(100);
    EXPECT_EQ(heap->getTrackedBytes(), 0);
    EXPECT_EQ(heap->getPeakTrackedBytes(), 0);
    paFree(block);
}

#if defined(PA_ASAN)
// The sanitizer build runs the real arena: free and unused memory is poisoned.
TEST(MemorySystemSanitizer, UseAfterFreeIsReported)
{
    for (int32_t size : {24, 1000, 200000}) {
        EXPECT_DEATH(
            {
                char* block = static_cast<char*>(paAlloc(size));
                paFree(block);
                block[size / 2] = 1;
            },
            "use-after-poison");
    }
}

TEST(MemorySystemSanitizer, OverflowPastTheBlockIsReported)
{
    for (int32_t size : {64, 1000, 200000}) {
        EXPECT_DEATH(
            {
                char* block = static_cast<char*>(paAlloc(size));
                block[paBlockSize(block)] = 1;
            },
            "use-after-poison");
    }
}

TEST(MemorySystemSanitizer, DoubleFreeOfASmallBlockIsReported)
{
    EXPECT_DEATH(
        {
            void* block = paAlloc(40);
            paFree(block);
            paFree(block);
        },
        "use-after-poison");
}
#endif

TEST(MemorySystem, DoubleFreeOfATaggedBlockIsStopped)
{
    // The sanitizer build reports the poisoned block; otherwise the cleared tag stops it.
    for (int32_t size : {4000, 150000}) {
        EXPECT_DEATH(
            {
                void* block = paAlloc(size);
                paFree(block);
                paFree(block);
            },
            "use-after-poison|carries no valid tag");
    }
}

TEST(MemorySystem, ForeignPointerIsAFatalStop)
{
    static char outside[64];
    EXPECT_EXIT(paFree(outside + 16), testing::ExitedWithCode(1), "not a block of the memory system");
}

} // namespace
