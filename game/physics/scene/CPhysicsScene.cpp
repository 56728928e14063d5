#include "game/physics/scene/CPhysicsScene.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paPhysicsLua.h"
#include "engine/physics/paRigidBody.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr uint32_t kNoOwner = 128;
constexpr float kStumpDamping = 0.7f;
constexpr float kBailAngularDamping = 0.8f;
constexpr float kBailLinearDamping = 1.0f;
constexpr float kBailOffset = 0.005f; // the capsule's centre along its axis

// One colour per collider kind, for the world's debug drawing.
const vec4 kColours[CPhysicsEnum_Count] = {
    {0.0f, 0.0f, 0.0f, 0.5f}, {1.0f, 1.0f, 0.0f, 0.5f}, {0.2f, 0.2f, 0.2f, 0.5f}, {1.0f, 0.0f, 0.0f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 1.0f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.0f, 1.0f, 0.0f, 0.5f},
    {1.0f, 0.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 1.0f, 0.5f},
    {1.0f, 0.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.8f, 0.0f, 0.5f}};

// The capsule axis (local z) points up; local x along +x at end 0, -x at end 1.
quat stumpRotation(int32_t end)
{
    return end == 0 ? quat::fromSuppliedMatrix3(vec3(1, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0))
                    : quat::fromSuppliedMatrix3(vec3(-1, 0, 0), vec3(0, 0, 1), vec3(0, 1, 0));
}

// Bail 1 lies along +x; bail 0 is that turned by pi about y.
quat bailRotation(int32_t bail)
{
    return bail == 1 ? quat::fromSuppliedMatrix3(vec3(0, 0, -1), vec3(0, 1, 0), vec3(1, 0, 0))
                     : quat::fromSuppliedMatrix3(vec3(0, 0, 1), vec3(0, 1, 0), vec3(-1, 0, 0));
}

vec3 stumpRestPosition(const vec2& ground, float height, float depth)
{
    return vec3(ground.x, (height + depth) * 0.5f - depth, ground.y);
}

vec3 stumpCentreOfMass(float height, float depth) { return vec3(0.0f, 0.0f, depth - (height + depth) * 0.5f + 0.1f); }

int32_t stumpSlot(int32_t end, int32_t stump) { return 1 + end * CPhysicsScene::kStumpsPerEnd + stump; }
int32_t bailSlot(int32_t end, int32_t bail)
{
    return 1 + CPhysicsScene::kEnds * CPhysicsScene::kStumpsPerEnd + end * CPhysicsScene::kBailsPerEnd + bail;
}

// The slot of a named body in a state made by the constructor.
CPhysicsObjectState* namedSlot(CPhysicsState* state, int32_t slot)
{
    return state->findObjectState(CPhysicsState::kBodyNames[slot]);
}
const CPhysicsObjectState* namedSlot(const CPhysicsState& state, int32_t slot)
{
    return state.findObjectState(CPhysicsState::kBodyNames[slot]);
}

void forgetScriptView(const paLuaClassInfo* info, const void* object)
{
    if (g_luaBridgeState)
        luaForgetObjectPointer(info, object);
}

} // namespace

CPhysicsScene::CPhysicsScene(CIdManager* ids, CIdPool* obstacles, CIdPool* positions)
    : m_ids(ids), m_obstacles(obstacles), m_positions(positions)
{
    m_world = new CPhysicsWorld(kMaxStatic, kStaticTypes, kMaxBodies, kPredictionTime);
    m_world->setGravity(vec3(0.0f, -9.8f, 0.0f));
    m_world->setDebugColours(kColours, CPhysicsEnum_Count);
    if (collisionShapesInitialised() && collisionShapesInUse() < collisionShapesCapacity()) {
        m_groundPlane = makePlaneShape(vec3(0.0f, 1.0f, 0.0f));
        m_groundPlane->m_collisionType = CPhysicsEnum_Ground;
        m_groundPlane->m_collisionMask = 0;
        m_groundPlane->m_userData = kNoOwner;
        m_groundPlane->m_friction = m_params.groundFriction;
        m_groundPlane->m_restitution = m_params.groundRestitution;
        // The maker's reference becomes the scene's holder reference.
        shapeAddHolder(m_groundPlane);
        shapeDecRef(m_groundPlane);
        m_world->addStaticShape(m_groundPlane);
    }
    m_process = new CPhysicsProcess(this);
}

