#pragma once
// Helpers shared by the memory-system tests.
#include <cstdint>

#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemoryInternal.h"
#include "engine/core/malloc/paMemorySystem.h"

namespace memtest {

// A heap of this name, created on first use. Heaps live as long as the
// process and a process holds at most 16, all of a test program's cases
// among them: tests share a few names rather than take one each.
inline paHeap* heapNamed(const char* name)
{
    paHeap* heap = CMemory::findHeap(name);
    return heap ? heap : paCreateHeap(name, 0);
}

enum class Route { Small, Medium, Large };

// Where a live block came from, read from the arena's layout: below the
// boundary are large blocks; above it, segments cut into pages or medium ones.
PA_NO_ASAN inline Route routeOf(const void* block)
{
    paArena& arena = paMemory()->arena;
    if (static_cast<const char*>(block) < reinterpret_cast<const char*>(arena.currentBoundary()))
        return Route::Large;
    return paSegmentOf(block)->kind == paMem::kPageSegmentMagic ? Route::Small : Route::Medium;
}

inline const char* routeName(Route route)
{
    return route == Route::Small ? "small" : route == Route::Medium ? "medium" : "large";
}

inline uintptr_t segmentOf(const void* block)
{
    return uintptr_t(block) & ~uintptr_t(paMem::kSegmentSize - 1);
}

// Index of the page that holds a small block.
inline int32_t pageIndexOf(const void* block)
{
    return int32_t((uintptr_t(block) - segmentOf(block) - paMem::kSegmentHeaderSize) / paMem::kPageSize);
}

} // namespace memtest
