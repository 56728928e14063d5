#pragma once
// The part of a chained pool that its teardown needs: a free list whose
// blocks may lie inside the pool's main storage or have been allocated on
// their own (each free block's first word links to the next).
#include <cstdint>

struct paChainPool {
    void* freeHead = nullptr;    // first free block
    void* mainStorage = nullptr; // the pool's main block, from the global heap
    int32_t mainStorageSize = 0; // bytes

    // Frees every free-list block outside the main storage, then the main
    // storage, and clears the three fields.
    void destroy();
};
