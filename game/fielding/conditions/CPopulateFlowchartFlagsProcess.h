#pragma once
// Adds the player conditions 0 to 14 (CPlayerFlowchart) to the masks of the
// listed players, after the population job and the merge have rebuilt the
// others: the reflex and gather attempts of the interception knowledge, the
// collect and wait knowledge, the gamer context and the controller flags
// CControllerUpdateProcess published in the previous step. It only sets
// bits, so it runs after the job that clears them.
//
// A player without a mask is skipped; one without a record in another pool
// has the conditions that need that record left clear.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;
class CIdPool;
class CIdSet;

class CPopulateFlowchartFlagsProcess {
public:
    // ORDER: the properties.
    enum Slot : int32_t {
        kFlowchartConditionInstancePool,
        kPlayerReflexQueryKnowledgePool,
        kPlayerReflexBestResultPool,
        kPlayerGatherKnowledgePool,
        kPlayerInterceptionKnowledgePool,
        kBallCollectDistanceKnowledgePool,
        kPlayerBallWaitKnowledgePool,
        kGamerContextPool,
        kStayInCurrentSet,
        kPreferCurrentSet,
        kObeySwitchingGracePeriodSet,
        kConfig,
        kSlotCount
    };

    // What the update reads, every pool's header checked.
    struct Inputs {
        CIdPool* masks;
        const CIdPool* gather;
        const CIdPool* interception;
        const CIdPool* collect;
        const CIdPool* wait;
        const CIdPool* contexts;
        const CIdSet* stayInCurrent;
        const CIdSet* preferCurrent;
        const CIdSet* obeySwitchingGracePeriod;
    };

    explicit CPopulateFlowchartFlagsProcess(CIdManager* checked);
    CPopulateFlowchartFlagsProcess(const CPopulateFlowchartFlagsProcess&) = delete;
    CPopulateFlowchartFlagsProcess& operator=(const CPopulateFlowchartFlagsProcess&) = delete;

    // Sets conditions 0 to 14 of each listed player that has a mask.
    static void populate(const Inputs& inputs, const CIdList& players);

    void luaUpdate(lua_State* L, const CIdList& players);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CPopulateFlowchartFlagsProcess, g_CPopulateFlowchartFlagsProcessClassInfo);
// Binds "CPopulateFlowchartFlagsProcess" (CIdManager, checked, not kept): the
// twelve properties and update(players, now) (now is not read).
extern int32_t g_CPopulateFlowchartFlagsProcessRegistration;
void luaRegisterCPopulateFlowchartFlagsProcess(paLuaTableScope& scope);
