#pragma once
// The rigid-body world: bodies in one dynamic tree with fat boxes, static
// shapes in up to 32 trees by collision category, and stepping with
// continuous collision: each body moves to its earliest time of impact, its
// contacts of that time are solved, and it goes on with the time left.
//
// Pools are fixed at construction; the world takes no locks and no heap
// memory while stepping. Scripts reach it as CPhysicsWorld (no constructor).
#include "engine/core/containers/PFreeList.h"
#include "engine/physics/paDbvt.h"
#include "engine/physics/paRigidBody.h"

#include <cstdint>

class paTextSink;
class CCollisionShapeSet;
struct paCollisionShape;

// One contact of a sub-step's earliest time of impact (A is the stepping body).
struct paToiContact {
    vec3 pointA;
    vec3 pointB;
    vec3 normal;
    float time;   // fraction of the remaining sub-step time
    float seconds; // after the sub-step's start
    paRigidBody* bodyB;      // null for a static shape or a constraint
    paCollisionShape* shapeB; // null for a constraint
    int64_t timeUs;
    paTether* constraint;
};

struct paToiList {
    static constexpr int32_t kCapacity = 16;
    int32_t count = 0;
    paToiContact entries[kCapacity];

    float earliest() const { return count > 0 ? entries[0].time : 2.0f; }
    // Keeps only contacts of the earliest time; beyond 16 of one time the
    // first 16 stay. bodyA is the stepping body.
    void offer(const paRigidBody* bodyA, const paToiContact& contact);
};

// The solver's record of one contact, also what the listener's onContact sees.
struct paContactPair {
    paRigidBody* bodyA;
    paRigidBody* bodyB;
    paCollisionShape* shapeA;
    paCollisionShape* shapeB;
    paToiContact* contact;
    uint8_t immovableA;
    uint8_t immovableB;
    float frictionA;
    float frictionB;
    float restitutionA;
    float restitutionB;
    int64_t timeUs;
    paTether* constraint;
    // Working values of the solver: the accumulated normal impulse and the
    // relative normal velocity the normal pass saw.
    float normalImpulse;
    float normalVelocity;
};

class paContactListener {
public:
    static constexpr uint32_t kTakeContact = 2;
    virtual void destroy() {}
    // The answer's value 2 lets the solver take the contact.
    virtual uint32_t onContact(paContactPair* pair, int64_t* timeUs) = 0;
    // After solving, for every contact the solver resolved. The two working
    // pointers are the pair's normal impulse and normal velocity.
    virtual void afterSolve(paRigidBody* bodyA, paRigidBody* bodyB, paCollisionShape* shapeA,
                            paCollisionShape* shapeB, float* normalImpulse, float* normalVelocity,
                            int64_t* timeUs) = 0;

protected:
    ~paContactListener() = default;
};

class CPhysicsWorld {
public:
    static constexpr int32_t kMaxStepBodies = 64;
    static constexpr int32_t kMaxStaticTypes = 32;
    static constexpr int32_t kStallLimit = 4;

    // maxBodies at most 64 and staticTypes at most 32, else a fatal stop.
    CPhysicsWorld(int32_t maxStatic, int32_t staticTypes, int32_t maxBodies, float predictionTime);
    // destroy: drops every static shape and body, frees the pools.
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Native contracts: a body or static shape already in a world, a
    // category outside the static trees and full pools are fatal stops
    // (scripts are checked first).
    void addRigidBody(paRigidBody* body);
    void removeRigidBody(paRigidBody* body);
    void addStaticShape(paCollisionShape* shape);
    void removeStaticShape(paCollisionShape* shape);
    void addStaticShapeSet(CCollisionShapeSet* set);
    void removeStaticShapeSet(CCollisionShapeSet* set);

    void stepAllBodies(int64_t timeUs, float dt);
    void stepOneBody(paRigidBody* body, int64_t timeUs, float dt);
    void dumpBodies(paTextSink* sink, const char* prefix) const;
    void debugRender(float flag) const;

    const vec3& gravity() const { return m_gravity; }
    void setGravity(const vec3& g) { m_gravity = g; }
    void setContactListener(paContactListener* listener) { m_listener = listener; }
    void setDebugColours(const vec4* colours, int32_t count)
    {
        m_debugColours = colours;
        m_debugColourCount = count;
    }

    int32_t staticTypes() const { return m_staticTypes; }
    int32_t staticCount() const { return m_staticCount; }
    int32_t maxStatic() const { return m_maxStatic; }
    int32_t bodyCount() const { return m_bodyPool.inUse; }
    int32_t maxBodies() const { return m_bodyPool.count; }
    const paDbvt& dynamicTree() const { return m_dynamicTree; }
    const paDbvt& staticTree(int32_t category) const { return m_staticTrees[category]; }
    paRigidBody* firstBody() const { return m_bodies; }
    paCollisionShape* firstStatic() const { return m_statics; }
    paRigidBody* bodyAt(int32_t index) const { return static_cast<paRigidBody*>(m_bodyPool.at(index)); }
    // How many static walks the last step made (tests of the mask rule).
    int32_t staticWalks() const { return m_staticWalks; }

    // Used by the bodies.
    PFreeList& bodyPool() { return m_bodyPool; }
    void markMoved(paRigidBody* body);
    void unlinkMoved(paRigidBody* body);
    void unlinkBody(paRigidBody* body);

private:
    void refreshMoved();
    paAabb fatBox(const paRigidBody* body) const;
    void bodySubSteps(paRigidBody* a, int64_t timeUs, float dt, bool anyOther);
    void gatherContacts(paRigidBody* a, const float start[16], const float end[16], float remaining,
                        int64_t timeUs, bool anyOther, paToiList* list);
    void solveAndReport(paRigidBody* a, paToiList* list);

    PFreeList m_bodyPool;
    vec3 m_gravity{0.0f, -9.8f, 0.0f};
    float m_predictionTime;
    paRigidBody* m_bodies = nullptr;
    paRigidBody* m_moved = nullptr;
    paCollisionShape* m_statics = nullptr;
    PFreeList m_staticNodes;
    paDbvt m_staticTrees[kMaxStaticTypes];
    int32_t m_staticTypes;
    int32_t m_maxStatic;
    int32_t m_staticCount = 0;
    PFreeList m_dynamicNodes;
    paDbvt m_dynamicTree;
    const vec4* m_debugColours = nullptr;
    int32_t m_debugColourCount = 0;
    paContactListener* m_listener = nullptr;
    int32_t m_staticWalks = 0;
};

// ---- Lua -------------------------------------------------------------------------------

PA_LUA_CLASS(CPhysicsWorld, g_CPhysicsWorldClassInfo);
extern int32_t g_CPhysicsWorldRegistration;
void luaRegisterPhysicsWorld(paLuaTableScope& scope);
