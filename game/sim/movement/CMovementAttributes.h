#pragma once
// The movement quantities of one player (acceleration, turning, animation
// play rates), one record per player in the game-state pool
// "movementAttributesPool", worked out from the game's CMovementRangesConfig
// and two blend factors by updateMovementAttributes. Both are plain fetch
// records that jobs read by layout.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CMovementRangesConfig;

// The quantities both records list, in their order.
namespace paMovementQuantities {
constexpr int32_t kCount = 31;
// The Lua property names.
extern const char* const kNames[kCount];
// Whether the quantity follows the second blend factor (else the first).
extern const bool kSecondFactor[kCount];
// The quantities' indices. ORDER: kNames.
enum Index : int32_t {
    kAcceleration, kAccelerationLowspeed, kDeceleration, kDecelerationLowspeed, kStartFacePlayrate, kStopPlayrate,
    kStrafeAcceleration, kStrafeAccelerationLowspeed, kStrafeDeceleration, kStrafeDecelerationLowspeed, kStrafeSpeed,
    kStrafeStartPlayrate, kStrafeTurnrate, kIdleTurnrate, kWalkTurnrate, kJogTurnrate, kRunTurnrate, kSprintTurnrate,
    kIdleTurnPlayrate, kWalkTurnPlayrate, kJogTurnPlayrate, kRunTurnPlayrate, kSprintTurnPlayrate, kIdleTurnrange,
    kWalkTurnrange, kJogTurnrange, kRunTurnrange, kSprintTurnrange, kMaxTurnOutspeed, kLowspeedAccelerationThreshold,
    kStrafeLowspeedAccelerationThreshold, kIndexCount
};
static_assert(kIndexCount == kCount, "one index per quantity");
} // namespace paMovementQuantities

struct CMovementAttributes {
    static constexpr int32_t kFetchSize = 128;

    float values[paMovementQuantities::kCount];
    // The locomotion's cap on the player's speed (no Lua property).
    float maxSpeed;
};

struct CMovementRangesConfig {
    static constexpr int32_t kFetchSize = 256;

    // {value at factor 0, value at factor 1} of each quantity.
    vec2 ranges[paMovementQuantities::kCount];
};

static_assert(sizeof(CMovementAttributes) == 128 && sizeof(CMovementRangesConfig) == 248,
              "movement attribute record layouts");

// attributes[k] = x + (y - x) * f of range k, f the quantity's factor (not
// clamped, so factors outside 0..1 extrapolate); then maxSpeed.
void updateMovementAttributes(float first, float second, float maxSpeed, const CMovementRangesConfig* ranges,
                              CMovementAttributes* attributes);

PA_LUA_VALUE_CLASS(CMovementAttributes, g_CMovementAttributesClassInfo);
PA_LUA_VALUE_CLASS(CMovementRangesConfig, g_CMovementRangesConfigClassInfo);
// Binds "CMovementAttributes" and the function updateMovementAttributes.
extern int32_t g_CMovementAttributesRegistration;
void luaRegisterCMovementAttributes(paLuaTableScope& scope);
extern int32_t g_CMovementRangesConfigRegistration;
void luaRegisterCMovementRangesConfig(paLuaTableScope& scope);
