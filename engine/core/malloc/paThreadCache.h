#pragma once
// Per-thread caches of freed small blocks. A thread frees a small block into
// its own cache and allocates from it without any lock; full or empty caches
// trade whole batches with the size-class bin under one lock. To the bins a
// cached block is still handed out, so anything that observes the bins (the
// statistics, running out of memory, a thread's exit) flushes the caches first.
//
// The owner marks itself busy around each use of its cache with plain stores;
// a flusher closes a cache, waits until its owner is not busy and then empties
// it. The store-then-load pair of the owner is ordered by a process-wide
// barrier the flusher issues (membarrier), or by a fence of the owner's own
// where the system has none.
#include <cstdint>
#include <cstring>

#include "engine/core/malloc/paMemoryInternal.h"

struct paCacheList {
    void* head; // blocks linked through their first 8 bytes
    int32_t count;
    // The fewest blocks the list held since it was last filled from or given
    // back to its bin: what it holds above that are blocks freed meanwhile.
    int32_t lowWater;
};

// Plain thread-local data, zero until the thread first caches a block, so
// that reaching it is an offset from the thread pointer with no check.
struct paThreadCache {
    uint32_t busy;  // the owner is using its lists
    uint32_t open;  // the owner may use its lists (registered, no flush asked)
    uint32_t state; // kCacheUnregistered, kCacheRegistered, kCacheExited
    uint32_t freedInto; // bit h: blocks of heap h were cached since its last drain
    paThreadCache* next; // the registry of live caches
    paThreadCache* prev;
    paCacheList lists[paMem::kMaxHeaps * paMem::kMaxBins];
};

extern __thread paThreadCache t_paThreadCache;
extern bool g_paCacheBarrier; // set when the flusher's membarrier orders the owners

inline bool paEnterCache(paThreadCache& cache)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer models atomic operations but not fences: a sequentially
    // consistent exchange and load give the same order, visibly to it.
    __atomic_exchange_n(&cache.busy, 1u, __ATOMIC_SEQ_CST);
    return __atomic_load_n(&cache.open, __ATOMIC_SEQ_CST) != 0;
#endif
    __atomic_store_n(&cache.busy, 1u, __ATOMIC_RELAXED);
    if (__builtin_expect(g_paCacheBarrier, 1))
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
    else
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return __atomic_load_n(&cache.open, __ATOMIC_ACQUIRE) != 0;
}

inline void paLeaveCache(paThreadCache& cache)
{
    __atomic_store_n(&cache.busy, 0u, __ATOMIC_RELEASE);
}

// The slow halves: refill from the bin, drain a full list, register the thread.
void* paCacheAllocateSlow(paSizeClassBin* bin);
bool paCacheFreeSlow(paPageHeader* page, void* block);
// Returns every thread's cached blocks to their bins.
void paFlushThreadCaches();
// Sets up the registry and the barrier; called once when the memory system is created.
void paInitThreadCaches();

// A block of the bin's class from this thread's cache, refilled from the bin
// when empty; null when the bin has none or the cache is closed.
PA_NO_ASAN inline void* paCacheAllocate(paSizeClassBin* bin)
{
    paThreadCache& cache = t_paThreadCache;
    if (__builtin_expect(paEnterCache(cache), 1)) {
        paCacheList& list = cache.lists[bin->cacheSlot];
        if (void* block = list.head) {
            memcpy(&list.head, block, sizeof list.head);
            if (--list.count < list.lowWater)
                list.lowWater = list.count;
            paLeaveCache(cache);
            PA_UNPOISON(block, bin->blockSize);
            return block;
        }
    }
    paLeaveCache(cache);
    return paCacheAllocateSlow(bin);
}

// False when the block was not taken (the cache is closed for a flush, or the
// thread is exiting): the caller frees it to the bin.
PA_NO_ASAN inline bool paCacheFree(paPageHeader* page, void* block)
{
    paThreadCache& cache = t_paThreadCache;
    if (__builtin_expect(paEnterCache(cache), 1)) {
        paCacheList& list = cache.lists[page->cacheSlot];
        if (list.count < page->cacheLimit) {
            PA_POISON(block, page->bin->blockSize);
            memcpy(block, &list.head, sizeof list.head);
            list.head = block;
            ++list.count;
            cache.freedInto |= 1u << (page->cacheSlot / paMem::kMaxBins);
            paLeaveCache(cache);
            return true;
        }
    }
    paLeaveCache(cache);
    return paCacheFreeSlow(page, block);
}
