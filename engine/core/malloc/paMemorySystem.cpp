// The process-wide memory system: creation on first use, request routing,
// freeing without naming the heap, resizing, and the statistics.
#include "engine/core/malloc/paMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "engine/core/malloc/paMemoryInternal.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paThreadCache.h"
#include "engine/core/malloc/paAllocationTrackingSink.h"
#include "engine/core/base/paLog.h"

using namespace paMem;

paMemorySystem* g_paMemory = nullptr;
thread_local bool t_paTryAllocation = false;

__attribute__((weak)) void paGetMemoryConfig(paMemoryConfig& config)
{
    if (config.arenaSize < kDefaultArenaSize)
        config.arenaSize = kDefaultArenaSize;
    config.sizeFixed = true;
}

namespace {

// The arena's one block. Under AddressSanitizer it is mapped rather than
// malloc'd, so that the leak checker reads only its granules that held
// blocks (paArena::noteHandedOut), not all of it at every exit.
void* obtainArena(size_t bytes)
{
#if defined(PA_ASAN)
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
#else
    return malloc(bytes);
#endif
}

} // namespace

PA_NO_ASAN paMemorySystem* paCreateMemorySystem()
{
    // Creation is unguarded: the first allocation happens on the main thread
    // before any other thread exists.
    void* raw = malloc(sizeof(paMemorySystem) + 15);
    if (!raw)
        paFatal("The memory system's control block could not be obtained");
    char* aligned = reinterpret_cast<char*>((uintptr_t(raw) + 15) & ~uintptr_t(15));
    memset(aligned, 0, sizeof(paMemorySystem));
    paMemorySystem* memory = new (aligned) paMemorySystem;
    for (int32_t i = 0; i < kMaxHeaps; ++i)
        memory->heaps[i] = reinterpret_cast<paHeap*>(memory->heapStorage[i]);

    paMemoryConfig config{0, false};
    paGetMemoryConfig(config);
    int64_t size = config.arenaSize < kMaxArenaSize ? config.arenaSize : kMaxArenaSize;
    void* block = nullptr;
    while (size > 0 && !(block = obtainArena(size_t(size))))
        size -= kArenaRetryStep;
    if (!block)
        paFatal("The memory arena could not be obtained (%d bytes asked for)", config.arenaSize);
    char* start = reinterpret_cast<char*>((uintptr_t(block) + 15) & ~uintptr_t(15));
    int64_t usable = size - kArenaRetryStep - (start - static_cast<char*>(block));
    if (usable < 2 * int64_t(kSegmentSize))
        paFatal("The memory arena of %lld bytes is too small", static_cast<long long>(size));
    memory->arena.init(start, usable);
    // The bytes outside the arena are never handed out.
    PA_POISON(block, size_t(start - static_cast<char*>(block)));
    PA_POISON(memory->arena.end, size_t(static_cast<char*>(block) + size - memory->arena.end));

    g_paMemory = memory;
    paInitThreadCaches();
    memory->globalHeap = paCreateHeap("Global", 0);
    return memory;
}

