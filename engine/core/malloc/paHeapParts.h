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

constexpr int32_t kMaxBins = 64;
constexpr int32_t kLookupEntries = 120;         // entry k: smallest class of at least 4k bytes
constexpr int32_t kMaxSmallSize = 480;
constexpr int32_t kMaxClassAlignment = 128;
constexpr int32_t kLargeTotal = 98304;          // block totals from here on come from the arena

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

// Red-black tree of free blocks keyed by size; the caller holds `lock`.
struct paFreeBlockTree {
    plat::CriticalSection lock;
    paFreeBlock nil; // self-linked sentinel
    paFreeBlock* root;
    bool releaseEmptyRegions;
    uint32_t minSplit;

    void init(bool releaseEmpty, int32_t requestedMinSplit);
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
    void insert(paFreeBlock* block);
    void remove(paFreeBlock* block);
    // Checks the tree's order, colours, rings and block links; stops on a fault.
    void validate();

private:
    paFreeBlock* lowerBound(uint32_t size);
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
    uint32_t unused;
    paPageHeader* next; // the bin's list of partly free pages
    paPageHeader* prev;
};
static_assert(sizeof(paPageHeader) == 40);

struct paSizeClassBin {
    paHeap* heap;
    plat::CriticalSection lock;
    paPageHeader* current; // the page being handed out in address order
    char* nextFresh;
    int32_t freshLeft;
    paPageHeader* partial; // partly free pages, most recently freed into first
    int32_t blockSize;
    int32_t alignment;
    bool releaseEmptyPages;

    void* allocate();
    void release(paPageHeader* page, void* block);

private:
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
    paPageHeader* takePage();
    void returnPage(paPageHeader* page);
    void pushReserve(paSegmentHeader* segment);

private:
    paSegmentHeader* popReserve();
    void insertPageSegment(paSegmentHeader* segment);
    void unlinkPageSegment(paSegmentHeader* segment);
};
