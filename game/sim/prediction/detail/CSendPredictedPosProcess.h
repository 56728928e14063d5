#pragma once
// Each step, for every listed object in this machine's authority: records
// in the prediction service where the player is and where his animation
// takes him the service's look-ahead later. A player a local gamer steers
// is recorded every step; others only when their prediction drifted.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CGameEntityManager;
class CIdList;
class CIdPool;
class CIdSet;
class CMovementPredictionService;

class CSendPredictedPosProcess {
public:
    enum Slot : int32_t { kMovementPredictionService, kPositionInfoPool, kAuthoritySet, kPlayerAnimationPool, kSlotCount };

    CSendPredictedPosProcess();
    CSendPredictedPosProcess(const CSendPredictedPosProcess&) = delete;
    CSendPredictedPosProcess& operator=(const CSendPredictedPosProcess&) = delete;

    // positions: CPositionInfo records; animations: CPlayerAnimationRecord
    // records. A step of 0 records nothing. The state's
    // "gamerControlStatePool" says which players a local gamer steers (none
    // without it); an object without a position is skipped.
    static void update(const CIdList& ids, CMovementPredictionService& service, CIdPool& positions,
                       const CIdSet& authoritySet, CIdPool& animations, const CGameEntityManager* state,
                       float step);

    // Scripts' side: the held values, checked again at every update.
    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids, const CGameEntityManager* state, float step);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CSendPredictedPosProcess, g_CSendPredictedPosProcessClassInfo);
extern int32_t g_CSendPredictedPosProcessRegistration;
void luaRegisterCSendPredictedPosProcess(paLuaTableScope& scope);
