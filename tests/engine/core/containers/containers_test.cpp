/*
 * Exercises four storage helpers: an array that grows by a chosen step, a pool of equal elements
 * tracked by a bitmap, a chain of free blocks and an aligned ring buffer. The checks cover growth,
 * reuse and release, and look at the raw memory where the layout matters. Misuse that must end the
 * process is tested in death tests.
 */
#include "engine/core/containers/CRingBuffer.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/containers/paBlockPool.h"
#include "engine/core/containers/paChainPool.h"
#include "engine/core/containers/paGrowArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// The low four address bits are zero exactly for multiples of 16.
bool aligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

// ------------------------------------------------------------------ grow array

struct Twelve {
    // At 12 bytes, not a multiple of 16, so only the start of the array is sure to be aligned, not
    // each element.
    int32_t a, b, c;
};

TEST(GrowArray, StepsOfEachKind)
{
    // Each list gives the capacity after one more insertion. The negative steps double: 1, 2, 4,
    // 8, 16. A positive step adds that many at a time, so step 3 goes from 3 to 6 on the fourth
    // insertion.
    const struct { int32_t growBy; std::vector<int32_t> capacities; } cases[] = {
        {-1, {1, 2, 4, 4, 8, 8, 8, 8, 16}},
        {-7, {1, 2, 4, 4, 8, 8, 8, 8, 16}},
        {3, {3, 3, 3, 6, 6, 6, 9, 9, 9}},
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        paGrowArray<Twelve> array(c.growBy);
        for (size_t i = 0; i < c.capacities.size(); ++i) {
            Twelve* slot = array.pushBack();
            ASSERT_NE(slot, nullptr);
            *slot = {int32_t(i), int32_t(i) * 2, int32_t(i) * 3};
            EXPECT_EQ(array.getCapacity(), c.capacities[i]) << "step " << c.growBy << " insertion " << i;
            EXPECT_TRUE(aligned16(array.getData()));
        }
        for (int32_t i = 0; i < array.getCount(); ++i)
            EXPECT_EQ(array[i].c, i * 3) << "elements survive growth";
    }
}

TEST(GrowArray, FixedArrayReturnsNullWhenFull)
{
    // Step 0 means the array never grows by itself; only setCapacity gives it room. Callers must
    // therefore check an insertion for null.
    paGrowArray<int32_t> array(0);
    EXPECT_EQ(array.insertAt(0), nullptr); // no storage at all
    ASSERT_TRUE(array.setCapacity(2));
    *array.insertAt(0) = 1;
    *array.insertAt(1) = 2;
    EXPECT_EQ(array.insertAt(1), nullptr);
    EXPECT_EQ(array.getCount(), 2);
    EXPECT_EQ(array.getCapacity(), 2);
    EXPECT_EQ(array[0], 1);
    EXPECT_EQ(array[1], 2);
}

TEST(GrowArray, InsertAtMovesLaterElementsUp)
{
    paGrowArray<int32_t> array(-1);
    for (int32_t v : {10, 20, 30})
        *array.pushBack() = v;
    *array.insertAt(1) = 15;
    *array.insertAt(0) = 5;
    *array.insertAt(5) = 35;
    // 15 goes in before 20, 5 before everything, and 35 at index 5, which equals the count and so
    // appends.
    const std::vector<int32_t> expected = {5, 10, 15, 20, 30, 35};
    EXPECT_EQ(std::vector<int32_t>(array.begin(), array.end()), expected);
    // The first removal takes out 15 and moves the rest down, so index 4 is then 35.
    array.removeAt(2);
    array.removeAt(4);
    EXPECT_EQ(std::vector<int32_t>(array.begin(), array.end()), (std::vector<int32_t>{5, 10, 20, 30}));
}

