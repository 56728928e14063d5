// The arena: one block of memory split by a movable boundary. Large blocks
// come from a free-block tree below it; 128 KB segments are carved from the
// top downward above it, and segments given back wait in a bitmap until they
// are reused or the boundary rises over them.
#include "engine/core/malloc/paMemoryInternal.h"

#include "engine/core/base/paFatal.h"

#if defined(PA_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

using namespace paMem;

namespace {

// The low bits of a header's flags hold the size of the block before it, so stepping back that far
// reaches its header. Callers check kPrevFree first, because the result is used as a tree entry.
PA_NO_ASAN inline paFreeBlock* freeBlockBefore(paBlockHeader* block)
{
    return reinterpret_cast<paFreeBlock*>(reinterpret_cast<char*>(block) - (block->flags & kBackSizeMask));
}

} // namespace

// Counts change under the arena's lock; statistics read them without it, so
// the stores are atomic.
void paRaiseCount(int32_t& current, int32_t& peak, int32_t delta)
{
    // The plain read of current is enough because writers hold the lock. A negative delta lowers
    // current and leaves the peak alone.
    int32_t now = current + delta;
    __atomic_store_n(&current, now, __ATOMIC_RELAXED);
    if (now > peak)
        __atomic_store_n(&peak, now, __ATOMIC_RELAXED);
}

PA_NO_ASAN void paArena::init(char* arenaStart, int64_t arenaSize)
{
    start = arenaStart;
    // The end is rounded down to a segment boundary, so segments counted back from it are aligned;
    // bytes above it go unused.
    end = reinterpret_cast<char*>(uintptr_t(arenaStart + arenaSize) & ~uintptr_t(kSegmentSize - 1));
    size = int32_t(end - start);
    bitmapBase = reinterpret_cast<char*>((uintptr_t(arenaStart) + kSegmentSize - 1) & ~uintptr_t(kSegmentSize - 1));
    bitmapWords = bitmapStorage;
    // One bit per whole segment, rounded up to words: 33 segments give (33 + 31) / 32 = 2 words.
    bitmapWordCount = int32_t((end - bitmapBase) / kSegmentSize + 31) / 32;
    bitmapSetBits = 0;
    tree.init(false, kArenaMinSplit);
    tree.addRegion(start, uint32_t(size));
    // addRegion has just written its end marker here. The address after the marker is thus the
    // arena's end, and since the boundary moves by whole segments, boundary + 1 stays
    // segment-aligned.
    boundary = reinterpret_cast<paBlockHeader*>(end - sizeof(paBlockHeader));
}

void paArena::setBit(int32_t a)
{
    // Bit 0 is the word's highest, so counting leading zeros finds the lowest index, which is the
    // segment nearest the end. Index 33 is 0x40000000 in word 1.
    bitmapWords[a / 32] |= 0x80000000u >> (a % 32);
    ++bitmapSetBits;
}

void paArena::clearBit(int32_t a)
{
    bitmapWords[a / 32] &= ~(0x80000000u >> (a % 32));
    --bitmapSetBits;
}

PA_NO_ASAN void paArena::writeEndMarker(paBlockHeader* marker, uint32_t sizeBelow)
{
    marker->size = sizeof(paBlockHeader);
    // The marker is never flagged free, so merging stops at it. sizeBelow must be the size of the
    // free block that ends exactly here.
    marker->flags = kPrevFree | sizeBelow;
    marker->heap = kEndMarkerHeap;
    marker->tag = uint32_t(reinterpret_cast<char*>(marker) - start);
    PA_POISON(marker, sizeof(paBlockHeader));
}

// The caller holds the arena's lock and, on success, counts the segment itself through
// countSegment. Null means the limit or the space ran out.
PA_NO_ASAN paSegmentHeader* paArena::takeSegmentLocked()
{
    if (!mayHandOut(kSegmentSize))
        return nullptr;
    // A segment given back earlier, the one nearest the arena's end first.
    if (bitmapSetBits > 0) {
        for (int32_t w = 0; w < bitmapWordCount; ++w) {
            if (bitmapWords[w]) {
                // With word 1 = 0x20000000, a is 32 + 2 = 34, the segment that starts 35 segments
                // below the end.
                int32_t a = w * 32 + __builtin_clz(bitmapWords[w]);
                clearBit(a);
                return reinterpret_cast<paSegmentHeader*>(end - size_t(a + 1) * kSegmentSize);
            }
        }
    }
    // Otherwise carve one off the top of the free block below the boundary.
    paBlockHeader* marker = boundary;
    if (!(marker->flags & kPrevFree))
        return nullptr;
    uint32_t below = marker->flags & kBackSizeMask;
    // What remains must still be a valid free block, so one of exactly a segment's size is not
    // used up.
    if (below < uint32_t(kSegmentSize) + kMinFreeBlock)
        return nullptr;
    paFreeBlock* block = freeBlockBefore(marker);
    // The tree is ordered by size, so the block has to leave it before its size changes.
    tree.remove(block);
    block->header.size = below - kSegmentSize;
    tree.insert(block);
    paBlockHeader* newMarker = reinterpret_cast<paBlockHeader*>(reinterpret_cast<char*>(marker) - kSegmentSize);
    writeEndMarker(newMarker, block->header.size);
    // The marker is complete before the pointer to it is published, so an acquiring reader never
    // finds a half-written one.
    __atomic_store_n(&boundary, newMarker, __ATOMIC_RELEASE);
    // Nothing of a segment is addressable until it is handed out in blocks.
    PA_POISON(newMarker + 1, size_t(kSegmentSize));
    noteHandedOut(newMarker + 1, size_t(kSegmentSize));
    return reinterpret_cast<paSegmentHeader*>(newMarker + 1);
}

