/*
 * Finds, sets and clears bits in a usage bitmap that lies behind the elements of the same record.
 * init must come first, since bitmap() derives its address from the stored capacity and element
 * size. alloc sets the lowest clear bit and free clears it again, with m_count following both.
 */
#include "engine/core/containers/paBlockPool.h"

#include "engine/core/base/paFatal.h"

#include <cstring>

namespace {
int64_t storageBytes(int32_t capacity, int32_t elementSize)
{
    // For 5 elements of 12 bytes, (60 + 15) & ~15 gives 64, so the bitmap starts 64 bytes after
    // the header.
    return (int64_t(capacity) * elementSize + 15) & ~int64_t(15);
}
int32_t bitmapWords(int32_t capacity)
{
    return (capacity + 31) / 32;
}
} // namespace

int32_t paBlockPool::getRecordSize(int32_t capacity, int32_t elementSize)
{
    return int32_t(sizeof(paBlockPool) + storageBytes(capacity, elementSize) + int64_t(bitmapWords(capacity)) * 4);
}

uint32_t* paBlockPool::bitmap()
{
    return reinterpret_cast<uint32_t*>(getData() + storageBytes(m_capacity, m_elementSize));
}

void paBlockPool::init(int32_t capacity, int32_t elementSize)
{
    m_count = 0;
    m_capacity = capacity;
    m_elementSize = elementSize;
    m_reserved = 0;
    memset(bitmap(), 0, size_t(bitmapWords(capacity)) * 4);
}

int32_t paBlockPool::findFree() const
{
    const uint32_t* bits = bitmap();
    const int32_t words = bitmapWords(m_capacity);
    for (int32_t w = 0; w < words; ++w) {
        if (bits[w] == 0xFFFFFFFFu)
            continue;
        const int32_t index = w * 32 + __builtin_ctz(~bits[w]);
        // The last word can have bits beyond the capacity: with 40 elements in use, the first
        // clear bit is index 40, which means full.
        return index < m_capacity ? index : -1;
    }
    return -1;
}

void* paBlockPool::alloc()
{
    const int32_t index = findFree();
    if (index < 0)
        return nullptr;
    bitmap()[index / 32] |= 1u << (index % 32);
    ++m_count;
    return getElement(index);
}

void paBlockPool::free(void* element)
{
    const int64_t offset = static_cast<uint8_t*>(element) - getData();
    const int64_t index = m_elementSize > 0 ? offset / m_elementSize : -1;
    // A pointer just before the data would divide to index 0, so the offset's sign is tested on
    // its own.
    if (!element || offset < 0 || index >= m_capacity || offset % m_elementSize != 0 || !isUsed(int32_t(index)))
        paFatal("block pool: free of %p, which is not an element in use", element);
    bitmap()[index / 32] &= ~(1u << (index % 32));
    --m_count;
}

bool paBlockPool::isUsed(int32_t index) const
{
    if (index < 0 || index >= m_capacity)
        return false;
    return (bitmap()[index / 32] >> (index % 32)) & 1u;
}