CPhysicsScene::~CPhysicsScene()
{
    if (!isDisposed()) {
        // Collected without dispose: the pools may be gone already.
        m_obstacles = nullptr;
        m_positions = nullptr;
        dispose();
    }
    for (Prop& prop : m_props)
        prop.name.~paString();
    m_props.clear();
}

void CPhysicsScene::freeProp(CPhysicsObject* object)
{
    object->finalise();
    forgetScriptView(&g_CPhysicsObjectClassInfo, object);
    delete object;
}

void CPhysicsScene::dispose()
{
    if (isDisposed())
        return;
    forgetScriptView(&g_CPhysicsProcessClassInfo, m_process);
    delete m_process;
    m_process = nullptr;
    for (Prop& prop : m_props) {
        freeProp(prop.object);
        prop.name.~paString();
    }
    m_props.clear();
    for (int32_t end = 0; end < kEnds; ++end) {
        for (CPhysicsStump& stump : m_stumps[end])
            stump.finalise(m_obstacles, m_positions);
        for (CPhysicsBail& bail : m_bails[end])
            bail.finalise();
    }
    removeBall();
    setBatCollisionShape(nullptr);
    if (m_groundPlane)
        shapeDropHolder(m_groundPlane);
    m_groundPlane = nullptr;
    forgetScriptView(&g_CPhysicsWorldClassInfo, m_world);
    delete m_world;
    m_world = nullptr;
    // Let go by the world's bodies already.
    for (int32_t i = 0; i < m_testTetherCount; ++i)
        destroyTether(m_testTethers[i]);
    m_testTetherCount = 0;
}

void CPhysicsScene::update()
{
    if (m_process)
        m_process->update();
}

void CPhysicsScene::updateModelPositions()
{
    for (int32_t end = 0; end < kEnds; ++end) {
        for (CPhysicsStump& stump : m_stumps[end])
            stump.updatePosition();
        for (CPhysicsBail& bail : m_bails[end])
            bail.updatePosition();
    }
    for (const Prop& prop : m_props)
        prop.object->updatePosition();
}

CPhysicsStump* CPhysicsScene::getStump(int32_t end, int32_t stump)
{
    if (end < 0 || end >= kEnds || stump < 0 || stump >= kStumpsPerEnd)
        return nullptr;
    return &m_stumps[end][stump];
}

CPhysicsBail* CPhysicsScene::getBail(int32_t end, int32_t bail)
{
    if (end < 0 || end >= kEnds || bail < 0 || bail >= kBailsPerEnd)
        return nullptr;
    return &m_bails[end][bail];
}

CPhysicsObject* CPhysicsScene::getProp(const paString& name) const
{
    for (const Prop& prop : m_props)
        if (prop.name == name)
            return prop.object;
    return nullptr;
}

CPhysicsObject* CPhysicsScene::createStump(uint8_t id, int32_t end, int32_t stump, const vec2& ground, CModel* model,
                                           float height, float depth, float radius, float mass, float restitution)
{
    CPhysicsStump& record = m_stumps[end][stump];
    record.finalise(m_obstacles, m_positions);
    const float length = height + depth;
    paCollisionShape* shape = makeCapsuleShape(length, radius);
    shape->m_collisionType = CPhysicsEnum_Stump;
    shape->m_collisionMask = paPhysicsMasks::kStump;
    shape->m_userData = kNoOwner;
    shape->m_restitution = restitution;
    const quat rotation = stumpRotation(end);
    const vec3 position = stumpRestPosition(ground, height, depth);
    paRigidBody* body = createRigidBody(m_world, shape, mass, 1.0f / mass, rotation, position);
    body->m_linearDamping = kStumpDamping;
    body->m_angularDamping = kStumpDamping;
    bodySetLocalCenterOfMass(body, stumpCentreOfMass(height, depth));
    paTether* bottom = createTether(body, vec3(0.0f, 0.0f, -length * 0.5f), vec3(ground.x, -depth, ground.y), 0.0f);
    paTether* top = createTether(body, vec3(0.0f, 0.0f, length * 0.5f), vec3(ground.x, height, ground.y), 0.0f);
    record.initialise(id, m_ids, m_obstacles, m_positions, m_world, shape, body, model, bottom, top);
    shapeDecRef(shape); // the record holds its own reference
    addKnownPosition(position);
    addKnownOrientation(rotation);
    return &record;
}

