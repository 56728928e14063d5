#pragma once
// Each step, for every listed object this machine has no authority over:
// its predicted position is the prediction service's answer at now, with
// its current ground position when there is no usable prediction.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdPool;
class CIdSet;
class CMovementPredictionService;

class CReceivePredictedPosProcess {
public:
    enum Slot : int32_t { kMovementPredictionService, kPositionInfoPool, kPredictedPosPool, kAuthoritySet, kSlotCount };

    CReceivePredictedPosProcess();
    CReceivePredictedPosProcess(const CReceivePredictedPosProcess&) = delete;
    CReceivePredictedPosProcess& operator=(const CReceivePredictedPosProcess&) = delete;

    // positions: CPositionInfo records; predicted: vec2 records. An object
    // missing from either pool is skipped.
    static void update(const CIdList& ids, const CMovementPredictionService& service, CIdPool& positions,
                       CIdPool& predicted, const CIdSet& authoritySet, Time now);

    // Scripts' side: the held values, checked again at every update.
    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids, Time now);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CReceivePredictedPosProcess, g_CReceivePredictedPosProcessClassInfo);
extern int32_t g_CReceivePredictedPosProcessRegistration;
void luaRegisterCReceivePredictedPosProcess(paLuaTableScope& scope);
