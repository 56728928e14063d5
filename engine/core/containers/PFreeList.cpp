/*
 * Carves one zeroed allocation into equal elements and keeps the free ones in a singly linked
 * list. init must run before take, which pops the head, and give, which pushes onto it, so the
 * element given last is the next one taken. contains and indexOf work from addresses alone and do
 * not tell free elements from taken ones.
 */
#include "engine/core/containers/PFreeList.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"

#include <cstring>

void PFreeList::init(int32_t n, const char* poolName)
{
    // The link lives in the element, so it must hold a pointer.
    if (elementSize < int32_t(sizeof(void*)))
        elementSize = int32_t(sizeof(void*));
    // Rounds up to a multiple of the pointer size so that each link is aligned: with 8-byte
    // pointers, 20 becomes (20 + 7) & ~7 = 24.
    elementSize = (elementSize + int32_t(sizeof(void*)) - 1) & ~int32_t(sizeof(void*) - 1);
    if (n < 0 || int64_t(n) * elementSize > INT32_MAX)
        paFatal("PFreeList \"%s\": %d elements of %d bytes do not fit one allocation", poolName ? poolName : "",
                n, elementSize);
    count = n;
    storage = n > 0 ? static_cast<uint8_t*>(paAllocAligned(n * elementSize, 16)) : nullptr;
    // Zeroed, so an owner can tell elements it never took by their bytes.
    if (storage)
        std::memset(storage, 0, size_t(n) * size_t(elementSize));
    freeHead = nullptr;
    // Linking from the last element down leaves element 0 at the head.
    for (int32_t i = n - 1; i >= 0; --i) {
        void* element = at(i);
        *static_cast<void**>(element) = freeHead;
        freeHead = element;
    }
    inUse = 0;
    peak = 0;
    name[0] = 0;
    if (poolName) {
        std::strncpy(name, poolName, sizeof name - 1);
        name[sizeof name - 1] = 0;
    }
}

void PFreeList::release()
{
    paFree(storage);
    storage = nullptr;
    freeHead = nullptr;
    count = 0;
    inUse = 0;
}

void* PFreeList::take()
{
    void* element = freeHead;
    if (!element)
        return nullptr;
    freeHead = *static_cast<void**>(element);
    if (++inUse > peak)
        peak = inUse;
    return element;
}

// The link overwrites the element's first word, so data the owner kept there is lost.
void PFreeList::give(void* element)
{
    *static_cast<void**>(element) = freeHead;
    freeHead = element;
    --inUse;
}

bool PFreeList::contains(const void* element) const
{
    const uint8_t* p = static_cast<const uint8_t*>(element);
    return storage && p >= storage && p < storage + int64_t(count) * elementSize &&
           (p - storage) % elementSize == 0;
}

int32_t PFreeList::indexOf(const void* element) const
{
    return int32_t((static_cast<const uint8_t*>(element) - storage) / elementSize);
}
