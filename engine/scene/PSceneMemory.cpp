/*
 * Serves the library's allocations from one heap, with a countdown in front that can force
 * failures. A heap in the library state is looked up on each call and wins over the remembered
 * one.
 */
#include "engine/scene/PSceneMemory.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"
#include "engine/scene/paSceneLibrary.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<paHeap*> s_zivar{nullptr};
std::atomic<int32_t> s_failAfter{-1};

bool failSceneAllocation()
{
    int32_t left = s_failAfter.load(std::memory_order_relaxed);
    while (left > 0) {
        // A failed exchange reloads left. Starting from 2, two allocations pass, then the counter
        // stays at 0 and the rest fail; -1 skips the loop.
        if (s_failAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return false;
    }
    return left == 0;
}

} // namespace

paHeap* sceneHeap()
{
    if (paHeap* handed = getSceneLibraryState().heap)
        return handed;
    paHeap* heap = s_zivar.load(std::memory_order_acquire);
    if (!heap) {
        heap = CMemory::findHeap("Zivar");
        if (!heap)
            heap = paCreateHeap("Zivar", 1);
        s_zivar.store(heap, std::memory_order_release);
    }
    return heap;
}

void* sceneAlloc(int64_t bytes)
{
    // The size is tested first, so a refused size uses up none of the counted successes.
    if (bytes < 0 || bytes > INT32_MAX || failSceneAllocation())
        return nullptr;
    return paHeapAlloc(sceneHeap(), int32_t(bytes));
}

void sceneFree(void* block)
{
    paFree(block);
}

void sceneFailAllocationsAfter(int32_t successes)
{
    s_failAfter.store(successes, std::memory_order_relaxed);
}
