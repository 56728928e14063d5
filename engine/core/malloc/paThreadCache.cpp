// Per-thread caches of freed small blocks (see paThreadCache.h).
#include "engine/core/malloc/paThreadCache.h"

#include "platform/sys/atomic.h"

#include <new>

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace paMem;

__thread paThreadCache t_paThreadCache;
bool g_paCacheBarrier = false;

namespace {

enum : uint32_t { kCacheUnregistered = 0, kCacheRegistered = 1, kCacheExited = 2 };

// Every live cache, under its own lock. Made with the memory system, on the
// main thread before any other exists.
struct Registry {
    plat::CriticalSection lock;
    paThreadCache* head = nullptr;
};
alignas(Registry) unsigned char g_registryStorage[sizeof(Registry)];
Registry* g_registry = nullptr;

void unregisterThread();

// Flushes the thread's cache when the thread ends.
struct ExitHook {
    ~ExitHook() { unregisterThread(); }
};
thread_local ExitHook t_exitHook;

// Returns one list's blocks to their bin.
void drainList(paCacheList& list, int32_t slot)
{
    if (list.count == 0)
        return;
    paBinOfSlot(slot)->releaseBlocks(list.head, list.count);
    list.head = nullptr;
    list.count = 0;
    list.lowWater = 0;
}

// Gives back the lists of a heap that grew by a page's worth of blocks since
// they last traded with their bin: those frees may have emptied whole pages.
// Lists that only turn over (a block taken, a block freed) keep their blocks,
// so that a program cycling through many classes does not empty every other
// class's cache, and hand back its pages, each time one class runs dry. A
// list looked at leaves the mask either way: only another free can make it
// grow, and that marks it again, so a run of refills that each need a page
// does not look at the same lists over and over.
void drainGrownLists(paThreadCache& cache, int32_t heapIndex)
{
    paHeap* heap = g_paMemory->heaps[heapIndex];
    for (uint64_t freed = cache.freedLists[heapIndex]; freed; freed &= freed - 1) {
        const int32_t i = __builtin_ctzll(freed);
        paCacheList& list = cache.lists[heapIndex * kMaxBins + i];
        if (list.count > 0 && list.count - list.lowWater >= heap->binAt(i)->blocksPerPage()) {
            drainList(list, heapIndex * kMaxBins + i);
            // Drained for another class's sake: a page it emptied goes back too.
            heap->binAt(i)->releaseSpare();
        }
    }
    cache.freedLists[heapIndex] = 0;
}

// A full list set aside whole when the thread's batches have room for it.
PA_NO_ASAN bool stashList(paThreadCache& cache, paCacheList& list, int32_t slot)
{
    const paSizeClassBin* bin = paBinOfSlot(slot);
    const int32_t bytes = list.count * bin->blockSize;
    // The link to the next batch is the first block's second word, and a
    // batch is always a full list, so that its length need not be kept.
    if (bin->blockSize < 16 || list.count != bin->cacheLimit || cache.stashBytes + bytes > kStashBytes)
        return false;
    memcpy(static_cast<char*>(list.head) + sizeof(void*), &cache.stash[slot], sizeof(void*));
    cache.stash[slot] = list.head;
    cache.stashBytes += bytes;
    list.head = nullptr;
    list.count = 0;
    list.lowWater = 0;
    return true;
}

// An empty list takes its class's newest batch back; false when there is none.
PA_NO_ASAN bool unstashList(paThreadCache& cache, paCacheList& list, int32_t slot)
{
    void* batch = cache.stash[slot];
    if (!batch)
        return false;
    const paSizeClassBin* bin = paBinOfSlot(slot);
    memcpy(&cache.stash[slot], static_cast<char*>(batch) + sizeof(void*), sizeof(void*));
    list.head = batch;
    list.count = bin->cacheLimit;
    list.lowWater = uint16_t(list.count);
    cache.stashBytes -= list.count * bin->blockSize;
    return true;
}

// Returns a slot's batches to its bin.
PA_NO_ASAN void drainStash(paThreadCache& cache, int32_t slot)
{
    if (!cache.stash[slot])
        return;
    paSizeClassBin* bin = paBinOfSlot(slot);
    while (void* batch = cache.stash[slot]) {
        memcpy(&cache.stash[slot], static_cast<char*>(batch) + sizeof(void*), sizeof(void*));
        bin->releaseBlocks(batch, bin->cacheLimit);
        cache.stashBytes -= bin->cacheLimit * bin->blockSize;
    }
}

void drainHeap(paThreadCache& cache, int32_t heapIndex)
{
    cache.freedLists[heapIndex] = 0;
    for (int32_t i = 0; i < kMaxBins; ++i) {
        drainList(cache.lists[heapIndex * kMaxBins + i], heapIndex * kMaxBins + i);
        drainStash(cache, heapIndex * kMaxBins + i);
    }
}

// Before the heap takes a new segment: every page its caches and spares hold back.
void drainHeapForPage(paThreadCache& cache, int32_t heapIndex)
{
    drainHeap(cache, heapIndex);
    g_paMemory->heaps[heapIndex]->releaseSparePages();
}

// Returns the kept medium blocks to their heaps' trees.
PA_NO_ASAN void drainMedium(paThreadCache& cache)
{
    for (paBlockHeader* block = cache.oldestKept; block;) {
        paBlockHeader* newer = paKeptLinksOf(block).newer;
        g_paMemory->heaps[block->heap]->releaseMedium(block);
        block = newer;
    }
    for (paMediumKeep& keep : cache.medium) {
        for (paBlockHeader*& head : keep.heads)
            head = nullptr;
        keep.nonEmpty = 0;
    }
    cache.newestKept = cache.oldestKept = nullptr;
    cache.mediumBytes = 0;
}

void drainAll(paThreadCache& cache)
{
    for (int32_t h = 0; h < kMaxHeaps; ++h)
        drainHeap(cache, h);
    drainMedium(cache);
}

// First use on this thread: enter the registry and arm the exit hook.
bool registerThread(paThreadCache& cache)
{
    if (cache.state != kCacheUnregistered)
        return false;
    ExitHook* volatile hook = &t_exitHook; // arms its destructor
    (void)hook;
    plat::ScopedLock hold(g_registry->lock);
    cache.state = kCacheRegistered;
    cache.prev = nullptr;
    cache.next = g_registry->head;
    if (cache.next)
        cache.next->prev = &cache;
    g_registry->head = &cache;
    __atomic_store_n(&cache.open, 1u, __ATOMIC_RELEASE);
    return true;
}

void unregisterThread()
{
    paThreadCache& cache = t_paThreadCache;
    if (cache.state != kCacheRegistered)
        return;
    plat::ScopedLock hold(g_registry->lock);
    __atomic_store_n(&cache.open, 0u, __ATOMIC_RELAXED);
    cache.state = kCacheExited;
    if (cache.prev)
        cache.prev->next = cache.next;
    else
        g_registry->head = cache.next;
    if (cache.next)
        cache.next->prev = cache.prev;
    drainAll(cache);
}

// Enters the cache, registering the thread on its first use.
bool enterOrRegister(paThreadCache& cache)
{
    if (paEnterCache(cache))
        return true;
    paLeaveCache(cache);
    if (registerThread(cache) && paEnterCache(cache))
        return true;
    paLeaveCache(cache);
    return false;
}

} // namespace

