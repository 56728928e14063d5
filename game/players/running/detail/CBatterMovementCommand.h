#pragma once
// A read-only view of a batter's movement order: where to, how fast, where
// the bat touches down, when it was issued and the command's guid. All zero
// when new.
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CBatterMovementCommand {
    vec2 targetPosition;
    float speed = 0.0f;
    vec2 touchDownStart;
    vec2 touchDownFinish;
    uint8_t reserved[4] = {};
    Time issueTime;
    CGuid guid;

    // Nothing to do: the order is read, never changed here.
    void reset() {}
};

static_assert(sizeof(CBatterMovementCommand) == 48 && offsetof(CBatterMovementCommand, issueTime) == 32 &&
                  offsetof(CBatterMovementCommand, guid) == 40 && std::is_trivially_copyable_v<CBatterMovementCommand>,
              "batter movement command layout");

PA_LUA_VALUE_CLASS(CBatterMovementCommand, g_CBatterMovementCommandClassInfo);
extern int32_t g_CBatterMovementCommandRegistration;
void luaRegisterCBatterMovementCommand(paLuaTableScope& scope);
