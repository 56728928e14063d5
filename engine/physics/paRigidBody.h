#pragma once
// Rigid bodies of a physics world, the one-pass contact solver and the
// tether constraint. A body's pose is a unit quaternion and a position;
// velocities are world-frame, angular in radians per second; damping factors
// apply per 1/30 second. Bodies come from their world's fixed pool.
#include "engine/core/math/paQuat.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CPhysicsWorld;
class paTextSink;
struct paCollisionShape;
struct paTether;
struct paToiContact;
struct paToiList;
struct paContactPair;

struct alignas(16) paRigidBody {
    paRigidBody* worldNext;
    paRigidBody** worldPrevLink; // null while not in the body list
    paRigidBody* movedNext;
    paRigidBody** movedPrevLink; // null while not in the moved list
    paTether* firstConstraints;  // constraints whose first body this is
    paTether* secondConstraints;
    int32_t leaf; // node index in the world's dynamic tree, -1 when none
    int32_t stepIndex;
    quat m_bodyToWorldOrientation;
    vec3 m_bodyToWorldPosition;
    vec3 m_localCenterOfMass;
    vec3 m_worldCenterOfMass;
    CPhysicsWorld* m_world;
    paCollisionShape* m_shape;
    float m_mass;
    float m_invMass;
    float m_gravityMult;
    float m_angularDamping;
    float m_linearDamping;
    vec3 m_linearVelocity;
    vec3 m_angularVelocity;
    vec3 m_accumulatedPushOutLinearVelocity;
    vec3 m_accumulatedPushOutAngularVelocity;
    vec3 m_invInertiaLocal;
    float m_invInertiaTensorWorld[9]; // row-major, body axes to world axes
    bool alive;

    // v(p) = linear velocity + angular velocity x (p - centre of mass).
    vec3 velocityAt(const vec3& point) const;
    // The 4x4 matrix of the pose (rotation rows, position in row 3).
    void poseMatrix(float m[16]) const;
};

// ---- Body operations (native) ----------------------------------------------------

// A body from the world's pool, not yet in the world's lists; takes a holder
// reference on the shape. A full pool is a fatal stop naming it.
paRigidBody* createRigidBody(CPhysicsWorld* world, paCollisionShape* shape, float mass, float invMass,
                             const quat& orientation, const vec3& position);
// The body must be out of the broadphase (removeRigidBody) first.
void destroyRigidBody(CPhysicsWorld* world, paRigidBody* body);

void bodySetPose(paRigidBody* body, const quat& orientation, const vec3& position);
void bodySetPosition(paRigidBody* body, const vec3& position);
void bodySetLocalCenterOfMass(paRigidBody* body, const vec3& point);
void bodySetLinearVelocity(paRigidBody* body, const vec3& velocity);
void bodySetAngularVelocity(paRigidBody* body, const vec3& velocity);
void bodyApplyImpulse(paRigidBody* body, const vec3& impulse, const vec3& point);
void bodyApplyCentralImpulse(paRigidBody* body, const vec3& impulse);
void bodyPushOut(paRigidBody* body, const vec3& push, const vec3& point);
void bodyIntegrate(paRigidBody* body, float dt);
// The pose the body would reach over dt, without moving it.
void bodyIntegratedPose(const paRigidBody* body, float dt, quat* orientation, vec3* position);
void bodyRemovePushOut(paRigidBody* body);
void bodyApplyDampingAndGravity(paRigidBody* body, const vec3& gravity, float dt);
// Bodies may be null (no velocity).
void relativeNormalVelocity(const paRigidBody* a, const paRigidBody* b, const paToiContact& contact, float* vrel,
                            float* depth);
float effectiveInverseMass(const paRigidBody* body, const vec3& point, const vec3& direction);
// Never prints an address; omitPointers also leaves out the shape's handle.
void bodyDump(const paRigidBody* body, paTextSink* sink, const char* prefix, bool omitPointers);

// ---- The solver -------------------------------------------------------------------------

// One normal pass and one friction pass over the list, in order; the world
// reports the resolved contacts (resolved[i] set) to its listener.
void solveContacts(paContactPair* pairs, int32_t count, bool* resolved);

// The friction step: a box of two tangents, each impulse clamped to
// fA fB jn. Writes the impulse for side A (side B takes its opposite).
struct paFrictionSide {
    float invMass;
    const float* invInertiaWorld; // 3x3, null for an immovable side
    vec3 centreOfMass;
    bool immovable;
};
vec3 frictionImpulse(const vec3& normal, const vec3& pointA, const vec3& pointB, const vec3& relativeVelocity,
                     float normalImpulse, float frictionA, float frictionB, const paFrictionSide& a,
                     const paFrictionSide& b);
// The tangent basis of a unit normal.
void frictionTangents(const vec3& n, vec3* t1, vec3* t2);

// ---- The tether -----------------------------------------------------------------------

// Holds a point of a body within length of an anchor.
struct paTether {
    paTether* firstNext;
    paTether** firstPrevLink;
    paTether* secondNext;
    paTether** secondPrevLink;
    paRigidBody* first;
    paRigidBody* second; // none for a tether
    float restitution;
    bool enabled;
    vec3 localPoint;
    vec3 anchor;
    float length;
};
// Linked into the body's first-body list; the caller owns it.
paTether* createTether(paRigidBody* body, const vec3& localPoint, const vec3& anchor, float length);
// Unlinks and frees it.
void destroyTether(paTether* tether);
void tetherAddContacts(paTether* tether, paToiList* list, float remaining);
void tetherVelocityAndDepth(const paTether* tether, const paToiContact& contact, float* vrel, float* depth);
void tetherDebugDraw(const paTether* tether, float flag);

// ---- Lua -------------------------------------------------------------------------------

// CRigidBody; its userdata dies with the body.
PA_LUA_CLASS(paRigidBody, g_CRigidBodyClassInfo);
extern int32_t g_CRigidBodyRegistration;
void luaRegisterRigidBody(paLuaTableScope& scope);
