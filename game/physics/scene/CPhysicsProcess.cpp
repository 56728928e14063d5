#include "game/physics/scene/CPhysicsProcess.h"

#include "engine/luabind/paLuaBind.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsTask.h"

// ---------------------------------------------------------------- CPhysicsTask

CPhysicsTask::~CPhysicsTask() { CPhysicsProcess::removeTask(this); }

paLuaClassInfo g_CPhysicsTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsTask, g_CPhysicsTaskRegistration);

void luaRegisterCPhysicsTask(paLuaTableScope& scope)
{
    luaBeginClass<CPhysicsTask>(scope, "CPhysicsTask")
        .field("priority", &CPhysicsTask::priority)
        .number("PRIORITY_IDLE", CPhysicsTask::PRIORITY_IDLE)
        .number("PRIORITY_HIGH", CPhysicsTask::PRIORITY_HIGH)
        .number("PRIORITY_CRITICAL", CPhysicsTask::PRIORITY_CRITICAL);
}

// ---------------------------------------------------------------- CPhysicsProcess

CPhysicsProcess::~CPhysicsProcess()
{
    while (m_head)
        removeTask(m_head);
}

void CPhysicsProcess::addTask(CPhysicsTask* task)
{
    removeTask(task);
    CPhysicsTask** link = &m_head;
    while (*link && (*link)->priority >= task->priority)
        link = &(*link)->m_next;
    task->m_next = *link;
    if (task->m_next)
        task->m_next->m_link = &task->m_next;
    task->m_link = link;
    *link = task;
    task->m_process = this;
}

void CPhysicsProcess::removeTask(CPhysicsTask* task)
{
    if (!task->m_link)
        return;
    *task->m_link = task->m_next;
    if (task->m_next)
        task->m_next->m_link = task->m_link;
    task->m_next = nullptr;
    task->m_link = nullptr;
    task->m_process = nullptr;
}

CPhysicsTask* CPhysicsProcess::next(const CPhysicsTask* task) { return task->m_next; }

void CPhysicsProcess::update()
{
    for (CPhysicsTask* task = m_head; task; task = task->m_next) {
        float dt = 0.0f;
        while (task->beginStep(m_scene, &dt)) {
            task->step(m_scene, dt);
            task->endStep(m_scene);
        }
        task->finish(m_scene);
    }
}

paLuaClassInfo g_CPhysicsProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsProcess, g_CPhysicsProcessRegistration);

namespace {

// CPhysicsProcess(scene): the scene is kept with the process (luaKeepWith),
// so it lives as long as the process does.
void physicsProcessConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    CPhysicsScene* scene = static_cast<CPhysicsScene*>(luaCheckClassArgument(L, &g_CPhysicsSceneClassInfo, 2));
    new (storage) CPhysicsProcess(scene);
    luaMarkInstanceOwned(L, instance);
    luaKeepWith(L, instance, 1, 2);
}

void addTask(CPhysicsProcess& process, CPhysicsTask* task) { process.addTask(task); }
void removeTask(CPhysicsProcess&, CPhysicsTask* task) { CPhysicsProcess::removeTask(task); }
void physicsProcessUpdate(CPhysicsProcess& process) { process.update(); }

} // namespace

void luaRegisterCPhysicsProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsTaskRegistration);
    luaBeginClass<CPhysicsProcess>(scope, "CPhysicsProcess")
        .ownedConstructor(physicsProcessConstruct, 1)
        .method("addTask", &addTask)
        .method("removeTask", &removeTask)
        .method("update", &physicsProcessUpdate);
}