CPhysicsObject* CPhysicsScene::createBail(int32_t end, int32_t bail, const vec2& ground, CModel* model, float height,
                                          float radius, float length, float mass, float restitution)
{
    CPhysicsBail& record = m_bails[end][bail];
    record.finalise();
    const quat rotation = bailRotation(bail);
    const vec3 position(ground.x, height, ground.y);
    paCollisionShape* shape = makeCapsuleShape(length, radius);
    shape->m_shapeToParent[14] = kBailOffset;
    shape->m_collisionType = CPhysicsEnum_Bail;
    shape->m_collisionMask = 0;
    shape->m_userData = kNoOwner;
    shape->m_restitution = restitution;
    paRigidBody* body = createRigidBody(m_world, shape, mass, 1.0f / mass, rotation, position);
    body->m_gravityMult = 0.0f;
    body->m_angularDamping = kBailAngularDamping;
    body->m_linearDamping = kBailLinearDamping;
    bodySetLocalCenterOfMass(body, vec3(0.0f, 0.0f, kBailOffset));
    record.initialise(m_world, shape, body, model);
    shapeDecRef(shape);
    addKnownPosition(position);
    addKnownOrientation(rotation);
    return &record;
}

void CPhysicsScene::createTestGeometry()
{
    paCollisionShape* shape = makeCapsuleShape(1.0f, 0.05f);
    shape->m_collisionType = CPhysicsEnum_TestCollision;
    shape->m_collisionMask = paPhysicsMasks::bit(CPhysicsEnum_Ball);
    shape->m_userData = kNoOwner;
    paRigidBody* body = createRigidBody(m_world, shape, 1.0f, 1.0f, quat::identity(), vec3(0.0f, 2.0f, 0.0f));
    m_world->addRigidBody(body);
    shapeDecRef(shape); // the body holds it
    if (m_testTetherCount + 2 <= int32_t(sizeof m_testTethers / sizeof m_testTethers[0])) {
        m_testTethers[m_testTetherCount++] =
            createTether(body, vec3(0.0f, 0.0f, 0.5f), vec3(0.0f, 2.0f, 0.5f), 0.5f);
        m_testTethers[m_testTetherCount++] =
            createTether(body, vec3(0.0f, 0.0f, -0.5f), vec3(0.0f, 2.0f, -0.5f), 0.0f);
    }
}

void CPhysicsScene::resetStump(int32_t end, int32_t stump, const vec2& ground, float height, float depth)
{
    CPhysicsStump& record = m_stumps[end][stump];
    if (!record.rigidBody)
        return;
    if (m_obstacles && record.id < 128)
        if (void* obstacle = m_obstacles->find(record.id))
            static_cast<CObstacle*>(obstacle)->collidable = 1;
    paRigidBody* body = record.rigidBody;
    body->m_shape->m_collisionMask = paPhysicsMasks::kStump;
    body->m_linearDamping = kStumpDamping;
    body->m_angularDamping = kStumpDamping;
    bodySetLocalCenterOfMass(body, stumpCentreOfMass(height, depth));
    record.reset(frame::fromQuatPos(stumpRotation(end), stumpRestPosition(ground, height, depth)));
    for (paTether* tether : {record.bottomTether, record.topTether}) {
        if (tether) {
            tether->enabled = true;
            tether->length = 0.0f;
        }
    }
}

void CPhysicsScene::resetBail(int32_t end, int32_t bail, const vec2& ground, float height)
{
    CPhysicsBail& record = m_bails[end][bail];
    if (!record.rigidBody)
        return;
    paRigidBody* body = record.rigidBody;
    body->m_shape->m_collisionMask = 0;
    body->m_gravityMult = 0.0f;
    body->m_angularDamping = kBailAngularDamping;
    body->m_linearDamping = kBailLinearDamping;
    const float* m = body->m_shape->m_shapeToParent;
    bodySetLocalCenterOfMass(body, vec3(m[12], m[13], m[14]));
    record.reset(frame::fromQuatPos(bailRotation(bail), vec3(ground.x, height, ground.y)));
}

