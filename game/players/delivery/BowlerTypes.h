#pragma once
// The kinds of bowler a player can be.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum BowlerTypes : int32_t {
    BowlerTypeFast = 0,
    BowlerTypeFastMedium = 1,
    BowlerTypeSlow = 2,
    BowlerTypeWristSpin = 3,
    BowlerTypeFingerSpin = 4,
    kBowlerTypeCount = 5,
};

PA_LUA_VALUE_CLASS(BowlerTypes, g_BowlerTypesClassInfo);
// Binds the enum "BowlerTypes".
extern int32_t g_BowlerTypesRegistration;
void luaRegisterBowlerTypes(paLuaTableScope& scope);
