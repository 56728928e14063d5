/*
 * Hands out fixed-size elements from larger blocks, using the first word of a free element as the
 * link to the next. Taking and giving work on the head of that list, so the element given back
 * last is taken first. Blocks return to the heap only in release.
 */
#include "engine/scene/containers/PBlockPool.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/scene/host/PSceneMemory.h"

#include <cstring>

// Sizes round up to a multiple of 16, so 20 becomes 32; this leaves room for the link and keeps
// each element on the block's 16-byte alignment.
PBlockPool::PBlockPool(int32_t elementSize, int32_t elementsPerBlock, const char* name)
    : m_elementSize((elementSize + 15) & ~15), m_elementsPerBlock(elementsPerBlock)
{
    copyStringTruncate(m_name, kNameCapacity, name ? name : "");
}

bool PBlockPool::grow(int32_t count)
{
    if (count <= 0)
        return false;
    if (m_blockCount == m_blockTableCapacity) {
        const int32_t capacity = m_blockTableCapacity ? m_blockTableCapacity * 2 : 8;
        auto* table = static_cast<Block*>(sceneAlloc(int64_t(capacity) * int64_t(sizeof(Block))));
        if (!table)
            return false;
        if (m_blockCount)
            std::memcpy(table, m_blocks, sizeof(Block) * size_t(m_blockCount));
        sceneFree(m_blocks);
        m_blocks = table;
        m_blockTableCapacity = capacity;
    }
    // If this fails, an enlarged block table is kept, which does no harm: the count and the free
    // list are untouched.
    auto* memory = static_cast<char*>(sceneAlloc(int64_t(count) * m_elementSize));
    if (!memory)
        return false;
    // Address order; the last points at the old free list.
    for (int32_t i = 0; i < count; ++i) {
        void* next = i + 1 < count ? memory + int64_t(i + 1) * m_elementSize : m_freeList;
        std::memcpy(memory + int64_t(i) * m_elementSize, &next, sizeof next);
    }
    m_freeList = memory;
    m_blocks[m_blockCount++] = {memory, count};
    return true;
}

void* PBlockPool::take()
{
    if (!m_freeList && !grow(m_elementsPerBlock))
        return nullptr;
    void* element = m_freeList;
    std::memcpy(&m_freeList, element, sizeof m_freeList);
    if (++m_inUse > m_peakInUse)
        m_peakInUse = m_inUse;
    return element;
}

void PBlockPool::give(void* element)
{
    // The link overwrites the start of the element, so its contents must be finished with by now.
    std::memcpy(element, &m_freeList, sizeof m_freeList);
    m_freeList = element;
    --m_inUse;
}

// The peak survives, and a later take can grow the pool afresh.
void PBlockPool::release()
{
    for (int32_t i = 0; i < m_blockCount; ++i)
        sceneFree(m_blocks[i].memory);
    sceneFree(m_blocks);
    m_blocks = nullptr;
    m_blockCount = 0;
    m_blockTableCapacity = 0;
    m_freeList = nullptr;
    m_inUse = 0;
}

void PBlockPool::resetFreeList()
{
    m_freeList = nullptr;
    // Walking backwards leaves the first element of the first block at the head. Elements still in
    // use are chained too, so no caller may go on using one.
    for (int32_t b = m_blockCount - 1; b >= 0; --b) {
        char* memory = static_cast<char*>(m_blocks[b].memory);
        for (int32_t i = m_blocks[b].elementCount - 1; i >= 0; --i) {
            char* element = memory + int64_t(i) * m_elementSize;
            std::memcpy(element, &m_freeList, sizeof m_freeList);
            m_freeList = element;
        }
    }
    m_inUse = 0;
}

int64_t PBlockPool::getCapacity() const
{
    int64_t total = 0;
    for (int32_t i = 0; i < m_blockCount; ++i)
        total += m_blocks[i].elementCount;
    return total;
}