namespace {

paHeap* heapAt(paMemorySystem* memory, int32_t index, const void* block)
{
    if (uint32_t(index) >= uint32_t(memory->heapCount))
        paFatal("paFree: block at %p names no heap (%d)", block, index);
    return memory->heaps[index];
}

// The page segment holding a small block and the block's page number in it,
// or null for a medium or large block.
PA_NO_ASAN paSegmentHeader* pageSegmentOf(paMemorySystem* memory, const void* block, int32_t& index)
{
    const char* address = static_cast<const char*>(block);
    paArena& arena = memory->arena;
    if (address < arena.start || address >= arena.end)
        paFatal("paFree: %p is not a block of the memory system", block);
    if (address <= reinterpret_cast<const char*>(arena.currentBoundary()))
        return nullptr;
    paSegmentHeader* segment = paSegmentOf(block);
    if (segment->kind != kPageSegmentMagic)
        return nullptr;
    index = int32_t((address - reinterpret_cast<char*>(segment) - kSegmentHeaderSize) / kPageSize);
    return segment;
}

// The page holding a small block, or null for a medium or large block.
PA_NO_ASAN paPageHeader* pageOf(paMemorySystem* memory, const void* block)
{
    int32_t index = 0;
    paSegmentHeader* segment = pageSegmentOf(memory, block, index);
    return segment ? paPageAt(segment, index) : nullptr;
}

// The header of a medium or large block, found through the tag in front of it.
PA_NO_ASAN paBlockHeader* headerOf(const void* block)
{
    const char* payload = static_cast<const char*>(block);
    uint32_t tag = *reinterpret_cast<const uint32_t*>(payload - 4);
    if (tag == kBlockTag)
        return reinterpret_cast<paBlockHeader*>(const_cast<char*>(payload) - sizeof(paBlockHeader));
    if (tag == kAlignedBlockTag)
        return *reinterpret_cast<paBlockHeader* const*>(payload - 16);
    paFatal("paFree: block at %p carries no valid tag (freed twice?)", block);
}

// Places the payload in a medium or large block and tags it.
PA_NO_ASAN void* placePayload(paBlockHeader* header, int32_t alignment)
{
    char* payload = reinterpret_cast<char*>(header + 1);
    if (alignment > 16)
        payload = reinterpret_cast<char*>((uintptr_t(payload) + alignment - 1) & ~uintptr_t(alignment - 1));
    if (payload == reinterpret_cast<char*>(header + 1)) {
        header->tag = kBlockTag;
    } else {
        header->tag = 0;
        *reinterpret_cast<paBlockHeader**>(payload - 16) = header;
        *reinterpret_cast<uint32_t*>(payload - 4) = kAlignedBlockTag;
    }
    PA_POISON(header, size_t(payload - reinterpret_cast<char*>(header)));
    PA_UNPOISON(payload, size_t(reinterpret_cast<char*>(header) + header->size - payload));
    return payload;
}

void* outOfMemory(paMemorySystem* memory, paHeap* heap, int32_t size)
{
    if (t_paTryAllocation)
        return nullptr;
    if (paOutOfMemoryHandler* handler = memory->outOfMemoryHandler) {
        handler->onOutOfMemory(heap, size);
        return nullptr;
    }
    paFatal("Out of memory: heap \"%s\" cannot supply %d bytes", heap->getName(), size);
}

#if defined(PA_ASAN)
// An instrumented read: a block that is no longer live is reported by the
// sanitizer with both stacks, before the allocator trusts its records.
__attribute__((noinline)) void expectLive(const void* block)
{
    (void)*static_cast<const volatile char*>(block);
}
#else
inline void expectLive(const void*) {}
#endif

} // namespace

namespace {
// Everything but a small block of the default alignment from this thread's cache.
PA_NO_ASAN __attribute__((noinline)) void* allocateSlow(paHeap* heap, int32_t size, int32_t alignment)
{
    paMemorySystem* memory = paMemory();
    if (size < 4)
        size = 4;
    if (alignment <= 0)
        alignment = 16;
    if (paSizeClassBin* bin = heap->findBin(size, alignment)) {
        if (bin->cacheLimit)
            if (void* block = paCacheAllocate(bin))
                return block;
        if (void* block = bin->allocate())
            return block;
        // Blocks waiting in threads' caches may hold the pages it needs.
        paFlushThreadCaches();
        if (void* block = bin->allocate())
            return block;
        return outOfMemory(memory, heap, size);
    }
    uint64_t total = ((uint64_t(size) + 15) & ~uint64_t(15)) + sizeof(paBlockHeader);
    if (alignment > 16)
        total += uint64_t(alignment) - 16;
    paBlockHeader* header = nullptr;
    if (total < uint64_t(kLargeTotal)) {
        bool trim = false;
        header = paCacheTakeMedium(heap->index(), uint32_t(total), trim);
        if (trim)
            heap->trimMedium(header, uint32_t(total));
    }
    for (int attempt = 0; attempt < 2 && !header; ++attempt) {
        if (attempt > 0) // cached small blocks may hold segments the arena needs back
            paFlushThreadCaches();
        if (total < uint64_t(kLargeTotal))
            header = heap->allocateMedium(uint32_t(total));
        else if (total <= uint64_t(memory->arena.size))
            header = memory->arena.allocateLarge(heap, uint32_t(total));
        else
            break;
    }
    if (!header)
        return outOfMemory(memory, heap, size);
    return placePayload(header, alignment);
}
} // namespace

