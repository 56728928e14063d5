/*
 * Runs Lua garbage-collection steps on a worker thread that the first kick starts. requestStep
 * sets m_pending, kick wakes the thread and wait yields until the flag clears; stepIfPending does
 * the work on the calling thread instead. Both sides share one Lua state without a lock, so the
 * caller must stay off it between kick and the end of wait.
 */
#include "game/app/script/CLuaGcTask.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "platform/sys/thread.h"

paLuaClassInfo g_CLuaGcTaskClassInfo;

void* CLuaGcTask::operator new(size_t size)
{
    return paAllocObject(size, nullptr, "the Lua garbage-collector task");
}

void CLuaGcTask::operator delete(void* block) { paFree(block); }

CLuaGcTask::CLuaGcTask(lua_State* L) : m_thread(threadMain, "LuaGC", kStackSize), m_state(L)
{
    m_event.create();
    m_thread.hint = 1;
    m_thread.setUserData(this);
}

CLuaGcTask::~CLuaGcTask()
{
    if (m_started) {
        // Cleared before the signal, so the woken thread finds it at the loop test and exits; the
        // event is destroyed only after the join.
        __atomic_store_n(&m_keepRunning, 0, __ATOMIC_RELEASE);
        m_event.signal();
        m_thread.join();
    }
    m_event.destroy();
}

void CLuaGcTask::requestStep()
{
    if (!m_disabled)
        __atomic_store_n(&m_pending, 1, __ATOMIC_RELEASE);
}

void CLuaGcTask::kick()
{
    if (!isPending())
        return;
    if (!m_started) {
        m_started = 1;
        m_thread.start();
        m_thread.setPriority(-1);
        m_thread.disablePriorityBoost();
    }
    m_event.signal();
}

void CLuaGcTask::wait()
{
    while (isPending())
        plat::yieldThread();
}

void CLuaGcTask::stepIfPending()
{
    if (!isPending())
        return;
    step();
    __atomic_store_n(&m_pending, 0, __ATOMIC_RELEASE);
}

void CLuaGcTask::step()
{
    lua_gc(m_state, LUA_GCSTEP, kStepSize);
}

void CLuaGcTask::threadMain(void* task)
{
    CLuaGcTask* self = static_cast<CLuaGcTask*>(task);
    while (__atomic_load_n(&self->m_keepRunning, __ATOMIC_ACQUIRE)) {
        if (self->isPending()) {
            self->step();
            // Cleared only after the step, with release order, so a caller leaving wait sees the
            // finished collection.
            __atomic_store_n(&self->m_pending, 0, __ATOMIC_RELEASE);
        }
        self->m_event.wait();
    }
}

void luaRegisterCLuaGcTask(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIRenderTaskRegistration);
    luaBeginClass<CLuaGcTask, CIRenderTask>(scope, "CLuaGcTask")
        .property("disabled", &CLuaGcTask::isDisabled, &CLuaGcTask::setDisabled)
        .registerVtable();
}
