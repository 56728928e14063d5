#pragma once
// One contact of the real ball: what it hit, where, when and how fast. The
// simulation's contact listener makes one when the ball's contact with a
// collider begins; the batting, fielding and umpiring scripts judge them.
// And a crack impact of a step: where on a crack the ball landed and how
// hard.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/scene/CPhysicsEnum.h"

#include <cstdint>
#include <type_traits>

struct CCollisionEvent {
    vec3 position;        // ball centre at the contact
    vec3 velocity;        // after the ball's response, before the solver's impulse
    vec3 contactPosition; // on the hit collider, world space
    vec3 contactVelocity; // of the ball's surface point there
    vec3 contactPositionRelativeToHitShape;
    Time collisionTime;
    CContactType contactType = CContactType_Contact;
    CPhysicsEnum colliderType = CPhysicsEnum_Invalid;
    uint8_t colliderId = 128; // the hit shape's owner; 128 none
    uint16_t subId = 0;       // for example a joint of the owner
    uint16_t priorBounceCountForDisposal = 0;
};
static_assert(std::is_trivially_copyable_v<CCollisionEvent>);

// The pitch's description of the hit (as the pitch's query gave it) and the
// strength with which it opens the crack.
struct CPitchCrackImpactEvent {
    int32_t crackQuadCount = 0;
    int32_t crackOffset = 0;
    float closestVertex = 0.0f;
    float impactStrength = 0.0f;
};

PA_LUA_VALUE_CLASS(CCollisionEvent, g_CCollisionEventClassInfo);
// Its Lua class "CPitchCrackImpactEvent" is registered by the match rules,
// which own the impact data it shows (luaRegisterCPitchCrackImpactEvent);
// until then the class has no push and a state cannot be given one.
PA_LUA_VALUE_CLASS(CPitchCrackImpactEvent, g_CPitchCrackImpactEventClassInfo);
extern int32_t g_CCollisionEventRegistration;
// "CCollisionEvent" (zeroed, colliderId nil): every field read and write.
void luaRegisterCCollisionEvent(paLuaTableScope& scope);