void CPhysicsScene::resetBall()
{
    bodySetPose(m_ballBody, quat::identity(), vec3::Zero());
    bodySetLinearVelocity(m_ballBody, vec3::Zero());
    bodySetAngularVelocity(m_ballBody, vec3::Zero());
    m_ballBody->m_linearDamping = m_params.ballLinearDampingInAir;
    m_ballBody->m_angularDamping = m_params.ballAngularDampingDefault;
    if (m_ballShape)
        m_ballShape->m_collisionMask = 0;
}

void CPhysicsScene::removeBall()
{
    if (m_ballBody) {
        m_world->removeRigidBody(m_ballBody);
        destroyRigidBody(m_world, m_ballBody);
        m_ballBody = nullptr;
    }
    setBallCollisionShape(nullptr);
}

void CPhysicsScene::createBallPhysicsObject(float majorDiameter, float mass, float friction, float restitution)
{
    // An earlier ball would be left stepping unseen.
    removeBall();
    paCollisionShape* shape = makeSphereShape(majorDiameter * 0.5f);
    shape->m_friction = friction;
    shape->m_restitution = restitution;
    shape->m_collisionType = CPhysicsEnum_Ball;
    shape->m_collisionMask = 0;
    paRigidBody* body = createRigidBody(m_world, shape, mass, 1.0f / mass, quat::identity(), vec3::Zero());
    m_world->addRigidBody(body);
    m_ballBody = body;
    setBallCollisionShape(shape);
    shapeDecRef(shape);
}

CPhysicsObject* CPhysicsScene::createPhysicsProp(const paString& name, const frame& initial, CModel* model,
                                                 paCollisionShape* shape, float mass, const vec3& centreOfMass)
{
    Prop* slot = nullptr;
    for (Prop& prop : m_props) {
        if (prop.name == name) {
            // The earlier prop would otherwise step on unseen; it goes first,
            // so a full world has room for the new body.
            freeProp(prop.object);
            prop.object = nullptr;
            slot = &prop;
        }
    }
    if (!slot) {
        slot = m_props.pushBack();
        new (&slot->name) paString(name);
    }
    paRigidBody* body =
        createRigidBody(m_world, shape, mass, 1.0f / mass, initial.q, vec3(initial.t.x, initial.t.y, initial.t.z));
    bodySetLocalCenterOfMass(body, vec3(centreOfMass.x, centreOfMass.y, centreOfMass.z));
    CPhysicsObject* object = new CPhysicsObject();
    object->initialise(m_world, shape, body, model);
    slot->object = object;
    return object;
}

paCollisionShape* CPhysicsScene::createCollisionCapsule(const frame& transform, float length, float radius, int32_t kind)
{
    paCollisionShape* shape = makeCapsuleShape(length, radius);
    shape->m_collisionType = kind;
    shape->m_collisionMask = paPhysicsMasks::kCapsule;
    transform.toMatrix(shape->m_shapeToParent);
    return shape;
}

void CPhysicsScene::writeToPhysicsState(CPhysicsState* state) const
{
    state->ballState.ddy = m_world->gravity().y;
    state->ball().readFromRigidBody(m_ballBody);
    state->stumpConstraintsEnabled = 0;
    for (int32_t end = 0; end < kEnds; ++end) {
        for (int32_t k = 0; k < kStumpsPerEnd; ++k) {
            const CPhysicsStump& stump = m_stumps[end][k];
            float& displacement = state->stumpTopConstraintAllowableDisplacement[end][k];
            displacement = 0.0f;
            if (stump.rigidBody)
                if (CPhysicsObjectState* slot = namedSlot(state, stumpSlot(end, k)))
                    slot->readFromRigidBody(stump.rigidBody);
            if (stump.bottomTether && stump.topTether) {
                displacement = stump.topTether->length;
                if (stump.topTether->enabled || stump.bottomTether->enabled)
                    state->stumpConstraintsEnabled |= 1u << (end * kStumpsPerEnd + k);
            }
        }
        for (int32_t b = 0; b < kBailsPerEnd; ++b)
            if (m_bails[end][b].rigidBody)
                if (CPhysicsObjectState* slot = namedSlot(state, bailSlot(end, b)))
                    slot->readFromRigidBody(m_bails[end][b].rigidBody);
    }
}

