#include "engine/core/tasks/CTask.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

bool CTask::isComplete()
{
    const ETaskStatus status = getStatus();
    return status == kTaskError || status == kTaskSuccess || status == kTaskCancelled;
}

void* CTask::operator new(size_t size) noexcept
{
    return paAlloc(int32_t(size));
}

void CTask::operator delete(void* block)
{
    paFree(block);
}

// ---------------------------------------------------------------- Lua class "CTask"

namespace {

void updateTask(CTask& task, float seconds) { task.update(seconds); }

// Destroys the task. One a script constructed lives inside its userdata, and
// its finaliser destroys it in place; one native code handed out is deleted,
// and its userdata dies with it.
void disposeTask(CTask* task, lua_State* L)
{
    if (luaDisposeInlineInstance(L, 1, task))
        return;
    luaForgetObjectPointer(luaUserdataClass(L, 1), task);
    delete task;
}

} // namespace

paLuaClassInfo g_CTaskClassInfo;
paLuaClassInfo g_ETaskStatusClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTask, g_CTaskRegistration);

void luaRegisterCTask(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPANetErrorInfoRegistration); // getLastError's value
    paLuaEnumBuilder status;
    luaBeginEnum(scope.state(), status, &g_ETaskStatusClassInfo, "ETaskStatus");
    status.addValue(kTaskIdle, "idle")
        .addValue(kTaskBusy, "busy")
        .addValue(kTaskError, "error")
        .addValue(kTaskSuccess, "success")
        .addValue(kTaskCancelled, "cancelled")
        .setCount(kTaskStatusCount);
    status.close();
    luaBeginClass<CTask>(scope, "CTask")
        .method("update", updateTask)
        .method("isComplete", &CTask::isComplete)
        .method("cancel", &CTask::cancel)
        .method("getStatus", &CTask::getStatus)
        .method("getLastError", &CTask::getLastError)
        .method("dispose", &disposeTask);
}
