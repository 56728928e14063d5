#pragma once
// The base of the Lua memory instruments: it wraps the allocation function of
// a main Lua state so that every allocation, resize and free passes through
// record() with the Lua call path that caused it. Nothing is wrapped while no
// instrument is installed, so the state's own allocator costs nothing extra.
//
// While any instrument is installed the JIT compiler is off (compiled traces
// keep the Lua frames out of date, and the call path is read from them); it
// is turned back on when the last one is removed.
//
// Main thread only, like the state. The state must stay open while an
// instrument is installed: the host removes them before it closes
// (luaRemoveProfilers).
#include "engine/luabind/host/paLuaCallTree.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

enum class paLuaProfilerError : int32_t {
    None,
    NotMainThread,     // install from a coroutine: the path is read from the main thread
    OtherState,        // removing from a state the instrument is not installed on
    DuringCollection,  // inside a collection: a finaliser, or the host's counted collection
    WrappedOver,       // something else wrapped the allocator after this instrument
};
const char* luaProfilerErrorText(paLuaProfilerError error);

class CILuaProfiler {
public:
    using AllocFn = void* (*)(void* userData, void* block, size_t oldSize, size_t newSize);

    CILuaProfiler() = default;
    // Removes the instrument when it is still installed.
    virtual ~CILuaProfiler();
    CILuaProfiler(const CILuaProfiler&) = delete;
    CILuaProfiler& operator=(const CILuaProfiler&) = delete;

    // Wraps the allocator of L (a main thread) with a new call tree. Installing
    // again while installed starts over: the first tree and records are freed.
    virtual paLuaProfilerError install(lua_State* L);
    // Restores the allocator and frees the tree and records; nothing to do
    // when not installed.
    virtual paLuaProfilerError remove(lua_State* L);

    bool isInstalled() const { return m_state != nullptr; }
    lua_State* getState() const { return m_state; }
    const paLuaCallTree& getCallTree() const { return m_tree; }
    CILuaProfiler* nextInstalled() const { return m_nextInstalled; }

protected:
    // One allocation of the wrapped allocator that succeeded: a new block
    // (oldBlock null), a resize, or a free (newSize 0). `path` is the call
    // path, taken before the allocation ran.
    virtual void record(paLuaCallNode* path, void* oldBlock, void* newBlock, size_t oldSize, size_t newSize) = 0;
    // Frees what the instrument records beside the tree.
    virtual void clearRecords() {}
    // Whether this allocation is recorded at all (reading the path is the
    // cost of an instrument).
    virtual bool wantsPath(void* oldBlock, size_t oldSize, size_t newSize) const = 0;

    paLuaCallTree m_tree;

private:
    static void* allocate(void* self, void* block, size_t oldSize, size_t newSize);
    void unlink();

    lua_State* m_state = nullptr;
    // Set while removing: what the removal allocates (switching the compiler
    // back on) is not recorded, so a removal from this class's destructor,
    // the derived part gone, never reaches record or wantsPath.
    bool m_removing = false;
    AllocFn m_savedAllocate = nullptr;
    void* m_savedUserData = nullptr;
    CILuaProfiler* m_nextInstalled = nullptr;

    friend void luaRemoveProfilers(lua_State* L);
};

// Removes every instrument installed on L, the newest first; the host calls
// it before it closes the state.
void luaRemoveProfilers(lua_State* L);

PA_LUA_CLASS(CILuaProfiler, g_CILuaProfilerClassInfo);
// Binds "CILuaProfiler" with `install` and `remove` on the calling state; on
// the registration list, so that the instruments can run it first.
void luaRegisterCILuaProfiler(paLuaTableScope& scope);
extern int32_t g_CILuaProfilerRegistration;
