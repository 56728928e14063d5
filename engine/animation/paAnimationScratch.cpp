/*
 * Keeps one block behind a file-level pointer, made on first request; freeing clears the pointer,
 * so a later request allocates again.
 */
#include "engine/animation/paAnimationScratch.h"

#include "engine/core/malloc/paMemory.h"

namespace {
void* s_buffer = nullptr;
}

void* allocAnimationScratchBuffer()
{
    if (!s_buffer)
        s_buffer = paAllocAligned(kAnimationScratchBytes, kAnimationScratchAlignment);
    return s_buffer;
}

void freeAnimationScratchBuffer()
{
    paFree(s_buffer);
    s_buffer = nullptr;
}

void* getAnimationScratchBuffer()
{
    return s_buffer;
}
