#pragma once
// The physical state of the cricket scene as plain data, so that it can live
// in game-state memory, be copied into the ball's tasks, be cloned and hashed
// with the game state, be replicated and be restored:
//
//   CPhysicsObjectState  one rigid body (96 bytes)
//   CPhysicsBallState    the ball's per-delivery flight parameters (48 bytes)
//   CPhysicsState        the ball, six stumps and four bails at one simulation
//                        time (a fetch record of 1312 bytes)
//
// Every byte is set by the constructors, and copies leave the fourth vector
// components and padding as they were, so equal states hash alike on every
// machine; clone writes the fourth components as 0.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class paString;
class paTextSink;
struct paRigidBody;

struct alignas(16) CPhysicsObjectState {
    vec3 position;
    quat orientation = quat::identity();
    vec3 linearVelocity;
    vec3 angularVelocity;
    vec3 localCenterOfMass;
    float linearDamping = 0.99f;
    float angularDamping = 0.99f;
    float gravityMult = 1.0f;
    uint16_t collisionMask = 0;
    uint16_t reserved = 0;

    // From the body: pose, velocities, local centre of mass, dampings,
    // gravity multiplier and the low 16 bits of its shape's mask.
    void readFromRigidBody(const paRigidBody* body);
    // Into the body: the pose (which wakes it when changed), the linear
    // velocity when it differs, the angular velocity, the local centre of
    // mass when it differs, dampings, gravity multiplier and mask.
    void writeToRigidBody(paRigidBody* body) const;
    // x, y and z of the vectors, the whole orientation and the scalars; the
    // fourth components of this record stay.
    void copyFrom(const CPhysicsObjectState& other);
};

struct CPhysicsBallState {
    Time swingStartTime;
    Time lastBounceTime;
    float ddy = 0.0f;
    float friction = 0.0f;
    float restitution = 0.0f;
    float swingDirection = 0.0f;
    float magnusScale = 0.0f;
    uint8_t enableDrag = 0;
    uint8_t reserved[3] = {};
    int32_t bounceCount = 0;
    int32_t disposalType = 0; // index of the disposal type names

    // Field by field (the reserved bytes stay).
    void copyFrom(const CPhysicsBallState& other);
};

// The motion of one body as the replay and scripts set it by name.
struct CPhysicsBodyState {
    vec3 position;
    quat orientation = quat::identity();
    vec3 velocity;
    vec3 angularVelocity;
};

class alignas(16) CPhysicsState {
public:
    static constexpr int32_t kSlotCount = 12;
    static constexpr int32_t kNamedSlots = 11;
    static constexpr int32_t kEnds = 2;
    static constexpr int32_t kStumpsPerEnd = 3;
    static constexpr int32_t kBailsPerEnd = 2;
    static constexpr int32_t kFetchSize = 1312;
    // ORDER: the slots of a new state: the ball, stumps of end 0 then end 1,
    // bails of end 0 then end 1 (two digits: end, then index).
    static const char* const kBodyNames[kNamedSlots];

    // Zeroed, then the defaults and the slot keys.
    CPhysicsState();
    // Byte copy of the whole record.
    CPhysicsState(const CPhysicsState& other);
    // Member by member: the fourth vector components and the padding of
    // this record stay as they were.
    CPhysicsState& operator=(const CPhysicsState& other);
    void copyBytes(const CPhysicsState& other);
    // Member by member, with the fourth component of every vector 0.
    void cloneFrom(const CPhysicsState& other);

    // The key of a name: the hash kept in its interned record.
    static uint32_t keyOf(const char* name);
    static uint32_t keyOf(const paString& name);
    // The slot whose key is the name's, searching in slot order; null when
    // absent.
    CPhysicsObjectState* findObjectState(uint32_t key);
    const CPhysicsObjectState* findObjectState(uint32_t key) const;
    CPhysicsObjectState* findObjectState(const char* name) { return findObjectState(keyOf(name)); }
    const CPhysicsObjectState* findObjectState(const char* name) const { return findObjectState(keyOf(name)); }
    // The replay's older name of the lookup.
    const CPhysicsObjectState* findBody(const char* name) const { return findObjectState(name); }
    // Sets a named body's motion; false when no slot holds the name.
    bool setBody(const char* name, const CPhysicsBodyState& body);

