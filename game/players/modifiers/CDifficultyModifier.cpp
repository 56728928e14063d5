#include "game/players/modifiers/CDifficultyModifier.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/players/attributes/paAttributeProperties.h"

const char* const kDifficultyLevelNames[kDifficultyLevelCount] = {"easiest", "easy",    "medium",
                                                                  "hard",    "hardest", "multiplayer"};

// ---------------------------------------------------------------- Lua class "CDifficultyModifier"

paLuaClassInfo g_CDifficultyLevelClassInfo;
paLuaClassInfo g_CDifficultyModifierClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDifficultyModifier, g_CDifficultyModifierRegistration);

void luaRegisterCDifficultyModifier(paLuaTableScope& scope)
{
    luaAddEnum(scope.state(), &g_CDifficultyLevelClassInfo, "CDifficultyLevel", kDifficultyLevelNames,
               kDifficultyLevelCount);

    using Record = CDifficultyModifier;
    luaBeginValueClass<CDifficultyModifier>(scope, "CDifficultyModifier")
        TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FLOAT_PROPERTY);
}
