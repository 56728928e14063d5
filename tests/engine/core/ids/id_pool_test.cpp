#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/ids/paIdPoolMerge.h"
#include "engine/core/jobs/paJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// A pool in its own 16-byte aligned block of exactly its total size (the
// engine heap pads blocks), so that ASan sees any access past it.
struct PoolBlock {
    PoolBlock(int32_t capacity, int32_t elementSize)
    {
        size = CIdPool::totalSize(capacity, elementSize);
        block = ::operator new(size_t(size), std::align_val_t(16));
        memset(block, 0xA5, size_t(size)); // the constructor must clear what it promises
        pool = new (block) CIdPool(capacity, elementSize);
    }
    ~PoolBlock() { ::operator delete(block, std::align_val_t(16)); }
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;

    void* block;
    CIdPool* pool;
    int32_t size;
};

std::vector<uint8_t> positionsOf(const CIdPool& pool)
{
    return std::vector<uint8_t>(pool.positionToId(), pool.positionToId() + pool.count);
}

// The pool's invariants: the two index tables agree, every other id maps to
// 128, and positions follow the manager's order.
void expectConsistent(const CIdPool& pool, const CIdManager& manager)
{
    const uint8_t* ids = pool.positionToId();
    for (int32_t p = 0; p < pool.count; ++p) {
        ASSERT_LT(ids[p], 128);
        ASSERT_EQ(pool.idToPosition[ids[p]], p);
        if (p > 0) {
            ASSERT_TRUE(manager.sortsBefore(ids[p - 1], ids[p])) << "positions " << p - 1 << ", " << p;
        }
    }
    int32_t mapped = 0;
    for (int32_t id = 0; id < 128; ++id)
        mapped += pool.idToPosition[id] != 128;
    ASSERT_EQ(mapped, pool.count);
}

struct Stat {
    int32_t a, b, c;
};

// ------------------------------------------------------------------ pool record

TEST(IdPool, TotalSizes)
{
    const struct { int32_t capacity, elementSize, total; } cases[] = {
        {10, 12, 288}, // pad16(144 + pad16(120) + 10) = pad16(282)
        {0, 12, 144},
        {0, 0, 144},
        {3, 5, 176},   // pad16(144 + 16 + 3)
        {16, 16, 416}, // 144 + 256 + 16
        {1, 1, 176},   // pad16(144 + 16 + 1)
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CIdPool::totalSize(c.capacity, c.elementSize), c.total) << c.capacity << " x " << c.elementSize;
        PoolBlock block(c.capacity, c.elementSize);
        EXPECT_EQ(block.pool->getFetchSize(), c.total);
    }
    EXPECT_EXIT(CIdPool::totalSize(-1, 4), ::testing::ExitedWithCode(1), "capacity -1");
    EXPECT_EXIT(CIdPool::totalSize(0x10000, 0x10000), ::testing::ExitedWithCode(1), "exceed");
}

