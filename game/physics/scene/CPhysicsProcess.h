#pragma once
// Runs a scene's physics tasks once per update, in descending priority;
// tasks of equal priority run in the order they were added. A task is in at
// most one process's list: adding it again moves it. No task may be added or
// removed while update runs.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CPhysicsScene;
class CPhysicsTask;

class CPhysicsProcess {
public:
    explicit CPhysicsProcess(CPhysicsScene* scene) : m_scene(scene) {}
    // Unlinks every task, which outlives it.
    ~CPhysicsProcess();
    CPhysicsProcess(const CPhysicsProcess&) = delete;
    CPhysicsProcess& operator=(const CPhysicsProcess&) = delete;

    // Takes the task out of any list, then inserts it before the first task
    // of lower priority.
    void addTask(CPhysicsTask* task);
    // Unlinks the task; a task in no list is left alone.
    static void removeTask(CPhysicsTask* task);
    void update();

    CPhysicsScene* scene() const { return m_scene; }
    CPhysicsTask* first() const { return m_head; }
    static CPhysicsTask* next(const CPhysicsTask* task);

private:
    CPhysicsScene* m_scene;
    CPhysicsTask* m_head = nullptr;
};

PA_LUA_CLASS(CPhysicsProcess, g_CPhysicsProcessClassInfo);
extern int32_t g_CPhysicsProcessRegistration;
// "CPhysicsProcess"(scene): addTask, removeTask, update. A process made by a
// script keeps its scene alive.
void luaRegisterCPhysicsProcess(paLuaTableScope& scope);
