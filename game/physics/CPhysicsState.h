#pragma once
// One physics step's state as the physics simulation hands it on: the ball,
// the six stumps and the four bails, each found by the hash of its name, with
// the step's time, time scale, the player holding the ball and the joint that
// holds it. The least form that the cricket physics scene grows: scripts fill
// it by hand until the simulation does.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CPhysicsBodyState {
    vec3 position;
    quat orientation = quat::identity();
    vec3 velocity;
    vec3 angularVelocity;
};

class CPhysicsState {
public:
    // Room for twelve bodies; the eleven names below are the ones it takes.
    static constexpr int32_t kBodyCount = 12;
    static constexpr int32_t kNamedBodies = 11;
    // ORDER: the ball, stumps of end 0 then end 1, bails of end 0 then end 1.
    static const char* const kBodyNames[kNamedBodies];

    // The hash a body is found by (lower-case FNV-1a).
    static uint32_t bodyHash(const char* name);
    // The body of that name hash, or null when the state has none.
    CPhysicsBodyState* findBody(uint32_t nameHash);
    const CPhysicsBodyState* findBody(uint32_t nameHash) const;
    const CPhysicsBodyState* findBody(const char* name) const { return findBody(bodyHash(name)); }
    // Sets the body of one of the named bodies; false for another name.
    bool setBody(const char* name, const CPhysicsBodyState& body);

    Time time;
    float timeScale = 1.0f;
    uint8_t ownerId = 128;      // the player holding the ball; 128 none
    uint32_t jointNameHash = 0; // lower-case FNV-1a of the joint that holds it
    int32_t disposalType = 0;   // of the ball state; the replay keeps its low byte

private:
    uint32_t m_hashes[kBodyCount] = {};
    CPhysicsBodyState m_bodies[kBodyCount];
    bool m_present[kBodyCount] = {};
};

PA_LUA_CLASS(CPhysicsState, g_CPhysicsStateClassInfo);
extern int32_t g_CPhysicsStateRegistration;
void luaRegisterCPhysicsState(paLuaTableScope& scope);
