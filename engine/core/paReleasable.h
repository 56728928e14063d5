#pragma once
// The release interface of engine objects that several holders share. A
// holder that drops its last use calls release and, when it answers true,
// destroy. Reference-counted Lua handles override addRef and release.
#include "engine/core/malloc/paMemory.h"

#include <cstddef>

class paReleasable {
public:
    virtual ~paReleasable() = default;
    virtual void addRef() {}
    virtual bool release() { return true; }
    virtual void destroy() { delete this; }

    // Deletes the object through its destructor; null does nothing.
    static void destroy(paReleasable* object)
    {
        if (object)
            object->destroy();
    }

    static void* operator new(size_t size) { return paAlloc(int32_t(size)); }
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void* block) { paFree(block); }
};
