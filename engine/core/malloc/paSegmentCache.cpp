// A heap's supply of segments (from its reserve list, else from the arena)
// and of pages cut from page segments.
#include "engine/core/malloc/paMemoryInternal.h"

using namespace paMem;

namespace {
// Segments are 128 KB-aligned, so the low 17 bits of the reserve list's head
// are free to count its changes: a pop whose view of the head went stale
// (the head popped and pushed back meanwhile) then fails its exchange.
constexpr uintptr_t kReserveCountMask = uintptr_t(kSegmentSize - 1);
} // namespace

void paSegmentCache::init(const char* name)
{
    reserveHead = 0;
    trackingHook = nullptr;
    heapName = name;
    segmentBytes = 0;
    peakSegmentBytes = 0;
    pageSegments = 0;
}

// Lock-free push. The link to the next segment overwrites the segment's first word, so header
// contents there are lost. A failed exchange reloads head, and the link must then be written
// again.
PA_NO_ASAN void paSegmentCache::pushReserve(paSegmentHeader* segment)
{
    uintptr_t* link = reinterpret_cast<uintptr_t*>(segment);
    uintptr_t head = __atomic_load_n(&reserveHead, __ATOMIC_ACQUIRE);
    for (;;) {
        __atomic_store_n(link, head & ~kReserveCountMask, __ATOMIC_RELAXED);
        // Head 0x40005 and segment 0x80000 give 0x80006: new address, count 5 become 6. The mask
        // wraps the count at 0x1ffff, so it never carries into the address.
        uintptr_t next = uintptr_t(segment) | ((head + 1) & kReserveCountMask);
        if (__atomic_compare_exchange_n(&reserveHead, &head, next, true, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE))
            return;
    }
}

PA_NO_ASAN paSegmentHeader* paSegmentCache::popReserve()
{
    uintptr_t head = __atomic_load_n(&reserveHead, __ATOMIC_ACQUIRE);
    for (;;) {
        // An empty list may still carry a non-zero count, so only the masked address tells whether
        // anything is there.
        uintptr_t* top = reinterpret_cast<uintptr_t*>(head & ~kReserveCountMask);
        if (!top)
            return nullptr;
        // Another thread may have popped top already and be writing to it; the value read counts
        // only if the exchange below succeeds.
        uintptr_t next = __atomic_load_n(top, __ATOMIC_RELAXED) | ((head + 1) & kReserveCountMask);
        if (__atomic_compare_exchange_n(&reserveHead, &head, next, true, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE))
            return reinterpret_cast<paSegmentHeader*>(top);
    }
}

// Tries the reserve without a lock, then the arena under its lock; null when both are empty. Only
// arena segments are counted, and the reserve flag remembers the source for giveBackSegment.
PA_NO_ASAN paSegmentHeader* paSegmentCache::takeSegment()
{
    paSegmentHeader* segment = popReserve();
    uint16_t fromReserve = 1;
    if (!segment) {
        fromReserve = 0;
        paArena& arena = g_paMemory->arena;
        plat::ScopedLock hold(arena.lock);
        segment = arena.takeSegmentLocked();
        if (segment)
            arena.countSegment(*this, kSegmentSize);
    }
    if (segment) {
        // Written afresh on every take, because a reserve segment comes back with its first word
        // used as a link.
        segment->kind = kSegmentKind;
        segment->reserve = fromReserve;
        segment->freePages = 0;
        segment->next = segment->prev = 0;
    }
    return segment;
}

PA_NO_ASAN void paSegmentCache::giveBackSegment(paSegmentHeader* segment)
{
    // The flag has to be read before pushReserve overwrites the header's start. Reserve segments
    // were not counted when taken, so nothing is subtracted.
    if (segment->reserve) {
        pushReserve(segment);
        return;
    }
    paArena& arena = g_paMemory->arena;
    plat::ScopedLock hold(arena.lock);
    arena.countSegment(*this, -kSegmentSize);
    arena.giveBackSegmentLocked(segment);
}

