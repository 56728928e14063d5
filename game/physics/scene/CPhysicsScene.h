#pragma once
// The cricket scene of the physics world: one CPhysicsWorld with its ground
// plane, the six stumps and four bails of the two wickets, the ball's body
// and shape, named props, and the CPhysicsProcess that runs the tasks.
// Scripts build a scene for a match or the nets, create and reset the
// wickets between deliveries, and write the whole scene into a
// CPhysicsState or restore it from one.
//
// Coordinates: y up, the pitch along z, the middle stump of each end on x = 0.
// Native contracts (indices, a state before the ball exists, full pools) are
// checked by the Lua bindings, which raise Lua errors; native callers keep
// to them.
//
// dispose releases everything; a scene collected without it disposes
// itself then, leaving the obstacle and position pools as they are.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/scene/CPhysicsObject.h"
#include "game/physics/scene/CPhysicsSceneParams.h"

#include <cstdint>

class CIdManager;
class CIdPool;
class CModel;
class CPhysicsProcess;
class CPhysicsState;
class CPhysicsWorld;
class paTextSink;
struct paCollisionShape;
struct paRigidBody;
struct paTether;

class CPhysicsScene {
public:
    static constexpr int32_t kEnds = 2;
    static constexpr int32_t kStumpsPerEnd = 3;
    static constexpr int32_t kBailsPerEnd = 2;
    static constexpr int32_t kMaxStatic = 128;
    static constexpr int32_t kStaticTypes = 16;
    static constexpr int32_t kMaxBodies = 64;
    static constexpr float kPredictionTime = 1.0f / 3.0f;

    // The pools are optional (both are needed for a stump to be recorded);
    // an id manager orders them. The world, its gravity, colours and ground
    // plane and the process are made here. Without a collision shape pool
    // the scene has no ground plane and can make nothing (hasGround).
    explicit CPhysicsScene(CIdManager* ids = nullptr, CIdPool* obstacles = nullptr, CIdPool* positions = nullptr);
    ~CPhysicsScene();
    CPhysicsScene(const CPhysicsScene&) = delete;
    CPhysicsScene& operator=(const CPhysicsScene&) = delete;

    // The process, props, stumps and bails (with the pools), the ball body
    // and shape, the bat shape, the ground plane and the world, in that order.
    void dispose();
    bool isDisposed() const { return m_world == nullptr; }
    bool hasGround() const { return m_groundPlane != nullptr; }
    paCollisionShape* groundShape() const { return m_groundPlane; }

    void update();
    void updateModelPositions();

    // Contracts: end 0 or 1, stump 0 to 2, bail 0 or 1; a world with room
    // for the body and a shape pool with room for the shape.
    CPhysicsObject* createStump(uint8_t id, int32_t end, int32_t stump, const vec2& ground, CModel* model, float height,
                                float depth, float radius, float mass, float restitution);
    CPhysicsObject* createBail(int32_t end, int32_t bail, const vec2& ground, CModel* model, float height, float radius,
                               float length, float mass, float restitution);
    void createTestGeometry();
    void resetStump(int32_t end, int32_t stump, const vec2& ground, float height, float depth);
    void resetBail(int32_t end, int32_t bail, const vec2& ground, float height);
    // Needs the ball body.
    void resetBall();
    // The ball's sphere of half the major diameter and its body; an earlier
    // ball's body and shape go first. mass must be positive and finite.
    void createBallPhysicsObject(float majorDiameter, float mass, float friction, float restitution);
    // A prop under a name already used replaces it: the earlier prop is
    // finalised and freed.
    CPhysicsObject* createPhysicsProp(const paString& name, const frame& initial, CModel* model,
                                      paCollisionShape* shape, float mass, const vec3& centreOfMass);
    // A capsule of the kind's category, mask Ground and Prop, its frame the
    // transform's scaled rotation and translation; the caller owns it.
    static paCollisionShape* createCollisionCapsule(const frame& transform, float length, float radius, int32_t kind);

    // Null outside the ranges.
    CPhysicsStump* getStump(int32_t end, int32_t stump);
    CPhysicsBail* getBail(int32_t end, int32_t bail);
    CPhysicsObject* getProp(const paString& name) const;
    int32_t propCount() const { return m_props.getCount(); }

    // Both need the ball body.
    void writeToPhysicsState(CPhysicsState* state) const;
    void readFromPhysicsState(const CPhysicsState& state);

    const CPhysicsSceneParams& params() const { return m_params; }
    CPhysicsSceneParams& paramsRecord() { return m_params; }
    // Copies the record and gives the ground plane its friction and
    // restitution.
    void setParams(const CPhysicsSceneParams& params);

    CPhysicsWorld* getWorld() const { return m_world; }
    CPhysicsProcess* physicsProcess() const { return m_process; }
    paRigidBody* ballRigidBody() const { return m_ballBody; }
    paCollisionShape* ballShape() const { return m_ballShape; }
    paCollisionShape* batShape() const { return m_batShape; }
    paCollisionShape* groundPlane() const { return m_groundPlane; }
    // No reference counting.
    void setBallRigidBody(paRigidBody* body) { m_ballBody = body; }
    // Takes a reference on the shape (releasing the one held).
    void setBallCollisionShape(paCollisionShape* shape);
    void setBatCollisionShape(paCollisionShape* shape);
    void dumpWorld(paTextSink* sink) const;

    // What the scene orders and records stumps with; the Lua bindings set
    // them from the values the script gave before each call.
    void setPools(CIdManager* ids, CIdPool* obstacles, CIdPool* positions)
    {
        m_ids = ids;
        m_obstacles = obstacles;
        m_positions = positions;
    }
    CIdPool* obstaclePool() const { return m_obstacles; }
    CIdPool* positionInfoPool() const { return m_positions; }

private:
    struct Prop {
        paString name;
        CPhysicsObject* object;
    };
    void freeProp(CPhysicsObject* object);
    // Takes the ball's body out of the world and frees it, and lets its shape go.
    void removeBall();

    CPhysicsSceneParams m_params;
    CPhysicsStump m_stumps[kEnds][kStumpsPerEnd];
    CPhysicsBail m_bails[kEnds][kBailsPerEnd];
    CIdManager* m_ids;
    CIdPool* m_obstacles;
    CIdPool* m_positions;
    CPhysicsProcess* m_process = nullptr;
    CPhysicsWorld* m_world = nullptr;
    paRigidBody* m_ballBody = nullptr;
    paCollisionShape* m_ballShape = nullptr;
    paCollisionShape* m_batShape = nullptr;
    paCollisionShape* m_groundPlane = nullptr;
    paGrowArray<Prop> m_props{4};
    // The test geometry's tethers, freed with the scene.
    paTether* m_testTethers[8] = {};
    int32_t m_testTetherCount = 0;
};

PA_LUA_CLASS(CPhysicsScene, g_CPhysicsSceneClassInfo);
extern int32_t g_CPhysicsSceneRegistration;
// "CPhysicsScene"(idManager, obstaclePool or nil, positionInfoPool or nil)
// and the function createBallPhysicsObject(scene, table).
void luaRegisterCPhysicsScene(paLuaTableScope& scope);
