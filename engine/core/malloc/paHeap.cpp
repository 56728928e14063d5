// Named heaps: size-class lookup, medium blocks from the heap's own free-block
// tree over 128 KB segments, statistics and reserves.
#include "engine/core/malloc/paMemoryInternal.h"

#include <cstring>
#include <new>

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paThreadCache.h"

using namespace paMem;

namespace {
const int32_t kSizeClasses[] = {
    4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,  64,
    72,  80,  84,  88,  92,  96,  104, 108, 112, 120, 128, 132, 136, 144, 160, 168,
    184, 192, 240, 256, 264, 268, 280, 304, 336, 384, 400, 460, 472, 480,
};
// How many freed blocks of a class a thread keeps: about 16 KB, at least 32.
// A cached block links through its first 8 bytes, so the 4-byte class is
// never cached. Under AddressSanitizer only classes whose blocks own their
// shadow bytes are cached: a cached block is poisoned without the bin's lock.
uint16_t cacheLimitFor(int32_t size)
{
#if defined(PA_ASAN)
    if (size % 8 != 0)
        return 0;
#endif
    if (size < 8)
        return 0;
    // 8 bytes give 2048, cut to 512; 104 give 157; 480 give 34. The floor of 32 takes hold only
    // above 512 bytes.
    int32_t limit = 16384 / size;
    return uint16_t(limit < 32 ? 32 : limit > 512 ? 512 : limit);
}

} // namespace

paHeap::paHeap(const char* name, uint32_t flags, int32_t index) : m_index(index)
{
    for (paSizeClassBin*& entry : m_lookup)
        entry = nullptr;
    for (paSizeClassBin*& entry : m_defaultLookup)
        entry = nullptr;
    for (paSizeClassBin& bin : m_bins) {
        bin.heap = this;
        bin.current = nullptr;
        bin.nextFresh = nullptr;
        bin.freshLeft = 0;
        bin.partial = nullptr;
        bin.spare = nullptr;
        bin.blockSize = 0;
        bin.alignment = 0;
        bin.releaseEmptyPages = false;
        bin.cacheSlot = 0;
        bin.cacheLimit = 0;
    }
    // A null ring and a clear bit mean "no free block of this size", so the buckets must be zero
    // before the tree uses them.
    memset(&m_mediumBuckets, 0, sizeof m_mediumBuckets);
    // The true makes release report a wholly free region, which releaseMedium needs to hand the
    // segment back.
    m_mediumTree.init(true, kHeapMinSplit, &m_mediumBuckets);
    m_flags[0] = uint8_t(flags);
    m_flags[1] = 0;
    strncpy(m_name, name ? name : "", sizeof m_name - 1);
    m_name[sizeof m_name - 1] = '\0';
    // The cache is given the heap's own copy of the name, so the copy is made first.
    m_segmentCache.init(m_name);
    for (int32_t size : kSizeClasses)
        addSizeClass(size);
}

paHeap::~paHeap()
{
    // Heaps live as long as the process; the locks go with their members.
    m_mediumTree.root = &m_mediumTree.nil;
}

const char* paHeap::getName() const { return m_name; }
int32_t paHeap::getTrackedBytes() const { return m_trackedBytes; }
int32_t paHeap::getPeakTrackedBytes() const { return m_peakTrackedBytes; }

void paHeap::resetTrackedBytes()
{
    m_trackedBytes = 0;
    m_peakTrackedBytes = 0;
}

int32_t paHeap::getUsedBytes() const
{
    // Blocks kept in thread caches can hold on to segments, so they are flushed before reading.
    // Segments count whole, reserved ones included.
    paFlushThreadCaches();
    return __atomic_load_n(&m_segmentCache.segmentBytes, __ATOMIC_RELAXED) + __atomic_load_n(&m_largeBytes, __ATOMIC_RELAXED);
}

int32_t paHeap::getPeakUsedBytes() const
{
    paFlushThreadCaches();
    // The two peaks may come from different moments, so the sum can exceed what was ever in use at
    // once: 1 MB of segments, then 2 MB of large blocks after those are gone, reads as 3 MB.
    return __atomic_load_n(&m_segmentCache.peakSegmentBytes, __ATOMIC_RELAXED) +
           __atomic_load_n(&m_peakLargeBytes, __ATOMIC_RELAXED);
}

void paHeap::resetPeaks()
{
    paFlushThreadCaches();
    // The counts change under the arena's lock, so holding it keeps them still while the peaks
    // drop to the present values, not to zero.
    plat::ScopedLock hold(g_paMemory->arena.lock);
    __atomic_store_n(&m_segmentCache.peakSegmentBytes, m_segmentCache.segmentBytes, __ATOMIC_RELAXED);
    __atomic_store_n(&m_peakLargeBytes, m_largeBytes, __ATOMIC_RELAXED);
}

int32_t paHeap::getSegmentBytes() const
{
    paFlushThreadCaches();
    return __atomic_load_n(&m_segmentCache.segmentBytes, __ATOMIC_RELAXED);
}

int32_t paHeap::getPeakSegmentBytes() const
{
    paFlushThreadCaches();
    return __atomic_load_n(&m_segmentCache.peakSegmentBytes, __ATOMIC_RELAXED);
}

void paHeap::reserve(int32_t bytes)
{
    if (bytes <= 0)
        return;
    // Rounds up to whole segments, so 200000 bytes take 2. The 64-bit sum keeps a request near the
    // int32_t limit from overflowing.
    int32_t count = int32_t((int64_t(bytes) + kSegmentSize - 1) / kSegmentSize);
    paFlushThreadCaches(); // cached blocks may hold segments the arena would have back
    paArena& arena = g_paMemory->arena;
    plat::ScopedLock hold(arena.lock);
    for (int32_t i = 0; i < count; ++i) {
        paSegmentHeader* segment = arena.takeSegmentLocked();
        // Running out is not an error: the heap keeps the segments it got so far and the caller is
        // not told.
        if (!segment)
            break;
        arena.countSegment(m_segmentCache, kSegmentSize);
        m_segmentCache.pushReserve(segment);
    }
}

