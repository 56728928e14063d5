#pragma once
// A long-running operation that scripts start and then poll (online requests,
// saves and loads, sign-in steps): a status that moves from idle or busy to
// error, success or cancelled, an update step, a cancel request and the last
// error. Every concrete task derives from CTask.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

enum ETaskStatus : int32_t {
    kTaskIdle = 0,
    kTaskBusy = 1,
    kTaskError = 2,
    kTaskSuccess = 3,
    kTaskCancelled = 4,
    kTaskStatusCount = 5,
};

class CTask {
public:
    virtual ~CTask() = default;
    virtual void update(float seconds) = 0;
    virtual ETaskStatus getStatus() = 0;
    virtual CPANetErrorInfo getLastError() = 0;
    // Asks the task to stop; false when it cannot be cancelled.
    virtual bool cancel() { return false; }

    // True once the status is error, success or cancelled.
    bool isComplete();

    // Tasks live in the global heap; null when it has no room.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);
};

PA_LUA_CLASS(CTask, g_CTaskClassInfo);
PA_LUA_VALUE_CLASS(ETaskStatus, g_ETaskStatusClassInfo);
extern int32_t g_CTaskRegistration;
// CTask and the enum ETaskStatus.
void luaRegisterCTask(paLuaTableScope& scope);
