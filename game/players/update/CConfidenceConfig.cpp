#include "game/players/update/CConfidenceConfig.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CConfidenceConfig"

paLuaClassInfo g_CConfidenceConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCConfidenceConfig, g_CConfidenceConfigRegistration);

namespace {

// The table's number under key, or 0 when the key is absent.
float boundOf(lua_State* L, const paLuaTable& table, const char* key)
{
    lua_getfield(L, table.index(), key);
    float value = 0.0f;
    if (!lua_isnil(L, -1)) {
        if (lua_type(L, -1) != LUA_TNUMBER)
            luaL_error(L, "CConfidenceConfig: \"%s\" must be a number, not a %s", key, luaL_typename(L, -1));
        value = float(lua_tonumber(L, -1));
    }
    lua_settop(L, -2);
    return value;
}

template <int I>
paLuaTable getPair(const CConfidenceConfig& config, lua_State* L)
{
    paLuaTable table;
    paLuaTable::create(table, L, 0, 2);
    lua_pushnumber(L, config.values[I].min);
    lua_setfield(L, table.index(), "min");
    lua_pushnumber(L, config.values[I].max);
    lua_setfield(L, table.index(), "max");
    return table;
}

template <int I>
void setPair(CConfidenceConfig&, lua_State* L, paLuaTable table)
{
    const float min = boundOf(L, table, "min");
    const float max = boundOf(L, table, "max");
    // Reading the table may run script code (its metamethods) that moved or
    // ended the record (a view into a game-state block): find self again.
    CConfidenceConfig& config = *static_cast<CConfidenceConfig*>(luaCheckSelf(L, &g_CConfidenceConfigClassInfo, 1));
    config.values[I].min = min;
    config.values[I].max = max;
}

#define TV_CONFIDENCE_PROPERTY(name, index) .property(#name, &getPair<index>, &setPair<index>)

} // namespace

void luaRegisterCConfidenceConfig(paLuaTableScope& scope)
{
    luaBeginValueClass<CConfidenceConfig>(scope, "CConfidenceConfig") TV_PLAYER_ATTRIBUTES(TV_CONFIDENCE_PROPERTY);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_CONFIDENCE_PROPERTY
