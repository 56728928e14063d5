/*
 * Refreshes one fielder's gather, reflex and set catch from this step's records. The kernel copies
 * the previous record to the output, finds the fielder's id, collects the inputs and passes them
 * to updateInterceptionKnowledge. There a gather or reflex that is in use is held as it is until
 * its time is past the cut-off, while one not in use takes the newest result or turns invalid. The
 * set catch is instead filled in again or emptied at each call.
 */
#include "game/fielding/interception/paInterceptionJobs.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/paVector.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CInterceptInfo.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/interception/CPlayerInterceptionKnowledge.h"
#include "game/fielding/interception/CSetCatchName.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/reflex/CReflexBestResult.h"
#include "game/fielding/reflex/CReflexQueryResult.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cstring>

namespace {

// An attempt is held at most this long past its intercept time.
constexpr int64_t kInterceptionCutOffMicroseconds = 500000;
// The ball counts as settled below both (m/s, m above the ground).
constexpr float kSettledGroundSpeed = 2.0f;
constexpr float kSettledHeight = 0.15f;

// An attempt held past the cut-off is let go and emptied.
void expireInterceptAttempt(CInterceptAttempt& attempt, Time cutOff)
{
    // Strictly earlier: with the time now at 10.0 s the cut-off is 9.5 s, so an attempt for 9.4 s
    // is emptied and one for 9.5 s is kept.
    if (attempt.interceptTime < cutOff)
        attempt.empty(); // clears inUse too
}

bool interceptionKnowledgeShape(const paKernelArgs& a)
{
    return a.counts(12, 1) && a.record(a.in(0), CIdList::kFetchSize, "the player list") &&
           a.record(a.in(1), CIdList::kFetchSize, "the refreshed player list") &&
           a.record(a.in(2), paFetchSizeOf<CPositionInfo>(), "the position") &&
           a.record(a.in(3), CPlayerGatherKnowledge::kFetchSize, "the gather knowledge") &&
           a.record(a.in(4), CReflexQueryResult::kFetchSize, "the reflex query result") &&
           a.record(a.in(5), CReflexBestResult::kFetchSize, "the best reflex result") &&
           a.record(a.in(6), CInterceptInfo::kFetchSize, "the intercept information") &&
           a.record(a.in(7), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(8), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(9), CSetCatchName::kFetchSize, "the set-catch name") &&
           a.record(a.in(10), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(11), CPlayerInterceptionKnowledge::kFetchSize, "the previous interception knowledge") &&
           a.copyStep(a.in(11), a.out(0), "the interception knowledge");
}

bool interceptionKnowledgeContents(const paKernelArgs& a)
{
    // The kernel searches the id lists and the query result, so their contents are checked here as
    // well as their sizes.
    return knowledgeIdListArg(a, a.in(0), "the player list") &&
           knowledgeIdListArg(a, a.in(1), "the refreshed player list") &&
           reflexQueryResultArg(a, a.in(4), "the reflex query result");
}

void interceptionKnowledgeKernel(const paKernelArgs& a)
{
    // Has to come first: a fielder outside the refreshed list returns just below with this copy as
    // his output, and attempts in use live on through it.
    paKernelArgs::copyOver(a.in(11), a.out(0));
    const uint8_t id = knowledgeListedId(a.in(0), int64_t(a.param(0)));
    if (id == kNoId || !static_cast<const CIdList*>(a.in(1).data)->contains(id))
        return;
    CInterceptionSources sources;
    sources.position = static_cast<const CPositionInfo*>(a.in(2).data)->position;
    sources.gather = static_cast<const CPlayerGatherKnowledge*>(a.in(3).data);
    sources.reflexQuery = static_cast<const CReflexQueryResult*>(a.in(4).data);
    sources.reflexBest = static_cast<const CReflexBestResult*>(a.in(5).data);
    sources.intercept = static_cast<const CInterceptInfo*>(a.in(6).data);
    sources.ball = static_cast<const CBallInfo*>(a.in(8).data);
    memcpy(&sources.setCatchName, a.in(9).data, sizeof sources.setCatchName);
    sources.now = static_cast<const CTimeKnowledge*>(a.in(10).data)->time;
    updateInterceptionKnowledge(id, sources, static_cast<CPlayerInterceptionKnowledge*>(a.out(0).data));
}

} // namespace

