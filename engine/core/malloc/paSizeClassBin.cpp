// Small blocks: equal blocks of one size class over 4224-byte pages. A bin
// hands out its current page's blocks in address order, then reuses freed
// blocks of its partly free pages, most recently freed first.
#include "engine/core/malloc/paMemoryInternal.h"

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

PA_NO_ASAN void* paSizeClassBin::allocate()
{
    plat::ScopedLock hold(lock);
    char* block;
    if (!current && partial) {
        paPageHeader* page = partial;
        block = reinterpret_cast<char*>(page) + page->freeHead;
        page->freeHead = *reinterpret_cast<uint32_t*>(block);
        if (--page->freeCount == 0)
            unlinkPartial(page);
        PA_UNPOISON(block, blockSize);
        return block;
    }
    if (!current) {
        paPageHeader* page = heap->segmentCache().takePage();
        if (!page)
            return nullptr;
        uintptr_t first = (uintptr_t(page) + sizeof(paPageHeader) + alignment - 1) & ~uintptr_t(alignment - 1);
        uint32_t capacity = uint32_t((uintptr_t(page) + kPageSize - first) / uint32_t(blockSize));
        page->bin = this;
        page->capacity = capacity;
        page->freeCount = capacity;
        page->freeHead = 0;
        page->unused = 0;
        page->next = page->prev = nullptr;
        current = page;
        nextFresh = reinterpret_cast<char*>(first);
        freshLeft = int32_t(capacity);
    }
    block = nextFresh;
    nextFresh += blockSize;
    --current->freeCount;
    if (--freshLeft == 0) {
        // Blocks freed while the page was current wait on its free list.
        paPageHeader* page = current;
        current = nullptr;
        nextFresh = nullptr;
        if (page->freeCount > 0)
            pushPartial(page);
    }
    PA_UNPOISON(block, blockSize);
    return block;
}

PA_NO_ASAN void paSizeClassBin::release(paPageHeader* page, void* block)
{
    {
        plat::ScopedLock hold(lock);
        // Poisoning under the lock: neighbours in the page may share shadow bytes.
        PA_POISON(block, blockSize);
        uint32_t freeBefore = page->freeCount++;
        if (page->freeCount < page->capacity) {
            *static_cast<uint32_t*>(block) = page->freeHead;
            page->freeHead = uint32_t(static_cast<char*>(block) - reinterpret_cast<char*>(page));
            if (freeBefore == 0)
                pushPartial(page);
            return;
        }
        if (current == page) {
            current = nullptr;
            nextFresh = nullptr;
            freshLeft = 0;
        } else if (freeBefore > 0) {
            unlinkPartial(page);
        }
        PA_POISON(page, kPageSize);
    }
    heap->segmentCache().returnPage(page);
}