PA_NO_ASAN void* paHeapAllocAligned(paHeap* heap, int32_t size, int32_t alignment)
{
    // The common case in a function that saves no registers; the rest, from
    // the cache's refill to large blocks, is one tail call away.
    if (__builtin_expect(g_paMemory != nullptr && alignment == 16 && uint32_t(size) <= uint32_t(kMaxSmallSize), 1)) {
        paSizeClassBin* bin = heap->findBin(size < 4 ? 4 : size, 16);
        if (bin && bin->cacheLimit)
            if (void* block = paCacheTake(bin))
                return block;
    }
    return allocateSlow(heap, size, alignment);
}

void* paHeapAlloc(paHeap* heap, int32_t size) { return paHeapAllocAligned(heap, size, 16); }
void* paAllocObject(size_t size, paHeap* heap, const char* what)
{
    void* block = size <= size_t(INT32_MAX) ? paHeapAlloc(heap ? heap : paMemory()->globalHeap, int32_t(size)) : nullptr;
    if (!block)
        paFatal("out of memory for %s (%zu bytes)", what, size);
    return block;
}

void* paAllocFromHeap(int32_t size, paHeap* heap) { return paHeapAllocAligned(heap, size, 16); }
void* paAlloc(int32_t size) { return paHeapAllocAligned(paMemory()->globalHeap, size, 16); }
void* paAllocAligned(int32_t size, int32_t alignment) { return paHeapAllocAligned(paMemory()->globalHeap, size, alignment); }

void* paAllocOrReport(int32_t size, int32_t alignment)
{
    if (size == 0)
        return nullptr;
    return paHeapAllocAligned(paMemory()->globalHeap, size, alignment);
}

void* paAllocZeroed(int32_t count, int32_t size)
{
    paMemorySystem* memory = paMemory();
    int64_t bytes = int64_t(count) * size;
    if (bytes > INT32_MAX) // a product that wraps must not turn into a small block
        return outOfMemory(memory, memory->globalHeap, INT32_MAX);
    void* block = paHeapAllocAligned(memory->globalHeap, int32_t(bytes), 16);
    if (block && bytes > 0)
        memset(block, 0, size_t(bytes));
    return block;
}

namespace {
// A medium or large block whose address lies in the arena.
PA_NO_ASAN __attribute__((noinline)) void freeTagged(paMemorySystem* memory, void* block)
{
    expectLive(block);
    paBlockHeader* header = headerOf(block);
    // A second free of this block then finds no tag.
    *reinterpret_cast<uint32_t*>(static_cast<char*>(block) - 4) = 0;
    paHeap* heap = heapAt(memory, header->heap, block);
    PA_POISON(block, reinterpret_cast<char*>(header) + header->size - static_cast<char*>(block));
    if (header > memory->arena.currentBoundary()) {
        // The flags word is left alone here: neighbours change it under the
        // heap's lock. A kept block freed again has lost its tag.
        if (!paCacheKeepMedium(header->heap, header))
            heap->releaseMedium(header);
    }
    else
        memory->arena.releaseLarge(heap, header);
}

// A small block that this thread's cache did not take as it was.
PA_NO_ASAN __attribute__((noinline)) void freeSmall(paSegmentHeader* segment, int32_t index, void* block)
{
    const uint16_t slot = paPageSlots(segment)[index];
    if (slot == kUncachedSlot || !paCacheFreeSlow(slot, block)) {
        paPageHeader* page = paPageAt(segment, index);
        page->bin->release(page, block);
    }
}

PA_NO_ASAN __attribute__((noinline)) void freeSlow(void* block)
{
    paMemorySystem* memory = paMemory();
    int32_t index = 0;
    if (paSegmentHeader* segment = pageSegmentOf(memory, block, index)) {
        expectLive(block);
        freeSmall(segment, index, block);
        return;
    }
    freeTagged(memory, block);
}
} // namespace

