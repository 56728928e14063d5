#pragma once
// The memory system's control block and arena, shared by its source files.
//
// AddressSanitizer: blocks are unpoisoned while they are handed out and
// poisoned when freed; segments are poisoned whole when they are carved, and
// the allocator's own records (segment, page and block headers, tree nodes
// inside free blocks, end markers) stay poisoned. The functions that touch
// those records are compiled without address checks (PA_NO_ASAN), so a stray
// access into them is reported; a helper that such a function calls must
// carry PA_NO_ASAN as well. Only the never-used part of the free region below
// the boundary stays addressable, so that creation does not have to write the
// shadow of the whole arena.
#include <cstddef>
#include <cstdint>

#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemorySystem.h"

#if defined(__SANITIZE_ADDRESS__)
#define PA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PA_ASAN 1
#endif
#endif

#if defined(PA_ASAN)
#include <sanitizer/asan_interface.h>
#define PA_NO_ASAN __attribute__((no_sanitize_address))
#define PA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define PA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define PA_NO_ASAN
#define PA_POISON(p, n) ((void)(p), (void)(n))
#define PA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace paMem {
constexpr int32_t kMaxHeaps = 16;
constexpr int32_t kDefaultArenaSize = 0x20000000; // 512 MB
constexpr int32_t kArenaRetryStep = 102400;
// Back sizes have 30 bits, so a region (and the arena) stays below 1 GB.
constexpr int32_t kMaxArenaSize = 0x3FFE0000;
constexpr int32_t kBitmapWords = kMaxArenaSize / kSegmentSize / 32 + 1;
// The leak checker reads the arena in granules of this size, each from the
// first time a block in it is handed out (paArena::noteHandedOut).
constexpr int32_t kLeakScanGranule = 0x400000;
constexpr int32_t kLeakScanWords = kMaxArenaSize / kLeakScanGranule / 64 + 1;
constexpr uint32_t kArenaMinSplit = 512;
constexpr uint32_t kHeapMinSplit = 480;
// An allocation whose caller answers running out itself (a script's heap)
// leaves this share of the arena, at least two segments, to the rest.
constexpr int32_t kTryKeepShare = 64;
} // namespace paMem

// Set on this thread while paHeapTryRealloc runs: no block is a null result,
// and the arena keeps its last bytes (paArena::tryKeepBytes) back, so that a
// script filling its heap meets its own memory error while the native side
// still has room.
extern thread_local bool t_paTryAllocation;

struct paArena {
    plat::CriticalSection lock;
    int32_t handedOutBytes; // segments plus large blocks
    int32_t peakHandedOutBytes;
    int32_t segmentBytes;
    int32_t peakSegmentBytes;
    int32_t largeBytes;
    int32_t peakLargeBytes;
    int32_t size;
    char* start;
    paBlockHeader* boundary; // end marker between the large-block region and the segments
    paFreeBlockTree tree;
    // Free segments: bit a = (end - segment) / kSegmentSize - 1, most significant bit first.
    uint32_t* bitmapWords;
    int32_t bitmapWordCount;
    char* bitmapBase; // lowest 128 KB boundary in the arena
    char* end;
    int32_t bitmapSetBits;
    uint32_t bitmapStorage[paMem::kBitmapWords];
    uint64_t leakScanGranules[paMem::kLeakScanWords]; // granules registered with the leak checker

    void init(char* arenaStart, int64_t arenaSize);
    // The caller holds `lock` for these.
    paSegmentHeader* takeSegmentLocked();
    void countSegment(paSegmentCache& cache, int32_t delta);
    void giveBackSegmentLocked(paSegmentHeader* segment);
    int32_t largestAllocatableLocked();

    paBlockHeader* allocateLarge(paHeap* heap, uint32_t total);
    void releaseLarge(paHeap* heap, paBlockHeader* block);
    // Under AddressSanitizer the arena is mapped memory, not one malloc'd
    // block: the leak checker would read all of it, handed out or not, at
    // every exit (seconds a process). It reads only the granules that ever
    // held a block, to find the malloc'd memory those blocks point to. The
    // caller holds `lock`.
    void noteHandedOut(const void* block, size_t bytes);

    int32_t tryKeepBytes() const
    {
        return size / paMem::kTryKeepShare > 2 * paMem::kSegmentSize ? size / paMem::kTryKeepShare : 2 * paMem::kSegmentSize;
    }
    // False when an allocation of `bytes` more under paHeapTryRealloc would
    // reach into the bytes kept back; the caller holds `lock`.
    bool mayHandOut(int32_t bytes) const { return !t_paTryAllocation || size - handedOutBytes - bytes >= tryKeepBytes(); }

    paBlockHeader* currentBoundary() const { return __atomic_load_n(&boundary, __ATOMIC_ACQUIRE); }

private:
    int32_t bitIndex(const char* segment) const { return int32_t((end - segment) / paMem::kSegmentSize) - 1; }
    bool testBit(int32_t a) const { return (bitmapWords[a / 32] >> (31 - a % 32)) & 1u; }
    void setBit(int32_t a);
    void clearBit(int32_t a);
    void writeEndMarker(paBlockHeader* marker, uint32_t sizeBelow);
};

struct paAllocTracker {
    uint32_t checkpoint; // always 0: tracking is switched off
};

struct paMemorySystem {
    alignas(16) unsigned char heapStorage[paMem::kMaxHeaps][sizeof(paHeap)];
    paArena arena;
    paAllocTracker tracker;
    bool trackingEnabled;
    int32_t heapCount;
    paHeap* heaps[paMem::kMaxHeaps];
    paHeap* globalHeap;
    paOutOfMemoryHandler* outOfMemoryHandler;
};

extern paMemorySystem* g_paMemory;
// Adds delta to a count and raises its peak; the caller holds the arena's lock.
void paRaiseCount(int32_t& current, int32_t& peak, int32_t delta);
paMemorySystem* paCreateMemorySystem();

// The memory system, created by the first call of the process.
inline paMemorySystem* paMemory()
{
    paMemorySystem* memory = g_paMemory;
    if (__builtin_expect(memory == nullptr, 0))
        memory = paCreateMemorySystem();
    return memory;
}

// Segments link to each other by number so that their header stays 16 bytes.
PA_NO_ASAN inline uint32_t paSegmentNumber(const paSegmentHeader* segment)
{
    return segment ? uint32_t((reinterpret_cast<const char*>(segment) - g_paMemory->arena.bitmapBase) / paMem::kSegmentSize) + 1 : 0;
}
PA_NO_ASAN inline paSegmentHeader* paSegmentFromNumber(uint32_t number)
{
    return number ? reinterpret_cast<paSegmentHeader*>(g_paMemory->arena.bitmapBase + size_t(number - 1) * paMem::kSegmentSize) : nullptr;
}
PA_NO_ASAN inline paSegmentHeader* paSegmentOf(const void* address)
{
    return reinterpret_cast<paSegmentHeader*>(uintptr_t(address) & ~uintptr_t(paMem::kSegmentSize - 1));
}
PA_NO_ASAN inline paPageHeader* paPageAt(paSegmentHeader* segment, int32_t index)
{
    return reinterpret_cast<paPageHeader*>(reinterpret_cast<char*>(segment) + paMem::kSegmentHeaderSize + index * paMem::kPageSize);
}
// The cache slot of each page of a page segment (kUncachedSlot: none).
PA_NO_ASAN inline uint16_t* paPageSlots(paSegmentHeader* segment)
{
    return reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(segment) + paMem::kPageSlotsOffset);
}

// For tests: checks the arena's free-block tree; stops on a fault.
void paValidateArena();
