#include "game/players/CSpeedConfig.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

float CSpeedConfig::penaltyFactor(int32_t index) const
{
    return index >= 0 && index < kSpeedPenaltyCount ? penalties[index] : 1.0f;
}

// ---------------------------------------------------------------- Lua class "CSpeedConfig"

paLuaClassInfo g_CSpeedPenaltyClassInfo;
paLuaClassInfo g_CSpeedConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSpeedConfig, g_CSpeedConfigRegistration);

namespace {

const char* const kPenaltyNames[kSpeedPenaltyCount] = {"BattingPads", "WicketKeeperPads", "WicketKeeperArms"};

paLuaTable getPenalties(const CSpeedConfig& config, lua_State* L)
{
    paLuaTable table;
    paLuaTable::create(table, L, kSpeedPenaltyCount, 0);
    for (int32_t i = 0; i < kSpeedPenaltyCount; ++i) {
        lua_pushnumber(L, config.penalties[i]);
        lua_rawseti(L, table.index(), i + 1);
    }
    return table;
}

// A table that lacks an entry changes nothing.
void setPenalties(CSpeedConfig& config, lua_State* L, paLuaTable table)
{
    luaReadEnumKeyedNumbers(L, table.index(), &g_CSpeedPenaltyClassInfo, kPenaltyNames, "CSpeedConfig: penalties",
                            config.penalties);
}

} // namespace

void luaRegisterCSpeedConfig(paLuaTableScope& scope)
{
    luaAddEnum(scope.state(), &g_CSpeedPenaltyClassInfo, "CSpeedPenalty", kPenaltyNames, kSpeedPenaltyCount);

    using S = CSpeedConfig;
    luaBeginValueClass<CSpeedConfig>(scope, "CSpeedConfig")
        .field("sprint_max_speed", &S::sprint_max_speed)
        .field("sprint_min_speed", &S::sprint_min_speed)
        .field("run_min_speed", &S::run_min_speed)
        .field("run_max_speed", &S::run_max_speed)
        .field("jog_speed", &S::jog_speed)
        .field("walk_speed", &S::walk_speed)
        .field("arm_speed_multiplier_min", &S::arm_speed_multiplier_min)
        .field("arm_speed_multiplier_max", &S::arm_speed_multiplier_max)
        .property("penalties", &getPenalties, &setPenalties);
}
