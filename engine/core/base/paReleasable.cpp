/*
 * Sends new and delete of releasable objects to the engine allocator as a matching pair.
 */
#include "engine/core/base/paReleasable.h"

#include "engine/core/malloc/paMemory.h"

#include <cstdint>

void* paReleasable::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "an object");
}

void paReleasable::operator delete(void* block)
{
    paFree(block);
}
