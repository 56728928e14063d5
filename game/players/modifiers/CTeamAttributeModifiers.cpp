#include "game/players/modifiers/CTeamAttributeModifiers.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/modifiers/CGlobalAttributeModifiers.h"

// ---------------------------------------------------------------- Lua class "CTeamAttributeModifiers"

paLuaClassInfo g_CTeamAttributeModifiersClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTeamAttributeModifiers, g_CTeamAttributeModifiersRegistration);

namespace {

void setDifficultyConfig(CTeamAttributeModifiers& team, paLuaRange<1, 2, "the side is 1 (Home) or 2 (Away)"> side,
                         const CDifficultyModifier& modifier)
{
    team.sides[side.value - 1] = modifier;
}

} // namespace

void luaRegisterCTeamAttributeModifiers(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CDifficultyModifierRegistration);
    luaBeginValueClass<CTeamAttributeModifiers>(scope, "CTeamAttributeModifiers")
        .method("setDifficultyConfig", &setDifficultyConfig)
        .method("getFetchSize", &CTeamAttributeModifiers::getFetchSize);
    luaRunClassRegistration(scope, g_CGlobalAttributeModifiersRegistration);
}