void paArena::countSegment(paSegmentCache& cache, int32_t delta)
{
    paRaiseCount(handedOutBytes, peakHandedOutBytes, delta);
    paRaiseCount(segmentBytes, peakSegmentBytes, delta);
    paRaiseCount(cache.segmentBytes, cache.peakSegmentBytes, delta);
}

PA_NO_ASAN void paArena::giveBackSegmentLocked(paSegmentHeader* segment)
{
    char* address = reinterpret_cast<char*>(segment);
    // The bit is set even when the segment touches the boundary, so that the loop below counts it
    // as the first of the run.
    setBit(bitIndex(address));
    paBlockHeader* marker = boundary;
    if (address != reinterpret_cast<char*>(marker + 1))
        return;
    // The segment sits directly above the boundary: lower the bitmap's run of
    // free segments from here toward the end into the free region.
    char* top = address;
    // Stops at the first segment still in use. The test against end comes first because no bit
    // exists for that address.
    while (top < end && testBit(bitIndex(top))) {
        clearBit(bitIndex(top));
        top += kSegmentSize;
    }
    paBlockHeader* newMarker = reinterpret_cast<paBlockHeader*>(top - sizeof(paBlockHeader));
    uint32_t grown = uint32_t(reinterpret_cast<char*>(newMarker) - reinterpret_cast<char*>(marker));
    paFreeBlock* block;
    if (marker->flags & kPrevFree) {
        block = freeBlockBefore(marker);
        tree.remove(block);
        // The old marker is swallowed: the block now runs from its old start to the new marker.
        block->header.size += grown;
    } else {
        // The block below is in use, so the old marker itself becomes the header of a new free
        // block. It keeps the back size but not kPrevFree.
        uint32_t backSize = marker->flags & kBackSizeMask;
        block = reinterpret_cast<paFreeBlock*>(marker);
        block->header.size = grown;
        block->header.flags = kBlockFree | backSize;
        block->header.heap = 0;
        block->header.tag = 0;
    }
    tree.insert(block);
    writeEndMarker(newMarker, block->header.size);
    __atomic_store_n(&boundary, newMarker, __ATOMIC_RELEASE);
}

// Looks only at the free block directly under the boundary, less one header; larger holes further
// down do not count.
PA_NO_ASAN int32_t paArena::largestAllocatableLocked()
{
    paBlockHeader* marker = boundary;
    if (!(marker->flags & kPrevFree))
        return 0;
    return int32_t(marker->flags & kBackSizeMask) - int32_t(sizeof(paBlockHeader));
}

PA_NO_ASAN paBlockHeader* paArena::allocateLarge(paHeap* heap, uint32_t total)
{
    plat::ScopedLock hold(lock);
    if (!mayHandOut(int32_t(total)))
        return nullptr;
    paBlockHeader* block = tree.allocate(total, heap->index());
    if (block) {
        // The block may be larger than total when the remainder was too small to split off. Its
        // real size is counted, so that releaseLarge subtracts the same number.
        int32_t bytes = int32_t(block->size);
        paRaiseCount(handedOutBytes, peakHandedOutBytes, bytes);
        paRaiseCount(largeBytes, peakLargeBytes, bytes);
        heap->countLargeBytes(bytes);
        noteHandedOut(block, block->size);
    }
    return block;
}

void paArena::noteHandedOut(const void* block, size_t bytes)
{
#if defined(PA_ASAN)
    size_t first = size_t(static_cast<const char*>(block) - start) / kLeakScanGranule;
    // The - 1 keeps a block that ends on a granule's edge from touching the next granule.
    size_t last = size_t(static_cast<const char*>(block) + bytes - 1 - start) / kLeakScanGranule;
    for (size_t g = first; g <= last; ++g) {
        uint64_t bit = uint64_t(1) << (g % 64);
        if (leakScanGranules[g / 64] & bit)
            continue;
        leakScanGranules[g / 64] |= bit;
        char* from = start + g * kLeakScanGranule;
        size_t length = size_t(end - from) < size_t(kLeakScanGranule) ? size_t(end - from) : size_t(kLeakScanGranule);
        // LeakSanitizer does not scan this memory for pointers by itself. Each granule is
        // registered once, since its bit is never cleared here.
        __lsan_register_root_region(from, length);
    }
#else
    (void)block;
    (void)bytes;
#endif
}

PA_NO_ASAN void paArena::releaseLarge(paHeap* heap, paBlockHeader* block)
{
    plat::ScopedLock hold(lock);
    // Checked before the counts change, and the size is read before release, which may merge the
    // block into a neighbour.
    if (block->flags & kBlockFree)
        paFatal("paFree: block at %p is already free", static_cast<void*>(block + 1));
    int32_t bytes = int32_t(block->size);
    paRaiseCount(handedOutBytes, peakHandedOutBytes, -bytes);
    paRaiseCount(largeBytes, peakLargeBytes, -bytes);
    heap->countLargeBytes(-bytes);
    // The result is ignored: the arena's tree was set up not to report empty regions.
    tree.release(block);
}

void paValidateArena()
{
    paArena& arena = paMemory()->arena;
    plat::ScopedLock hold(arena.lock);
    arena.tree.validate();
}
