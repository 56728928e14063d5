#pragma once
// The lifetime rule's checked handle (docs/architecture.md, "Lifetimes"): a
// native object's hold on the native memory of something a script can end
// (another bound object, a record inside a game-state block, a ring its
// owner frees). The bridge clears every watched pointer to an object it
// forgets (luaForgetObjectPointer: disposed, destroyed, handed back by its
// owner; luaForgetObjectPointersIn: its block freed; the finaliser of an
// owned instance or a handle's destruction) and moves those inside a
// game-state block that moves (the block's owner calls move), so a holder finds the
// record again at its new address. Check it at each use: null means the
// object ended; a binding turns that into a Lua error with `check`.
//
// A holder reads its pointer on the thread that runs the Lua state (where
// objects are disposed and blocks move); the list itself is locked, since
// a counted handle may end on another thread. Not copyable.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>

class paLuaWatchedPointer {
public:
    paLuaWatchedPointer() = default;
    paLuaWatchedPointer(const paLuaWatchedPointer&) = delete;
    paLuaWatchedPointer& operator=(const paLuaWatchedPointer&) = delete;
    ~paLuaWatchedPointer() { reset(nullptr); }

    // Watches the object (null stops watching).
    void reset(const void* object);
    // Read on the Lua state's thread only.
    const void* get() const { return m_object; }

    // The bridge's side: every watched pointer to the object becomes null.
    static void forget(const void* object);
    static void forgetIn(const void* begin, size_t size);
    // Pointers into [from, from + size) move to the same offset from `to`.
    static void move(const void* from, size_t size, const void* to);

private:
    void link();
    void unlink();

    const void* m_object = nullptr;
    paLuaWatchedPointer* m_previous = nullptr;
    paLuaWatchedPointer* m_next = nullptr;
};

[[noreturn]] void luaWatchedGoneError(lua_State* L, const char* owner, const char* what);

template <class T>
class paLuaWatched {
public:
    paLuaWatched() = default;
    explicit paLuaWatched(T* object) { m_pointer.reset(object); }

    void reset(T* object) { m_pointer.reset(object); }
    T* get() const { return static_cast<T*>(const_cast<void*>(m_pointer.get())); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return m_pointer.get() != nullptr; }

    // The object, or the Lua error "<owner>: its <what> was disposed or
    // went with its owner" when it ended.
    T& check(lua_State* L, const char* owner, const char* what) const
    {
        if (!get())
            luaWatchedGoneError(L, owner, what);
        return *get();
    }

private:
    paLuaWatchedPointer m_pointer;
};
