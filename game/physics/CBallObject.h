#pragma once
// The match ball as a game object. Its least form: the transform the physics
// (or a replay) gives it, with its ground point, its visual, and the
// simulation task whose collision and crack impact events it hands the
// scripts, oldest first.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/CBallVisual.h"
#include "game/physics/CPhysicsState.h"

#include <memory>

class CPhysicsSimulationTask;
struct CCollisionEvent;
struct CPitchCrackImpactEvent;

class CBallObject {
public:
    void setTransform(const vec3& position, const quat& orientation)
    {
        m_position = position;
        m_groundPoint = {position.x, position.z};
        m_orientation = orientation;
    }

    const vec3& position() const { return m_position; }
    const vec2& groundPoint() const { return m_groundPoint; }
    const quat& orientation() const { return m_orientation; }
    // The copy of the physics state that applies to the ball now.
    CPhysicsState& physicsState() { return *m_physicsState; }
    const CPhysicsState& physicsState() const { return *m_physicsState; }
    CBallVisual& visual() { return m_visual; }
    const CBallVisual& visual() const { return m_visual; }

    // Not owned; the script's object keeps it alive.
    void setSimulationTask(CPhysicsSimulationTask* task) { m_task = task; }
    CPhysicsSimulationTask* simulationTask() const { return m_task; }
    // Take the oldest event out of the task's listener; false when there is
    // none or no task.
    bool takeCollisionEvent(CCollisionEvent* out);
    bool takePitchCrackImpactEvent(CPitchCrackImpactEvent* out);
    // Empties the task's events and active contacts.
    void resetEvents();

private:
    CPhysicsSimulationTask* m_task = nullptr;
    // Held apart: the record wants 16-byte alignment, which the script
    // object's storage does not promise.
    std::unique_ptr<CPhysicsState> m_physicsState = std::make_unique<CPhysicsState>();
    vec3 m_position;
    vec2 m_groundPoint;
    quat m_orientation = quat::identity();
    CBallVisual m_visual;
};

PA_LUA_CLASS(CBallObject, g_CBallObjectClassInfo);
extern int32_t g_CBallObjectRegistration;
// Binds "CBallObject" (after "CBallVisual"). initialise reads the table's
// "physicsSimulationTask" (a CPhysicsSimulationTask or nil); the ball object
// keeps the task's object. iterCollisionEvents and iterPitchCrackImpactEvents
// are iterators for a generic for: each step takes the oldest event out and
// gives a running index from 1 and the event.
void luaRegisterCBallObject(paLuaTableScope& scope);
