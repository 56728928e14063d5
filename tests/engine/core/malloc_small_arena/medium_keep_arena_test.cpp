// Medium blocks a thread keeps never make another heap run out: they go back
// before the allocator gives up.
#include <gtest/gtest.h>

#include <vector>

#include "../malloc/memory_test_util.h"
#include "engine/core/malloc/paMemorySystem.h"

namespace {

struct CountingHandler : paOutOfMemoryHandler {
    int calls = 0;
    void onOutOfMemory(paHeap*, int32_t) override { ++calls; }
};

TEST(SmallArenaKeep, KeptBlocksGoBackBeforeAnotherHeapRunsOut)
{
    static CountingHandler handler;
    handler.calls = 0;
    paOutOfMemoryHandler* previous = paGetOutOfMemoryHandler();
    paSetOutOfMemoryHandler(&handler);
    paHeap* owner = memtest::heapNamed("KeepOwner");
    paHeap* other = memtest::heapNamed("KeepOther");
    int32_t commit = CMemory::getCommitSize();

    // A segment each, until the arena has none left.
    std::vector<void*> blocks;
    while (void* block = paHeapAlloc(owner, 90000))
        blocks.push_back(block);
    ASSERT_EQ(handler.calls, 1);
    ASSERT_GE(blocks.size(), 2u);
    // Kept by this thread, and so still holding its segment.
    paFree(blocks.back());
    blocks.pop_back();

    void* taken = paHeapAlloc(other, 90000);
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(handler.calls, 1);

    paFree(taken);
    for (void* block : blocks)
        paFree(block);
    EXPECT_EQ(CMemory::getCommitSize(), commit);
    EXPECT_EQ(owner->getSegmentBytes(), 0);
    EXPECT_EQ(other->getSegmentBytes(), 0);
    paSetOutOfMemoryHandler(previous);
}

} // namespace