void CPhysicsScene::readFromPhysicsState(const CPhysicsState& state)
{
    m_world->setGravity(vec3(0.0f, state.ballState.ddy, 0.0f));
    state.ball().writeToRigidBody(m_ballBody);
    for (int32_t end = 0; end < kEnds; ++end) {
        for (int32_t k = 0; k < kStumpsPerEnd; ++k) {
            CPhysicsStump& stump = m_stumps[end][k];
            if (stump.rigidBody)
                if (const CPhysicsObjectState* slot = namedSlot(state, stumpSlot(end, k)))
                    slot->writeToRigidBody(stump.rigidBody);
            if (stump.bottomTether && stump.topTether) {
                const bool enabled = (state.stumpConstraintsEnabled >> (end * kStumpsPerEnd + k)) & 1u;
                stump.topTether->enabled = enabled;
                stump.bottomTether->enabled = enabled;
                stump.topTether->length = state.stumpTopConstraintAllowableDisplacement[end][k];
            }
        }
        for (int32_t b = 0; b < kBailsPerEnd; ++b)
            if (m_bails[end][b].rigidBody)
                if (const CPhysicsObjectState* slot = namedSlot(state, bailSlot(end, b)))
                    slot->writeToRigidBody(m_bails[end][b].rigidBody);
    }
}

void CPhysicsScene::setParams(const CPhysicsSceneParams& params)
{
    m_params = params;
    if (m_groundPlane) {
        m_groundPlane->m_friction = m_params.groundFriction;
        m_groundPlane->m_restitution = m_params.groundRestitution;
    }
}

namespace {

// The held shape becomes shape, with a holder's reference (a script's decRef
// cannot take it away); the earlier one loses its.
void holdShape(paCollisionShape** held, paCollisionShape* shape)
{
    if (shape)
        shapeAddHolder(shape);
    if (*held)
        shapeDropHolder(*held);
    *held = shape;
}

} // namespace

void CPhysicsScene::setBallCollisionShape(paCollisionShape* shape) { holdShape(&m_ballShape, shape); }

void CPhysicsScene::setBatCollisionShape(paCollisionShape* shape) { holdShape(&m_batShape, shape); }

void CPhysicsScene::dumpWorld(paTextSink* sink) const
{
    if (m_world)
        m_world->dumpBodies(sink, "");
}

// ---------------------------------------------------------------- Lua class "CPhysicsScene"
//
// What native callers keep to by contract is checked here, so a script gets
// a Lua error instead of a fatal stop or a stray write: indices, a disposed
// scene, full shape and body pools, ids the pools cannot take, a state
// before the ball exists, a ball mass that is not positive.

paLuaClassInfo g_CPhysicsSceneClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPhysicsScene, g_CPhysicsSceneRegistration);

