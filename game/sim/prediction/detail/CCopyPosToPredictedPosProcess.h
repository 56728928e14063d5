#pragma once
// Each step, for every listed object: its predicted position is its current
// ground position (for objects whose position no prediction drives).
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdPool;

class CCopyPosToPredictedPosProcess {
public:
    enum Slot : int32_t { kPositionInfoPool, kPredictedPosPool, kSlotCount };

    CCopyPosToPredictedPosProcess();
    CCopyPosToPredictedPosProcess(const CCopyPosToPredictedPosProcess&) = delete;
    CCopyPosToPredictedPosProcess& operator=(const CCopyPosToPredictedPosProcess&) = delete;

    // positions: CPositionInfo records; predicted: vec2 records. An object
    // missing from either pool is skipped.
    static void update(const CIdList& ids, CIdPool& positions, CIdPool& predicted);

    // Scripts' side: the held pools, checked again at every update.
    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CCopyPosToPredictedPosProcess, g_CCopyPosToPredictedPosProcessClassInfo);
extern int32_t g_CCopyPosToPredictedPosProcessRegistration;
void luaRegisterCCopyPosToPredictedPosProcess(paLuaTableScope& scope);
