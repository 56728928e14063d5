/*
 * Checks which block a request gets: a size class up to 480 bytes, the free-block tree up to
 * 98272, and a large block beyond that, with the alignment able to move a request to a bigger
 * class or out of the classes altogether. Tables of sizes and alignments are compared with the bin
 * found, the block's address, its usable size and its route. Several tests share the heap named
 * "Routing", so each must free all it takes; two of them end by checking that the heap is empty.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "memory_test_util.h"

using memtest::Route;

namespace {

// Must stay in ascending order: the lookup test takes the first entry that is large enough as the
// smallest.
const int32_t kClasses[] = {
    4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,  64,
    72,  80,  84,  88,  92,  96,  104, 108, 112, 120, 128, 132, 136, 144, 160, 168,
    184, 192, 240, 256, 264, 268, 280, 304, 336, 384, 400, 460, 472, 480,
};

TEST(HeapRouting, ClassAlignmentIsLowestSetBitCappedAt128)
{
    paHeap* heap = paGetGlobalHeap();
    struct Case { int32_t size, alignment; };
    // For example, 460 = 256 + 128 + 64 + 8 + 4 has 4 as its lowest set bit, and 384 = 256 + 128
    // has 128. For 256 the bit itself would give 256, and the cap makes it 128.
    const Case cases[] = {
        {4, 4},      {8, 8},     {12, 4},    {16, 16},   {24, 8},    {32, 32},   {48, 16},
        {64, 64},    {96, 32},   {128, 128}, {160, 32},  {192, 64},  {240, 16},  {256, 128},
        {304, 16},   {336, 16},  {384, 128}, {400, 16},  {460, 4},   {472, 8},   {480, 32},
    };
    for (const Case& c : cases) {
        // Asking for alignment 4 rules out no class, since each size is a multiple of 4, so the
        // bin found is the one of exactly this size.
        paSizeClassBin* bin = heap->findBin(c.size, 4);
        ASSERT_NE(bin, nullptr) << c.size;
        EXPECT_EQ(bin->blockSize, c.size);
        EXPECT_EQ(bin->alignment, c.alignment) << c.size;
    }
}

TEST(HeapRouting, LookupGivesSmallestClassOfAtLeastTheSize)
{
    paHeap* heap = paGetGlobalHeap();
    // Covers the multiples of 4 from 4 to 480, the largest class, so the search below always finds
    // an entry. A size between classes goes up: 68 gives 72 and 340 gives 384.
    for (int32_t k = 1; k <= 120; ++k) {
        int32_t expected = 0;
        for (int32_t c : kClasses)
            if (c >= 4 * k) {
                expected = c;
                break;
            }
        paSizeClassBin* bin = heap->findBin(4 * k, 4);
        ASSERT_NE(bin, nullptr) << 4 * k;
        EXPECT_EQ(bin->blockSize, expected) << 4 * k;
    }
}

TEST(HeapRouting, RequestsGoToTheirClassOrTree)
{
    struct Case { int32_t size, alignment; Route route; int32_t blockSize; }; // blockSize 0: not checked
    // A class serves a request only if its own alignment is enough. 161 at 16 passes over 168 and
    // 184, which are only 8-aligned, and gets 192. 470 at 64 finds 472 (aligned to 8) and 480 (to
    // 32), so it goes to the tree, as do the requests at 256, which no class reaches.
    const Case cases[] = {
        {0, 16, Route::Small, 16},   {1, 16, Route::Small, 16},     {16, 16, Route::Small, 16},
        {17, 16, Route::Small, 32},  {33, 16, Route::Small, 48},    {161, 16, Route::Small, 192},
        {193, 16, Route::Small, 240}, {257, 16, Route::Small, 304}, {401, 16, Route::Small, 480},
        {480, 16, Route::Small, 480}, {481, 16, Route::Medium, 496}, {20, 4, Route::Small, 20},
        {20, 0, Route::Small, 32},   {8, 64, Route::Small, 64},     {40, 32, Route::Small, 64},
        {100, 64, Route::Small, 128}, {300, 32, Route::Small, 384}, {130, 128, Route::Small, 256},
        {260, 128, Route::Small, 384}, {480, 32, Route::Small, 480}, {470, 64, Route::Medium, 0},
        {400, 128, Route::Medium, 0}, {8, 256, Route::Medium, 0},   {100, 256, Route::Medium, 0},
        {98272, 16, Route::Medium, 98272}, {98273, 16, Route::Large, 0}, {200000, 4096, Route::Large, 0},
    };
    // A heap of its own, so that no other test's free blocks change the fits.
    paHeap* heap = memtest::heapNamed("Routing");
    for (const Case& c : cases) {
        char* block = static_cast<char*>(paHeapAllocAligned(heap, c.size, c.alignment));
        ASSERT_NE(block, nullptr);
        // An alignment of 0 asks for the default of 16, which is why 20 bytes at 0 get 32 while 20
        // at 4 get 20.
        int32_t alignment = c.alignment ? c.alignment : 16;
        EXPECT_EQ(uintptr_t(block) % uintptr_t(alignment), 0u) << c.size << "@" << c.alignment;
        EXPECT_EQ(memtest::routeName(memtest::routeOf(block)), memtest::routeName(c.route)) << c.size << "@" << c.alignment;
        int32_t usable = paBlockSize(block);
        if (c.blockSize) {
            EXPECT_EQ(usable, c.blockSize) << c.size << "@" << c.alignment;
        }
        EXPECT_GE(usable, c.size);
        memset(block, 0x5A, size_t(usable)); // the whole usable range belongs to the caller
        paFree(block);
    }
}

TEST(HeapRouting, ZeroSizesAndNull)
{
    char* block = static_cast<char*>(paAlloc(0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(paBlockSize(block), 16);
    memset(block, 1, 16);
    paFree(block);

    // Unlike paAlloc(0) above, which hands out a real 16-byte block, this call gives null for size
    // 0.
    EXPECT_EQ(paAllocOrReport(0, 16), nullptr);
    paFree(nullptr);
    EXPECT_EQ(paBlockSize(nullptr), 0);

    void* reported = paAllocOrReport(24, 0);
    ASSERT_NE(reported, nullptr);
    // Alignment 0 means 16 here too: the classes 24 and 28 are not 16-aligned, so 24 bytes get 32.
    EXPECT_EQ(paBlockSize(reported), 32);
    paFree(reported);
}

// Sizes at the edges of the cached path for the default alignment: each gets
// the block its class (or the tree) gives, whether it comes from the bin or,
// the second time, from the thread's cache, and goes back the same way.
TEST(HeapRouting, DefaultAlignmentEdgesTakeTheirClass)
{
    struct Case { int32_t size, blockSize; Route route; };
    // A negative size is served like 0, with the smallest 16-aligned block. 480 is the last size
    // that a class serves.
    const Case cases[] = {
        {-1, 16, Route::Small},  {0, 16, Route::Small},    {3, 16, Route::Small},    {4, 16, Route::Small},
        {16, 16, Route::Small},  {17, 32, Route::Small},   {465, 480, Route::Small}, {480, 480, Route::Small},
        {481, 0, Route::Medium}, // 0: at least the size (a kept medium block may be larger)
    };
    paHeap* heap = memtest::heapNamed("Routing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        for (int round = 0; round < 2; ++round) {
            void* block = paHeapAlloc(heap, c.size);
            ASSERT_NE(block, nullptr);
            const int32_t blockSize = paBlockSize(block);
            if (c.blockSize)
                EXPECT_EQ(blockSize, c.blockSize);
            else
                EXPECT_GE(blockSize, c.size);
            EXPECT_EQ(memtest::routeOf(block), c.route) << memtest::routeName(memtest::routeOf(block));
            memset(block, 0x5A, size_t(blockSize));
            paFree(block);
        }
    }
}

TEST(HeapRouting, AllocZeroedClearsTheBlock)
{
    // With 12-byte elements these are 12, 84 and 3600 bytes: two small blocks and one from the
    // tree.
    for (int32_t count : {1, 7, 300}) {
        // Dirty a block of the same class first so that reuse would show.
        char* dirty = static_cast<char*>(paAlloc(count * 12));
        memset(dirty, 0xCD, size_t(count) * 12);
        paFree(dirty);
        unsigned char* block = static_cast<unsigned char*>(paAllocZeroed(count, 12));
        ASSERT_NE(block, nullptr);
        for (int32_t i = 0; i < count * 12; ++i)
            ASSERT_EQ(block[i], 0) << count << ":" << i;
        paFree(block);
    }
}

TEST(HeapRouting, PagesStartAfterTheirHeaderAtTheClassAlignment)
{
    paHeap* heap = memtest::heapNamed("Routing");
    for (int32_t size : {4, 12, 16, 24, 48, 64, 96, 128, 192, 256, 384, 460, 480}) {
        // With alignment 4 the class is the size itself, so the bin looked up below is the one
        // that served the block.
        char* first = static_cast<char*>(paHeapAllocAligned(heap, size, 4));
        ASSERT_EQ(memtest::routeOf(first), Route::Small);
        int32_t alignment = heap->findBin(size, 4)->alignment;
        uintptr_t page = memtest::segmentOf(first) + paMem::kSegmentHeaderSize + uintptr_t(memtest::pageIndexOf(first)) * paMem::kPageSize;
        // Rounds the first address after the page header up to the alignment, which must be a
        // power of two for the mask to work: at 32, an address of 70 becomes (70 + 31) & ~31 = 96.
        uintptr_t expected = (page + sizeof(paPageHeader) + alignment - 1) & ~uintptr_t(alignment - 1);
        EXPECT_EQ(uintptr_t(first), expected) << size;
        // The next block follows in address order.
        char* second = static_cast<char*>(paHeapAllocAligned(heap, size, 4));
        EXPECT_EQ(second, first + size) << size;
        paFree(second);
        paFree(first);
    }
    // Holds only if the earlier tests on this heap have freed their blocks too.
    EXPECT_EQ(heap->getSegmentBytes(), 0);
}

TEST(HeapRouting, AlignedMediumAndLargeBlocksKeepTheirTags)
{
    paHeap* heap = memtest::heapNamed("Routing");
    for (int32_t alignment : {32, 64, 256, 1024, 8192}) {
        // The sizes take different routes: 8 bytes fit a class at 32 and 64 but go to the tree
        // from 256 up, 600 and 5000 are beyond the classes, and 120000 is beyond the tree.
        for (int32_t size : {8, 600, 5000, 120000}) {
            char* block = static_cast<char*>(paHeapAllocAligned(heap, size, alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(uintptr_t(block) % uintptr_t(alignment), 0u) << size << "@" << alignment;
            EXPECT_GE(paBlockSize(block), size);
            // Filling all that paBlockSize reports would overwrite a neighbour's tag if the
            // reported size were too large; the validation after the loops would then meet the
            // damage.
            memset(block, 0x77, size_t(paBlockSize(block)));
            paFree(block);
        }
    }
    heap->validate();
    EXPECT_EQ(heap->getUsedBytes(), 0);
}

} // namespace
