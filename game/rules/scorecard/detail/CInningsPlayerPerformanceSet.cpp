#include "game/rules/scorecard/detail/CInningsPlayerPerformanceSet.h"

#include "engine/luabind/paLuaBind.h"
#include "game/rules/scorecard/CPlayerStats.h"

bool CInningsPlayerPerformanceSet::addPlayer(int32_t key)
{
    CInningsPlayerPerformance* entry = m_table.tryInsert(key);
    if (!entry)
        return false;
    *entry = CInningsPlayerPerformance{};
    return true;
}

bool CInningsPlayerPerformanceSet::addStat(int32_t key, int32_t slot, CPlayerStats* stats)
{
    CInningsPlayerPerformance* entry = m_table.get(key);
    if (!entry || slot < 0 || slot >= CInningsPlayerPerformance::kStats)
        return false;
    entry->stats[slot] = stats;
    return true;
}

CPlayerStats* CInningsPlayerPerformanceSet::getStat(int32_t key, int32_t slot) const
{
    const CInningsPlayerPerformance* entry = m_table.get(key);
    if (!entry || slot < 0 || slot >= CInningsPlayerPerformance::kStats)
        return nullptr;
    return entry->stats[slot];
}

// ---------------------------------------------------------------- Lua class "CInningsPlayerPerformanceSet"

paLuaClassInfo g_CInningsPlayerPerformanceSetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInningsPlayerPerformanceSet, g_CInningsPlayerPerformanceSetRegistration);

namespace {

using S = CInningsPlayerPerformanceSet;

// The set's environment table holds the Lua values of the statistics it
// refers to, as anchors[key][slot], so they (and the records they view)
// live as long as the set refers to them. The marker tells that table from
// the environment a new userdata starts with.
char s_anchorMarker;

// Pushes the anchors of the set at index 1 (made on first use).
void pushAnchors(lua_State* L)
{
    lua_getfenv(L, 1);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, &s_anchorMarker);
        lua_rawget(L, -2);
        const bool ours = lua_toboolean(L, -1) != 0;
        lua_settop(L, -2);
        if (ours)
            return;
    }
    lua_settop(L, -2);
    lua_createtable(L, 0, 2);
    lua_pushlightuserdata(L, &s_anchorMarker);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pushvalue(L, -1);
    lua_setfenv(L, 1);
}

int32_t checkedKey(lua_State* L, paLuaInteger key)
{
    if (key.value < INT32_MIN || key.value > INT32_MAX || key.value == S::Table::kEmptyKey)
        luaL_error(L, "%d is not a player key", int(key.value));
    return int32_t(key.value);
}

// The player's key, added before; the slot 1 to 4, as 0 to 3.
int32_t checkedSlot(const S& set, lua_State* L, int32_t key, paLuaInteger slot)
{
    if (!set.hasPlayer(key))
        luaL_error(L, "player %d was not added to the performance set", int(key));
    if (slot.value < 1 || slot.value > CInningsPlayerPerformance::kStats)
        luaL_error(L, "slot %d is outside 1-%d", int(slot.value), CInningsPlayerPerformance::kStats);
    return int32_t(slot.value) - 1;
}

void luaAddPlayer(S& set, lua_State* L, paLuaInteger playerKey)
{
    const int32_t key = checkedKey(L, playerKey);
    if (!set.addPlayer(key))
        luaL_error(L, "a performance set holds at most %d players", S::kMaxPlayers);
    pushAnchors(L);
    lua_pushinteger(L, key);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_settop(L, -2);
}

// Stack: 1 set, 2 key, 3 slot, 4 the statistics' value, which is anchored.
void luaAddStat(S& set, lua_State* L, paLuaInteger playerKey, paLuaInteger slotNumber, CPlayerStats& stats)
{
    const int32_t key = checkedKey(L, playerKey);
    const int32_t slot = checkedSlot(set, L, key, slotNumber);
    set.addStat(key, slot, &stats);
    pushAnchors(L);
    lua_pushinteger(L, key);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_settop(L, -2);
        lua_createtable(L, CInningsPlayerPerformance::kStats, 0);
        lua_pushinteger(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushvalue(L, 4);
    lua_rawseti(L, -2, slot + 1);
    lua_settop(L, -3);
}

// The value given to addStat, so writes through it reach every holder.
paLuaPushed luaGetStat(const S& set, lua_State* L, paLuaInteger playerKey, paLuaInteger slotNumber)
{
    const int32_t key = checkedKey(L, playerKey);
    const int32_t slot = checkedSlot(set, L, key, slotNumber);
    pushAnchors(L);
    lua_pushinteger(L, key);
    lua_rawget(L, -2);
    if (lua_istable(L, -1))
        lua_rawgeti(L, -1, slot + 1);
    else
        lua_pushnil(L);
    lua_replace(L, -3);
    lua_settop(L, -2);
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCInningsPlayerPerformanceSet(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPlayerStatsRegistration);
    luaBeginClass<S>(scope, "CInningsPlayerPerformanceSet")
        .ownedConstructor<>()
        .method("addPlayer", luaAddPlayer)
        .method("addStat", luaAddStat)
        .method("getStat", luaGetStat);
}
