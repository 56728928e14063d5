#pragma once
// The player simulation's record of the match balls: which ball is in use
// and the wear of both. The match state copies it out at a break and back in
// when play resumes. Only these members exist so far; the simulation grows
// the rest.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/physics/CBallState.h"

#include <cstdint>

struct CBallEntity {
    uint8_t ballIndex = 0;
    CBallState ballStates[2];
};

PA_LUA_CLASS(CBallEntity, g_CBallEntityClassInfo);
extern int32_t g_CBallEntityRegistration;
// "CBallEntity": not constructible from scripts (the simulation owns it);
// ballIndex reads as an integer.
void luaRegisterCBallEntity(paLuaTableScope& scope);