TEST(IdPool, ConstructionClearsTheRecord)
{
    PoolBlock block(5, 12);
    const CIdPool& pool = *block.pool;
    EXPECT_EQ(pool.elementSize, 12);
    EXPECT_EQ(pool.count, 0);
    EXPECT_EQ(pool.capacity, 5);
    EXPECT_EQ(pool.reserved, 0);
    for (uint8_t p : pool.idToPosition)
        EXPECT_EQ(p, 128);
    const uint8_t* bytes = static_cast<const uint8_t*>(block.block);
    for (int32_t i = CIdPool::kHeaderSize; i < block.size; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(pool.positionToId(), bytes + 144 + 64);
}

TEST(IdPool, InsertAndRemoveKeepPositions)
{
    CIdManager manager;
    for (int i = 0; i < 8; ++i)
        manager.allocateId(0);
    manager.order[4] = 9;
    manager.order[7] = 3;
    manager.order[2] = 9;
    PoolBlock block(10, 12);
    CIdPool& pool = *block.pool;
    for (uint8_t id : {4, 7, 2}) {
        Stat* s = static_cast<Stat*>(pool.insert(id, &manager));
        *s = Stat{id, id * 10, id * 100};
    }
    EXPECT_EQ(positionsOf(pool), (std::vector<uint8_t>{7, 2, 4}));
    EXPECT_EQ(pool.idToPosition[7], 0);
    EXPECT_EQ(pool.idToPosition[2], 1);
    EXPECT_EQ(pool.idToPosition[4], 2);
    EXPECT_EQ(static_cast<Stat*>(pool.find(4))->b, 40) << "elements move with their ids";

    pool.removeAt(2, pool.idToPosition[2]);
    EXPECT_EQ(positionsOf(pool), (std::vector<uint8_t>{7, 4}));
    EXPECT_EQ(pool.idToPosition[7], 0);
    EXPECT_EQ(pool.idToPosition[4], 1);
    EXPECT_EQ(pool.idToPosition[2], 128);
    EXPECT_EQ(pool.find(2), nullptr);
    EXPECT_EQ(static_cast<Stat*>(pool.find(4))->c, 400);
    expectConsistent(pool, manager);

    pool.clear();
    EXPECT_EQ(pool.count, 0);
    EXPECT_EQ(pool.find(7), nullptr);
    EXPECT_EQ(pool.positionToId()[0], 7) << "clear leaves positionToId";
}

TEST(IdPool, RandomInsertsAndRemovesMatchAModel)
{
    std::mt19937 random(99);
    CIdManager manager;
    for (int i = 0; i < 128; ++i)
        manager.allocateId(int32_t(random() % 16));
    const int32_t capacity = 40;
    PoolBlock block(capacity, int32_t(sizeof(Stat)));
    CIdPool& pool = *block.pool;
    std::map<uint8_t, Stat> model;
    for (int step = 0; step < 5000; ++step) {
        const uint8_t id = uint8_t(random() % 60);
        const bool present = model.count(id) != 0;
        if (!present && pool.count < capacity && random() % 3) {
            const Stat value{step, id, -step};
            *static_cast<Stat*>(pool.insert(id, &manager)) = value;
            model[id] = value;
        } else if (present) {
            pool.removeAt(id, pool.idToPosition[id]);
            model.erase(id);
        }
        ASSERT_NO_FATAL_FAILURE(expectConsistent(pool, manager)) << "step " << step;
        ASSERT_EQ(pool.count, int32_t(model.size()));
        for (const auto& [modelId, value] : model) {
            const Stat* s = static_cast<const Stat*>(pool.find(modelId));
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(memcmp(s, &value, sizeof(Stat)), 0) << "id " << int(modelId) << " step " << step;
        }
    }
}

TEST(IdPool, RecordsAreFoundOnlyInAPoolOfTheirSize)
{
    CIdManager manager;
    manager.allocateId(0);
    PoolBlock block(4, int32_t(sizeof(Stat)));
    CIdPool* pool = block.pool;
    *static_cast<Stat*>(pool->insert(0, &manager)) = Stat{1, 2, 3};
    ASSERT_NE(findPoolRecord<Stat>(pool, 0), nullptr);
    EXPECT_EQ(findPoolRecord<Stat>(pool, 0)->c, 3);
    EXPECT_EQ(findPoolRecord<Stat>(static_cast<const CIdPool*>(pool), 1), nullptr) << "an absent id";
    EXPECT_EQ(findPoolRecord<int64_t>(pool, 0), nullptr) << "a pool of other records";
    EXPECT_EQ(findPoolRecord<Stat>(static_cast<CIdPool*>(nullptr), 0), nullptr);
    // A header a script or peer wrote: a count past the capacity finds
    // nothing beyond the capacity.
    pool->count = 5;
    pool->idToPosition[1] = 4;
    EXPECT_EQ(findPoolRecord<Stat>(pool, 1), nullptr);
}

TEST(IdPool, OutsideTheDesignStops)
{
    CIdManager manager;
    manager.allocateId(0);
    manager.allocateId(0);
    PoolBlock block(1, 4);
    CIdPool& pool = *block.pool;
    EXPECT_EXIT(pool.insert(kNoId, &manager), ::testing::ExitedWithCode(1), "insertion of id 128");
    EXPECT_EXIT(pool.insert(0, nullptr), ::testing::ExitedWithCode(1), "without an id manager");
    pool.insert(0, &manager);
    EXPECT_EXIT(pool.insert(0, &manager), ::testing::ExitedWithCode(1), "already present");
    EXPECT_EXIT(pool.insert(1, &manager), ::testing::ExitedWithCode(1), "full pool");
    EXPECT_EXIT(pool.removeAt(1, 0), ::testing::ExitedWithCode(1), "removal of id 1 at position 0");
    EXPECT_EXIT(pool.removeAt(0, 1), ::testing::ExitedWithCode(1), "removal of id 0 at position 1");
}

TEST(IdPool, CopyTakesTheWholeRecord)
{
    CIdManager manager;
    manager.allocateId(0);
    PoolBlock from(4, 8), to(4, 8), other(5, 8);
    memset(from.pool->insert(0, &manager), 0x3C, 8);
    to.pool->copy(*from.pool);
    EXPECT_EQ(memcmp(to.block, from.block, size_t(from.size)), 0);
    EXPECT_EXIT(other.pool->copy(*from.pool), ::testing::ExitedWithCode(1), "copy from a pool of 4 x 8");
}

// ------------------------------------------------------------------ pool classes

std::vector<int32_t> g_released;
int32_t g_defaults = 0;

void defaultStat(const CIdPoolElementType*, void* value)
{
    ++g_defaults;
    *static_cast<Stat*>(value) = Stat{-1, -2, -3};
}

void releaseStat(const CIdPoolElementType*, void* value)
{
    g_released.push_back(static_cast<Stat*>(value)->a);
}

const CIdPoolElementType kStatType = {"Stat", int32_t(sizeof(Stat)), &defaultStat, &releaseStat, nullptr};
const CIdPoolElementType kPlainType = {"Plain", 6, nullptr, nullptr, nullptr};

class IdPoolClass : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_released.clear();
        g_defaults = 0;
        for (int i = 0; i < 10; ++i)
            manager.allocateId(10 - i); // id i sorts before id i - 1
        poolClass = registry.initPoolType(&kStatType);
        storage = paAllocAligned(poolClass->instanceSize(6), 16);
        pool = poolClass->construct(storage, 6);
    }
    void TearDown() override { paFree(storage); }

    CIdManager manager;
    CIdPoolClassRegistry registry;
    const CIdPoolClass* poolClass = nullptr;
    void* storage = nullptr;
    CIdPool* pool = nullptr;
};