PA_NO_ASAN void paFreeUnchecked(void* block)
{
    // A small block into this thread's cache without saving registers; the
    // other cases are one call away, and every check that stops the program
    // (an address outside the arena, a missing tag) is made on the way.
    paMemorySystem* memory = g_paMemory;
    const char* address = static_cast<const char*>(block);
    if (__builtin_expect(memory != nullptr, 1) && address > reinterpret_cast<const char*>(memory->arena.currentBoundary()) &&
        address < memory->arena.end) {
        paSegmentHeader* segment = paSegmentOf(block);
        if (segment->kind != kPageSegmentMagic)
            return freeTagged(memory, block);
        expectLive(block);
        const int32_t index = int32_t((address - reinterpret_cast<char*>(segment) - kSegmentHeaderSize) / kPageSize);
        const uint16_t slot = paPageSlots(segment)[index];
        if (slot != kUncachedSlot && paCachePut(slot, block))
            return;
        return freeSmall(segment, index, block);
    }
    freeSlow(block);
}

void paFree(void* block)
{
    if (block)
        paFreeUnchecked(block);
}

PA_NO_ASAN int32_t paBlockSize(const void* block)
{
    if (!block)
        return 0;
    paMemorySystem* memory = paMemory();
    if (paPageHeader* page = pageOf(memory, block))
        return page->bin->blockSize;
    paBlockHeader* header = headerOf(block);
    return int32_t(reinterpret_cast<char*>(header) + header->size - static_cast<const char*>(block));
}

void* paHeapRealloc(paHeap* heap, void* block, int32_t newSize, int32_t oldSize, int32_t alignment)
{
    if (block && newSize != 0) {
        int64_t shrink = int64_t(oldSize) - newSize;
        bool small = shrink >= 0 && shrink < 4096 && (newSize >= shrink || shrink <= 16);
        if (small && (alignment == 0 || uintptr_t(block) % uint32_t(alignment) == 0))
            return block;
    }
    void* moved = nullptr;
    if (newSize > 0) {
        moved = paHeapAllocAligned(heap, newSize, alignment);
        if (!moved)
            return nullptr; // the caller keeps the old block
        if (block) {
            int32_t keep = newSize < oldSize ? newSize : oldSize;
            if (keep > 0)
                memcpy(moved, block, size_t(keep));
        }
    }
    paFree(block);
    return moved;
}

void* paHeapTryRealloc(paHeap* heap, void* block, int32_t newSize, int32_t oldSize, int32_t alignment)
{
    t_paTryAllocation = true;
    void* moved = paHeapRealloc(heap, block, newSize, oldSize, alignment);
    t_paTryAllocation = false;
    return moved;
}

void* paRealloc(void* block, int32_t size)
{
    paMemorySystem* memory = paMemory();
    return paHeapRealloc(memory->globalHeap, block, size, paBlockSize(block), 0);
}

paHeap* paGetGlobalHeap() { return paMemory()->globalHeap; }

paHeap* paGetHeap(int32_t index)
{
    paMemorySystem* memory = paMemory();
    return uint32_t(index) < uint32_t(memory->heapCount) ? memory->heaps[index] : nullptr;
}

int32_t paGetHeapCount() { return paMemory()->heapCount; }

void paSetOutOfMemoryHandler(paOutOfMemoryHandler* handler) { paMemory()->outOfMemoryHandler = handler; }
paOutOfMemoryHandler* paGetOutOfMemoryHandler() { return paMemory()->outOfMemoryHandler; }

int32_t paGetArenaSegmentBytes()
{
    paFlushThreadCaches();
    paArena& arena = paMemory()->arena;
    return __atomic_load_n(&arena.segmentBytes, __ATOMIC_RELAXED);
}

void paMemoryEndFrame()
{
    // Tracking is switched off, so there are no records to flush.
    paMemory();
}

