/*
 * Puts instruments in front of a Lua state's allocator. install saves the current function and
 * user data and sets allocate in their place; allocate forwards to that saved pair and passes what
 * succeeded to record. Installed instruments are linked through s_installed, which tells install
 * and remove whether they are the first or last on a state, and lets remove find the instrument
 * that wrapped this one.
 */
#include "engine/luabind/host/CILuaProfiler.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"

#include <lua.hpp>

paLuaClassInfo g_CILuaProfilerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCILuaProfiler, g_CILuaProfilerRegistration);

namespace {

// Installed instruments, the newest first (main thread only).
CILuaProfiler* s_installed = nullptr;

bool isMainThread(lua_State* L)
{
    // lua_pushthread leaves the thread on the stack besides answering, so the settop takes that
    // one value off again.
    const bool main = lua_pushthread(L) == 1;
    lua_settop(L, -2);
    return main;
}

int32_t installedOn(lua_State* L)
{
    // install sees 0 here when it is the first on L; remove still counts itself, so there 1 means
    // the last.
    int32_t count = 0;
    for (CILuaProfiler* profiler = s_installed; profiler; profiler = profiler->nextInstalled())
        count += profiler->getState() == L;
    return count;
}

// Not a binding: run through lua_cpcall, so LuaJIT's refusal is caught.
int switchJit(lua_State* L)
{
    const bool on = *static_cast<const bool*>(lua_touserdata(L, 1));
    // Turning the engine off keeps compiled traces running; flush them first.
    if (!on)
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | (on ? LUAJIT_MODE_ON : LUAJIT_MODE_OFF));
    return 0;
}

// False inside a finaliser, where LuaJIT refuses to switch with an error.
bool setJit(lua_State* L, bool on)
{
    bool value = on;
    if (lua_cpcall(L, switchJit, &value) == 0)
        return true;
    // A failed lua_cpcall leaves its error value on the stack; it is dropped here and only the
    // refusal is reported.
    lua_settop(L, -2);
    return false;
}

} // namespace

const char* luaProfilerErrorText(paLuaProfilerError error)
{
    switch (error) {
    case paLuaProfilerError::None:
        return "no error";
    case paLuaProfilerError::NotMainThread:
        return "a Lua profiler is installed from the main thread, not from a coroutine";
    case paLuaProfilerError::OtherState:
        return "the Lua profiler is installed on another state";
    case paLuaProfilerError::DuringCollection:
        return "a Lua profiler cannot be installed or removed during a garbage collection";
    case paLuaProfilerError::WrappedOver:
        return "the Lua profiler cannot be removed: another allocation wrapper was installed after it";
    }
    return "unknown error";
}

CILuaProfiler::~CILuaProfiler()
{
    // In this destructor the virtual calls stop at this class, so clearRecords is the empty one. A
    // derived instrument with records of its own must remove itself in its own destructor.
    if (m_state && remove(m_state) != paLuaProfilerError::None)
        paFatal("a Lua profiler destroyed while it cannot be removed");
}

paLuaProfilerError CILuaProfiler::install(lua_State* L)
{
    if (!L || !isMainThread(L))
        return paLuaProfilerError::NotMainThread;
    if (luaInFullCollection())
        return paLuaProfilerError::DuringCollection;
    if (m_state) {
        if (m_state != L)
            return paLuaProfilerError::OtherState;
        // The wrapper and the compiler setting stay as they are. Records go before the tree, since
        // they may point at its nodes.
        clearRecords();
        m_tree.reset();
        return paLuaProfilerError::None;
    }
    // The compiler is switched before the allocator is wrapped, so a refusal leaves the state and
    // this instrument unchanged.
    if (installedOn(L) == 0 && !setJit(L, false))
        return paLuaProfilerError::DuringCollection;
    // The root must exist before allocate can run for this state, because findPath starts from it.
    m_tree.reset();
    m_savedAllocate = lua_getallocf(L, &m_savedUserData);
    lua_setallocf(L, allocate, this);
    m_state = L;
    m_nextInstalled = s_installed;
    s_installed = this;
    return paLuaProfilerError::None;
}