TEST_F(IdPoolClass, MadeOncePerElementType)
{
    EXPECT_STREQ(poolClass->getName(), "StatPool");
    EXPECT_EQ(registry.initPoolType(&kStatType), poolClass);
    EXPECT_EQ(registry.find(&kStatType), poolClass);
    EXPECT_EQ(registry.find(&kPlainType), nullptr);
    const CIdPoolClass* plain = registry.initPoolType(&kPlainType);
    EXPECT_STREQ(plain->getName(), "PlainPool");
    EXPECT_EQ(plain->instanceSize(10), CIdPool::totalSize(10, 6));
    EXPECT_EQ(pool->elementSize, int32_t(sizeof(Stat)));
    EXPECT_EQ(pool->capacity, 6);
}

TEST_F(IdPoolClass, AcquireDefaultsOnlyNewElements)
{
    Stat* s = static_cast<Stat*>(poolClass->acquire(pool, 3, &manager));
    EXPECT_EQ(g_defaults, 1);
    EXPECT_EQ(s->a, -1);
    s->a = 33;
    EXPECT_EQ(poolClass->acquire(pool, 3, &manager), s);
    EXPECT_EQ(g_defaults, 1);
    EXPECT_EQ(s->a, 33);
    EXPECT_EQ(poolClass->get(pool, 3), s);
    EXPECT_EQ(poolClass->getPresent(pool, 3), s);
    EXPECT_EQ(poolClass->get(pool, 4), nullptr);
    EXPECT_EQ(poolClass->get(pool, kNoId), nullptr);
    EXPECT_EQ(poolClass->get(pool, 250), nullptr);

    Stat* t = static_cast<Stat*>(poolClass->alloc(pool, 4, &manager));
    EXPECT_EQ(g_defaults, 2);
    EXPECT_EQ(t->b, -2);
    EXPECT_EQ(positionsOf(*pool), (std::vector<uint8_t>{4, 3}));
}