TEST(GrowArray, SetCapacityKeepsTheFirstElements)
{
    struct Big {
        char bytes[84];
    };
    // Step 4 with room for 5 from the start.
    paGrowArray<Big> array(4, 5);
    EXPECT_EQ(array.getCapacity(), 5);
    for (int32_t i = 0; i < 5; ++i)
        memset(array.pushBack()->bytes, 'a' + i, sizeof(Big));
    ASSERT_TRUE(array.setCapacity(9));
    EXPECT_TRUE(aligned16(array.getData()));
    // The last byte of each element is checked, so a copy that stops short would show.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(array[i].bytes[83], 'a' + i);
    // Shrinking below the count drops the elements at the end: of "a" to "e", "a" to "c" remain.
    ASSERT_TRUE(array.setCapacity(3));
    EXPECT_EQ(array.getCapacity(), 3);
    EXPECT_EQ(array.getCount(), 3);
    EXPECT_EQ(array[2].bytes[0], 'c');
    // n <= 0 sets the capacity only; the next insertion reallocates.
    ASSERT_TRUE(array.setCapacity(0));
    EXPECT_EQ(array.getCapacity(), 0);
    EXPECT_EQ(array.getCount(), 0);
    ASSERT_NE(array.pushBack(), nullptr);
    EXPECT_EQ(array.getCapacity(), 4);
}

TEST(GrowArray, CapacityOverflowFailsWithoutChange)
{
    struct Huge {
        char bytes[1 << 16];
    };
    paGrowArray<Huge> array(-1);
    // 65536 elements of 65536 bytes make 2^32, which a 32-bit size would wrap to 0. The request
    // must fail before anything is allocated.
    EXPECT_FALSE(array.setCapacity(1 << 16));
    EXPECT_EQ(array.getCapacity(), 0);
    EXPECT_EQ(array.getData(), nullptr);
}

using GrowArrayDeathTest = ::testing::Test;
TEST(GrowArrayDeathTest, InsertionPastTheCountStops)
{
    paGrowArray<int32_t> array(-1);
    // The statement runs in a child process, which must exit with code 1 and print the message.
    // Index 1 is refused because the array is empty, and only 0 to the count are valid.
    EXPECT_EXIT(array.insertAt(1), ::testing::ExitedWithCode(1), "insertion at 1");
}

// ------------------------------------------------------------------ block pool

struct PoolRecord {
    // The pool is not constructed as an object: init sets it up at the start of one aligned block
    // that also holds its elements and bitmap.
    explicit PoolRecord(int32_t capacity, int32_t elementSize)
        : bytes(static_cast<uint8_t*>(paAllocAligned(paBlockPool::getRecordSize(capacity, elementSize), 16)))
    {
        pool()->init(capacity, elementSize);
    }
    ~PoolRecord() { paFree(bytes); }
    paBlockPool* pool() { return reinterpret_cast<paBlockPool*>(bytes); }
    uint8_t* bytes;
};

TEST(BlockPool, LayoutOfTheRecord)
{
    // 33 elements of 12 bytes: 396 bytes rounded to 400, then two bitmap words.
    EXPECT_EQ(paBlockPool::getRecordSize(33, 12), 16 + 400 + 8);
    // 512 is already a multiple of 16 and 32 elements fit one bitmap word, so there is neither
    // padding nor a second word.
    EXPECT_EQ(paBlockPool::getRecordSize(32, 16), 16 + 512 + 4);
    PoolRecord record(33, 12);
    paBlockPool* pool = record.pool();
    EXPECT_EQ(pool->getElement(5), record.bytes + 16 + 5 * 12);
    // Element 32 is tracked in the second word, least significant bit.
    for (int32_t i = 0; i < 33; ++i)
        ASSERT_EQ(pool->alloc(), record.bytes + 16 + i * 12);
    uint32_t words[2];
    // The bitmap starts after the rounded element area, at 16 + 400, not right behind the last
    // element at 16 + 396.
    memcpy(words, record.bytes + 16 + 400, 8);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[1], 1u);
}

TEST(BlockPool, LowestFreeElementIsReused)
{
    PoolRecord record(33, 20);
    paBlockPool* pool = record.pool();
    void* e0 = pool->alloc();
    void* e1 = pool->alloc();
    void* e2 = pool->alloc();
    EXPECT_EQ(pool->getCount(), 3);
    pool->free(e1);
    EXPECT_EQ(pool->getCount(), 2);
    EXPECT_FALSE(pool->isUsed(1));
    EXPECT_TRUE(pool->isUsed(2));
    EXPECT_EQ(pool->findFree(), 1);
    EXPECT_EQ(pool->alloc(), e1);
    EXPECT_NE(e0, e2);
}

