#pragma once
// The records a heap is made of: size-class bins over pages, the free-block
// tree of medium (and the arena's large) blocks, and the segment cache. Only
// the memory system touches them; they are here because a heap holds them.
#include <cstdint>

#include "platform/sys/lock.h"

class paHeap;

namespace paMem {
constexpr int32_t kSegmentSize = 0x20000;       // 128 KB, aligned to its size
constexpr int32_t kSegmentHeaderSize = 16;
constexpr int32_t kPageSize = 4224;
constexpr int32_t kPagesPerSegment = 31;
constexpr int32_t kMediumRegionSize = 0x1FFF0;  // a medium segment's region, after its header
constexpr uint16_t kPageSegmentMagic = 0x9A6E;  // kind word of a segment cut into pages
constexpr uint16_t kSegmentKind = 0x43A1;       // kind word of a segment as the cache hands it out
constexpr uint32_t kAllPagesFree = 0xFFFFFFFEu; // bit 31 - i = page i free; bit 0 unused
// A page segment's last cache line names each page's cache slot, so that a
// free finds the thread's list without reading the page's own header, which
// a program freeing across many pages would miss in the cache every time.
constexpr int32_t kPageSlotsOffset = kSegmentSize - 64;
constexpr uint16_t kUncachedSlot = 0xFFFF; // the page's class is never cached

constexpr int32_t kMaxBins = 64;
constexpr int32_t kLookupEntries = 120;         // entry k: smallest class of at least 4k bytes
constexpr int32_t kMaxSmallSize = 480;
constexpr int32_t kMaxClassAlignment = 128;
constexpr int32_t kLargeTotal = 98304;          // block totals from here on come from the arena
// Freed medium blocks a thread keeps whole, by size class: eight classes per
// doubling from 512 bytes, at most kMediumKeepBytes over all heaps.
constexpr int32_t kMediumClasses = 60;
constexpr int32_t kMediumKeepBytes = 0x400000;
// Full lists of freed small blocks a thread sets aside whole instead of
// giving them back block by block, at most kStashBytes over all heaps.
constexpr int32_t kStashBytes = 0x400000;

constexpr uint32_t kBlockFree = 0x80000000u;
constexpr uint32_t kPrevFree = 0x40000000u;
constexpr uint32_t kBackSizeMask = 0x3FFFFFFFu;
constexpr uint32_t kBlockTag = 0x1EE7BEEFu;        // payload directly after the header
constexpr uint32_t kAlignedBlockTag = 0x3EEFB00Fu; // payload moved up; header address at payload - 16
constexpr int32_t kEndMarkerHeap = -1;
} // namespace paMem

// 16 bytes in front of every medium or large block, every free block of a tree
// and every end marker. The owner is a heap index so that the header stays 16
// bytes with 64-bit pointers.
struct paBlockHeader {
    uint32_t size;  // of the block, header included
    uint32_t flags; // kBlockFree, kPrevFree, and the size of the block before (bits 0-29)
    int32_t heap;   // owning heap's index; kEndMarkerHeap for an end marker
    uint32_t tag;   // kBlockTag; for an end marker its region's length less 16
};
static_assert(sizeof(paBlockHeader) == 16);

// A free block carries its tree node right after its header. Blocks of one
// size hang in a ring at the one tree node of that size, newest last.
struct paFreeBlock {
    paBlockHeader header;
    paFreeBlock* child[2]; // [0] the smaller sizes (left), [1] the larger (right)
    paFreeBlock* parent;
    paFreeBlock* ringNext;
    paFreeBlock* ringPrev;
    uint32_t red;
    uint32_t inTree; // this block is the ring's tree node
};
static_assert(sizeof(paFreeBlock) == 64);

namespace paMem {
constexpr uint32_t kMinFreeBlock = sizeof(paFreeBlock);
}

// An index of free blocks by exact size, for regions below 128 KB: one ring
// per multiple of 16 bytes, oldest first, and a bitmap of the rings that hold
// blocks, so that the best fit is a bit search instead of a walk through
// blocks spread over the segments.
struct paSizeBuckets {
    static constexpr int32_t kCount = paMem::kSegmentSize / 16;
    uint64_t summary[kCount / 64 / 64]; // bit w: words[w] is not 0
    uint64_t words[kCount / 64];        // bit i: ring i holds blocks
    paFreeBlock* rings[kCount];         // ring i: blocks of 16 * i bytes
};

// Free blocks keyed by size: a red-black tree, or size buckets when given
// some; the caller holds `lock`. Both answer the same best fit.
struct paFreeBlockTree {
    plat::CriticalSection lock;
    paFreeBlock nil; // self-linked sentinel
    paFreeBlock* root;
    bool releaseEmptyRegions;
    uint32_t minSplit;
    paSizeBuckets* buckets; // null: the tree