namespace {

using Scene = CPhysicsScene;

// The scenes scripts construct keep their id manager and pools in the
// userdata's environment table: 1 the manager, 2 the obstacles, 3 the
// position records. A pool is a view into a game-state block, so it is read
// again at every call.
constexpr int kHeldIds = 1;
constexpr int kHeldObstacles = 2;
constexpr int kHeldPositions = 3;

CIdPool* poolArgument(lua_State* L, int index, const paLuaClassInfo* element, const char* what)
{
    if (lua_isnoneornil(L, index))
        return nullptr;
    const paLuaClassInfo* poolClass = luaUserdataClass(L, index);
    if (!poolClass || poolClass->elementClass != element)
        luaL_argerror(L, index, lua_pushfstring(L, "a pool of %s or nil expected", what));
    void* pool = luaToClassInstance(L, poolClass, index);
    if (!pool)
        luaL_argerror(L, index, lua_pushfstring(L, "the pool of %s is gone", what));
    return static_cast<CIdPool*>(pool);
}

bool isScriptScene(lua_State* L)
{
    // Only a scene the userdata owns has our environment table.
    lua_getfenv(L, 1);
    const bool ours = lua_istable(L, -1) && (lua_rawgeti(L, -1, 0), lua_toboolean(L, -1));
    lua_settop(L, ours ? -3 : -2);
    return ours;
}

// Reads the held values again into the scene.
void refreshHeld(lua_State* L, Scene& scene)
{
    if (!isScriptScene(L))
        return;
    lua_getfenv(L, 1);
    const int table = lua_gettop(L);
    lua_rawgeti(L, table, kHeldIds);
    lua_rawgeti(L, table, kHeldObstacles);
    lua_rawgeti(L, table, kHeldPositions);
    CIdManager* ids = lua_isnil(L, table + 1)
                          ? nullptr
                          : static_cast<CIdManager*>(luaToClassInstance(L, &g_CIdManagerClassInfo, table + 1));
    if (!lua_isnil(L, table + 1) && !ids)
        luaL_error(L, "CPhysicsScene: its CIdManager is gone");
    CIdPool* obstacles = poolArgument(L, table + 2, &g_CObstacleClassInfo, "CObstacle");
    CIdPool* positions = poolArgument(L, table + 3, &g_CPositionInfoClassInfo, "CPositionInfo");
    lua_settop(L, table - 1);
    scene.setPools(ids, obstacles, positions);
}

// CPhysicsScene(idManager, obstaclePool or nil, positionInfoPool or nil)
void physicsSceneConstruct(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    const paLuaCurrentState current(L);
    CIdManager* ids = lua_isnoneornil(L, 2)
                          ? nullptr
                          : static_cast<CIdManager*>(luaCheckClassArgument(L, &g_CIdManagerClassInfo, 2));
    CIdPool* obstacles = poolArgument(L, 3, &g_CObstacleClassInfo, "CObstacle");
    CIdPool* positions = poolArgument(L, 4, &g_CPositionInfoClassInfo, "CPositionInfo");
    if ((obstacles || positions) && !ids)
        luaL_argerror(L, 2, "a CIdManager to order the pools expected");
    new (storage) Scene(ids, obstacles, positions);
    luaMarkInstanceOwned(L, instance);
    lua_createtable(L, 3, 1);
    for (int i = 0; i < 3; ++i) {
        lua_pushvalue(L, 2 + i);
        lua_rawseti(L, -2, 1 + i);
    }
    lua_pushboolean(L, 1);
    lua_rawseti(L, -2, 0);
    lua_setfenv(L, instance);
}

void checkLive(lua_State* L, const Scene& scene, const char* operation)
{
    if (scene.isDisposed())
        physicsLuaError(L, "CPhysicsScene:%s: the scene has been disposed", operation);
}

void checkMaking(lua_State* L, const Scene& scene, const char* operation, int32_t shapes, int32_t bodies)
{
    checkLive(L, scene, operation);
    if (!scene.hasGround())
        physicsLuaError(L, "CPhysicsScene:%s: the scene was made before the collision shape pool and has no ground",
                        operation);
    if (shapes > 0)
        luaCheckShapeRoom(L, shapes);
    const CPhysicsWorld* world = scene.getWorld();
    if (world->bodyCount() + bodies > world->maxBodies())
        physicsLuaError(L, "CPhysicsScene:%s: the world holds at most %d bodies", operation, world->maxBodies());
}

void checkEnd(lua_State* L, int32_t end, int argument)
{
    if (end < 0 || end >= Scene::kEnds)
        luaL_argerror(L, argument, "the end is 0 or 1");
}

void checkStump(lua_State* L, int32_t end, int32_t stump, int argument)
{
    checkEnd(L, end, argument);
    if (stump < 0 || stump >= Scene::kStumpsPerEnd)
        luaL_argerror(L, argument + 1, "the stump is 0, 1 or 2");
}

void checkBail(lua_State* L, int32_t end, int32_t bail, int argument)
{
    checkEnd(L, end, argument);
    if (bail < 0 || bail >= Scene::kBailsPerEnd)
        luaL_argerror(L, argument + 1, "the bail is 0 or 1");
}

void checkBall(lua_State* L, const Scene& scene, const char* operation)
{
    checkLive(L, scene, operation);
    if (!scene.ballRigidBody())
        physicsLuaError(L, "CPhysicsScene:%s: the ball has no body yet (createBallPhysicsObject first)", operation);
}

void checkMass(lua_State* L, float mass, const char* what)
{
    if (!(mass > 0.0f) || !std::isfinite(mass))
        physicsLuaError(L, "%s: the mass must be a positive finite number, not %g", what, double(mass));
}

// Whether the pool can take the stump's id, which the old record at that
// place gives back first.
void checkPoolRoom(lua_State* L, const CIdPool* pool, uint8_t id, const CPhysicsStump& old, const char* what)
{
    const bool givenBack = old.id == id && old.rigidBody;
    if (givenBack)
        return;
    if (pool->positionOf(id) < 128)
        physicsLuaError(L, "CPhysicsScene:createStump: id %d is in the %s pool already", int(id), what);
    if (pool->count >= pool->capacity)
        physicsLuaError(L, "CPhysicsScene:createStump: the %s pool is full", what);
}

void luaDispose(Scene& scene, lua_State* L)
{
    if (scene.isDisposed())
        return;
    refreshHeld(L, scene);
    scene.dispose();
}
void luaUpdate(Scene& scene) { scene.update(); }
void luaUpdateModelPositions(Scene& scene) { scene.updateModelPositions(); }

paLuaView<CPhysicsObject> luaCreateStump(Scene& scene, lua_State* L, paLuaId id, int32_t end, int32_t stump,
                                         vec2 ground, paLuaChecked<luaCheckOptionalModel> model, float height,
                                         float depth, float radius, float mass, float restitution)
{
    checkStump(L, end, stump, 3);
    const CPhysicsStump& old = *scene.getStump(end, stump);
    checkMaking(L, scene, "createStump", 1, old.rigidBody ? 0 : 1);
    refreshHeld(L, scene);
    if (scene.obstaclePool() && scene.positionInfoPool() && id.value < 128) {
        checkPoolRoom(L, scene.obstaclePool(), id.value, old, "obstacle");
        checkPoolRoom(L, scene.positionInfoPool(), id.value, old, "position");
    }
    return {scene.createStump(id.value, end, stump, ground, model.value, height, depth, radius, mass, restitution)};
}

paLuaView<CPhysicsObject> luaCreateBail(Scene& scene, lua_State* L, int32_t end, int32_t bail, vec2 ground,
                                        paLuaChecked<luaCheckOptionalModel> model, float height, float radius,
                                        float length, float mass, float restitution)
{
    checkBail(L, end, bail, 2);
    checkMaking(L, scene, "createBail", 1, scene.getBail(end, bail)->rigidBody ? 0 : 1);
    return {scene.createBail(end, bail, ground, model.value, height, radius, length, mass, restitution)};
}

void luaCreateTestGeometry(Scene& scene, lua_State* L)
{
    checkMaking(L, scene, "createTestGeometry", 1, 1);
    scene.createTestGeometry();
}

void luaResetStump(Scene& scene, lua_State* L, int32_t end, int32_t stump, vec2 ground, float height, float depth)
{
    checkStump(L, end, stump, 2);
    checkLive(L, scene, "resetStump");
    refreshHeld(L, scene);
    scene.resetStump(end, stump, ground, height, depth);
}

void luaResetBail(Scene& scene, lua_State* L, int32_t end, int32_t bail, vec2 ground, float height)
{
    checkBail(L, end, bail, 2);
    checkLive(L, scene, "resetBail");
    scene.resetBail(end, bail, ground, height);
}

void luaResetBall(Scene& scene, lua_State* L)
{
    checkBall(L, scene, "resetBall");
    scene.resetBall();
}

paLuaView<CPhysicsStump> luaGetStump(Scene& scene, lua_State* L, int32_t end, int32_t stump)
{
    checkStump(L, end, stump, 2);
    return {scene.getStump(end, stump)};
}

paLuaView<CPhysicsBail> luaGetBail(Scene& scene, lua_State* L, int32_t end, int32_t bail)
{
    checkBail(L, end, bail, 2);
    return {scene.getBail(end, bail)};
}

CPhysicsObject* luaGetProp(Scene& scene, paString name) { return scene.getProp(name); }

void luaWriteState(Scene& scene, lua_State* L, CPhysicsState* state)
{
    checkBall(L, scene, "writeToPhysicsState");
    scene.writeToPhysicsState(state);
}

void luaReadState(Scene& scene, lua_State* L, const CPhysicsState* state)
{
    checkBall(L, scene, "readFromPhysicsState");
    scene.readFromPhysicsState(*state);
}

CPhysicsObject* luaCreateProp(Scene& scene, lua_State* L, paString name, frame initial,
                              paLuaChecked<luaCheckOptionalModel> model, paCollisionShape* shape, float mass, vec3 com)
{
    const CPhysicsObject* old = scene.getProp(name);
    checkMaking(L, scene, "createPhysicsProp", 0, old && old->rigidBody ? 0 : 1);
    return scene.createPhysicsProp(name, initial, model.value, shape, mass, com);
}

paCollisionShape* luaCreateCapsule(Scene&, lua_State* L, frame transform, float length, float radius, CPhysicsEnum kind)
{
    luaCheckShapeRoom(L, 1);
    return Scene::createCollisionCapsule(transform, length, radius, kind);
}

paLuaView<CPhysicsSceneParams> luaParams(Scene& scene) { return {&scene.paramsRecord()}; }
void luaSetParams(Scene& scene, const CPhysicsSceneParams& params) { scene.setParams(params); }
CPhysicsProcess* luaProcess(Scene& scene) { return scene.physicsProcess(); }
CPhysicsWorld* luaWorld(Scene& scene) { return scene.getWorld(); }
paRigidBody* luaBall(Scene& scene) { return scene.ballRigidBody(); }
paCollisionShape* luaBallShape(Scene& scene) { return scene.ballShape(); }
paCollisionShape* luaBatShape(Scene& scene) { return scene.batShape(); }
void luaSetBatShape(Scene& scene, lua_State* L, paLuaOptional<paCollisionShape*> shape)
{
    checkLive(L, scene, "collisionShapeBat");
    scene.setBatCollisionShape(shape.present ? shape.value : nullptr);
}

// A number the ball's table must hold.
float ballKey(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    if (lua_type(L, -1) != LUA_TNUMBER)
        luaL_error(L, "createBallPhysicsObject: \"%s\" must be a number, not %s", key, luaL_typename(L, -1));
    const float value = float(lua_tonumber(L, -1));
    lua_settop(L, -2);
    return value;
}

// createBallPhysicsObject(scene, {majorDiameter, minorDiameter, mass,
// friction, restitution}); the minor diameter has no effect.
void createBallPhysicsObject(lua_State* L, Scene& scene, paLuaTable ball)
{
    const float major = ballKey(L, ball.index(), "majorDiameter");
    ballKey(L, ball.index(), "minorDiameter");
    const float mass = ballKey(L, ball.index(), "mass");
    const float friction = ballKey(L, ball.index(), "friction");
    const float restitution = ballKey(L, ball.index(), "restitution");
    checkMass(L, mass, "createBallPhysicsObject");
    checkMaking(L, scene, "createBallPhysicsObject", 1, scene.ballRigidBody() ? 0 : 1);
    scene.createBallPhysicsObject(major, mass, friction, restitution);
}

} // namespace