// Keeps the list in descending address order, linked by segment numbers with 0 for none. The
// caller holds the lock.
PA_NO_ASAN void paSegmentCache::insertPageSegment(paSegmentHeader* segment)
{
    paSegmentHeader* before = nullptr;
    paSegmentHeader* after = paSegmentFromNumber(pageSegments);
    while (after && after > segment) {
        before = after;
        after = paSegmentFromNumber(after->next);
    }
    uint32_t number = paSegmentNumber(segment);
    segment->prev = paSegmentNumber(before);
    segment->next = paSegmentNumber(after);
    if (before)
        before->next = number;
    else
        pageSegments = number;
    if (after)
        after->prev = number;
}

PA_NO_ASAN void paSegmentCache::unlinkPageSegment(paSegmentHeader* segment)
{
    paSegmentHeader* before = paSegmentFromNumber(segment->prev);
    paSegmentHeader* after = paSegmentFromNumber(segment->next);
    if (before)
        before->next = segment->next;
    else
        pageSegments = segment->next;
    if (after)
        after->prev = segment->prev;
    segment->next = segment->prev = 0;
}

// Pages come from the head, the highest segment with a free page. Bins call this holding their own
// lock, and takeSegment may take the arena's inside it, so the order is bin, cache, arena.
PA_NO_ASAN paPageHeader* paSegmentCache::takePage(bool mayTakeSegment)
{
    plat::ScopedLock hold(lock);
    paSegmentHeader* segment = paSegmentFromNumber(pageSegments);
    if (!segment) {
        if (!mayTakeSegment)
            return nullptr;
        segment = takeSegment();
        if (!segment)
            return nullptr;
        // Replaces the kind takeSegment set, marking the segment as one cut into pages.
        segment->kind = kPageSegmentMagic;
        segment->freePages = kAllPagesFree;
        insertPageSegment(segment);
    }
    // Bit 31 stands for page 0: a mask of 0x30000000 gives index 2 and leaves 0x10000000. Listed
    // segments have at least one bit set, which __builtin_clz requires.
    int32_t index = __builtin_clz(segment->freePages); // lowest-numbered free page
    segment->freePages &= ~(0x80000000u >> index);
    // Full segments leave the list; returnPageLocked relinks them when a page comes back.
    if (segment->freePages == 0)
        unlinkPageSegment(segment);
    return paPageAt(segment, index);
}

PA_NO_ASAN void paSegmentCache::returnPage(paPageHeader* page)
{
    plat::ScopedLock hold(lock);
    returnPageLocked(page);
}

PA_NO_ASAN void paSegmentCache::returnPages(paPageHeader* chain)
{
    plat::ScopedLock hold(lock);
    while (chain) {
        paPageHeader* page = chain;
        // Read before the page is returned, since that may give away the whole segment holding it.
        chain = page->next;
        page->next = nullptr;
        returnPageLocked(page);
    }
}

PA_NO_ASAN void paSegmentCache::returnPageLocked(paPageHeader* page)
{
    paSegmentHeader* segment = paSegmentOf(page);
    // With 4224-byte pages, an offset of 8448 past the segment header is page 2, bit 0x20000000.
    int32_t index = int32_t((reinterpret_cast<char*>(page) - reinterpret_cast<char*>(segment) - kSegmentHeaderSize) / kPageSize);
    // Tested before the bit is set: zero means the segment was full and therefore unlisted.
    if (segment->freePages == 0)
        insertPageSegment(segment);
    segment->freePages |= 0x80000000u >> index;
    if (segment->freePages == kAllPagesFree) {
        // Unlinked first, because once given back the segment may be overwritten or taken by
        // another heap; it must not be touched afterwards.
        unlinkPageSegment(segment);
        giveBackSegment(segment);
    }
}