    void init(bool releaseEmpty, int32_t requestedMinSplit, paSizeBuckets* sizeBuckets = nullptr);
    // Enters [start, start + length) as one free block followed by its end marker.
    void addRegion(char* start, uint32_t length);
    // Best fit for a block of `total` bytes, split when the rest is worth
    // keeping. The owner is written here, under the lock, because freeing a
    // neighbour reads it to recognise end markers.
    paBlockHeader* allocate(uint32_t total, int32_t heapIndex);
    // Frees an allocated block, merging it with free neighbours. True when the
    // merged block spans its whole region and the tree gives regions back; the
    // block is then not entered.
    bool release(paBlockHeader* block);
    // Cuts an allocated block down to `total` bytes when the rest is worth
    // keeping; the rest is freed, merging with a free block after it.
    void trim(paBlockHeader* block, uint32_t total);
    void insert(paFreeBlock* block);
    void remove(paFreeBlock* block);
    // Checks the tree's order, colours, rings and block links; stops on a fault.
    void validate();

private:
    paFreeBlock* lowerBound(uint32_t size);
    paFreeBlock* bucketLowerBound(uint32_t size);
    void bucketInsert(paFreeBlock* block);
    void bucketRemove(paFreeBlock* block);
    void validateBlock(paFreeBlock* member, uint32_t size);
    void validateBuckets();
    void replaceNode(paFreeBlock* old, paFreeBlock* with);
    void insertFixup(paFreeBlock* z);
    void eraseNode(paFreeBlock* z);
    void eraseFixup(paFreeBlock* x);
    int32_t validateNode(paFreeBlock* node, uint32_t low, uint32_t high);
};

// The first 16 bytes of a segment. While a segment sits in a reserve list its
// first word links to the next reserved segment instead.
struct paSegmentHeader {
    uint16_t kind;      // kPageSegmentMagic or kSegmentKind
    uint16_t reserve;   // 1 when it came from the heap's reserve list
    uint32_t freePages; // page segments: bit 31 - i set = page i free
    uint32_t next;      // list of page segments with free pages (segment numbers, 0 = none)
    uint32_t prev;
};
static_assert(sizeof(paSegmentHeader) == 16);

struct paSizeClassBin;

struct paPageHeader {
    paSizeClassBin* bin;
    uint32_t capacity;  // blocks in the page
    uint32_t freeCount; // blocks never handed out plus blocks freed
    uint32_t freeHead;  // offset of the most recently freed block from the page; 0 = none
    paPageHeader* next; // the bin's list of partly free pages
    paPageHeader* prev;
};
static_assert(sizeof(paPageHeader) == 40);
static_assert(paMem::kSegmentHeaderSize + paMem::kPagesPerSegment * paMem::kPageSize <= paMem::kPageSlotsOffset);

struct paSizeClassBin {
    paHeap* heap;
    plat::CriticalSection lock;
    paPageHeader* current; // the page being handed out in address order
    char* nextFresh;
    int32_t freshLeft;
    paPageHeader* partial; // partly free pages, most recently freed into first
    // One wholly free page kept back, so that a class whose blocks all come
    // and go (a frame's worth, a batch) does not give its page up and take
    // another each time; paFlushThreadCaches hands it back with the caches.
    paPageHeader* spare;
    int32_t blockSize;
    int32_t alignment;
    bool releaseEmptyPages;
    // Threads keep up to cacheLimit freed blocks of this class in their own
    // cache (0: never cached); cacheSlot is the bin's place in that cache.
    uint16_t cacheSlot;
    uint16_t cacheLimit;

    // How a bin that has no block left may go on: not at all, with a free
    // page of a segment the heap already holds, or with a new segment too.
    enum PageSource : int32_t { kNoPage, kHeldPage, kAnyPage };

    void* allocate();
    void release(paPageHeader* page, void* block);
    // Up to `max` blocks chained through their first word, as allocate would
    // hand them out; 0 when a page is needed that `source` does not allow.
    int32_t takeBlocks(void*& chain, int32_t max, PageSource source);
    // Blocks of this class a page holds, leaving out alignment padding.
    int32_t blocksPerPage() const { return (paMem::kPageSize - int32_t(sizeof(paPageHeader))) / blockSize; }
    // Frees a chain of `count` blocks of this bin.
    void releaseBlocks(void* chain, int32_t count);
    // Returns the spare page, if any, to the segment cache.
    void releaseSpare();

private:
    void* allocateLocked(PageSource source);
    bool startPageLocked(PageSource source);
    void retireCurrentLocked();
    // True when the page became wholly free and was detached from the bin.
    bool releaseLocked(paPageHeader* page, void* block);
    void pushPartial(paPageHeader* page);
    void unlinkPartial(paPageHeader* page);
};

struct paSegmentCache {
    uintptr_t reserveHead; // lock-free stack of whole segments; low 17 bits count pushes and pops
    void* trackingHook;
    const char* heapName;
    plat::CriticalSection lock;
    int32_t segmentBytes; // held from the arena (reserve included)
    int32_t peakSegmentBytes;
    uint32_t pageSegments; // page segments with free pages, highest address first

    void init(const char* name);
    paSegmentHeader* takeSegment();
    void giveBackSegment(paSegmentHeader* segment);
    // A free page; with mayTakeSegment false only from segments already cut
    // into pages (null when none has a free page).
    paPageHeader* takePage(bool mayTakeSegment = true);
    void returnPage(paPageHeader* page);
    // Returns pages chained through their next link, under one hold of the lock.
    void returnPages(paPageHeader* chain);
    void pushReserve(paSegmentHeader* segment);

private:
    void returnPageLocked(paPageHeader* page);
    paSegmentHeader* popReserve();
    void insertPageSegment(paSegmentHeader* segment);
    void unlinkPageSegment(paSegmentHeader* segment);
};
