#pragma once
// How the application makes and destroys the objects it owns: from the
// engine's heap, named for the out-of-memory report, and held by type so that
// letting go of the holder destroys the object. Shared by the main thread's
// init and shutdown and by the init thread.
#include "engine/core/malloc/paMemory.h"
#include "engine/render/base/paRefCounted.h"
#include "engine/render/textures/CTexturePack.h"

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace appobjects {

// Destroys an object `make` made. Held through a polymorphic base, the block
// of the whole object is the one freed.
template <class T>
struct Deleter {
    Deleter() = default;
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Deleter(const Deleter<U>&)
    {
        static_assert(std::is_same_v<T, U> || std::has_virtual_destructor_v<T>,
                      "an object held through a base is destroyed through it: the base needs a virtual destructor");
    }
    void operator()(T* object) const
    {
        void* block = object;
        if constexpr (std::is_polymorphic_v<T>)
            block = dynamic_cast<void*>(object);
        object->~T();
        paFree(block);
    }
};

template <class T>
using Owned = std::unique_ptr<T, Deleter<T>>;

template <class T, class... Args>
Owned<T> make(const char* what, Args&&... args)
{
    return Owned<T>(::new (paAllocObject(sizeof(T), nullptr, what)) T(std::forward<Args>(args)...));
}

// Gives back the one reference the application holds of a shared object.
struct ReleaseRef {
    void operator()(paReleasable* object) const { paReleaseRef(object); }
    // Packs are counted by the texture manager.
    void operator()(CTexturePack* pack) const
    {
        if (pack)
            pack->unload();
    }
};

template <class T>
using Held = std::unique_ptr<T, ReleaseRef>;

// The memory pack holding the game's scripts.
inline constexpr char kLuaPackName[] = "mempacks/lua.mempack.retail";

} // namespace appobjects
