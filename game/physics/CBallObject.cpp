#include "game/physics/CBallObject.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "game/physics/CCollisionEvent.h"
#include "game/physics/CPhysicsSimulationTask.h"

#include <lua.hpp>

bool CBallObject::takeCollisionEvent(CCollisionEvent* out)
{
    return m_task && m_task->listener().takeEvent(out);
}

bool CBallObject::takePitchCrackImpactEvent(CPitchCrackImpactEvent* out)
{
    return m_task && m_task->listener().takeCrackImpact(out);
}

void CBallObject::resetEvents()
{
    if (m_task)
        m_task->resetEvents();
}

// ---------------------------------------------------------------- Lua class "CBallObject"

paLuaClassInfo g_CBallObjectClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallObject, g_CBallObjectRegistration);

namespace {

vec3 position(const CBallObject& b) { return b.position(); }
quat orientation(const CBallObject& b) { return b.orientation(); }
vec2 groundPoint(const CBallObject& b) { return b.groundPoint(); }
void setTransform(CBallObject& b, const vec3& p, const quat& q) { b.setTransform(p, q); }
CBallVisual* visual(CBallObject& b) { return &b.visual(); }

// The userdata's environment table keeps, in slot 1, the simulation task's
// object, which the ball object points to.
void construct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    new (storage) CBallObject();
    luaMarkInstanceOwned(L, instance);
    lua_createtable(L, 1, 0);
    lua_setfenv(L, instance);
}

// initialise(table): hand-written because the task's object is kept with
// the ball object.
paLuaPushed initialise(CBallObject& ball, lua_State* L)
{
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_getfield(L, 2, "physicsSimulationTask");
    const int value = lua_gettop(L);
    CPhysicsSimulationTask* task = nullptr;
    if (!lua_isnil(L, value)) {
        task = static_cast<CPhysicsSimulationTask*>(luaToClassInstance(L, &g_CPhysicsSimulationTaskClassInfo, value));
        if (!task)
            luaL_error(L, "CBallObject.initialise: physicsSimulationTask must be a CPhysicsSimulationTask or nil, "
                          "got %s",
                       luaL_typename(L, value));
    }
    lua_getfenv(L, 1);
    lua_pushvalue(L, value);
    lua_rawseti(L, -2, 1);
    lua_settop(L, value - 1);
    ball.setSimulationTask(task);
    return paLuaPushed{0};
}

void resetEvents(CBallObject& b) { b.resetEvents(); }

// The event iterators: a position is the running index, from 1; at takes
// the oldest event out, so next only says whether one is waiting.
int32_t nextCollision(CBallObject& b, int32_t previous)
{
    CPhysicsSimulationTask* task = b.simulationTask();
    if (!task || task->listener().eventCount() == 0)
        return -1;
    return previous < 0 ? 1 : previous + 1;
}
CCollisionEvent collisionAt(CBallObject& b, int32_t)
{
    CCollisionEvent e;
    b.takeCollisionEvent(&e);
    return e;
}
// The event's class is registered by the match rules: a state without them
// gets an error rather than an event it cannot hold.
int32_t nextCrackImpact(CBallObject& b, int32_t previous)
{
    CPhysicsSimulationTask* task = b.simulationTask();
    if (!task || task->listener().crackImpactCount() == 0)
        return -1;
    if (!g_CPitchCrackImpactEventClassInfo.push)
        luaL_error(currentLuaState, "CBallObject.iterPitchCrackImpactEvents: CPitchCrackImpactEvent is not registered");
    return previous < 0 ? 1 : previous + 1;
}
CPitchCrackImpactEvent crackImpactAt(CBallObject& b, int32_t)
{
    CPitchCrackImpactEvent e;
    b.takePitchCrackImpactEvent(&e);
    return e;
}

} // namespace

void luaRegisterCBallObject(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBallVisualRegistration);
    luaRunClassRegistration(scope, g_CCollisionEventRegistration);
    luaRunClassRegistration(scope, g_CPhysicsSimulationTaskRegistration);
    luaBeginClass<CBallObject>(scope, "CBallObject")
        .ownedConstructor(construct, 0)
        .method("initialise", &initialise)
        .method("resetEvents", &resetEvents)
        .iterator("iterCollisionEvents", nextCollision, collisionAt)
        .iterator("iterPitchCrackImpactEvents", nextCrackImpact, crackImpactAt)
        .method("setTransform", &setTransform)
        .method("getVisual", &visual)
        .property("position", &position)
        .property("orientation", &orientation)
        .property("groundPoint", &groundPoint);
}
