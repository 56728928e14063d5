/*
 * Derives the first fifteen player conditions from per-player knowledge records and adds them to
 * the masks in the pool. luaUpdate gathers the bound pools and id sets into Inputs, and populate,
 * which touches no Lua, walks the listed players, builds a fresh mask for each and ors it into the
 * stored one. Since bits are added and not cleared here, the stored masks must have been rewritten
 * earlier in the same step, or conditions of the step before would linger.
 */
#include "game/fielding/conditions/CPopulateFlowchartFlagsProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaClass.h"
#include "game/fielding/behaviour/CGamerContext.h"
#include "game/fielding/conditions/CPlayerFlowchart.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/interception/CPlayerInterceptionKnowledge.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/fielding/reflex/CReflexBestResult.h"
#include "game/fielding/reflex/CReflexQueryResult.h"
#include "game/sim/objects/CGamer.h"
#include "game/sim/state/paProcessSlotBinding.h"

namespace {

// ORDER: CPopulateFlowchartFlagsProcess::Slot.
const paProcessSlot kFlagsSlots[] = {
    {"flowchartConditionInstancePool", &g_CFlowchartMaskClassInfo, nullptr},
    {"playerReflexQueryKnowledgePool", &g_CReflexQueryResultClassInfo, nullptr},
    {"playerReflexBestResultPool", &g_CReflexBestResultClassInfo, nullptr},
    {"playerGatherKnowledgePool", &g_CPlayerGatherKnowledgeClassInfo, nullptr},
    {"playerInterceptionKnowledgePool", &g_CPlayerInterceptionKnowledgeClassInfo, nullptr},
    {"ballCollectDistanceKnowledgePool", &g_CPlayerBallCollectDistanceKnowledgeClassInfo, nullptr},
    {"playerBallWaitKnowledgePool", &g_CPlayerBallWaitKnowledgeClassInfo, nullptr},
    {"gamerContextPool", &g_CGamerContextClassInfo, nullptr},
    {"stayInCurrentSet", nullptr, &g_CIdSetClassInfo},
    {"preferCurrentSet", nullptr, &g_CIdSetClassInfo},
    {"obeySwitchingGracePeriodSet", nullptr, &g_CIdSetClassInfo},
    {"config", nullptr, &g_CPlayerFlowchartConfigClassInfo},
};

constexpr const char* kFlagsProcessName = "CPopulateFlowchartFlagsProcess";

// A reflex attempt "immediate" within these many microseconds of its start:
// a sixth and a fifteenth of a second, truncated.
constexpr int64_t kFlagsImmediate = 166666;
// An attempt 100000 microseconds away counts as immediate for conditions 4 and 5 but is too far
// off for 12.
constexpr int64_t kFlagsImmediateLate = 66666;

} // namespace

CPopulateFlowchartFlagsProcess::CPopulateFlowchartFlagsProcess(CIdManager*) : m_values(kFlagsProcessName, kFlagsSlots)
{
}

void CPopulateFlowchartFlagsProcess::populate(const Inputs& in, const CIdList& players)
{
    // The clamp holds the loop to at most kIdCount entries, even when the list's count is out of
    // range.
    for (int32_t i = 0; i < paClampCount(players.count, kIdCount); ++i) {
        const uint8_t me = players.ids[i];
        CFlowchartMask* mask = paFindPoolRecord<CFlowchartMask>(in.masks, me);
        if (!mask)
            continue;
        // The conditions are gathered in a mask of their own, so a test of an earlier bit, such as
        // m.test(2) below, sees this update's answer and not one left in the pool.
        CFlowchartMask m;
        const auto* interception = paFindPoolRecord<CPlayerInterceptionKnowledge>(in.interception, me);
        const auto* context = paFindPoolRecord<CGamerContext>(in.contexts, me);
        if (interception) {
            const CInterceptAttempt& reflex = interception->reflex();
            const CInterceptAttempt& gather = interception->gather();
            // A blocked attempt counts as none, and conditions 4, 5, 12 and 13 all need this one
            // to hold.
            const bool hasReflex = reflex.valid && !reflex.blocked;
            const int64_t t = reflex.timeUntilStart.microseconds;
            m.set(0, hasReflex);
            m.set(2, gather.valid && !gather.blocked && !gather.inUse);
            // Success splits the immediate attempts, so 4 and 5 never hold together. The bound is
            // inclusive: 166666 passes and 166667 does not, and a negative t, a start already
            // past, passes as well.
            m.set(4, hasReflex && t <= kFlagsImmediate && !reflex.success);
            m.set(5, hasReflex && t <= kFlagsImmediate && reflex.success);
            m.set(12, hasReflex && t <= kFlagsImmediateLate && reflex.latePlaneHit);
            m.set(13, hasReflex && reflex.isDivePlane);
            const auto* knowledge = paFindPoolRecord<CPlayerGatherKnowledge>(in.gather, me);
            // Needs bit 2, set above. A player without a gamer, or with a semi-assisted one,
            // passes on that alone; one under a gamer's full control must also be close enough to
            // start. With the context or the gather record missing the bit stays clear.
            if (context && knowledge)
                m.set(3, m.test(2) && (!context->gamer || context->gamerSemiAssisted ||
                                       knowledge->bestAttemptResult.closeEnoughToStart));
        }
        if (const auto* collect = paFindPoolRecord<CPlayerBallCollectDistanceKnowledge>(in.collect, me))
            m.set(1, collect->hasCollectSegment());
        // The three sets are read without a null test, so whoever calls populate must supply them.
        m.set(6, in.stayInCurrent->contains(me));
        m.set(7, in.preferCurrent->contains(me));
        m.set(9, in.obeySwitchingGracePeriod->contains(me));
        if (context) {
            // The gamer pointer may be null, so it is tested before isSwitched is asked.
            m.set(8, context->gamer && context->gamer->isSwitched());
            m.set(10, context->gracePeriodActive);
            m.set(11, context->gamerSemiAssisted);
        }
        // An index of -1 means there is no best wait, and its time is then not looked at; a wait
        // time of exactly 0 leaves the bit clear.
        if (const auto* wait = paFindPoolRecord<CPlayerBallWaitKnowledge>(in.wait, me))
            m.set(14, wait->bestWaitIndex != -1 && wait->bestWaitTime < 0.0f);
        // Or-ing all four words leaves conditions 15 to 97 as the job wrote them, since m has no
        // bits there.
        for (int32_t w = 0; w < 4; ++w)
            mask->bits[w] |= m.bits[w];
    }
}