void luaRegisterCPhysicsScene(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsObjectRegistration);
    luaRunClassRegistration(scope, g_CPhysicsStateRegistration);
    luaRunClassRegistration(scope, g_CPhysicsSceneParamsRegistration);
    luaRunClassRegistration(scope, g_CPhysicsEnumRegistration);
    luaRunClassRegistration(scope, g_CPhysicsProcessRegistration);
    luaBeginClass<Scene>(scope, "CPhysicsScene")
        .ownedConstructor(physicsSceneConstruct, 3)
        .method("dispose", &luaDispose)
        .method("update", &luaUpdate)
        .method("updateModelPositions", &luaUpdateModelPositions)
        .method("createStump", &luaCreateStump)
        .method("createBail", &luaCreateBail)
        .method("createTestGeometry", &luaCreateTestGeometry)
        .method("resetStump", &luaResetStump)
        .method("resetBail", &luaResetBail)
        .method("resetBall", &luaResetBall)
        .method("getStump", &luaGetStump)
        .method("getBail", &luaGetBail)
        .method("getProp", &luaGetProp)
        .method("writeToPhysicsState", &luaWriteState)
        .method("readFromPhysicsState", &luaReadState)
        .method("createPhysicsProp", &luaCreateProp)
        .method("createCollisionCapsule", &luaCreateCapsule)
        .property("params", &luaParams, &luaSetParams)
        .property("physicsProcess", &luaProcess)
        .property("physicsWorld", &luaWorld)
        .property("ballObject", &luaBall)
        .property("rigidBodyBall", &luaBall)
        .property("collisionShapeBall", &luaBallShape)
        .property("collisionShapeBat", &luaBatShape, &luaSetBatShape);
    luaAddFunction(scope, "createBallPhysicsObject", &createBallPhysicsObject);
}
