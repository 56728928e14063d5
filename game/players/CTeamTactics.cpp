#include "game/players/CTeamTactics.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CTeamTacticsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTeamTactics, g_CTeamTacticsRegistration);

namespace {

paLuaId luaKeeperId(const CTeamTactics& tactics)
{
    return paLuaId{tactics.keeperId};
}
void luaSetKeeperId(CTeamTactics& tactics, paLuaId id)
{
    tactics.keeperId = id.value;
}
int32_t luaFielderSetupIndex(const CTeamTactics& tactics)
{
    return int32_t(uint32_t(tactics.fielderSetupIndex) + 1u);
}
void luaSetFielderSetupIndex(CTeamTactics& tactics, int32_t index)
{
    tactics.fielderSetupIndex = int32_t(uint32_t(index) - 1u);
}
void luaCopy(CTeamTactics& tactics, const CTeamTactics& other)
{
    tactics = other;
}

} // namespace

void luaRegisterCTeamTactics(paLuaTableScope& scope)
{
    luaBeginClass<CTeamTactics>(scope, "CTeamTactics")
        .ownedConstructor<>()
        .property("keeperId", luaKeeperId, luaSetKeeperId)
        .property("fielderSetupIndex", luaFielderSetupIndex, luaSetFielderSetupIndex)
        .field("keeperDistanceMultiplier", &CTeamTactics::keeperDistanceMultiplier)
        .field("fieldCombinationSeed", &CTeamTactics::fieldCombinationSeed)
        .method("copy", luaCopy);
}
