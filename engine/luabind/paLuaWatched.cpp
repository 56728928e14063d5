#include "engine/luabind/paLuaWatched.h"

#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

// Every watched pointer that points at something; few live at once (tasks,
// player collisions), so the bridge's forgets walk the whole list.
// A handle may end on another thread (the last drop of a counted object),
// so the list has a lock; uncontended, it costs little.
paLuaWatchedPointer* g_luaWatchedHead = nullptr;
std::mutex g_luaWatchedLock;
// Pointers in the list, changed under the lock: a forget with none linked
// (every owned instance's finaliser forgets its object) takes no lock.
std::atomic<int32_t> g_luaWatchedCount{0};

bool luaWatchedInside(const void* object, const void* begin, size_t size)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(object);
    const uintptr_t low = reinterpret_cast<uintptr_t>(begin);
    return at >= low && at - low < size;
}

} // namespace

void paLuaWatchedPointer::link()
{
    m_previous = nullptr;
    m_next = g_luaWatchedHead;
    if (m_next)
        m_next->m_previous = this;
    g_luaWatchedHead = this;
    g_luaWatchedCount.store(g_luaWatchedCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void paLuaWatchedPointer::unlink()
{
    if (m_previous)
        m_previous->m_next = m_next;
    else
        g_luaWatchedHead = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_previous = m_next = nullptr;
    g_luaWatchedCount.store(g_luaWatchedCount.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

void paLuaWatchedPointer::reset(const void* object)
{
    const std::lock_guard<std::mutex> lock(g_luaWatchedLock);
    if (m_object)
        unlink();
    m_object = object;
    if (m_object)
        link();
}

void paLuaWatchedPointer::forget(const void* object)
{
    forgetIn(object, 1);
}

void paLuaWatchedPointer::forgetIn(const void* begin, size_t size)
{
    // A pointer linked on another thread without ordering against this
    // forget could not be to what this forgets: its object is ending here.
    if (g_luaWatchedCount.load(std::memory_order_acquire) == 0)
        return;
    const std::lock_guard<std::mutex> lock(g_luaWatchedLock);
    for (paLuaWatchedPointer* w = g_luaWatchedHead; w;) {
        paLuaWatchedPointer* next = w->m_next;
        if (luaWatchedInside(w->m_object, begin, size)) {
            w->unlink();
            w->m_object = nullptr;
        }
        w = next;
    }
}

void paLuaWatchedPointer::move(const void* from, size_t size, const void* to)
{
    const std::lock_guard<std::mutex> lock(g_luaWatchedLock);
    for (paLuaWatchedPointer* w = g_luaWatchedHead; w; w = w->m_next) {
        if (luaWatchedInside(w->m_object, from, size)) {
            const uintptr_t offset = reinterpret_cast<uintptr_t>(w->m_object) - reinterpret_cast<uintptr_t>(from);
            w->m_object = static_cast<const unsigned char*>(to) + offset;
        }
    }
}

void luaWatchedGoneError(lua_State* L, const char* owner, const char* what)
{
    luaL_error(L, "%s: its %s was disposed or went with its owner", owner, what);
    __builtin_unreachable();
}
