#pragma once
// Where a player looks: a point, or none (x the largest float), and whether
// the whole head turns to it. One per player in the look-at target pool; the
// look-at process writes it every step and the head solver reads it.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cfloat>
#include <cstdint>

struct CLookAtTarget {
    static constexpr float kNone = FLT_MAX;

    vec3 pos{kNone, kNone, kNone};
    bool fullHeadTurn = false;
    uint8_t reserved[3] = {};

    bool hasTarget() const { return pos.x != kNone; }
    void clear()
    {
        pos = {kNone, kNone, kNone};
        fullHeadTurn = false;
    }
};

PA_LUA_VALUE_CLASS(CLookAtTarget, g_CLookAtTargetClassInfo);
extern int32_t g_CLookAtTargetRegistration;
// "CLookAtTarget" (a value class pools can hold): pos, fullHeadTurn.
void luaRegisterCLookAtTarget(paLuaTableScope& scope);
