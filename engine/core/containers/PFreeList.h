#pragma once
// A fixed pool of equal elements threaded through their first word. The pool
// never grows: one allocation of count x element size, made by init. Owners
// take and give elements themselves, or through take/give below, which keep
// inUse and peak as the fields say.
#include <cstdint>

struct PFreeList {
    int32_t count = 0;         // elements made
    void* freeHead = nullptr;  // first free element, null when exhausted
    uint8_t* storage = nullptr;
    int32_t inUse = 0;
    int32_t peak = 0;
    int32_t elementSize = 0;   // set before init; raised to a pointer's size
    char name[64] = {};

    // Allocates count zeroed elements (16-byte aligned storage), threads them in
    // address order and copies the name (cut to 63 characters; null leaves
    // it empty). A negative count or one whose bytes overflow is a fatal stop.
    void init(int32_t count, const char* name);
    // Frees the storage; the pool is empty afterwards.
    void release();

    // The head element, or null when none is free.
    void* take();
    // Links an element of this pool in front of the head.
    void give(void* element);

    bool contains(const void* element) const;
    int32_t indexOf(const void* element) const;
    void* at(int32_t index) const { return storage + int64_t(index) * elementSize; }
};