TEST_F(IdPoolClass, ElementsWithoutADefaultAreZeroed)
{
    const CIdPoolClass* plain = registry.initPoolType(&kPlainType);
    void* block = paAllocAligned(plain->instanceSize(2), 16);
    CIdPool* p = plain->construct(block, 2);
    uint8_t* e = static_cast<uint8_t*>(plain->acquire(p, 1, &manager));
    memset(e, 0xFF, 6);
    plain->free(p, 1);
    // The slot's left-over bytes are not what a new element starts with.
    e = static_cast<uint8_t*>(plain->acquire(p, 2, &manager));
    EXPECT_EQ(std::vector<uint8_t>(e, e + 6), std::vector<uint8_t>(6, 0));
    paFree(block);
}

TEST_F(IdPoolClass, FreeRemoveAndClearRelease)
{
    for (uint8_t id : {1, 2, 3, 4})
        static_cast<Stat*>(poolClass->acquire(pool, id, &manager))->a = id;
    poolClass->free(pool, 2);
    EXPECT_EQ(g_released, (std::vector<int32_t>{2}));
    poolClass->remove(pool, 2); // absent: nothing
    poolClass->remove(pool, kNoId);
    EXPECT_EQ(g_released.size(), 1u);
    poolClass->remove(pool, 1);
    EXPECT_EQ(g_released, (std::vector<int32_t>{2, 1}));
    expectConsistent(*pool, manager);

    g_released.clear();
    poolClass->clear(pool);
    EXPECT_EQ(g_released, (std::vector<int32_t>{4, 3})) << "position order";
    EXPECT_EQ(pool->count, 0);
}

TEST_F(IdPoolClass, IterationInPositionOrder)
{
    EXPECT_EQ(poolClass->next(pool, kNoId), kNoId);
    for (uint8_t id : {5, 1, 7})
        poolClass->acquire(pool, id, &manager);
    std::vector<uint8_t> seen;
    for (uint8_t id = poolClass->next(pool, kNoId); id != kNoId; id = poolClass->next(pool, id))
        seen.push_back(id);
    EXPECT_EQ(seen, (std::vector<uint8_t>{7, 5, 1}));

    // Removing the current element ends the walk instead of reading past the pool.
    poolClass->remove(pool, 5);
    EXPECT_EQ(poolClass->next(pool, 5), kNoId);
    EXPECT_EQ(poolClass->next(pool, 200), kNoId);
}

TEST_F(IdPoolClass, WrongPresenceStops)
{
    poolClass->acquire(pool, 1, &manager);
    EXPECT_EXIT(poolClass->getPresent(pool, 2), ::testing::ExitedWithCode(1), "StatPool: id 2 is not in the pool");
    EXPECT_EXIT(poolClass->free(pool, 2), ::testing::ExitedWithCode(1), "free of id 2");
    EXPECT_EXIT(poolClass->alloc(pool, 1, &manager), ::testing::ExitedWithCode(1), "already present");
    for (uint8_t id : {2, 3, 4, 5, 6})
        poolClass->acquire(pool, id, &manager);
    EXPECT_EXIT(poolClass->acquire(pool, 7, &manager), ::testing::ExitedWithCode(1), "full pool of 6");
}

// ------------------------------------------------------------------ merge kernel

