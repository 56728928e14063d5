#pragma once
// The application's queue of GPU tasks: each frame runs pending tasks in
// order while their costs fit the budget (maximumPressure); the first task
// of a frame always runs, whatever its cost. Main thread only.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CGpuTask;
class CLuaGpuTask;
class CRenderInterface;

class CAppGpuTaskService {
public:
    static constexpr float kDefaultPressure = 10.0f;

    CAppGpuTaskService() = default;
    // Leaves its tasks out of any list; their owners keep them.
    ~CAppGpuTaskService();
    CAppGpuTaskService(const CAppGpuTaskService&) = delete;
    CAppGpuTaskService& operator=(const CAppGpuTaskService&) = delete;

    // Clears done, moves the task to the tail and calls onQueued.
    void queueTask(CGpuTask* task);
    // Once a frame: runs tasks within the budget.
    void update(CRenderInterface* renderer);
    // Takes every task out, calling onCancelled (unless run and cancelled
    // already) but not onDequeued. A task a cancel function queues (again)
    // stays queued.
    void cancelAll();
    bool pendingTasks() const { return m_head != nullptr; }
    int32_t getPendingTaskCount() const;

    float maximumPressure = kDefaultPressure;

private:
    friend class CGpuTask;
    // Appending walks to the tail: taking a task out then touches only its
    // neighbours, whichever list it is in.
    CGpuTask* m_head = nullptr;
};
PA_LUA_CLASS(CAppGpuTaskService, g_CAppGpuTaskServiceClassInfo);

extern int32_t g_CAppGpuTaskServiceRegistration;
void luaRegisterCAppGpuTaskService(paLuaTableScope& scope);