void paHeap::validate()
{
    plat::ScopedLock hold(m_mediumTree.lock);
    m_mediumTree.validate();
}

void paHeap::addSizeClass(int32_t size)
{
    if (size < 4)
        size = 4;
    int32_t entry = size / 4;
    if (entry > kLookupEntries)
        paFatal("paHeap \"%s\": size class %d above %d bytes", m_name, size, kMaxSmallSize);
    // A class declared twice is ignored.
    if (m_lookup[entry] && m_lookup[entry]->blockSize == size)
        return;
    if (m_binCount == kMaxBins)
        paFatal("paHeap \"%s\": more than %d size classes", m_name, kMaxBins);
    paSizeClassBin* bin = &m_bins[m_binCount++];
    bin->blockSize = size;
    // The lowest set bit is the alignment that each block of this size has when laid end to end:
    // 48 gives 16.
    int32_t lowestBit = size & -size;
    bin->alignment = lowestBit < kMaxClassAlignment ? lowestBit : kMaxClassAlignment;
    bin->releaseEmptyPages = true;
    // Heap index and bin position together make the slot unique across heaps.
    bin->cacheSlot = uint16_t(m_index * kMaxBins + (bin - m_bins));
    bin->cacheLimit = cacheLimitFor(size);
    // Walks down, taking entries that are empty or lead to a larger class, until a smaller class
    // is met. Adding 72 after 64 fills entries 18 and 17 and stops at 16.
    for (int32_t k = entry; k >= 1; --k) {
        if (m_lookup[k] && m_lookup[k]->blockSize < size)
            break;
        m_lookup[k] = bin;
    }
    // The table for 16-byte alignment is rebuilt each time, since a new class can be a closer fit
    // for sizes already entered.
    for (int32_t k = 1; k <= kMaxSmallSize / 16; ++k)
        m_defaultLookup[k] = findBinSlow(k * 16, 16);
}

void paHeap::releaseSparePages()
{
    for (int32_t i = 0; i < m_binCount; ++i)
        m_bins[i].releaseSpare();
}

// Called under the arena's lock, which the count update relies on.
void paHeap::countLargeBytes(int32_t delta)
{
    paRaiseCount(m_largeBytes, m_peakLargeBytes, delta);
}

void paHeap::clearTrackingHook()
{
    m_trackingHook = nullptr;
    // The segment cache holds its own copy of the hook, so both must be cleared.
    m_segmentCache.trackingHook = nullptr;
}

// Alignment must be a power of two. Size 0 and requests no class can serve answer null.
paSizeClassBin* paHeap::findBinSlow(int32_t size, int32_t alignment)
{
    int32_t a = alignment > 4 ? alignment : 4;
    if (size > kMaxSmallSize || a > kMaxClassAlignment)
        return nullptr;
    int32_t rounded = (size + a - 1) & -a;
    if (rounded > kMaxSmallSize)
        return nullptr;
    paSizeClassBin* bin = m_lookup[rounded / 4];
    while (bin && bin->alignment < a) { // null only while the classes are being declared
        // The class found may be too weakly aligned. 260 bytes at 16 round to 272, whose class 280
        // is aligned to 8 only; the next try, 288, finds 304.
        rounded += a;
        if (rounded / 4 > kLookupEntries)
            return nullptr;
        bin = m_lookup[rounded / 4];
    }
    return bin;
}

PA_NO_ASAN paBlockHeader* paHeap::allocateMedium(uint32_t total)
{
    paBlockHeader* block;
    {
        plat::ScopedLock hold(m_mediumTree.lock);
        block = m_mediumTree.allocate(total, m_index);
        if (!block) {
            // The tree's lock stays held while the segment is fetched, so another thread that
            // finds no block waits and can use the new region.
            paSegmentHeader* segment = m_segmentCache.takeSegment();
            if (!segment)
                return nullptr;
            m_mediumTree.addRegion(reinterpret_cast<char*>(segment) + kSegmentHeaderSize, kMediumRegionSize);
            block = m_mediumTree.allocate(total, m_index);
        }
    }
    return block;
}

PA_NO_ASAN void paHeap::trimMedium(paBlockHeader* block, uint32_t total)
{
    plat::ScopedLock hold(m_mediumTree.lock);
    m_mediumTree.trim(block, total);
}

PA_NO_ASAN void paHeap::releaseMedium(paBlockHeader* block)
{
    bool regionFree;
    {
        plat::ScopedLock hold(m_mediumTree.lock);
        regionFree = m_mediumTree.release(block);
    }
    // A region reported free was not put back into the tree, so no other thread can allocate from
    // it and the lock is no longer needed. The block may have been merged, but its address still
    // lies in the segment.
    if (regionFree)
        m_segmentCache.giveBackSegment(paSegmentOf(block));
}

paHeap* paCreateHeap(const char* name, uint32_t flags)
{
    paMemorySystem* memory = paMemory();
    if (memory->heapCount >= kMaxHeaps)
        paFatal("paCreateHeap(\"%s\"): at most %d heaps", name ? name : "", kMaxHeaps);
    int32_t index = memory->heapCount++;
    // The index ends up in block headers and picks the bins' cache slots, so no two heaps may
    // share one.
    return new (memory->heapStorage[index]) paHeap(name, flags, index);
}
