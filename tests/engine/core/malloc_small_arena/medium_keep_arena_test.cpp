// Medium blocks a thread keeps and small blocks it sets aside never make
// another heap run out: they go back before the allocator gives up.
#include <gtest/gtest.h>

#include <vector>

#include "../malloc/memory_test_util.h"
#include "engine/core/malloc/paMemorySystem.h"

namespace {

struct CountingHandler : paOutOfMemoryHandler {
    int calls = 0;
    void onOutOfMemory(paHeap*, int32_t) override { ++calls; }
};

// Two heaps over an arena the test runs dry, with the out-of-memory calls
// counted; every segment must be back at the end.
class ArenaRunDry : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = paGetOutOfMemoryHandler();
        paSetOutOfMemoryHandler(&handler);
        commit = CMemory::getCommitSize();
    }
    void TearDown() override
    {
        EXPECT_EQ(CMemory::getCommitSize(), commit);
        EXPECT_EQ(owner->getSegmentBytes(), 0);
        EXPECT_EQ(other->getSegmentBytes(), 0);
        paSetOutOfMemoryHandler(previous);
    }

    CountingHandler handler;
    paOutOfMemoryHandler* previous = nullptr;
    paHeap* owner = memtest::heapNamed("KeepOwner");
    paHeap* other = memtest::heapNamed("KeepOther");
    int32_t commit = 0;
};
using SmallArenaKeep = ArenaRunDry;
using SmallArenaStash = ArenaRunDry;

TEST_F(SmallArenaKeep, KeptBlocksGoBackBeforeAnotherHeapRunsOut)
{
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
}

// Full lists of small blocks a thread set aside hold their pages, and so
// their segments, until the allocator would give up for want of one.
TEST_F(SmallArenaStash, BatchesGoBackBeforeAnotherHeapRunsOut)
{
    std::vector<void*> blocks;
    while (void* block = paHeapAlloc(owner, 480))
        blocks.push_back(block);
    ASSERT_EQ(handler.calls, 1);
    // Freed in the order taken: whole lists go aside, whole pages with them.
    for (void* block : blocks)
        paFree(block);
    ASSERT_GT(__atomic_load_n(&owner->segmentCache().segmentBytes, __ATOMIC_RELAXED), 4 * 0x20000);

    void* taken = paHeapAlloc(other, 90000);
    EXPECT_NE(taken, nullptr);
    EXPECT_EQ(handler.calls, 1);

    paFree(taken);
}

} // namespace
