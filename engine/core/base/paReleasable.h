#pragma once
// The release interface of engine objects. A holder that drops its last use
// calls release and, when it answers true, destroy. Reference-counted
// handles override addRef and release.
//
// Objects of these classes are allocated from the engine heap through the
// class's own operator new, so destroy can delete one through any base.
#include <cstddef>

class paReleasable {
public:
    virtual ~paReleasable() = default;
    virtual void addRef() {}
    // True: the caller may destroy the object now.
    virtual bool release() { return true; }
    // Deletes the object through its destructor.
    virtual void destroy() { delete this; }
    // Destroys the object; null does nothing.
    static void destroy(paReleasable* object)
    {
        if (object)
            object->destroy();
    }

    static void* operator new(size_t size);
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void* block);
};
