#include "game/fielding/coverage/detail/CFielderPositionInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "game/metagame/clubs/FieldingPosition.h"

#include <cstring>

namespace {

// Written by the main thread's scripts before a match; the field setups of
// that thread read them.
CFielderPositionInfo::Set s_outfield = {};
CFielderPositionInfo::Set s_legside = {};
CFielderPositionInfo::Set s_behind = {};

bool inSet(const CFielderPositionInfo::Set set, int32_t position)
{
    return position >= 0 && position < FieldingPositionCount && (set[position / 32] >> (position % 32) & 1u) != 0;
}

} // namespace

bool CFielderPositionInfo::isOutfield(int32_t position)
{
    return inSet(s_outfield, position);
}

bool CFielderPositionInfo::isLegside(int32_t position)
{
    return inSet(s_legside, position);
}

bool CFielderPositionInfo::isBehind(int32_t position)
{
    return inSet(s_behind, position);
}

void CFielderPositionInfo::set(const Set outfield, const Set legside, const Set behind)
{
    memcpy(s_outfield, outfield, sizeof(Set));
    memcpy(s_legside, legside, sizeof(Set));
    memcpy(s_behind, behind, sizeof(Set));
}

void CFielderPositionInfo::clear()
{
    const Set empty = {};
    set(empty, empty, empty);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CFielderPositionInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFielderPositionInfo, g_CFielderPositionInfoRegistration);

namespace {

// The positions whose value in the global table is true.
void readRestriction(lua_State* L, const char* global, CFielderPositionInfo::Set out)
{
    memset(out, 0, sizeof(CFielderPositionInfo::Set));
    lua_getglobal(L, global);
    if (!lua_istable(L, -1))
        luaL_error(L, "CFielderPositionInfo.initialise: the global table %s is missing", global);
    const int table = lua_gettop(L);
    // Any walk order gives the same set (and a bad key fails whichever it is).
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        const void* key = luaToClassInstance(L, &g_FieldingPositionClassInfo, -2);
        int32_t position = -1;
        if (key)
            memcpy(&position, key, sizeof position);
        if (position < 0 || position >= FieldingPositionCount)
            luaL_error(L, "CFielderPositionInfo.initialise: %s has a key that is no fielding position (0 to 65)",
                       global);
        if (lua_toboolean(L, -1) && lua_type(L, -1) == LUA_TBOOLEAN)
            out[position / 32] |= 1u << (position % 32);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void luaInitialise(lua_State* L)
{
    CFielderPositionInfo::Set outfield, legside, behind;
    readRestriction(L, "OutfieldRestriction", outfield);
    readRestriction(L, "LegsideRestriction", legside);
    readRestriction(L, "BehindRestriction", behind);
    CFielderPositionInfo::set(outfield, legside, behind);
}

} // namespace

void luaRegisterCFielderPositionInfo(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_FieldingPositionRegistration);
    luaBeginClass<CFielderPositionInfo>(scope, "CFielderPositionInfo").function("initialise", luaInitialise);
}
