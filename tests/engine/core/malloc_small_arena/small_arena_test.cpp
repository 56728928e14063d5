// Runs the memory system over a small arena (about 4 MB), so that running out
// of segments and of arena space can be tested. Every test takes back what it
// took, except the one that keeps every segment: it runs in a child process,
// so the tests run in any order.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../malloc/memory_test_util.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/luabind/host/paLuaHost.h"
#include "tests/support/in_child.h"

void paGetMemoryConfig(paMemoryConfig& config)
{
    config.arenaSize = 0x400000 + 102400;
    config.sizeFixed = true;
}

namespace {

constexpr int32_t kSegment = 0x20000;

struct RecordingHandler : paOutOfMemoryHandler {
    std::vector<std::pair<paHeap*, int32_t>> calls;
    void onOutOfMemory(paHeap* heap, int32_t size) override { calls.emplace_back(heap, size); }
};

// The handler stays registered for the rest of the process.
RecordingHandler& recorder()
{
    static RecordingHandler handler;
    paSetOutOfMemoryHandler(&handler);
    handler.calls.clear();
    return handler;
}

TEST(SmallArena, ArenaFollowsTheConfigurationHook)
{
    // 4 MB + 102,400 asked for; less 102,400, end aligned down to 128 KB.
    EXPECT_LE(CMemory::getHeapSize(), 0x400000);
    EXPECT_GT(CMemory::getHeapSize(), 0x400000 - kSegment);
}

TEST(SmallArena, SegmentsComeFromTheEndAndMergeBackAtTheBoundary)
{
    paHeap* a = memtest::heapNamed("A");
    paHeap* b = memtest::heapNamed("B");
    paHeap* c = memtest::heapNamed("C");
    int32_t largest = CMemory::getLargestAllocatable();
    int32_t commit = CMemory::getCommitSize();
    paArena& arena = paMemory()->arena;

    void* inA = paHeapAlloc(a, 1000);
    void* inB = paHeapAlloc(b, 1000);
    uintptr_t segmentA = memtest::segmentOf(inA);
    uintptr_t segmentB = memtest::segmentOf(inB);
    EXPECT_EQ(segmentA, uintptr_t(arena.end) - kSegment); // the top segment first
    EXPECT_EQ(segmentB, segmentA - kSegment);
    EXPECT_EQ(CMemory::getLargestAllocatable(), largest - 2 * kSegment);
    EXPECT_EQ(CMemory::getCommitSize(), commit + 2 * kSegment);

    // A's segment is not next to the boundary: it waits in the bitmap.
    paFree(inA);
    EXPECT_EQ(CMemory::getCommitSize(), commit + kSegment);
    EXPECT_EQ(CMemory::getLargestAllocatable(), largest - 2 * kSegment);
    // The bitmap's segment nearest the end is handed out before carving.
    void* inC = paHeapAlloc(c, 1000);
    EXPECT_EQ(memtest::segmentOf(inC), segmentA);
    EXPECT_EQ(CMemory::getLargestAllocatable(), largest - 2 * kSegment);
    paFree(inC);

    // B's segment sits on the boundary: it and A's merge back into the free region.
    paFree(inB);
    EXPECT_EQ(CMemory::getLargestAllocatable(), largest);
    EXPECT_EQ(CMemory::getCommitSize(), commit);
    EXPECT_EQ(paGetArenaSegmentBytes(), 0);
    paValidateArena();
}

TEST(SmallArena, LargeBlocksTakeTheBestFitFromTheBottom)
{
    paHeap* heap = memtest::heapNamed("Large");
    int32_t largest = CMemory::getLargestAllocatable();
    char* first = static_cast<char*>(paHeapAlloc(heap, 100000));
    char* second = static_cast<char*>(paHeapAlloc(heap, 200000));
    char* third = static_cast<char*>(paHeapAlloc(heap, 100000));
    EXPECT_EQ(first, paMemory()->arena.start + 16); // the arena's first block
    EXPECT_EQ(second, first + 100016);
    EXPECT_EQ(third, second + 200016);
    paFree(second);
    paValidateArena();
    // 150,000 fits the 200,016-byte hole better than the region above; the
    // hole is split and its 50,000-byte rest stays free.
    char* inHole = static_cast<char*>(paHeapAlloc(heap, 150000));
    EXPECT_EQ(inHole, second);
    EXPECT_EQ(paBlockSize(inHole), 150000);
    paValidateArena();
    paFree(first);
    paFree(inHole);
    paFree(third);
    paValidateArena();
    EXPECT_EQ(CMemory::getLargestAllocatable(), largest);
    EXPECT_EQ(heap->getUsedBytes(), 0);
}

TEST(SmallArena, LargeRequestsNeverUseSegmentsInTheBitmap)
{
    RecordingHandler& handler = recorder();
    paHeap* heap = memtest::heapNamed("Filler");
    int32_t commit = CMemory::getCommitSize();
    int32_t largest = CMemory::getLargestAllocatable();

    // One medium block per segment until the arena has no segment left.
    std::vector<void*> blocks;
    while (void* block = paHeapAlloc(heap, 98272))
        blocks.push_back(block);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0], std::make_pair(heap, 98272));
    ASSERT_GE(blocks.size(), 4u);
    EXPECT_LT(CMemory::getLargestAllocatable(), kSegment + 64);
    // Eat what is left below the boundary when a large block can take it.
    void* rest = nullptr;
    int32_t left = CMemory::getLargestAllocatable();
    if (left >= 98304)
        rest = paHeapAlloc(heap, left - 16);
    EXPECT_LT(CMemory::getLargestAllocatable(), 98304);

    paFree(blocks[1]); // a segment in the middle: into the bitmap
    EXPECT_EQ(CMemory::getCommitSize(), commit + int32_t(blocks.size() - 1) * kSegment + (rest ? paBlockSize(rest) + 16 : 0));
    handler.calls.clear();
    EXPECT_EQ(paHeapAlloc(heap, 100000), nullptr); // would fit a 128 KB segment
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0], std::make_pair(heap, 100000));
    // A medium request still gets the bitmap's segment.
    blocks[1] = paHeapAlloc(heap, 98272);
    EXPECT_NE(blocks[1], nullptr);

    paFree(rest);
    for (void* block : blocks)
        paFree(block);
    EXPECT_EQ(CMemory::getCommitSize(), commit);
    EXPECT_EQ(CMemory::getLargestAllocatable(), largest);
    EXPECT_EQ(heap->getSegmentBytes(), 0);
    paValidateArena();
}

