#pragma once
// One incremental Lua garbage-collection step per frame on the thread
// "LuaGC", run while the main thread runs no Lua: a render task that a
// renderer kicks in the background of a frame and waits for before Lua runs
// again. A requested step that nobody kicked runs on the main thread at the
// end of the frame (stepIfPending).
#include "engine/core/threads/paEvent.h"
#include "engine/core/threads/paThread.h"
#include "engine/render/gpu/CIRenderTask.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

class CLuaGcTask : public CIRenderTask {
public:
    static constexpr int32_t kStepSize = 256;
    // Finalisers of bound objects (native destructors) run on this thread, so
    // it gets more stack than a bare collector would need.
    static constexpr int32_t kStackSize = 256 * 1024;

    // Creates the event and the thread; the thread starts on the first kick.
    explicit CLuaGcTask(lua_State* L = nullptr);
    ~CLuaGcTask() override;

    // Wakes the thread for the pending step, starting it the first time.
    // Nothing is pending: nothing happens.
    void kick() override;
    // Yields until the pending step has run.
    void wait() override;

    // Requests a step, unless disabled.
    void requestStep();
    // Runs a still-pending step on the calling thread.
    void stepIfPending();

    bool isPending() const { return __atomic_load_n(&m_pending, __ATOMIC_ACQUIRE) != 0; }
    bool isDisabled() const { return m_disabled != 0; }
    void setDisabled(bool disabled) { m_disabled = disabled ? 1 : 0; }

    static void* operator new(size_t size);
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void* block);

private:
    friend class CLuaGcTaskTestPeer; // what only tests read
    static void threadMain(void* task);
    void step();

    paEvent m_event;
    paThread m_thread;
    lua_State* m_state;
    uint8_t m_pending = 0;     // written by the main thread (set) and the stepping thread (clear)
    uint8_t m_keepRunning = 1;
    uint8_t m_disabled = 0;
    uint8_t m_started = 0;
};

PA_LUA_CLASS(CLuaGcTask, g_CLuaGcTaskClassInfo);

// Binds "CLuaGcTask" (base CIRenderTask) with the property "disabled".
void luaRegisterCLuaGcTask(paLuaTableScope& scope);
