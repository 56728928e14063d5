#pragma once
// The gait speeds and the arm-speed multiplier range of the attribute
// configuration, with the penalties that pads and keeping gloves impose: the
// block "speedConfig". The scripts set every field; nothing has a default.
// The sprint pair is stored maximum first, the run pair minimum first.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum CSpeedPenalty : int32_t {
    kSpeedPenalty_BattingPads = 0,
    kSpeedPenalty_WicketKeeperPads = 1,
    kSpeedPenalty_WicketKeeperArms = 2,
    kSpeedPenaltyCount = 3,
    // A penalty index that selects no multiplier.
    kSpeedPenaltyNone = 3,
};

struct CSpeedConfig {
    float sprint_max_speed = 0.0f; // at runSpeed 1
    float sprint_min_speed = 0.0f; // at runSpeed 0
    float run_min_speed = 0.0f;
    float run_max_speed = 0.0f;
    float jog_speed = 0.0f;
    float walk_speed = 0.0f;
    float arm_speed_multiplier_min = 0.0f; // at stamina x armSpeed = 0
    float arm_speed_multiplier_max = 0.0f; // at stamina x armSpeed = 1
    float penalties[kSpeedPenaltyCount] = {}; // ORDER: CSpeedPenalty

    // The multiplier of a penalty index: penalties[index] for 0 to 2, else 1
    // (3 is no penalty, and an index outside 0 to 3 applies none either).
    float penaltyFactor(int32_t index) const;
};

static_assert(sizeof(CSpeedConfig) == 44 && offsetof(CSpeedConfig, penalties) == 32 &&
              std::is_trivially_copyable_v<CSpeedConfig>);

PA_LUA_VALUE_CLASS(CSpeedPenalty, g_CSpeedPenaltyClassInfo);
PA_LUA_VALUE_CLASS(CSpeedConfig, g_CSpeedConfigClassInfo);
// Binds "CSpeedConfig" and the enum "CSpeedPenalty". `penalties` reads as a
// new array of the three multipliers and is assigned from a table keyed by
// the CSpeedPenalty enumerators, all three of which it needs.
extern int32_t g_CSpeedConfigRegistration;
void luaRegisterCSpeedConfig(paLuaTableScope& scope);
