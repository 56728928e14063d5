/*
 * Ranks the valid attempts of the listed fielders and flags those that a better-ranked one rules
 * out. The kernel copies the previous pool to the output and then works on the output alone.
 * arbitrateInterceptions gathers pointers into that pool, sorts indices to them with
 * arbitrationCompare, and walks the ranking from the best down, letting each unblocked attempt
 * block later ones through arbitrationBlocks. Flags are set here but not cleared; the knowledge
 * job clears them when it refills an attempt.
 */
#include "game/fielding/interception/paInterceptionJobs.h"

#include "engine/core/containers/paSort.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/paVector.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/interception/CPlayerInterceptionKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/rules/format/CRuleDict.h"

#include <cstring>

namespace {

// Room for all three attempts of 42 fielders, 126 in all; valid attempts beyond 128 are dropped.
constexpr int32_t kMaxArbitrationCandidates = 128;

struct ArbitrationOrder {
    CInterceptAttempt* const* candidates;
    bool keeperFirst;
    uint8_t keeperId;
};

// Negative: a first. Never 0: one of any two candidates goes first, so the
// order of the sort's ties is the engine quickSort's own.
int arbitrationCompare(const void* pa, const void* pb, void* userData)
{
    const auto& order = *static_cast<const ArbitrationOrder*>(userData);
    int32_t ia;
    int32_t ib;
    memcpy(&ia, pa, sizeof ia);
    memcpy(&ib, pb, sizeof ib);
    const CInterceptAttempt& a = *order.candidates[ia];
    const CInterceptAttempt& b = *order.candidates[ib];
    // When the keeper goes first, his attempts precede everyone else's whatever their type or
    // time, and his reflex precedes his gather and set catch.
    if (order.keeperFirst) {
        const bool aKeeper = a.playerId == order.keeperId;
        const bool bKeeper = b.playerId == order.keeperId;
        if (aKeeper && bKeeper)
            return a.interceptType == CInterceptionType_Reflex ? -1 : 1;
        if (aKeeper)
            return -1;
        if (bKeeper)
            return 1;
    }
    if (a.interceptType != b.interceptType) {
        if (a.interceptType == CInterceptionType_SetCatch)
            return -1;
        if (b.interceptType == CInterceptionType_SetCatch)
            return 1;
        // A reflex passes a gather only if it succeeds and comes strictly sooner. A successful
        // reflex at 3.0 s goes before a gather at 3.2 s; an unsuccessful one at 3.0 s goes after
        // it.
        if (a.interceptType == CInterceptionType_Gather && b.interceptType == CInterceptionType_Reflex)
            return b.success && b.interceptTime < a.interceptTime ? 1 : -1;
        if (a.interceptType == CInterceptionType_Reflex && b.interceptType == CInterceptionType_Gather)
            return a.success && a.interceptTime < b.interceptTime ? -1 : 1;
    }
    return a.interceptTime < b.interceptTime ? -1 : 1;
}

// Whether m, unblocked and ranked before u, rules u out.
bool arbitrationBlocks(const CInterceptAttempt& m, const CInterceptAttempt& u)
{
    const bool sameFielder = u.playerId == m.playerId;
    const bool near = distance2(m.interceptPosition, u.interceptPosition) < kInterceptionBlockingDistance;
    switch (m.interceptType) {
    case CInterceptionType_SetCatch:
        // A set catch leaves reflexes open, and also gathers of other fielders that are 5 metres
        // or more away.
        return u.interceptType == CInterceptionType_SetCatch ||
               (u.interceptType == CInterceptionType_Gather && (sameFielder || near));
    case CInterceptionType_Gather:
        // For the same fielder distance does not count: his gather closes his own reflex only
        // while the gather is in use.
        return u.interceptType == CInterceptionType_Gather ||
               (u.interceptType == CInterceptionType_Reflex && (sameFielder ? m.inUse != 0 : near));
    case CInterceptionType_Reflex:
        // A reflex closes gathers at any distance, but not the fielder's own, and only if it is
        // successful.
        return u.interceptType == CInterceptionType_Gather && !sameFielder && m.success;
    default:
        return false;
    }
}

bool arbitrationShape(const paKernelArgs& a)
{
    return a.counts(5, 1) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(1), CIdList::kFetchSize, "the fielder list") &&
           a.record(a.in(2), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(3), CRuleDict::kFetchSize, "the rules") &&
           a.poolRoom(a.in(4), "the previous interception knowledge pool") &&
           a.copyStep(a.in(4), a.out(0), "the interception knowledge pool");
}

bool arbitrationContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(1), "the fielder list") &&
           a.pool(a.in(4), CPlayerInterceptionKnowledge::kFetchSize, "the previous interception knowledge pool");
}

void interceptionArbitrationKernel(const paKernelArgs& a)
{
    paKernelArgs::copyOver(a.in(4), a.out(0));
    CBallInfo ball;
    memcpy(&ball, a.in(2).data, sizeof ball);
    arbitrateInterceptions(*static_cast<const CIdList*>(a.in(1).data), ball,
                           *static_cast<const CRuleDict*>(a.in(3).data), static_cast<CIdPool*>(a.out(0).data));
}

} // namespace

void arbitrateInterceptions(const CIdList& fielders, const CBallInfo& ball, const CRuleDict& rules, CIdPool* pool)
{
    ArbitrationOrder order{};
    // The keeper leads only while the ball's disposal is a bowl by the bowler named in the rules;
    // otherwise type and time alone decide.
    order.keeperFirst = ball.disposalType == paDisposalTypes::kBowl &&
                        ball.disposedById == knowledgeRuleId(rules, "bowlerId");
    order.keeperId = knowledgeRuleId(rules, "keeperId");

    CInterceptAttempt* candidates[kMaxArbitrationCandidates];
    int32_t count = 0;
    const auto offer = [&](CInterceptAttempt& attempt) {
        if (attempt.valid && count < kMaxArbitrationCandidates)
            candidates[count++] = &attempt;
    };
    for (int32_t i = 0; i < fielders.usedCount(); ++i) {
        auto* record = paFindPoolRecord<CPlayerInterceptionKnowledge>(pool, fielders.ids[i]);
        if (!record)
            continue;
        // This order is the sort's starting order. Ties fall by how quickSort meets them, so
        // changing it can change which attempt is blocked.
        offer(record->gather());
        offer(record->setCatch());
        offer(record->reflex());
    }
    if (count < 2)
        return;

    int32_t ranked[kMaxArbitrationCandidates];
    for (int32_t i = 0; i < count; ++i)
        ranked[i] = i;
    order.candidates = candidates;
    quickSort(ranked, count, int32_t(sizeof ranked[0]), &arbitrationCompare, nullptr, &order);

    for (int32_t i = 0; i < count; ++i) {
        const CInterceptAttempt& m = *candidates[ranked[i]];
        // A blocked attempt blocks nothing. If a set catch closes a gather 3 metres away, a third
        // fielder's reflex 2 metres from that gather stays open, since the gather is skipped here.
        if (m.blocked)
            continue;
        for (int32_t j = i + 1; j < count; ++j) {
            CInterceptAttempt& u = *candidates[ranked[j]];
            if (arbitrationBlocks(m, u))
                u.blocked = 1;
        }
    }
}

paJobType g_interceptionArbitrationJobType =
    paKernelJobType<arbitrationShape, arbitrationContents, interceptionArbitrationKernel>(
        kInterceptionArbitrationJobName);
