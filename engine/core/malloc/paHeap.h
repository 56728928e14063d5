#pragma once
// A named heap of the memory system. Heaps live in the memory system's
// control block (at most 16) and are never destroyed while the process runs.
#include <cstdint>

#include "engine/core/malloc/paHeapParts.h"

class paHeap {
public:
    paHeap(const char* name, uint32_t flags, int32_t index);
    virtual ~paHeap();

    virtual const char* getName() const;
    virtual int32_t getTrackedBytes() const;     // tracking is off: 0
    virtual int32_t getPeakTrackedBytes() const; // 0
    virtual void resetTrackedBytes();
    virtual int32_t getUsedBytes() const; // segments plus large blocks held
    virtual int32_t getPeakUsedBytes() const;
    virtual void resetPeaks();
    virtual int32_t getSegmentBytes() const;
    virtual int32_t getPeakSegmentBytes() const;
    // Takes whole segments from the arena into the heap's reserve list; they
    // stay with the heap and are reused without touching the arena.
    virtual void reserve(int32_t bytes);
    virtual void validate();
    virtual void addSizeClass(int32_t size);

    paHeap(const paHeap&) = delete;
    paHeap& operator=(const paHeap&) = delete;

    // The memory system's own operations.
    paSizeClassBin* findBin(int32_t size, int32_t alignment)
    {
        // The default alignment's answers depend only on the size rounded up to 16.
        if (alignment == 16 && size <= paMem::kMaxSmallSize)
            return m_defaultLookup[(size + 15) >> 4];
        return findBinSlow(size, alignment);
    }
    paSizeClassBin* binAt(int32_t index) { return &m_bins[index]; }
    paBlockHeader* allocateMedium(uint32_t total); // null when no segment is left
    void releaseMedium(paBlockHeader* block);
    void trimMedium(paBlockHeader* block, uint32_t total);
    // Gives each size class's spare page back (the caches' flush does).
    void releaseSparePages();
    int32_t index() const { return m_index; }
    paSegmentCache& segmentCache() { return m_segmentCache; }
    void countLargeBytes(int32_t delta); // under the arena's lock
    void clearTrackingHook();

private:
    paSizeClassBin* findBinSlow(int32_t size, int32_t alignment);

    paSizeClassBin* m_defaultLookup[paMem::kMaxSmallSize / 16 + 1]; // by size rounded up to 16; entry 0 unused
    paSizeClassBin* m_lookup[paMem::kLookupEntries + 1]; // entry 0 unused
    paSizeClassBin m_bins[paMem::kMaxBins];
    paFreeBlockTree m_mediumTree;
    paSizeBuckets m_mediumBuckets;
    int32_t m_binCount = 0;
    int32_t m_trackedBytes = 0;
    int32_t m_peakTrackedBytes = 0;
    int32_t m_largeBytes = 0; // large blocks held from the arena
    int32_t m_peakLargeBytes = 0;
    paSegmentCache m_segmentCache;
    void* m_trackingHook = nullptr;
    uint8_t m_flags[2];
    char m_name[32];
    int32_t m_index;
};