void updateInterceptionKnowledge(uint8_t playerId, const CInterceptionSources& s, CPlayerInterceptionKnowledge* k)
{
    const Time cutOff = Time::subtract(s.now, Time{kInterceptionCutOffMicroseconds});
    const CBallInfo& ball = *s.ball;
    const float toBall = distance2(s.position, ball.position);

    CInterceptAttempt& gather = k->gather();
    expireInterceptAttempt(gather, cutOff);
    const CGatherAttemptResult& best = s.gather->bestAttemptResult;
    // Expiry above also clears inUse, so an attempt that has just run out can be refilled in the
    // same call. While it is in use nothing here is rewritten, distanceToBall and blocked
    // included.
    if (!gather.inUse) {
        if (best.valid) {
            gather.interceptPosition = best.interceptionPosition;
            gather.playerId = playerId;
            gather.distanceToIntercept = distance2(s.position, best.interceptionPosition);
            gather.distanceToBall = toBall;
            gather.priority = best.priority;
            gather.animName = best.resultName;
            gather.bestUnit = s.gather->bestUnit;
            gather.interceptOnFull = 0;
            gather.interceptType = CInterceptionType_Gather;
            gather.interceptTime = best.interceptTime;
            // The arbitration only sets this flag, so a refilled attempt has to start open.
            gather.blocked = 0;
            gather.valid = 1;
            gather.success = 1;
            gather.isDivePlane = 0;
        } else {
            // Just the flag falls; name, position and time stay from the last good result, so
            // readers must test valid first.
            gather.valid = 0;
        }
    }

    CInterceptAttempt& reflex = k->reflex();
    expireInterceptAttempt(reflex, cutOff);
    const CReflexQueryResult& query = *s.reflexQuery;
    const CReflexBestResult& chosen = *s.reflexBest;
    if (!reflex.inUse) {
        // Both are needed: at least one result, and a choice of rank 0. Otherwise only valid is
        // cleared, as for the gather.
        if (query.results.getCount() > 0 && chosen.rank == 0) {
            // The chosen plane's weight is always there; without it the
            // attempt stays as it was.
            if (const CReflexAnimationWeight* weight = query.findResult(chosen.name)) {
                reflex.interceptPosition = query.position;
                reflex.distanceToIntercept = distance2(s.position, query.position);
                reflex.playerId = playerId;
                reflex.distanceToBall = toBall;
                reflex.animName = chosen.name;
                reflex.priority = weight->planePriority;
                reflex.interceptOnFull = 0;
                reflex.interceptType = CInterceptionType_Reflex;
                reflex.interceptTime = weight->interceptTime;
                reflex.timeUntilStart = chosen.timeUntilStart;
                reflex.blocked = 0;
                // Can be 0 even though valid is 1. The arbitration then lets the attempt block
                // nothing and, apart from the keeper's lead, ranks it behind gathers.
                reflex.success = chosen.success;
                reflex.valid = 1;
                reflex.latePlaneHit = weight->latePlaneHit;
                reflex.isDivePlane = weight->isDivePlane;
            }
        } else {
            reflex.valid = 0;
        }
    }

    // The set catch follows the active intercept at every step, in use or not.
    CInterceptAttempt& setCatch = k->setCatch();
    const CInterceptInfo& info = *s.intercept;
    const CIntercept& active = info.activeIntercept;
    // A bounce settles the ball outright; without one it must be both slow and low. At 1.5 m/s it
    // is settled at 0.10 m but not at 0.50 m.
    const bool settled = ball.hasBounced ||
                         (length2(ball.groundVelocity) < kSettledGroundSpeed && ball.height < kSettledHeight);
    // The matching disposalId keeps out an intercept that belongs to another disposal. An
    // intercept time exactly at the cut-off already fails here, whereas a gather with that time is
    // still held.
    if (info.hasActiveIntercept && active.caughtOnFull && cutOff < active.interceptTime && !settled &&
        active.disposalId == ball.disposalId) {
        // inUse is left alone in this branch, so a fielder acting on the catch stays committed
        // while the intercept holds.
        setCatch.playerId = playerId;
        setCatch.distanceToIntercept = distance2(s.position, active.interceptPosition);
        setCatch.priority = 0;
        setCatch.interceptPosition = active.interceptPosition;
        setCatch.distanceToBall = toBall;
        setCatch.animName = s.setCatchName;
        setCatch.interceptOnFull = 1;
        setCatch.interceptType = CInterceptionType_SetCatch;
        setCatch.interceptTime = active.interceptTime;
        setCatch.blocked = 0;
        setCatch.isDivePlane = 0;
        setCatch.valid = 1;
        setCatch.success = 1;
    } else {
        // Clears inUse as well, so the catch is given up at once when the ball settles or the
        // disposal changes, without waiting for the cut-off.
        setCatch.empty();
    }
}

paJobType g_interceptionKnowledgeJobType =
    paKernelJobType<interceptionKnowledgeShape, interceptionKnowledgeContents, interceptionKnowledgeKernel>(
        kInterceptionKnowledgeJobName);
