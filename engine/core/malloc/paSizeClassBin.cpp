// Small blocks: equal blocks of one size class over 4224-byte pages. A bin
// hands out its current page's blocks in address order, then reuses freed
// blocks of its partly free pages, most recently freed first.
#include "engine/core/malloc/paMemoryInternal.h"

#include <cstring>

using namespace paMem;

PA_NO_ASAN void paSizeClassBin::pushPartial(paPageHeader* page)
{
    page->prev = nullptr;
    page->next = partial;
    if (partial)
        partial->prev = page;
    partial = page;
}

PA_NO_ASAN void paSizeClassBin::unlinkPartial(paPageHeader* page)
{
    if (page->prev)
        page->prev->next = page->next;
    else
        partial = page->next;
    if (page->next)
        page->next->prev = page->prev;
    page->next = page->prev = nullptr;
}

// Makes a page the current one: the spare, else one from the segment cache
// as `source` allows. False when there is none.
PA_NO_ASAN bool paSizeClassBin::startPageLocked(PageSource source)
{
    paPageHeader* page = spare;
    if (page)
        spare = nullptr;
    else if (source == kNoPage)
        return false;
    else if (!(page = heap->segmentCache().takePage(source == kAnyPage)))
        return false;
    uintptr_t first = (uintptr_t(page) + sizeof(paPageHeader) + alignment - 1) & ~uintptr_t(alignment - 1);
    uint32_t capacity = uint32_t((uintptr_t(page) + kPageSize - first) / uint32_t(blockSize));
    page->bin = this;
    page->capacity = capacity;
    page->freeCount = capacity;
    page->freeHead = 0;
    paSegmentHeader* segment = paSegmentOf(page);
    paPageSlots(segment)[(reinterpret_cast<char*>(page) - reinterpret_cast<char*>(segment) - kSegmentHeaderSize) / kPageSize] =
        cacheLimit ? cacheSlot : kUncachedSlot;
    page->next = page->prev = nullptr;
    current = page;
    nextFresh = reinterpret_cast<char*>(first);
    freshLeft = int32_t(capacity);
    return true;
}

// The current page has handed out its last fresh block.
PA_NO_ASAN void paSizeClassBin::retireCurrentLocked()
{
    // Blocks freed while the page was current wait on its free list.
    paPageHeader* page = current;
    current = nullptr;
    nextFresh = nullptr;
    if (page->freeCount > 0)
        pushPartial(page);
}

// Hands out one block, still poisoned.
PA_NO_ASAN void* paSizeClassBin::allocateLocked(PageSource source)
{
    char* block;
    if (!current && partial) {
        paPageHeader* page = partial;
        block = reinterpret_cast<char*>(page) + page->freeHead;
        page->freeHead = *reinterpret_cast<uint32_t*>(block);
        if (--page->freeCount == 0)
            unlinkPartial(page);
        return block;
    }
    if (!current && !startPageLocked(source))
        return nullptr;
    block = nextFresh;
    nextFresh += blockSize;
    --current->freeCount;
    if (--freshLeft == 0)
        retireCurrentLocked();
    return block;
}

PA_NO_ASAN void* paSizeClassBin::allocate()
{
    plat::ScopedLock hold(lock);
    void* block = allocateLocked(kAnyPage);
    if (block)
        PA_UNPOISON(block, blockSize);
    return block;
}

PA_NO_ASAN int32_t paSizeClassBin::takeBlocks(void*& chain, int32_t max, PageSource source)
{
    plat::ScopedLock hold(lock);
    // Chained in the order allocate would hand them out, so the cache hands
    // them out so too; whole runs at a time, from the current page's fresh
    // blocks or a partly free page's list.
    int32_t count = 0;
    void* head = nullptr;
    void** link = &head;
    while (count < max) {
        if (current) {
            const int32_t n = freshLeft < max - count ? freshLeft : max - count;
            char* block = nextFresh;
            for (int32_t i = 0; i < n; ++i, block += blockSize) {
                memcpy(link, &block, sizeof block);
                link = reinterpret_cast<void**>(block);
            }
            nextFresh = block;
            freshLeft -= n;
            current->freeCount -= uint32_t(n);
            count += n;
            if (freshLeft == 0)
                retireCurrentLocked();
        } else if (partial) {
            paPageHeader* page = partial;
            const int32_t n = int32_t(page->freeCount) < max - count ? int32_t(page->freeCount) : max - count;
            uint32_t offset = page->freeHead;
            for (int32_t i = 0; i < n; ++i) {
                char* block = reinterpret_cast<char*>(page) + offset;
                offset = *reinterpret_cast<uint32_t*>(block);
                memcpy(link, &block, sizeof block);
                link = reinterpret_cast<void**>(block);
            }
            page->freeHead = offset;
            page->freeCount -= uint32_t(n);
            count += n;
            if (page->freeCount == 0)
                unlinkPartial(page);
        } else if (!startPageLocked(count == 0 ? source : kNoPage)) {
            break; // only the first block may need a page: a batch never takes two
        }
    }
    void* end = nullptr;
    memcpy(link, &end, sizeof end);
    chain = head;
    return count;
}

PA_NO_ASAN bool paSizeClassBin::releaseLocked(paPageHeader* page, void* block)
{
    // Poisoning under the lock: neighbours in the page may share shadow bytes.
    PA_POISON(block, blockSize);
    uint32_t freeBefore = page->freeCount++;
    if (page->freeCount < page->capacity) {
        *static_cast<uint32_t*>(block) = page->freeHead;
        page->freeHead = uint32_t(static_cast<char*>(block) - reinterpret_cast<char*>(page));
        if (freeBefore == 0)
            pushPartial(page);
        return false;
    }
    if (current == page) {
        current = nullptr;
        nextFresh = nullptr;
        freshLeft = 0;
    } else if (freeBefore > 0) {
        unlinkPartial(page);
    }
    PA_POISON(page, kPageSize);
    if (!spare) {
        spare = page;
        return false;
    }
    return true;
}

PA_NO_ASAN void paSizeClassBin::release(paPageHeader* page, void* block)
{
    bool empty;
    {
        plat::ScopedLock hold(lock);
        empty = releaseLocked(page, block);
    }
    if (empty)
        heap->segmentCache().returnPage(page);
}

PA_NO_ASAN void paSizeClassBin::releaseBlocks(void* chain, int32_t count)
{
    // Pages that empty are chained through their next link and go back to
    // the segment cache after the bin's lock is released.
    paPageHeader* emptied = nullptr;
    {
        plat::ScopedLock hold(lock);
        for (int32_t i = 0; i < count; ++i) {
            void* block = chain;
            memcpy(&chain, block, sizeof chain);
            paPageHeader* page = paPageAt(paSegmentOf(block), int32_t((static_cast<char*>(block) - reinterpret_cast<char*>(paSegmentOf(block)) - kSegmentHeaderSize) / kPageSize));
            if (releaseLocked(page, block)) {
                page->next = emptied;
                emptied = page;
            }
        }
    }
    if (emptied)
        heap->segmentCache().returnPages(emptied);
}

PA_NO_ASAN void paSizeClassBin::releaseSpare()
{
    paPageHeader* page;
    {
        plat::ScopedLock hold(lock);
        page = spare;
        spare = nullptr;
    }
    if (page)
        heap->segmentCache().returnPage(page);
}
