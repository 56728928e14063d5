#pragma once
// A releasable object shared by reference count: made with one reference,
// which its maker hands to the first holder. Each holder gives its
// reference back with paReleaseRef; the last one destroys the object.
#include "engine/core/base/paReleasable.h"

#include <cstdint>

class paRefCounted : public paReleasable {
public:
    void addRef() override { __atomic_add_fetch(&m_refs, 1, __ATOMIC_RELAXED); }
    bool release() override { return __atomic_sub_fetch(&m_refs, 1, __ATOMIC_ACQ_REL) == 0; }
    int32_t getRefCount() const { return __atomic_load_n(&m_refs, __ATOMIC_RELAXED); }

private:
    int32_t m_refs = 1;
};

// Gives one reference back; null does nothing.
inline void paReleaseRef(paReleasable* object)
{
    if (object && object->release())
        object->destroy();
}