paLuaProfilerError CILuaProfiler::remove(lua_State* L)
{
    if (!m_state)
        return paLuaProfilerError::None;
    if (L != m_state)
        return paLuaProfilerError::OtherState;
    if (luaInFullCollection())
        return paLuaProfilerError::DuringCollection;
    // Everything that can refuse comes before anything changes.
    void* userData = nullptr;
    const bool onTop = lua_getallocf(L, &userData) == allocate && userData == this;
    // Otherwise an instrument installed later wraps this one: it will call what this one called.
    CILuaProfiler* above = nullptr;
    if (!onTop) {
        above = s_installed;
        // If A was installed and then B, B's saved pair is (allocate, A); that pair is how B is
        // found when A is removed.
        while (above && !(above->m_savedAllocate == allocate && above->m_savedUserData == this))
            above = above->m_nextInstalled;
        if (!above)
            return paLuaProfilerError::WrappedOver;
    }
    m_removing = true;
    const bool switched = installedOn(L) != 1 || setJit(L, true);
    m_removing = false;
    if (!switched)
        return paLuaProfilerError::DuringCollection;
    if (onTop) {
        lua_setallocf(L, m_savedAllocate, m_savedUserData);
    } else {
        // B now calls what A called, so the chain stays whole without touching the state's
        // allocator, which is still B's.
        above->m_savedAllocate = m_savedAllocate;
        above->m_savedUserData = m_savedUserData;
    }
    unlink();
    m_state = nullptr;
    clearRecords();
    m_tree.clear();
    return paLuaProfilerError::None;
}

void CILuaProfiler::unlink()
{
    // Walking the address of each link makes removing the head and removing a middle instrument
    // the same step.
    CILuaProfiler** link = &s_installed;
    while (*link && *link != this)
        link = &(*link)->m_nextInstalled;
    if (*link)
        *link = m_nextInstalled;
    m_nextInstalled = nullptr;
}

void* CILuaProfiler::allocate(void* userData, void* block, size_t oldSize, size_t newSize)
{
    CILuaProfiler* self = static_cast<CILuaProfiler*>(userData);
    if (!self->m_state || self->m_removing || (!block && newSize == 0) || !self->wantsPath(block, oldSize, newSize))
        return self->m_savedAllocate(self->m_savedUserData, block, oldSize, newSize);
    // The path first: a resize of the Lua stack frees the frames it is read from.
    paLuaCallNode* path = self->m_tree.findPath(self->m_state);
    void* result = self->m_savedAllocate(self->m_savedUserData, block, oldSize, newSize);
    // A null result for a nonzero size is a failed allocation: the old block still stands, so
    // nothing is recorded. For size 0 null is the normal answer of a free.
    if (result || newSize == 0)
        self->record(path, block, result, oldSize, newSize);
    return result;
}

void luaRemoveProfilers(lua_State* L)
{
    CILuaProfiler* profiler = s_installed;
    while (profiler) {
        // Read before remove, which clears the link when it unlinks the instrument.
        CILuaProfiler* next = profiler->m_nextInstalled;
        if (profiler->m_state == L && profiler->remove(L) != paLuaProfilerError::None)
            paFatal("a Lua profiler could not be removed before its state closed");
        profiler = next;
    }
}

namespace {

// install and remove on the calling state, as scripts call them; a refusal
// is a Lua error.
void raiseRefusal(lua_State* L, paLuaProfilerError error)
{
    if (error != paLuaProfilerError::None)
        luaL_error(L, "%s", luaProfilerErrorText(error));
}
// The call is virtual, so a derived instrument's own install runs when a script calls this one.
void installOnCaller(CILuaProfiler* profiler, lua_State* L) { raiseRefusal(L, profiler->install(L)); }
void removeFromCaller(CILuaProfiler* profiler, lua_State* L) { raiseRefusal(L, profiler->remove(L)); }

} // namespace

void luaRegisterCILuaProfiler(paLuaTableScope& scope)
{
    luaBeginClass<CILuaProfiler>(scope, "CILuaProfiler")
        .method("install", &installOnCaller)
        .method("remove", &removeFromCaller);
}
