#pragma once
// Per-thread caches of freed small blocks. A thread frees a small block into
// its own cache and allocates from it without any lock; full or empty caches
// trade whole batches with the size-class bin under one lock. To the bins a
// cached block is still handed out, so anything that observes the bins (the
// statistics, running out of memory, a thread's exit) flushes the caches first.
//
// A thread also keeps freed medium blocks whole, by size class, up to a
// bounded number of bytes, so that a request of their class takes one back
// without the heap's lock, without splitting a free block and without
// touching its neighbours. To the heap's free-block tree a kept block is
// still allocated; it links to the next kept block of its class through its
// first payload word, and goes back to the tree, merged, when the thread's
// caches are drained or the keep is full.
//
// A list that fills up is set aside whole, as one batch, while the thread's
// batches stay within a bounded number of bytes, and a list that runs dry
// takes its class's newest batch back: a thread that frees many blocks and
// then allocates them again trades whole lists in one step each, instead of
// sending every block through the bin's lock and page and back. To the bins
// a batch is still handed out, like the lists' blocks; batches go back with
// them (flushes, the thread's exit) and before the heap takes a new segment.
//
// The owner marks itself busy around each use of its cache with plain stores;
// a flusher closes a cache, waits until its owner is not busy and then empties
// it. The store-then-load pair of the owner is ordered by a process-wide
// barrier the flusher issues (membarrier), or by a fence of the owner's own
// where the system has none.
#include <cstdint>
#include <cstring>

#include "engine/core/malloc/paMemoryInternal.h"

// A kept medium block's links, in its first payload bytes: the list of its
// class in its heap, newest first, and the thread's list of every kept block
// by age, from which the oldest goes back when the keep is full.
struct paKeptLinks {
    paBlockHeader* classNext; // older of the class
    paBlockHeader* classPrev;
    paBlockHeader* newer;
    paBlockHeader* older;
};

PA_NO_ASAN inline paKeptLinks& paKeptLinksOf(paBlockHeader* block)
{
    return *reinterpret_cast<paKeptLinks*>(block + 1);
}

struct paMediumKeep {
    paBlockHeader* heads[paMem::kMediumClasses]; // the newest of each class
    uint64_t nonEmpty;                           // bit k: heads[k] is set

    // The class a block of `total` bytes is kept in; kMediumClasses for none.
    static int32_t classOf(uint32_t total)
    {
        if (total < 512)
            return paMem::kMediumClasses;
        int32_t e = 31 - __builtin_clz(total);
        int32_t k = (e - 9) * 8 + int32_t((total >> (e - 3)) & 7);
        return k < paMem::kMediumClasses ? k : paMem::kMediumClasses;
    }
    // The class whose every block holds `total` bytes; kMediumClasses for none.
    static int32_t classFitting(uint32_t total)
    {
        int32_t k = classOf(total);
        if (k == paMem::kMediumClasses)
            return total < 512 ? 0 : k;
        return (uint32_t(8 + k % 8) << (k / 8 + 6)) == total ? k : k + 1;
    }
};

struct paCacheList {
    void* head; // blocks linked through their first 8 bytes
    int32_t count;
    // The fewest blocks the list held since it was last filled from or given
    // back to its bin: what it holds above that are blocks freed meanwhile.
    uint16_t lowWater;
    // The bin's cacheLimit, copied by the slow paths on first use (0 until
    // then, which sends the first free there), so that a free reads neither
    // the bin nor the page.
    uint16_t limit;
};
static_assert(sizeof(paCacheList) == 16);

