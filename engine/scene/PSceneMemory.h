#pragma once
// Where the scene library's memory comes from: the heap handed to it
// (setSceneHeap), or the heap "Zivar", found or made on first use. Every
// block of the library goes through here, so a test can make the next
// allocations fail and see each caller answer 13.
#include <cstdint>

class paHeap;

paHeap* sceneHeap();
// 16-byte aligned; null when the heap has none or bytes passes 2^31 - 1.
void* sceneAlloc(int64_t bytes);
void sceneFree(void* block); // null is allowed

// For tests: the allocations after the next `successes` ones fail, until
// called again with -1 (never).
void sceneFailAllocationsAfter(int32_t successes);
