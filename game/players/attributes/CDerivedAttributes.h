#pragma once
// The physical quantities that movement, batting, bowling and fielding read
// directly, derived each step from a player's current attributes: a fetch
// record of eleven floats padded to 48 bytes, in the pool
// "currentDerivedAttributesPool".
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct alignas(16) CDerivedAttributes {
    static constexpr int32_t kFetchSize = 48;

    float height = 0.0f;       // metres
    float player_reach = 0.0f; // metres, half the wingspan
    float reach_height = 0.0f; // metres, the raised hands
    float chest_height = 0.0f;
    float knee_height = 0.0f;
    float sprint_speed = 0.0f; // metres per second
    float stamina = 0.0f;      // 0 to 1
    float run_speed = 0.0f;
    float jog_speed = 0.0f;
    float walk_speed = 0.0f;
    float arm_speed = 0.0f; // a multiplier
    uint32_t unused = 0;    // zero, so that equal records hash alike
};

static_assert(sizeof(CDerivedAttributes) == CDerivedAttributes::kFetchSize &&
                  offsetof(CDerivedAttributes, arm_speed) == 40 && std::is_trivially_copyable_v<CDerivedAttributes>,
              "derived attributes layout");

// The gaits a ground speed falls into, in order of speed.
enum ESpeedGait : int32_t { kGaitWalk = 0, kGaitJog = 1, kGaitRun = 2, kGaitSprint = 3 };

// 0 (walk) when speed is at most the derived walk_speed, else 1 (jog) up to
// jog_speed, else 2 (run) up to run_speed, else 3 (sprint); sprint_speed is
// not consulted.
int32_t getSpeedGaitIndex(float speed, const CDerivedAttributes& derived);
// "Walk", "Jog", "Run" or "Sprint".
const char* getSpeedGait(float speed, const CDerivedAttributes& derived);

PA_LUA_VALUE_CLASS(CDerivedAttributes, g_CDerivedAttributesClassInfo);
// Binds "CDerivedAttributes" and the function getSpeedGait.
extern int32_t g_CDerivedAttributesRegistration;
void luaRegisterCDerivedAttributes(paLuaTableScope& scope);
