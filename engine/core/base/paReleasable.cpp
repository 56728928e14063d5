#include "engine/core/base/paReleasable.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"

#include <cstdint>

void* paReleasable::operator new(size_t size)
{
    if (size > size_t(INT32_MAX))
        paFatal("object of %zu bytes", size);
    void* block = paAlloc(int32_t(size));
    if (!block)
        paFatal("out of memory for an object of %zu bytes", size);
    return block;
}

void paReleasable::operator delete(void* block)
{
    paFree(block);
}
