#include "game/physics/scene/CPhysicsObject.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paPhysicsLua.h"
#include "engine/physics/paRigidBody.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/prediction/CPositionInfo.h"

// ---------------------------------------------------------------- CPhysicsObject

void CPhysicsObject::initialise(CPhysicsWorld* w, paCollisionShape* s, paRigidBody* body, CModel* m)
{
    world = w;
    shape = s;
    // A holder's reference: a script's decRef cannot take it away.
    if (shape)
        shapeAddHolder(shape);
    rigidBody = body;
    // A holder's reference too: a script's unloadModel cannot take it away.
    model = m;
    if (model && model->getManager())
        model->addReference();
    if (world && rigidBody)
        world->addRigidBody(rigidBody);
    if (rigidBody && model)
        updatePosition();
}

void CPhysicsObject::finalise()
{
    // A model made without a manager belongs to whoever made it.
    if (model && model->getManager())
        model->release();
    model = nullptr;
    if (rigidBody && world) {
        world->removeRigidBody(rigidBody);
        destroyRigidBody(world, rigidBody);
    }
    rigidBody = nullptr;
    if (shape)
        shapeDropHolder(shape);
    shape = nullptr;
    world = nullptr;
}

void CPhysicsObject::updatePosition()
{
    if (!rigidBody || !model)
        return;
    float m[16];
    matrix33FromQuat(m, rigidBody->m_bodyToWorldOrientation);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m[row * 4 + column] *= modelScale;
    m[12] = rigidBody->m_bodyToWorldPosition.x;
    m[13] = rigidBody->m_bodyToWorldPosition.y;
    m[14] = rigidBody->m_bodyToWorldPosition.z;
    m[15] = 1.0f;
    model->setMatrix(m);
}

void CPhysicsObject::reset(const frame& f)
{
    if (!rigidBody)
        return;
    bodySetPose(rigidBody, f.q, vec3(f.t.x, f.t.y, f.t.z));
    bodySetLinearVelocity(rigidBody, vec3::Zero());
    bodySetAngularVelocity(rigidBody, vec3::Zero());
}

// ---------------------------------------------------------------- CPhysicsStump

void CPhysicsStump::initialise(uint8_t stumpId, const CIdManager* ids, CIdPool* obstacles, CIdPool* positions,
                               CPhysicsWorld* w, paCollisionShape* s, paRigidBody* body, CModel* m, paTether* bottom,
                               paTether* top)
{
    id = stumpId;
    if (obstacles && positions && id < 128) {
        CObstacle* obstacle = static_cast<CObstacle*>(obstacles->insert(id, ids));
        *obstacle = CObstacle();
        obstacle->radius = s->capsule.radius;
        // Players steer around the middle stump of each end only.
        obstacle->avoidanceRadius = body->m_bodyToWorldPosition.x == 0.0f ? 0.5f : 0.0f;
        obstacle->movablePriority = kMovablePriority_Stump;
        CPositionInfo* position = static_cast<CPositionInfo*>(positions->insert(id, ids));
        position->set(vec2(body->m_bodyToWorldPosition.x, body->m_bodyToWorldPosition.z), vec2(1.0f, 0.0f));
    }
    CPhysicsObject::initialise(w, s, body, m);
    bottomTether = bottom;
    topTether = top;
}

void CPhysicsStump::finalise(CIdPool* obstacles, CIdPool* positions)
{
    if (id < 128 && obstacles && positions) {
        if (obstacles->positionOf(id) < 128)
            obstacles->removeAt(id, obstacles->positionOf(id));
        if (positions->positionOf(id) < 128)
            positions->removeAt(id, positions->positionOf(id));
    }
    if (topTether)
        destroyTether(topTether);
    topTether = nullptr;
    if (bottomTether)
        destroyTether(bottomTether);
    bottomTether = nullptr;
    CPhysicsObject::finalise();
}

bool CPhysicsStump::isDislodged() const { return bottomTether && !bottomTether->enabled; }

// ---------------------------------------------------------------- models

CModel* luaCheckOptionalModel(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return nullptr;
    if (!g_CModelClassInfo.name)
        luaL_argerror(L, index, "a CModel or nil expected");
    return static_cast<CModel*>(luaCheckClassArgument(L, &g_CModelClassInfo, index));
}

int luaPushModel(lua_State* L, CModel* model)
{
    if (!model || !g_CModelClassInfo.name || !luaIsClassRegistered(g_CModelClassInfo)) {
        lua_pushnil(L);
        return 1;
    }
    return g_CModelClassInfo.push(L, &g_CModelClassInfo, model);
}

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CPhysicsObjectClassInfo;
paLuaClassInfo g_CPhysicsStumpClassInfo;
paLuaClassInfo g_CPhysicsBailClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsObject, g_CPhysicsObjectRegistration);

namespace {

// initialise(world, shape, body, model or nil): the body must be the world's
// and out of it; an object holds one body at a time.
void luaInitialise(CPhysicsObject& object, lua_State* L, CPhysicsWorld* world, paCollisionShape* shape,
                   paRigidBody* body, paLuaChecked<luaCheckOptionalModel> model)
{
    if (object.rigidBody)
        physicsLuaError(L, "CPhysicsObject:initialise: the object holds a body already (finalise it first)");
    if (body->m_world != world)
        physicsLuaError(L, "CPhysicsObject:initialise: the CRigidBody belongs to another CPhysicsWorld");
    if (body->worldPrevLink)
        physicsLuaError(L, "CPhysicsObject:initialise: the CRigidBody is in the world already");
    object.initialise(world, shape, body, model.value);
}
void luaFinalise(CPhysicsObject& object) { object.finalise(); }
void luaUpdatePosition(CPhysicsObject& object) { object.updatePosition(); }
void luaReset(CPhysicsObject& object, frame f) { object.reset(f); }
paRigidBody* luaRigidBody(CPhysicsObject& object) { return object.rigidBody; }
paLuaPushed luaModel(CPhysicsObject& object, lua_State* L) { return {luaPushModel(L, object.model)}; }
float luaModelScale(CPhysicsObject& object) { return object.modelScale; }
void luaSetModelScale(CPhysicsObject& object, float scale) { object.modelScale = scale; }

template <class T>
paLuaView<CPhysicsObject> luaPhysicsObject(T& record)
{
    return {&record.physicsObject()};
}

} // namespace

void luaRegisterCPhysicsObject(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsWorldRegistration);
    luaBeginClass<CPhysicsObject>(scope, "CPhysicsObject")
        .ownedConstructor<>()
        .method("initialise", &luaInitialise)
        .method("finalise", &luaFinalise)
        .method("updatePosition", &luaUpdatePosition)
        .method("reset", &luaReset)
        .property("rigidBody", &luaRigidBody)
        .property("model", &luaModel)
        .property("modelScale", &luaModelScale, &luaSetModelScale);
    luaBeginClass<CPhysicsStump>(scope, "CPhysicsStump").property("physicsObject", &luaPhysicsObject<CPhysicsStump>);
    luaBeginClass<CPhysicsBail>(scope, "CPhysicsBail").property("physicsObject", &luaPhysicsObject<CPhysicsBail>);
}
