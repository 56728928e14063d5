#include "game/players/plays/detail/CGatherOOBData.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>

CGatherOOBData::Rebuild CGatherOOBData::rebuildFrom(const CGatherOOBData& source)
{
    clear();
    for (int32_t slot = source.map.nextOccupied(-1); slot >= 0; slot = source.map.nextOccupied(slot)) {
        const Map::Slot& from = source.map.slots[slot];
        const int32_t count = from.value.count;
        if (count < 0 || count > CGatherOOBRecord::kMaxEntries)
            return Rebuild::TooManyEntries;
        CGatherOOBRecord* to = map.tryInsert(from.key);
        if (!to)
            return Rebuild::TooManyKeys;
        std::memset(static_cast<void*>(to), 0, sizeof *to);
        to->count = count;
        to->marker = 128;
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(to->entries[i].values, from.value.entries[i].values, sizeof to->entries[i].values);
    }
    return Rebuild::Done;
}

void luaToGatherOOBData(lua_State* L, int index, CGatherOOBData* out)
{
    const CGatherOOBData* source = luaCheckArgument<CGatherOOBData*>(L, index);
    switch (out->rebuildFrom(*source)) {
    case CGatherOOBData::Rebuild::Done:
        return;
    case CGatherOOBData::Rebuild::TooManyEntries:
        luaL_argerror(L, index, "a gather record holds at most 128 entries");
        return;
    case CGatherOOBData::Rebuild::TooManyKeys:
        luaL_argerror(L, index, "a gather table holds at most 16 keys");
        return;
    }
}

// ---------------------------------------------------------------- Lua class "CGatherOOBData"

paLuaClassInfo g_CGatherOOBDataClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGatherOOBData, g_CGatherOOBDataRegistration);

void luaRegisterCGatherOOBData(paLuaTableScope& scope)
{
    luaBeginValueClass<CGatherOOBData>(scope, "CGatherOOBData", 0, luaConstructValue<CGatherOOBData>);
}