TEST(BlockPool, ExhaustionGivesNullAndFreeingMakesRoom)
{
    PoolRecord record(40, 8);
    paBlockPool* pool = record.pool();
    std::vector<void*> elements;
    for (int32_t i = 0; i < 40; ++i)
        elements.push_back(pool->alloc());
    // Forty elements leave 24 unused bits in the second word. Taking one of them for free would
    // hand out memory past the elements.
    EXPECT_EQ(pool->alloc(), nullptr); // bits beyond the capacity never count as free
    EXPECT_EQ(pool->findFree(), -1);
    // Element 37 is bit 5 of the second word, so the search has to pass the full first word.
    pool->free(elements[37]);
    EXPECT_EQ(pool->findFree(), 37);
    EXPECT_EQ(pool->alloc(), elements[37]);
    EXPECT_EQ(pool->getCount(), 40);
}

using BlockPoolDeathTest = ::testing::Test;
TEST(BlockPoolDeathTest, BadFreeStops)
{
    PoolRecord record(4, 16);
    paBlockPool* pool = record.pool();
    uint8_t* e = static_cast<uint8_t*>(pool->alloc());
    // Three kinds of bad pointer: one inside an element, one at an element that was never handed
    // out, and one just past the last of the four.
    EXPECT_EXIT(pool->free(e + 4), ::testing::ExitedWithCode(1), "not an element in use");
    EXPECT_EXIT(pool->free(pool->getElement(1)), ::testing::ExitedWithCode(1), "not an element in use");
    EXPECT_EXIT(pool->free(e + 4 * 16), ::testing::ExitedWithCode(1), "not an element in use");
}

// ------------------------------------------------------------------ chain pool

TEST(ChainPool, DestroyFreesOutsideBlocksAndTheMainStorage)
{
    // Under the sanitizer a block left unfreed or freed twice fails the run.
    paChainPool pool;
    pool.mainStorageSize = 4 * 32;
    pool.mainStorage = paAlloc(pool.mainStorageSize);
    uint8_t* main = static_cast<uint8_t*>(pool.mainStorage);
    void* outside1 = paAlloc(32);
    void* outside2 = paAlloc(32);
    // Blocks inside and outside the main storage alternate. The chain ends at the very start of
    // the storage, an address that must be freed once, as the whole storage and not as a block.
    void* chain[] = {main + 32, outside1, main + 96, outside2, main};
    for (int32_t i = 0; i < 5; ++i) {
        void* next = i + 1 < 5 ? chain[i + 1] : nullptr;
        // The link to the next block lies in the first bytes of the free block itself, so it must
        // be read before that block is freed.
        memcpy(chain[i], &next, sizeof(next));
    }
    pool.freeHead = chain[0];
    pool.destroy();
    EXPECT_EQ(pool.freeHead, nullptr);
    EXPECT_EQ(pool.mainStorage, nullptr);
    EXPECT_EQ(pool.mainStorageSize, 0);
}

// ------------------------------------------------------------------ ring buffer

TEST(RingBuffer, AlignedBufferAndCounters)
{
    CRingBuffer ring(1000);
    ASSERT_NE(ring.getBuffer(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ring.getBuffer()) % 128, 0u);
    // Writing all 1000 bytes lets the sanitizer notice if aligning the buffer had cost any of
    // them.
    memset(ring.getBuffer(), 0xAB, 1000);
    const int32_t* counters = ring.getCounters();
    EXPECT_EQ(counters[0], 1000);
    EXPECT_EQ(counters[1], 1000);
    EXPECT_EQ(counters[2], 1000);
    EXPECT_EQ(counters[3], 0);
    // Clearing the pointer is what makes the repeated dispose and the destructor harmless: the
    // buffer is freed only once.
    ring.dispose();
    EXPECT_EQ(ring.getBuffer(), nullptr);
    ring.dispose(); // and the destructor after it
}

} // namespace
