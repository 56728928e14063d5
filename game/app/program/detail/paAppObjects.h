#pragma once
// How the application makes and destroys the objects it owns: from the
// engine's heap, named for the out-of-memory report. Shared by the main
// thread's init and shutdown and by the init thread.
#include "engine/core/malloc/paMemory.h"

#include <new>
#include <utility>

namespace appobjects {

template <class T, class... Args>
T* make(const char* what, Args&&... args)
{
    return ::new (paAllocObject(sizeof(T), nullptr, what)) T(std::forward<Args>(args)...);
}

// Destroys and clears; a null pointer is left alone.
template <class T>
void destroy(T*& object)
{
    if (!object)
        return;
    object->~T();
    paFree(object);
    object = nullptr;
}

// The memory pack holding the game's scripts.
inline constexpr char kLuaPackName[] = "mempacks/lua.mempack.retail";

} // namespace appobjects
