#pragma once
// The collider kinds every collision shape of the physics world carries, the
// collision masks built from them (bit k for kind k), and the one contact
// type of collision events. Both enums travel in simulation records as one
// value out of their count.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/marshal/paMarshalTypes.h"

#include <cstdint>

enum CPhysicsEnum : int32_t {
    CPhysicsEnum_Invalid = 0,
    CPhysicsEnum_Ball = 1,
    CPhysicsEnum_Ground = 2,
    CPhysicsEnum_BoundaryRope = 3,
    CPhysicsEnum_StadiumWall = 4,
    CPhysicsEnum_SightScreen = 5,
    CPhysicsEnum_Net = 6,
    CPhysicsEnum_Player = 7,
    CPhysicsEnum_BatterTorso = 8,
    CPhysicsEnum_BatterHands = 9,
    CPhysicsEnum_Stump = 10,
    CPhysicsEnum_Bail = 11,
    CPhysicsEnum_Bat = 12,
    CPhysicsEnum_TestCollision = 13,
    CPhysicsEnum_Prop = 14,
    CPhysicsEnum_PlayerNonCollision = 15,
    CPhysicsEnum_Count = 16,
};

enum CContactType : int32_t { CContactType_Contact = 0, CContactType_Count = 1 };

namespace paPhysicsMasks {
constexpr uint32_t bit(CPhysicsEnum kind) { return 1u << kind; }
// Every kind 0 to 14 but Ball: the simulated ball.
constexpr uint32_t kSimulatedBall = 0x7FFD;
constexpr uint32_t kPredictedBall = 124;
constexpr uint32_t kPredictedBallGround = 4;
// Rope, wall and sight screen, dropped near the pitch.
constexpr uint32_t kBoundaries = 0x38;
// What can hold the ball up.
constexpr uint32_t kSupporting = 0xC7C;
constexpr uint32_t kStump = 0x400;           // a pinned stump meets stumps only
constexpr uint32_t kStumpAndBail = 0xC00;    // a struck standing stump
constexpr uint32_t kGroundStumpBail = 0xC04; // a struck bail, a free stump
constexpr uint32_t kCapsule = 0x4004;        // Ground and Prop: the scripts' capsules
} // namespace paPhysicsMasks

// The value coders of the simulation's registry: one value of 16 and one of 1.
bool serialisePhysicsEnumValue(paMarshalContext& context);
bool serialiseContactTypeValue(paMarshalContext& context);

PA_LUA_VALUE_CLASS(CPhysicsEnum, g_CPhysicsEnumClassInfo);
PA_LUA_VALUE_CLASS(CContactType, g_CContactTypeClassInfo);
extern int32_t g_CPhysicsEnumRegistration;
// The enums "CPhysicsEnum" and "CContactType".
void luaRegisterCPhysicsEnum(paLuaTableScope& scope);