paHeap* CMemory::findHeap(const char* name)
{
    paMemorySystem* memory = paMemory();
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < memory->heapCount; ++i)
        if (strcmp(memory->heaps[i]->getName(), name) == 0)
            return memory->heaps[i];
    return nullptr;
}

int32_t CMemory::getHeapSize() { return paMemory()->arena.size; }

int32_t CMemory::getCommitSize()
{
    paFlushThreadCaches();
    paArena& arena = paMemory()->arena;
    return __atomic_load_n(&arena.handedOutBytes, __ATOMIC_RELAXED);
}

int32_t CMemory::getLargestAllocatable()
{
    paFlushThreadCaches();
    paArena& arena = paMemory()->arena;
    plat::ScopedLock hold(arena.lock);
    return arena.largestAllocatableLocked();
}

uint32_t CMemory::setCheckpoint() { return paMemory()->tracker.checkpoint; }
uint32_t CMemory::getCheckpoint() { return paMemory()->tracker.checkpoint; }
bool CMemory::dump(const char*, const char*, uint32_t, uint32_t) { return false; }
namespace {
paAllocationTrackingSink* s_trackingSink = nullptr;
} // namespace

int32_t CMemory::collectCheckpointStats(uint32_t fromCheckpoint, uint32_t toCheckpoint, paAllocationStats* out)
{
    paAllocationTrackingSink* sink = paGetAllocationTrackingSink();
    uint32_t count = 0;
    const uint32_t bytes = sink ? sink->checkpointStats(uint16_t(fromCheckpoint), uint16_t(toCheckpoint), &count) : 0;
    if (out)
        out->allocationCount = count;
    return bytes > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(bytes);
}

bool CMemory::dumpLeaks(uint32_t fromCheckpoint, uint32_t toCheckpoint)
{
    paAllocationTrackingSink* sink = paGetAllocationTrackingSink();
    if (!sink)
        return false;
    paMemorySystem* memory = paMemory();
    char report[260];
    sink->leakReport("", uint16_t(fromCheckpoint), uint16_t(toCheckpoint), uint64_t(uintptr_t(memory->arena.start)),
                     uint32_t(memory->arena.size), report, int32_t(sizeof report));
    paLogLine("memory: leaks since checkpoint %u: %s", fromCheckpoint, report);
    return true;
}
void CMemory::setTag(const char*) {}
const char* CMemory::getTag() { return nullptr; }
int32_t CMemory::getTagAllocationSum(const char* tag, const char* second)
{
    paAllocationTrackingSink* sink = paGetAllocationTrackingSink();
    uint32_t secondResult = 0;
    const uint32_t sum = sink ? sink->tagAllocationSum(tag, second, &secondResult) : 0;
    return int32_t(sum);
}

int32_t CMemory::getHeapCount()
{
    return paMemory()->heapCount;
}

paHeap* CMemory::getHeap(int32_t index)
{
    paMemorySystem* memory = paMemory();
    return index >= 0 && index < memory->heapCount ? memory->heaps[index] : nullptr;
}

int32_t CMemory::getSegmentBytes()
{
    paFlushThreadCaches();
    return __atomic_load_n(&paMemory()->arena.segmentBytes, __ATOMIC_RELAXED);
}

void paSetAllocationTracking(bool, bool)
{
    // Tracking is not built; it stays off whatever is asked.
    paMemory()->trackingEnabled = false;
}

void paApplyAllocationTracking()
{
    paMemorySystem* memory = paMemory();
    for (int32_t i = 0; i < memory->heapCount; ++i)
        memory->heaps[i]->clearTrackingHook();
}

void paSetAllocationTrackingSink(paAllocationTrackingSink* sink)
{
    __atomic_store_n(&s_trackingSink, sink, __ATOMIC_RELEASE);
}

paAllocationTrackingSink* paGetAllocationTrackingSink()
{
    return __atomic_load_n(&s_trackingSink, __ATOMIC_ACQUIRE);
}
void paNotifyAllocationTrackingSink(const char*) {}
void paReleaseAllocationTracking() {}
