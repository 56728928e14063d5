#include "engine/render/gpu/CAppGpuTaskService.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/gpu/CGpuTask.h"
#include "engine/render/gpu/detail/CLuaGpuTask.h"

CAppGpuTaskService::~CAppGpuTaskService()
{
    while (m_head)
        m_head->unlink();
}

void CAppGpuTaskService::queueTask(CGpuTask* task)
{
    task->m_done = false;
    task->unlink();
    CGpuTask** link = &m_head;
    while (*link)
        link = &(*link)->m_next;
    *link = task;
    task->m_link = link;
    task->m_next = nullptr;
    task->onQueued(this);
}

void CAppGpuTaskService::update(CRenderInterface* renderer)
{
    float budget = maximumPressure;
    for (int32_t ran = 0; CGpuTask* task = m_head; ++ran) {
        const float cost = task->m_cost;
        if (ran > 0 && budget < cost)
            break;
        // The task's own work may have ended it (its script called the
        // finaliser by hand), or taken it out already (a cancel from its
        // script): its onDequeued has run then, and must not run twice.
        if (task->runExecute(renderer) && task->isQueued()) {
            task->unlink();
            task->onDequeued(this);
        }
        budget -= cost;
    }
}

void CAppGpuTaskService::cancelAll()
{
    // The tasks queued now move to a list of their own: a cancel function
    // that queues a task again (or another) leaves it queued, rather than
    // giving this loop a new head for ever.
    CGpuTask* cancelling = m_head;
    m_head = nullptr;
    if (cancelling)
        cancelling->m_link = &cancelling;
    while (CGpuTask* task = cancelling) {
        task->unlink();
        task->runCancel();
    }
}

int32_t CAppGpuTaskService::getPendingTaskCount() const
{
    int32_t count = 0;
    for (const CGpuTask* task = m_head; task; task = task->m_next)
        ++count;
    return count;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CAppGpuTaskServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAppGpuTaskService, g_CAppGpuTaskServiceRegistration);

namespace {

void add(CAppGpuTaskService* service, CLuaGpuTask* task)
{
    service->queueTask(task);
}

void cancel(CAppGpuTaskService* service, CLuaGpuTask* task)
{
    task->cancel(service);
}

float getMaximumPressure(CAppGpuTaskService* service)
{
    return service->maximumPressure;
}

void setMaximumPressure(CAppGpuTaskService* service, float pressure)
{
    service->maximumPressure = pressure;
}

} // namespace

void luaRegisterCAppGpuTaskService(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CLuaGpuTaskRegistration);
    luaBeginClass<CAppGpuTaskService>(scope, "CAppGpuTaskService")
        .method("add", &add)
        .method("cancel", &cancel)
        .method("cancelAll", &CAppGpuTaskService::cancelAll)
        .method("pendingTasks", &CAppGpuTaskService::pendingTasks)
        .method("getPendingTaskCount", &CAppGpuTaskService::getPendingTaskCount)
        .property("maximumPressure", &getMaximumPressure, &setMaximumPressure);
}
