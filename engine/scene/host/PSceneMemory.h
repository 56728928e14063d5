#pragma once
// Where the scene library's memory comes from: the allocator the
// application installs (setSceneAllocator), else the heap handed to it
// (setSceneHeap), else the heap "Zivar", found or made on first use. Every
// block of the library goes through here, so a test can make the next
// allocations fail and see each caller answer 13.
#include <cstdint>

class paHeap;

// The library's two-operation allocator. Blocks may outlive an allocator's
// installation, so free must take any block of the engine's heaps.
class PAllocator {
public:
    virtual ~PAllocator() = default;
    virtual void free(void* block) = 0;
    // Null when it cannot.
    virtual void* allocate(int64_t bytes, int32_t alignment) = 0;
};

// Null puts the library's own back. Installed before the library starts.
void setSceneAllocator(PAllocator* allocator);
PAllocator* sceneAllocator();
// The heap the application hands the library; null goes back to "Zivar".
void setSceneHeap(paHeap* heap);

paHeap* sceneHeap();
// 16-byte aligned; null when the heap has none or bytes passes 2^31 - 1.
void* sceneAlloc(int64_t bytes);
// As sceneAlloc, aligned to `alignment` (a power of two).
void* sceneAllocAligned(int64_t bytes, int32_t alignment);
void sceneFree(void* block); // null is allowed

// For tests: the allocations after the next `successes` ones fail, until
// called again with -1 (never).
void sceneFailAllocationsAfter(int32_t successes);
