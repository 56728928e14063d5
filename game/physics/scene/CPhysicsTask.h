#pragma once
// What moves the physics scene's bodies: tasks that a physics process runs
// in priority order, each taking as many steps as it wants per update
// (while beginStep answers true: step, then endStep; then finish).
//
// Each task owns a contact listener for the world, which adds to the
// world's listener the slots the ball's tasks need.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/physics/CPhysicsWorld.h"

#include <cstdint>

class CPhysicsProcess;
class CPhysicsScene;
class CPhysicsState;
struct paCrackHit;

class CPhysicsTaskListener : public paContactListener {
public:
    // Before a step: the state the step starts from, its end time, the scene.
    virtual void resetForStep(CPhysicsState* state, Time stepEnd, CPhysicsScene* scene) = 0;
    // After a step, with whether it was committed.
    virtual void afterStep(CPhysicsState* state, bool committed) = 0;
    virtual bool isOnGround() const = 0;
    virtual void reportCrackImpact(const paCrackHit& hit, float strength) = 0;

protected:
    ~CPhysicsTaskListener() = default;
};

class CPhysicsTask {
public:
    enum Priority : int32_t { PRIORITY_IDLE = 0, PRIORITY_HIGH = 1, PRIORITY_CRITICAL = 2 };

    CPhysicsTask() = default;
    CPhysicsTask(const CPhysicsTask&) = delete;
    CPhysicsTask& operator=(const CPhysicsTask&) = delete;
    // Leaves the process's list.
    virtual ~CPhysicsTask();
    // True when a step is to be taken, with its length in seconds.
    virtual bool beginStep(CPhysicsScene* scene, float* dt) = 0;
    virtual void step(CPhysicsScene* scene, float dt) = 0;
    virtual void endStep(CPhysicsScene* scene) = 0;
    // After the last step of an update.
    virtual void finish(CPhysicsScene*) {}

    CPhysicsProcess* process() const { return m_process; }

    int32_t priority = PRIORITY_IDLE;

private:
    friend class CPhysicsProcess;
    CPhysicsTask* m_next = nullptr;
    CPhysicsTask** m_link = nullptr; // null while in no list
    CPhysicsProcess* m_process = nullptr;
};

PA_LUA_CLASS(CPhysicsTask, g_CPhysicsTaskClassInfo);
extern int32_t g_CPhysicsTaskRegistration;
// "CPhysicsTask" (priority and the three priorities; no constructor).
void luaRegisterCPhysicsTask(paLuaTableScope& scope);
