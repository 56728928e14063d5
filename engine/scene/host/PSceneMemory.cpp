/*
 * Serves the scene library's allocations. A request passes the size check and the test countdown,
 * then goes to the installed allocator or, without one, to the heap. sceneFree picks its path by
 * the allocator installed at that moment, not by the one that made the block.
 */
#include "engine/scene/host/PSceneMemory.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/malloc/paMemorySystem.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<paHeap*> s_zivar{nullptr};
std::atomic<paHeap*> s_handed{nullptr};
std::atomic<int32_t> s_failAfter{-1};
std::atomic<PAllocator*> s_allocator{nullptr};
constexpr int32_t kSceneAlignment = 16;

// Compare-exchange makes concurrent calls use up one success each. Set to 2, two calls pass and
// leave 0, where further ones fail; -1 skips the loop and fails nothing.
bool failSceneAllocation()
{
    int32_t left = s_failAfter.load(std::memory_order_relaxed);
    while (left > 0) {
        if (s_failAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return false;
    }
    return left == 0;
}

} // namespace

paHeap* sceneHeap()
{
    if (paHeap* handed = s_handed.load(std::memory_order_acquire))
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

void setSceneHeap(paHeap* heap)
{
    s_handed.store(heap, std::memory_order_release);
}

void* sceneAlloc(int64_t bytes)
{
    return sceneAllocAligned(bytes, kSceneAlignment);
}

void* sceneAllocAligned(int64_t bytes, int32_t alignment)
{
    // The size is tested first, so a refused size uses up no success of the countdown. The upper
    // limit keeps the int32_t casts below from cutting the value.
    if (bytes < 0 || bytes > INT32_MAX || failSceneAllocation())
        return nullptr;
    if (PAllocator* allocator = s_allocator.load(std::memory_order_acquire))
        return allocator->allocate(bytes, alignment);
    if (alignment <= kSceneAlignment)
        return paHeapAlloc(sceneHeap(), int32_t(bytes));
    return paHeapAllocAligned(sceneHeap(), int32_t(bytes), alignment);
}

void sceneFree(void* block)
{
    if (PAllocator* allocator = s_allocator.load(std::memory_order_acquire))
        allocator->free(block);
    else
        paFree(block);
}

void setSceneAllocator(PAllocator* allocator)
{
    s_allocator.store(allocator, std::memory_order_release);
}

PAllocator* sceneAllocator()
{
    return s_allocator.load(std::memory_order_acquire);
}

void sceneFailAllocationsAfter(int32_t successes)
{
    s_failAfter.store(successes, std::memory_order_relaxed);
}