    CPhysicsObjectState& ball() { return objectStates[0]; }
    const CPhysicsObjectState& ball() const { return objectStates[0]; }

    // The diagnostic lines, one call of the sink each.
    void dump(paTextSink* sink) const;

    CPhysicsObjectState objectStates[kSlotCount];
    uint32_t objectKeys[kSlotCount];
    Time time;
    float timeScale;
    float targetTimeScale;
    float targetTimeScaleChangeRate;
    CPhysicsBallState ballState;
    uint32_t stumpConstraintsEnabled;
    float stumpTopConstraintAllowableDisplacement[kEnds][kStumpsPerEnd];
    uint32_t jointNameHash;
    uint8_t ownerId;
    uint8_t padding[3];
    uint32_t reserved;
};

static_assert(sizeof(CPhysicsObjectState) == 96 && alignof(CPhysicsObjectState) == 16, "object state layout");
static_assert(offsetof(CPhysicsObjectState, orientation) == 16 && offsetof(CPhysicsObjectState, linearVelocity) == 32 &&
                  offsetof(CPhysicsObjectState, angularVelocity) == 48 &&
                  offsetof(CPhysicsObjectState, localCenterOfMass) == 64 &&
                  offsetof(CPhysicsObjectState, linearDamping) == 80 &&
                  offsetof(CPhysicsObjectState, angularDamping) == 84 &&
                  offsetof(CPhysicsObjectState, gravityMult) == 88 && offsetof(CPhysicsObjectState, collisionMask) == 92,
              "object state offsets");
static_assert(sizeof(CPhysicsBallState) == 48 && offsetof(CPhysicsBallState, lastBounceTime) == 8 &&
                  offsetof(CPhysicsBallState, ddy) == 16 && offsetof(CPhysicsBallState, friction) == 20 &&
                  offsetof(CPhysicsBallState, restitution) == 24 && offsetof(CPhysicsBallState, swingDirection) == 28 &&
                  offsetof(CPhysicsBallState, magnusScale) == 32 && offsetof(CPhysicsBallState, enableDrag) == 36 &&
                  offsetof(CPhysicsBallState, bounceCount) == 40 && offsetof(CPhysicsBallState, disposalType) == 44,
              "ball state layout");
static_assert(sizeof(CPhysicsState) == CPhysicsState::kFetchSize && alignof(CPhysicsState) == 16,
              "physics state size");
static_assert(offsetof(CPhysicsState, objectKeys) == 1152 && offsetof(CPhysicsState, time) == 1200 &&
                  offsetof(CPhysicsState, timeScale) == 1208 && offsetof(CPhysicsState, targetTimeScale) == 1212 &&
                  offsetof(CPhysicsState, targetTimeScaleChangeRate) == 1216 &&
                  offsetof(CPhysicsState, ballState) == 1224 && offsetof(CPhysicsState, stumpConstraintsEnabled) == 1272 &&
                  offsetof(CPhysicsState, stumpTopConstraintAllowableDisplacement) == 1276 &&
                  offsetof(CPhysicsState, jointNameHash) == 1300 && offsetof(CPhysicsState, ownerId) == 1304 &&
                  offsetof(CPhysicsState, reserved) == 1308,
              "physics state offsets");

PA_LUA_CLASS(CPhysicsObjectState, g_CPhysicsObjectStateClassInfo);
PA_LUA_CLASS(CPhysicsBallState, g_CPhysicsBallStateClassInfo);
PA_LUA_CLASS(CPhysicsState, g_CPhysicsStateClassInfo);
extern int32_t g_CPhysicsStateRegistration;
// "CPhysicsObjectState", "CPhysicsBallState" and "CPhysicsState".
void luaRegisterCPhysicsState(paLuaTableScope& scope);