void paInitThreadCaches()
{
    g_registry = new (g_registryStorage) Registry;
    g_paCacheBarrier = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

PA_NO_ASAN void* paCacheAllocateSlow(paSizeClassBin* bin)
{
    paThreadCache& cache = t_paThreadCache;
    if (!enterOrRegister(cache))
        return nullptr;
    paCacheList& list = cache.lists[bin->cacheSlot];
    list.limit = bin->cacheLimit;
    if (!list.head && !unstashList(cache, list, bin->cacheSlot)) {
        const int32_t batch = bin->cacheLimit / 2;
        const int32_t heapIndex = bin->cacheSlot / kMaxBins;
        list.count = bin->takeBlocks(list.head, batch, paSizeClassBin::kNoPage);
        // The bin needs a page. Its spare comes first, then pages that this
        // thread's frees emptied; the whole heap's cached blocks and spare
        // pages go back only before a new segment would be taken.
        if (list.count == 0 && cache.freedLists[heapIndex])
            drainGrownLists(cache, heapIndex);
        if (list.count == 0)
            list.count = bin->takeBlocks(list.head, batch, paSizeClassBin::kHeldPage);
        if (list.count == 0)
            drainHeapForPage(cache, heapIndex);
        if (list.count == 0)
            list.count = bin->takeBlocks(list.head, batch, paSizeClassBin::kAnyPage);
        if (list.count == 0) {
            paLeaveCache(cache);
            return nullptr;
        }
        list.lowWater = uint16_t(list.count);
    }
    void* block = list.head;
    memcpy(&list.head, block, sizeof list.head);
    --list.count;
    if (list.count < list.lowWater)
        list.lowWater = uint16_t(list.count);
    paLeaveCache(cache);
    PA_UNPOISON(block, bin->blockSize);
    return block;
}

PA_NO_ASAN bool paCacheFreeSlow(int32_t slot, void* block)
{
    paThreadCache& cache = t_paThreadCache;
    if (!enterOrRegister(cache))
        return false;
    paSizeClassBin* bin = paBinOfSlot(slot);
    paCacheList& list = cache.lists[slot];
    list.limit = bin->cacheLimit;
    if (list.limit == 0) {
        paLeaveCache(cache);
        return false;
    }
    if (list.count >= list.limit && !stashList(cache, list, slot))
        drainList(list, slot);
    PA_POISON(block, bin->blockSize);
    memcpy(block, &list.head, sizeof list.head);
    list.head = block;
    ++list.count;
    cache.freedLists[slot / kMaxBins] |= uint64_t(1) << (slot % kMaxBins);
    paLeaveCache(cache);
    return true;
}

PA_NO_ASAN void paReleaseOldestKept(paThreadCache& cache)
{
    while (cache.mediumBytes > kMediumKeepBytes) {
        paBlockHeader* block = cache.oldestKept;
        paUnlinkKept(cache, cache.medium[block->heap], paMediumKeep::classOf(block->size), block);
        g_paMemory->heaps[block->heap]->releaseMedium(block);
    }
}

PA_NO_ASAN bool paCacheKeepMediumSlow(int32_t heapIndex, paBlockHeader* block)
{
    paThreadCache& cache = t_paThreadCache;
    if (!enterOrRegister(cache))
        return false;
    paLeaveCache(cache);
    return paCacheKeepMedium(heapIndex, block);
}

void paFlushThreadCaches()
{
    if (!g_registry)
        return;
    plat::ScopedLock hold(g_registry->lock);
    for (paThreadCache* cache = g_registry->head; cache; cache = cache->next)
        __atomic_store_n(&cache->open, 0u, __ATOMIC_SEQ_CST);
    if (g_paCacheBarrier)
        syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    for (paThreadCache* cache = g_registry->head; cache; cache = cache->next) {
        // An owner inside its cache leaves it within one batch's work.
        for (int spins = 0; __atomic_load_n(&cache->busy, __ATOMIC_ACQUIRE); ++spins) {
            if (spins < 1000)
                plat::cpuPause();
            else
                sched_yield();
        }
        drainAll(*cache);
        __atomic_store_n(&cache->open, 1u, __ATOMIC_RELEASE);
    }
    // Spare pages too, so that whoever flushes sees every emptied page back.
    for (int32_t h = 0; h < g_paMemory->heapCount; ++h)
        g_paMemory->heaps[h]->releaseSparePages();
}
