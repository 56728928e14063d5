#pragma once
// The scene library's pool of fixed-size records: blocks from the library's
// heap, their free elements chained through their first word. Not the core's
// bitmap pool (paBlockPool): objects here carry a header naming this pool,
// and an element goes back to the pool its header names.
//
// The plain pool is for one thread at a time; the locked one takes the
// platform lock for each operation (it spins briefly, then sleeps, which a
// pure spin would not on oversubscribed workers); the counting one also
// counts the elements handed out and their peak.
#include "platform/sys/lock.h"

#include <cstdint>

class PBlockPool {
public:
    static constexpr int32_t kNameCapacity = 64;

    // Elements are rounded up to 16 bytes.
    PBlockPool(int32_t elementSize, int32_t elementsPerBlock, const char* name);
    ~PBlockPool() { release(); }
    PBlockPool(const PBlockPool&) = delete;
    PBlockPool& operator=(const PBlockPool&) = delete;

    // Adds a block of count elements in front of the free list; false (and
    // nothing changed) when the block or the block table cannot be had.
    bool grow(int32_t count);
    // A free element, growing by the per-block count when none is left; null
    // (counts unchanged) when the pool cannot grow.
    void* take();
    void give(void* element);
    // Frees every block and the block table.
    void release();
    // Chains every element of every block into the free list again.
    void resetFreeList();

    const char* getName() const { return m_name; }
    int32_t getElementSize() const { return m_elementSize; }
    int32_t getElementsPerBlock() const { return m_elementsPerBlock; }
    int32_t getBlockCount() const { return m_blockCount; }
    int32_t getInUse() const { return m_inUse; }
    int32_t getPeakInUse() const { return m_peakInUse; }
    int64_t getCapacity() const;

private:
    struct Block {
        void* memory;
        int32_t elementCount;
    };

    void* m_freeList = nullptr;
    int32_t m_elementSize;
    int32_t m_elementsPerBlock;
    char m_name[kNameCapacity];
    int32_t m_blockCount = 0;
    int32_t m_blockTableCapacity = 0;
    Block* m_blocks = nullptr;
    int32_t m_peakInUse = 0;
    int32_t m_inUse = 0;
};

class PLockedBlockPool {
public:
    PLockedBlockPool(int32_t elementSize, int32_t elementsPerBlock, const char* name)
        : m_pool(elementSize, elementsPerBlock, name)
    {
    }

    bool grow(int32_t count)
    {
        plat::ScopedLock hold(m_lock);
        return m_pool.grow(count);
    }
    void* take()
    {
        plat::ScopedLock hold(m_lock);
        return m_pool.take();
    }
    void give(void* element)
    {
        plat::ScopedLock hold(m_lock);
        m_pool.give(element);
    }
    void release()
    {
        plat::ScopedLock hold(m_lock);
        m_pool.release();
    }
    int32_t getInUse()
    {
        plat::ScopedLock hold(m_lock);
        return m_pool.getInUse();
    }
    int64_t getCapacity()
    {
        plat::ScopedLock hold(m_lock);
        return m_pool.getCapacity();
    }
    const char* getName() const { return m_pool.getName(); }

private:
    plat::CriticalSection m_lock;
    PBlockPool m_pool;
};

class PCountingBlockPool {
public:
    PCountingBlockPool(int32_t elementSize, int32_t elementsPerBlock, const char* name)
        : m_pool(elementSize, elementsPerBlock, name)
    {
    }

    void* take()
    {
        void* element = m_pool.take();
        if (element && ++m_handedOut > m_peakHandedOut)
            m_peakHandedOut = m_handedOut;
        return element;
    }
    void give(void* element)
    {
        --m_handedOut;
        m_pool.give(element);
    }
    void release() { m_pool.release(); }
    PBlockPool& pool() { return m_pool; }
    int32_t getHandedOut() const { return m_handedOut; }
    int32_t getPeakHandedOut() const { return m_peakHandedOut; }

private:
    PBlockPool m_pool;
    int32_t m_handedOut = 0;
    int32_t m_peakHandedOut = 0;
};
