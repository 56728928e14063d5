#pragma once
// A player's fielding position as the per-player pools the fielding jobs
// read give it: a record whose first field is the 32-bit FieldingPosition
// (the fielder ball prediction job and the player flowchart job read it).
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/clubs/FieldingPosition.h"

#include <cstdint>

struct CPlayerFieldingPosition {
    static constexpr int32_t kFetchSize = 4;

    FieldingPosition position = FieldingPositionCount; // the count: no position
};
static_assert(sizeof(CPlayerFieldingPosition) == CPlayerFieldingPosition::kFetchSize);

PA_LUA_VALUE_CLASS(CPlayerFieldingPosition, g_CPlayerFieldingPositionClassInfo);
// Binds "CPlayerFieldingPosition": `position` (a FieldingPosition value),
// getFetchSize.
extern int32_t g_CPlayerFieldingPositionRegistration;
void luaRegisterCPlayerFieldingPosition(paLuaTableScope& scope);