void CPopulateFlowchartFlagsProcess::luaUpdate(lua_State* L, const CIdList& players)
{
    // Fetched anew at each update, so a pool or set that a script has replaced since the last one
    // is picked up.
    Inputs in;
    in.masks = m_values.fetchPool(L, kFlowchartConditionInstancePool, int32_t(sizeof(CFlowchartMask)));
    in.gather = m_values.fetchPool(L, kPlayerGatherKnowledgePool, CPlayerGatherKnowledge::kFetchSize);
    in.interception = m_values.fetchPool(L, kPlayerInterceptionKnowledgePool, CPlayerInterceptionKnowledge::kFetchSize);
    in.collect =
        m_values.fetchPool(L, kBallCollectDistanceKnowledgePool, CPlayerBallCollectDistanceKnowledge::kFetchSize);
    in.wait = m_values.fetchPool(L, kPlayerBallWaitKnowledgePool, CPlayerBallWaitKnowledge::kFetchSize);
    in.contexts = m_values.fetchPool(L, kGamerContextPool, int32_t(sizeof(CGamerContext)));
    // The cast rests on the slot table, which names CIdSet as the class of these three slots.
    in.stayInCurrent = static_cast<const CIdSet*>(m_values.fetch(L, kStayInCurrentSet));
    in.preferCurrent = static_cast<const CIdSet*>(m_values.fetch(L, kPreferCurrentSet));
    in.obeySwitchingGracePeriod = static_cast<const CIdSet*>(m_values.fetch(L, kObeySwitchingGracePeriodSet));
    populate(in, players);
}

// ---------------------------------------------------------------- Lua class "CPopulateFlowchartFlagsProcess"

paLuaClassInfo g_CPopulateFlowchartFlagsProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPopulateFlowchartFlagsProcess, g_CPopulateFlowchartFlagsProcessRegistration);

namespace {

// now is taken and not read.
void flagsUpdate(CPopulateFlowchartFlagsProcess& process, lua_State* L, CIdList* players, Time)
{
    process.luaUpdate(L, *players);
}

} // namespace

void luaRegisterCPopulateFlowchartFlagsProcess(paLuaTableScope& scope)
{
    using P = CPopulateFlowchartFlagsProcess; // the class TV_PROCESS_SLOT binds
    // Classes that the slots hold are registered ahead of the class that refers to them.
    luaRunClassRegistration(scope, g_CFlowchartRegistration);
    luaRunClassRegistration(scope, g_CGamerContextRegistration);
    luaRunClassRegistration(scope, g_CPlayerGatherKnowledgeRegistration);
    luaRunClassRegistration(scope, g_CPlayerInterceptionKnowledgeRegistration);
    luaRunClassRegistration(scope, g_CPlayerFlowchartRegistration);
    luaRunClassRegistration(scope, g_CReflexQueryResultRegistration);
    luaRunClassRegistration(scope, g_CReflexBestResultRegistration);
    luaBeginClass<P>(scope, "CPopulateFlowchartFlagsProcess")
        .ownedConstructor<CIdManager*>()
        TV_PROCESS_SLOT("flowchartConditionInstancePool", P::kFlowchartConditionInstancePool)
        TV_PROCESS_SLOT("playerReflexQueryKnowledgePool", P::kPlayerReflexQueryKnowledgePool)
        TV_PROCESS_SLOT("playerReflexBestResultPool", P::kPlayerReflexBestResultPool)
        TV_PROCESS_SLOT("playerGatherKnowledgePool", P::kPlayerGatherKnowledgePool)
        TV_PROCESS_SLOT("playerInterceptionKnowledgePool", P::kPlayerInterceptionKnowledgePool)
        TV_PROCESS_SLOT("ballCollectDistanceKnowledgePool", P::kBallCollectDistanceKnowledgePool)
        TV_PROCESS_SLOT("playerBallWaitKnowledgePool", P::kPlayerBallWaitKnowledgePool)
        TV_PROCESS_SLOT("gamerContextPool", P::kGamerContextPool)
        TV_PROCESS_SLOT("stayInCurrentSet", P::kStayInCurrentSet)
        TV_PROCESS_SLOT("preferCurrentSet", P::kPreferCurrentSet)
        TV_PROCESS_SLOT("obeySwitchingGracePeriodSet", P::kObeySwitchingGracePeriodSet)
        TV_PROCESS_SLOT("config", P::kConfig)
        .method("update", &flagsUpdate);
}
