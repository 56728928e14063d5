#pragma once
// One batter's approach to the crease, as the running scripts work it out
// each step: where the batter is and will be along the pitch, how long to the
// crease, the run counts and states before and after the step. All zero when
// new, the id included.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CBatterTable {
    Time time;
    uint8_t id = 0; // 128 for none
    uint8_t reserved0[3] = {};
    float closeCreaseY = 0.0f; // position along the pitch of the nearer crease
    float actualYPos = 0.0f;   // the batter's position along the pitch
    float projectedYPos = 0.0f;
    float position = 0.0f;
    float timeToCrease = 0.0f; // seconds
    float velocityY = 0.0f;    // speed along the pitch
    float low = 0.0f;
    float high = 0.0f;
    float distanceFromCrease = 0.0f;
    bool isGrounded = false;
    uint8_t reserved1[3] = {};
    int32_t count = 0;
    int32_t newCount = 0;
    int32_t state = 0;    // CRunnerState
    int32_t newState = 0; // CRunnerState
    int32_t crease = 0;   // CStump
    int32_t newCrease = 0;
    int32_t closeCrease = 0;
    int32_t lastCrease = 0;
    uint8_t reserved2[4] = {};
};

static_assert(sizeof(CBatterTable) == 88 && offsetof(CBatterTable, id) == 8 &&
                  offsetof(CBatterTable, closeCreaseY) == 12 && offsetof(CBatterTable, isGrounded) == 48 &&
                  offsetof(CBatterTable, count) == 52 && offsetof(CBatterTable, lastCrease) == 80 &&
                  std::is_trivially_copyable_v<CBatterTable>,
              "batter table layout");

PA_LUA_VALUE_CLASS(CBatterTable, g_CBatterTableClassInfo);
extern int32_t g_CBatterTableRegistration;
void luaRegisterCBatterTable(paLuaTableScope& scope);
