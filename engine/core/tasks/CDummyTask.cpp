/*
 * A task that does no work: its status and value are given at construction and changed by setters
 * or cancel, so Lua code can hold a task with a chosen outcome.
 */
#include "engine/core/tasks/CDummyTask.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"

CDummyTask::CDummyTask(ETaskStatus status, int32_t value)
    : m_status(status), m_value(value), m_lastError(CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE))
{
}

void CDummyTask::update(float /*seconds*/) {}

CPANetErrorInfo CDummyTask::getLastError()
{
    // Success and cancellation override the stored error; any other status, idle included, returns
    // it, and it starts as NET_API_CALL_FAILURE.
    if (m_status == kTaskSuccess)
        return CPANetErrorInfo::FromErrorCode(NET_SUCCESS);
    if (m_status == kTaskCancelled)
        return CPANetErrorInfo::FromErrorCode(NET_CANCELLED);
    return m_lastError;
}

bool CDummyTask::cancel()
{
    m_status = kTaskCancelled;
    m_value = 0;
    return true;
}

// ---------------------------------------------------------------- Lua class "CDummyTask"

paLuaClassInfo g_CDummyTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDummyTask, g_CDummyTaskRegistration);

void luaRegisterCDummyTask(paLuaTableScope& scope)
{
    // CTask is registered first because the class below names it as its base.
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaBeginClass<CDummyTask, CTask>(scope, "CDummyTask")
        .ownedConstructor<ETaskStatus, int32_t>()
        .method("setLastError", &CDummyTask::setLastError)
        .method("setStatus", &CDummyTask::setStatus)
        .registerVtable(CDummyTask(kTaskIdle, 0));
}
