#pragma once
// A player's record in the game-state pool "playerAnimationPool": the
// animation that moves the player, which predicts where its root motion
// takes him. No character animation runs yet, so a record holds none and
// predicts the player's current position, as for a player without an
// animation; the character animation fills the record later.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CPlayerAnimationInfo {
    static constexpr int32_t kFetchSize = 16;

    uint8_t reserved[16] = {};

    // The ground position seconds ahead of current.
    vec2 predictGroundPosition(vec2 current, float /*seconds*/) const { return current; }
};

static_assert(sizeof(CPlayerAnimationInfo) == CPlayerAnimationInfo::kFetchSize, "a fetch record fills its size");

PA_LUA_VALUE_CLASS(CPlayerAnimationInfo, g_CPlayerAnimationInfoClassInfo);
extern int32_t g_CPlayerAnimationInfoRegistration;
void luaRegisterCPlayerAnimationInfo(paLuaTableScope& scope);
