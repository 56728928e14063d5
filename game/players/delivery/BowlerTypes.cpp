#include "game/players/delivery/BowlerTypes.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

// ---------------------------------------------------------------- Lua enum "BowlerTypes"

paLuaClassInfo g_BowlerTypesClassInfo;
PA_LUA_REGISTRATION(luaRegisterBowlerTypes, g_BowlerTypesRegistration);

void luaRegisterBowlerTypes(paLuaTableScope& scope)
{
    // ORDER: BowlerTypes.
    static const char* const kNames[kBowlerTypeCount] = {"BowlerTypeFast", "BowlerTypeFastMedium", "BowlerTypeSlow",
                                                         "BowlerTypeWristSpin", "BowlerTypeFingerSpin"};
    luaAddEnum(scope.state(), &g_BowlerTypesClassInfo, "BowlerTypes", kNames, kBowlerTypeCount);
}