class IdPoolMerge : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 20; ++i)
            manager.allocateId(i); // order = id
    }

    // Fills a pool with {id: value} pairs, values tagging the source.
    static void fill(CIdPool* pool, const CIdManager& m, std::initializer_list<std::pair<uint8_t, int32_t>> items)
    {
        for (const auto& [id, value] : items)
            *static_cast<int32_t*>(pool->insert(id, &m)) = value;
    }

    static std::map<int, int> contents(const CIdPool& pool)
    {
        std::map<int, int> out;
        for (int32_t p = 0; p < pool.count; ++p)
            out[pool.positionToId()[p]] = *static_cast<const int32_t*>(pool.elementAt(p));
        return out;
    }

    void merge(const std::vector<PoolBlock*>& inputs, PoolBlock* output, int32_t managerSize = 272)
    {
        std::vector<void*> data = {&manager};
        std::vector<int32_t> sizes = {managerSize};
        for (PoolBlock* b : inputs) {
            data.push_back(b->block);
            sizes.push_back(b->size);
        }
        void* out[1] = {output->block};
        int32_t outSize[1] = {output->size};
        idPoolMergeKernel(data.data(), sizes.data(), int32_t(data.size()), out, outSize, 1);
    }

    CIdManager manager;
};

TEST_F(IdPoolMerge, DestinationAsBaseWithoutSourcesChangesNothing)
{
    PoolBlock base(8, 4);
    fill(base.pool, manager, {{3, 30}, {1, 10}});
    std::vector<uint8_t> before(static_cast<uint8_t*>(base.block), static_cast<uint8_t*>(base.block) + base.size);
    merge({&base}, &base);
    EXPECT_EQ(memcmp(before.data(), base.block, size_t(base.size)), 0);
}

TEST_F(IdPoolMerge, LaterSourcesWinAndBaseOnlyIdsStay)
{
    PoolBlock base(8, 4), first(4, 4), second(4, 4), destination(8, 4);
    fill(base.pool, manager, {{2, 20}, {5, 50}, {9, 90}});
    fill(first.pool, manager, {{5, 51}, {7, 71}, {1, 11}});
    fill(second.pool, manager, {{7, 72}, {0, 2}});
    std::vector<uint8_t> baseBefore(static_cast<uint8_t*>(base.block),
                                    static_cast<uint8_t*>(base.block) + base.size);
    merge({&base, &first, &second}, &destination);
    EXPECT_EQ(contents(*destination.pool), (std::map<int, int>{{0, 2}, {1, 11}, {2, 20}, {5, 51}, {7, 72}, {9, 90}}));
    EXPECT_EQ(positionsOf(*destination.pool), (std::vector<uint8_t>{0, 1, 2, 5, 7, 9}));
    expectConsistent(*destination.pool, manager);
    EXPECT_EQ(memcmp(baseBefore.data(), base.block, size_t(base.size)), 0) << "the base is only read";

    // In place: the base itself is the destination.
    merge({&base, &first, &second}, &base);
    EXPECT_EQ(memcmp(destination.block, base.block, size_t(base.size)), 0);
}

TEST_F(IdPoolMerge, BadBuffersStop)
{
    PoolBlock base(2, 4), source(2, 4), larger(20, 4);
    fill(base.pool, manager, {{1, 10}, {2, 20}});
    fill(source.pool, manager, {{3, 30}});
    EXPECT_EXIT(merge({&base}, &base, 264), ::testing::ExitedWithCode(1), "id manager has 264 bytes");
    EXPECT_EXIT(merge({&base}, &larger), ::testing::ExitedWithCode(1), "destination has");
    std::vector<PoolBlock*> nine(10, &source);
    nine[0] = &base;
    EXPECT_EXIT(merge(nine, &base), ::testing::ExitedWithCode(1), "9 source pools, at most 8");
    source.size = 100;
    EXPECT_EXIT(merge({&base, &source}, &base), ::testing::ExitedWithCode(1), "input 2 is not a pool \\(100 bytes\\)");
}

