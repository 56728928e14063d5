#pragma once
// Copies each listed player's position, facing and velocity onto his game
// object's Lua value as the plain fields "pos", "facing" and "velocity"
// (new 2-vectors, set without metamethods), for scripts that read them many
// times in a step; clear sets the three fields to nil again. A player without
// a game object, or (for update) a position or velocity record, is skipped.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;

class CPlayerPropertyCacheProcess {
public:
    enum Slot : int32_t {
        kPositionInfoPool,
        kVelocityInfoPool,
        kSlotCount,
    };

    explicit CPlayerPropertyCacheProcess(const CIdManager&);
    CPlayerPropertyCacheProcess(const CPlayerPropertyCacheProcess&) = delete;
    CPlayerPropertyCacheProcess& operator=(const CPlayerPropertyCacheProcess&) = delete;

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    // The game object manager is at its stack slot.
    void luaUpdate(lua_State* L, const CIdList& ids, int objectsIndex);
    void luaClear(lua_State* L, const CIdList& ids, int objectsIndex);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CPlayerPropertyCacheProcess, g_CPlayerPropertyCacheProcessClassInfo);
extern int32_t g_CPlayerPropertyCacheProcessRegistration;
void luaRegisterCPlayerPropertyCacheProcess(paLuaTableScope& scope);