// A script that fills its heap meets Lua's memory error before the arena is
// full: the native side's next segments must still come, since running out
// there is a fatal stop in the program.
TEST(SmallArena, AScriptHeapLeavesTheArenasLastBytesToNativeAllocations)
{
    RecordingHandler& handler = recorder();
    paHeap* script = memtest::heapNamed("Filler");
    const int32_t commit = CMemory::getCommitSize();
    std::vector<std::pair<void*, size_t>> blocks;
    for (size_t size : {size_t(150000), size_t(5000), size_t(200)})
        while (void* block = luaAllocate(script, nullptr, 0, size))
            blocks.emplace_back(block, size);
    EXPECT_TRUE(handler.calls.empty()) << "the script's own failures are quiet";
    EXPECT_LE(CMemory::getCommitSize(), CMemory::getHeapSize() - 2 * kSegment);

    // Two blocks that each need a segment of their own.
    void* first = paAlloc(98272);
    void* second = paAlloc(98272);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_TRUE(handler.calls.empty());
    paFree(first);
    paFree(second);
    for (const auto& [block, size] : blocks)
        EXPECT_EQ(luaAllocate(script, block, size, 0), nullptr);
    EXPECT_EQ(CMemory::getCommitSize(), commit);
    paValidateArena();
}

TEST(SmallArena, WithoutAHandlerRunningOutOfMemoryIsFatal)
{
    paHeap* heap = memtest::heapNamed("Fatal");
    EXPECT_EXIT(
        {
            paSetOutOfMemoryHandler(nullptr);
            paHeapAlloc(heap, 0x800000);
        },
        testing::ExitedWithCode(1), "Out of memory: heap \"Fatal\" cannot supply 8388608 bytes");
}

// Keeps every segment for good.
void reserveEverySegmentAndRunOut()
{
    RecordingHandler& handler = recorder();
    paHeap* hog = memtest::heapNamed("Hog");
    paHeap* heap = memtest::heapNamed("Starved");
    int32_t commit = CMemory::getCommitSize();
    hog->reserve(0x7FFFFFFF);
    int32_t taken = hog->getSegmentBytes();
    EXPECT_GE(taken, 20 * kSegment);
    EXPECT_EQ(taken % kSegment, 0);
    EXPECT_EQ(CMemory::getCommitSize(), commit + taken);
    EXPECT_LT(CMemory::getLargestAllocatable(), kSegment + 64);

    EXPECT_EQ(paHeapAlloc(heap, 0), nullptr);           // small: no page
    EXPECT_EQ(paHeapAlloc(heap, 1000), nullptr);        // medium: no segment
    EXPECT_EQ(paHeapAlloc(heap, 0x200000), nullptr);    // large: no fitting block
    EXPECT_EQ(paAllocZeroed(0x10000, 0x10000), nullptr); // a product beyond 32 bits
    EXPECT_EQ(paAllocOrReport(0, 16), nullptr);         // not a failure
    const std::pair<paHeap*, int32_t> expected[] = {
        {heap, 4}, {heap, 1000}, {heap, 0x200000}, {paGetGlobalHeap(), 0x7FFFFFFF},
    };
    ASSERT_EQ(handler.calls.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(handler.calls[i], expected[i]) << i;

    // The reserve still serves its own heap, and the arena stays untouched.
    void* block = paHeapAlloc(hog, 5000);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(CMemory::getCommitSize(), commit + taken);
    paFree(block);
    EXPECT_EQ(hog->getSegmentBytes(), taken);
    EXPECT_EQ(handler.calls.size(), 4u);

    // A resize whose new block cannot be had keeps the old one.
    char* old = static_cast<char*>(paHeapAlloc(hog, 100));
    old[0] = 42;
    EXPECT_EQ(paHeapRealloc(hog, old, 0x300000, 100, 0), nullptr);
    EXPECT_EQ(old[0], 42);
    paFree(old);
}

// In a child process, whose end gives the segments back: the other tests
// need the arena's space, whatever order they run in.
TEST(SmallArena, ReserveStopsWhenTheArenaRunsOutAndEveryPathReports)
{
    TV_EXPECT_IN_CHILD(reserveEverySegmentAndRunOut());
}

} // namespace
