/*
 * Hands out short-lived memory from one shared block by moving a fill offset forward. The block
 * has to be created before anything can be taken from it; threads then claim pieces through alloc,
 * and a reset makes the whole block available again without touching its bytes. Creating,
 * resetting and freeing are not guarded against a concurrent alloc, so callers must run them while
 * no thread is using the area.
 */
#include "engine/animation/graph/paAnimationScratch.h"

#include "engine/core/malloc/paMemory.h"
#include "platform/sys/atomic.h"

bool paAnimationScratch::create(int32_t size)
{
    if (m_base)
        return true;
    m_base = static_cast<uint8_t*>(paAllocAligned(size, kAnimationScratchAlignment));
    m_size = m_base ? size : 0;
    m_offset = 0;
    return m_base != nullptr;
}

void paAnimationScratch::free()
{
    if (m_base)
        paFree(m_base);
    m_base = nullptr;
    m_size = 0;
    m_offset = 0;
}

void* paAnimationScratch::alloc(int32_t bytes)
{
    if (!m_base || bytes < 0)
        return nullptr;
    // The sum is done in 64 bits, so a request near the int32_t limit cannot wrap. 20 bytes become
    // 32, and 0 bytes stay 0.
    const int64_t rounded = (int64_t(bytes) + 15) & ~int64_t(15);
    for (;;) {
        const int32_t old = plat::atomicLoad(&m_offset);
        if (rounded > int64_t(m_size) - old)
            return nullptr;
        // The piece is owned only if the offset is still the one read above. Otherwise another
        // thread moved it, and the loop tries again from the new value.
        if (plat::interlockedCompareExchange(&m_offset, int32_t(old + rounded), old) == old)
            return m_base + old;
    }
}

void paAnimationScratch::reset() { plat::atomicStore(&m_offset, 0); }

int32_t paAnimationScratch::used() const { return plat::atomicLoad(&m_offset); }

paAnimationScratch& getAnimationScratch()
{
    static paAnimationScratch area;
    return area;
}

bool createAnimationScratch(int32_t size) { return getAnimationScratch().create(size); }
void* allocAnimationScratch(int32_t bytes) { return getAnimationScratch().alloc(bytes); }
void resetAnimationScratch() { getAnimationScratch().reset(); }
void freeAnimationScratch() { getAnimationScratch().free(); }