// What the pools hold can change after a script's push was checked, so the
// kernel writes nothing for it, and the push check names it. A buffer whose
// header does not match its size, or whose ids are not ids, is not read past.
TEST_F(IdPoolMerge, PoolsThatDoNotFitWriteNothing)
{
    struct Case {
        const char* message;
        void (*spoil)(PoolBlock& source, PoolBlock& wide);
        bool useWide;
    };
    const Case cases[] = {
        {"input 2 has 8-byte elements, the destination 4", [](PoolBlock&, PoolBlock&) {}, true},
        {"the merge holds 3 ids, the destination has room for 2", [](PoolBlock&, PoolBlock&) {}, false},
        {"input 2 has a bad id 200 at position 0",
         [](PoolBlock& source, PoolBlock&) { source.pool->positionToId()[0] = 200; }, false},
        // pad16(144 + 48 + 10) = 208 bytes, the buffer has 176
        {"input 2 has 176 bytes where its fetch size is 208",
         [](PoolBlock& source, PoolBlock&) { source.pool->capacity = 10; }, false},
        {"input 2 has a bad header (count 3, capacity 2, element size 4)",
         [](PoolBlock& source, PoolBlock&) { source.pool->count = 3; }, false},
    };
    for (const Case& c : cases) {
        PoolBlock base(2, 4), source(2, 4), wide(2, 8), destination(2, 4);
        fill(base.pool, manager, {{1, 10}, {2, 20}});
        fill(source.pool, manager, {{3, 30}});
        c.spoil(source, wide);
        PoolBlock* second = c.useWide ? &wide : &source;
        void* data[3] = {&manager, base.block, second->block};
        int32_t sizes[3] = {272, base.size, second->size};
        void* out[1] = {destination.block};
        int32_t outSize[1] = {destination.size};
        paJobFault fault;
        EXPECT_FALSE(checkIdPoolMergeBuffers(data, sizes, 3, out, outSize, 1, &fault));
        EXPECT_STREQ(fault.text, (std::string("paIdPoolMerge_job_: ") + c.message).c_str());
        const std::vector<uint8_t> before(static_cast<uint8_t*>(destination.block),
                                          static_cast<uint8_t*>(destination.block) + destination.size);
        merge({&base, second}, &destination);
        EXPECT_EQ(memcmp(before.data(), destination.block, before.size()), 0) << c.message;
        std::vector<uint8_t> baseBefore(static_cast<uint8_t*>(base.block),
                                        static_cast<uint8_t*>(base.block) + base.size);
        merge({&base, second}, &base);
        EXPECT_EQ(memcmp(baseBefore.data(), base.block, baseBefore.size()), 0) << c.message << " in place";
    }
    // Ids the base already holds need no room.
    PoolBlock base(2, 4), source(2, 4);
    fill(base.pool, manager, {{1, 10}, {2, 20}});
    fill(source.pool, manager, {{2, 21}});
    void* data[3] = {&manager, base.block, source.block};
    int32_t sizes[3] = {272, base.size, source.size};
    void* out[1] = {base.block};
    int32_t outSize[1] = {base.size};
    paJobFault fault;
    EXPECT_TRUE(checkIdPoolMergeBuffers(data, sizes, 3, out, outSize, 1, &fault)) << fault.text;
    merge({&base, &source}, &base);
    EXPECT_EQ(contents(*base.pool), (std::map<int, int>{{1, 10}, {2, 21}}));
}

TEST_F(IdPoolMerge, EightSourcesAreAllowed)
{
    PoolBlock base(16, 4);
    std::vector<PoolBlock*> inputs = {&base};
    std::vector<std::unique_ptr<PoolBlock>> sources;
    for (int i = 0; i < 8; ++i) {
        sources.push_back(std::make_unique<PoolBlock>(1, 4));
        fill(sources.back()->pool, manager, {{uint8_t(i), 100 + i}});
        inputs.push_back(sources.back().get());
    }
    merge(inputs, &base);
    EXPECT_EQ(base.pool->count, 8);
    EXPECT_EQ(contents(*base.pool)[7], 107);
}

} // namespace
