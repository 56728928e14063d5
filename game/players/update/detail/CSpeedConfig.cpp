#include "game/players/update/detail/CSpeedConfig.h"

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

// Every entry is read before any is stored, so a table that lacks one
// changes nothing.
void setPenalties(CSpeedConfig&, lua_State* L, paLuaTable table)
{
    float read[kSpeedPenaltyCount];
    luaReadEnumKeyedNumbers(L, table.index(), &g_CSpeedPenaltyClassInfo, kPenaltyNames, kSpeedPenaltyCount,
                            "CSpeedConfig: penalties", read);
    // Reading the table may run script code (its metamethods) that moved or
    // ended the record (a view into a game-state block): find self again.
    CSpeedConfig& config = *static_cast<CSpeedConfig*>(luaCheckSelf(L, &g_CSpeedConfigClassInfo, 1));
    memcpy(config.penalties, read, sizeof read);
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