// Plain thread-local data, zero until the thread first caches a block, so
// that reaching it is an offset from the thread pointer with no check.
struct paThreadCache {
    uint32_t busy;  // the owner is using its lists
    uint32_t open;  // the owner may use its lists (registered, no flush asked)
    uint32_t state; // kCacheUnregistered, kCacheRegistered, kCacheExited
    uint32_t unused;
    paThreadCache* next; // the registry of live caches
    paThreadCache* prev;
    int32_t mediumBytes; // kept over all heaps
    int32_t stashBytes;  // set aside in batches over all heaps
    paBlockHeader* newestKept;
    paBlockHeader* oldestKept;
    // Bit i of word h: blocks were freed into heap h's list i since that list
    // was last looked at for pages to free, so only those lists are looked at.
    uint64_t freedLists[paMem::kMaxHeaps];
    paMediumKeep medium[paMem::kMaxHeaps];
    paCacheList lists[paMem::kMaxHeaps * paMem::kMaxBins];
    // By cache slot: the newest batch set aside, a full list's chain whose
    // first block links to the next older batch through its second word.
    void* stash[paMem::kMaxHeaps * paMem::kMaxBins];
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
// Caches a block that paCachePut did not take, draining a full list or
// registering the thread first; false when the cache is closed for a flush
// or the thread is exiting: the caller frees it to the bin.
bool paCacheFreeSlow(int32_t slot, void* block);
bool paCacheKeepMediumSlow(int32_t heapIndex, paBlockHeader* block);
// Gives the oldest kept medium blocks back until the keep is within its bytes.
void paReleaseOldestKept(paThreadCache& cache);
// Returns every thread's cached blocks to their bins.
void paFlushThreadCaches();
// Sets up the registry and the barrier; called once when the memory system is created.
void paInitThreadCaches();

// A block of the bin's class from this thread's cache as it is; null when the
// list is empty or the cache closed.
PA_NO_ASAN inline void* paCacheTake(paSizeClassBin* bin)
{
    paThreadCache& cache = t_paThreadCache;
    void* block = nullptr;
    if (__builtin_expect(paEnterCache(cache), 1)) {
        paCacheList& list = cache.lists[bin->cacheSlot];
        if ((block = list.head) != nullptr) {
            memcpy(&list.head, block, sizeof list.head);
            if (--list.count < list.lowWater)
                list.lowWater = uint16_t(list.count);
        }
    }
    paLeaveCache(cache);
    if (block)
        PA_UNPOISON(block, bin->blockSize);
    return block;
}

// A block of the bin's class from this thread's cache, refilled from the bin
// when empty; null when the bin has none or the cache is closed.
PA_NO_ASAN inline void* paCacheAllocate(paSizeClassBin* bin)
{
    if (void* block = paCacheTake(bin))
        return block;
    return paCacheAllocateSlow(bin);
}

// The bin a cache slot stands for.
inline paSizeClassBin* paBinOfSlot(int32_t slot)
{
    return g_paMemory->heaps[slot / paMem::kMaxBins]->binAt(slot % paMem::kMaxBins);
}

// A block of the page whose cache slot is `slot` (never kUncachedSlot) into
// this thread's cache when its list has room; false otherwise.
PA_NO_ASAN inline bool paCachePut(int32_t slot, void* block)
{
    paThreadCache& cache = t_paThreadCache;
    bool taken = false;
    if (__builtin_expect(paEnterCache(cache), 1)) {
        paCacheList& list = cache.lists[slot];
        if (list.count < list.limit) {
            PA_POISON(block, paBinOfSlot(slot)->blockSize);
            memcpy(block, &list.head, sizeof list.head);
            list.head = block;
            ++list.count;
            cache.freedLists[slot / paMem::kMaxBins] |= uint64_t(1) << (slot % paMem::kMaxBins);
            taken = true;
        }
    }
    paLeaveCache(cache);
    return taken;
}

// Unlinks a kept block from its class and from the age list.
PA_NO_ASAN inline void paUnlinkKept(paThreadCache& cache, paMediumKeep& keep, int32_t k, paBlockHeader* block)
{
    paKeptLinks& links = paKeptLinksOf(block);
    if (links.classPrev)
        paKeptLinksOf(links.classPrev).classNext = links.classNext;
    else if (!(keep.heads[k] = links.classNext))
        keep.nonEmpty &= ~(uint64_t(1) << k);
    if (links.classNext)
        paKeptLinksOf(links.classNext).classPrev = links.classPrev;
    if (links.newer)
        paKeptLinksOf(links.newer).older = links.older;
    else
        cache.newestKept = links.older;
    if (links.older)
        paKeptLinksOf(links.older).newer = links.newer;
    else
        cache.oldestKept = links.newer;
    cache.mediumBytes -= int32_t(block->size);
}

// A kept medium block of the heap that holds `total` bytes, or null. The
// newest block of total's own class is used whole when it is large enough,
// and so is any block of the two classes above; failing those, the smallest
// larger one is taken, and `trim` is set: the caller cuts it down to `total`,
// as a best fit would have split it.
PA_NO_ASAN inline paBlockHeader* paCacheTakeMedium(int32_t heapIndex, uint32_t total, bool& trim)
{
    paThreadCache& cache = t_paThreadCache;
    paBlockHeader* block = nullptr;
    if (__builtin_expect(paEnterCache(cache), 1)) {
        int32_t k = paMediumKeep::classFitting(total);
        paMediumKeep& keep = cache.medium[heapIndex];
        int32_t own = paMediumKeep::classOf(total);
        uint64_t fitting = k < paMem::kMediumClasses ? keep.nonEmpty >> k : 0;
        if (own != k && own < paMem::kMediumClasses && keep.heads[own] && keep.heads[own]->size >= total) {
            block = keep.heads[own];
            paUnlinkKept(cache, keep, own, block);
        } else if (fitting) {
            int32_t step = __builtin_ctzll(fitting);
            trim = step > 1;
            k += step;
            block = keep.heads[k];
            paUnlinkKept(cache, keep, k, block);
        }
    }
    paLeaveCache(cache);
    return block;
}

// False when the block is not kept (no class for its size, or the cache is
// closed): the caller frees it to the heap. A keep that grows beyond its
// bytes gives its oldest blocks back.
PA_NO_ASAN inline bool paCacheKeepMedium(int32_t heapIndex, paBlockHeader* block)
{
    int32_t k = paMediumKeep::classOf(block->size);
    if (k == paMem::kMediumClasses)
        return false;
    paThreadCache& cache = t_paThreadCache;
    if (__builtin_expect(paEnterCache(cache), 1)) {
        paMediumKeep& keep = cache.medium[heapIndex];
        paKeptLinks& links = paKeptLinksOf(block);
        links.classNext = keep.heads[k];
        links.classPrev = nullptr;
        if (keep.heads[k])
            paKeptLinksOf(keep.heads[k]).classPrev = block;
        keep.heads[k] = block;
        keep.nonEmpty |= uint64_t(1) << k;
        links.older = cache.newestKept;
        links.newer = nullptr;
        if (cache.newestKept)
            paKeptLinksOf(cache.newestKept).newer = block;
        else
            cache.oldestKept = block;
        cache.newestKept = block;
        cache.mediumBytes += int32_t(block->size);
        if (cache.mediumBytes > paMem::kMediumKeepBytes)
            paReleaseOldestKept(cache);
        paLeaveCache(cache);
        return true;
    }
    paLeaveCache(cache);
    return paCacheKeepMediumSlow(heapIndex, block);
}
