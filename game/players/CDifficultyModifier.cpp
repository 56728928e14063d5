#include "game/players/CDifficultyModifier.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/players/paAttributeProperties.h"

const char* const kDifficultyLevelNames[kDifficultyLevelCount] = {"easiest", "easy",    "medium",
                                                                  "hard",    "hardest", "multiplayer"};

// ---------------------------------------------------------------- Lua class "CDifficultyModifier"

paLuaClassInfo g_CDifficultyLevelClassInfo;
paLuaClassInfo g_CDifficultyModifierClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDifficultyModifier, g_CDifficultyModifierRegistration);

void luaRegisterCDifficultyModifier(paLuaTableScope& scope)
{
    paLuaEnumBuilder level;
    luaBeginEnum(scope.state(), level, &g_CDifficultyLevelClassInfo, "CDifficultyLevel");
    for (int32_t i = 0; i < kDifficultyLevelCount; ++i)
        level.addValue(i, kDifficultyLevelNames[i]);
    level.setCount(kDifficultyLevelCount);
    level.close();

    using Record = CDifficultyModifier;
    luaBeginValueClass<CDifficultyModifier>(scope, "CDifficultyModifier")
        TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FLOAT_PROPERTY);
}
