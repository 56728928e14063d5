#include "engine/render/gpu/detail/CLuaGpuTask.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/gpu/CAppGpuTaskService.h"

CLuaGpuTask::CLuaGpuTask(float cost, paLuaFunction execute, paLuaOptional<paLuaFunction> cancel)
    // Calls go to the state's main thread, never to the thread that made the
    // task: that may be a coroutine, ended or collected by the time it runs.
    : paLuaRefCountedHandle(this), CGpuTask(cost), m_L(luaServedMainThread()),
      m_execute(execute.state(), execute.index())
{
    if (cancel.present)
        m_cancel = paLuaRef(cancel.value.state(), cancel.value.index());
}

CLuaGpuTask::~CLuaGpuTask()
{
    dropFunctions();
}

void CLuaGpuTask::dropFunctions()
{
    const paLuaCurrentState current(luaThreadToCallOn(m_L));
    m_execute.release();
    m_cancel.release();
}

void CLuaGpuTask::callProtected(const paLuaRef& function, bool withRenderer)
{
    if (!function.isValid())
        return;
    lua_State* L = luaThreadToCallOn(m_L);
    const paLuaCurrentState current(L);
    const int top = lua_gettop(L);
    // The task's own value stays on the stack for the call: a script that
    // cancels the task and lets it go cannot have it collected under us.
    push(L);
    function.push(L);
    const int functionIndex = lua_gettop(L);
    // The renderer interface is not bound to Lua yet: scripts get nil.
    if (withRenderer)
        lua_pushnil(L);
    paLuaFunction(L, functionIndex).pcall(withRenderer ? 1 : 0, 0);
    lua_settop(L, top);
}

void CLuaGpuTask::execute(CRenderInterface*)
{
    callProtected(m_execute, true);
}

void CLuaGpuTask::onCancelled()
{
    callProtected(m_cancel, false);
}

void CLuaGpuTask::onQueued(CAppGpuTaskService*)
{
    if (m_queueCount == 0)
        hold();
    ++m_queueCount;
}

void CLuaGpuTask::onDequeued(CAppGpuTaskService*)
{
    // The functions go first: letting go of the object may destroy it.
    dropFunctions();
    if (--m_queueCount == 0)
        drop();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CLuaGpuTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLuaGpuTask, g_CLuaGpuTaskRegistration);

void luaRegisterCLuaGpuTask(paLuaTableScope& scope)
{
    // CLuaGpuTask(cost, execute [, cancel])
    luaBeginClass<CLuaGpuTask>(scope, "CLuaGpuTask")
        .handleConstructor<float, paLuaFunction, paLuaOptional<paLuaFunction>>()
        .property("isDone", &CGpuTask::isDone)
        .property("isCancelled", &CGpuTask::isCancelled);
}
