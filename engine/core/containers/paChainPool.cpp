/*
 * Walks the free list to free the blocks allocated on their own, then frees the main storage with
 * the blocks inside it.
 */
#include "engine/core/containers/paChainPool.h"

#include "engine/core/malloc/paMemory.h"

#include <cstring>

void paChainPool::destroy()
{
    const uintptr_t begin = reinterpret_cast<uintptr_t>(mainStorage);
    const uintptr_t end = begin + uintptr_t(mainStorageSize > 0 ? mainStorageSize : 0);
    void* block = freeHead;
    while (block) {
        void* next;
        // The link lies inside the block, so it is read before the block is freed.
        memcpy(&next, block, sizeof(next));
        const uintptr_t at = reinterpret_cast<uintptr_t>(block);
        if (at < begin || at >= end)
            paFree(block);
        block = next;
    }
    paFree(mainStorage);
    freeHead = nullptr;
    mainStorage = nullptr;
    mainStorageSize = 0;
}
