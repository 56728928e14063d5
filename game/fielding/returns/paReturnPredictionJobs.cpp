/*
 * Two kernel jobs: one predicts what a struck ball may score, the other estimates when the ball
 * can be back at each end's stumps. Each has a shape check for argument counts and sizes, a
 * contents check, and a kernel that copies the previous record to the output and then calls the
 * compute function. The return job takes the quickest of the ball's own path and the throws of the
 * fielders who count, and appends it to a history inside the record. That history also limits how
 * often an entry is made.
 */
#include "game/fielding/returns/paReturnPredictionJobs.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/paVector.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/fielding/ball/paBallRingArgument.h"
#include "game/fielding/control/CPlayerCommittedCollect.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/fielding/reach/CTeamBallKnowledge.h"
#include "game/fielding/returns/CScorePredictionKnowledge.h"
#include "game/fielding/returns/CThrowConfig.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cfloat>

// Starts from a fresh record, so all flags are false when fielding is not active, the ball is dead
// or the hit was not clean. The flags build on each other: definiteFour is derived from
// possibleFour, and definiteSix is set only under possibleSix.
void computeScorePrediction(const CBoundaryConfig& ground, const CCleanHitInfo& clean, const CBallTrajectory& ring,
                            const CRuleDict& rules, const CFielderSelectionKnowledge& selection,
                            CScorePredictionKnowledge* out)
{
    *out = CScorePredictionKnowledge();
    if (!knowledgeRuleFlag(rules, "fieldingActive") || knowledgeRuleFlag(rules, "ballIsDead") || !clean.cleanHit)
        return;
    // The result of the search is not checked, so the origin stands as the landing point if
    // nothing is written to it.
    vec2 landing(0.0f, 0.0f);
    ring.nextBouncePositionBefore(ring.tailTime(), ring.headTime(), &landing);
    const bool landingInBounds = ground.isInBounds(landing);
    bool fieldedInBounds = false, inInfield = false, inCloseInfield = false;
    // Without a valid fielding point all three flags stay false. The code below then gives
    // possibleFour and definiteFour without a single, and any possibleSix is definite too.
    if (selection.ballFieldedValid) {
        const vec2 fielded(selection.ballFieldedX, selection.ballFieldedZ);
        fieldedInBounds = ground.isInBounds(fielded);
        inInfield = ground.isInInfield(fielded);
        inCloseInfield = ground.isInCloseInfield(fielded);
    }
    // Fielded in bounds in the infield, the ball gives possibleSingle and possibleFour but not
    // definiteFour. Fielded in bounds beyond the infield, it gives possibleFour alone.
    if (inCloseInfield || inInfield) {
        out->possibleSingle = true;
        out->possibleFour = !(inInfield && !fieldedInBounds);
    } else {
        out->possibleFour = true;
    }
    out->definiteFour = out->possibleFour && !fieldedInBounds;
    out->possibleSix = !landingInBounds;
    if (out->possibleSix)
        out->definiteSix = ground.outfieldDistance - length2(landing) >= 10.0f || !fieldedInBounds;
}

namespace {

// At most one return-time entry per this many seconds of simulated time.
constexpr double kReturnEntryInterval = 0.0333;
// The ball's own path counts for an end that it passes this close to.
constexpr float kPathReturnDistance = 1.6f;

// now + seconds, held below the largest time rather than wrapping.
Time timeAfter(Time now, float seconds)
{
    const Time offset = Time::fromSeconds(seconds);
    // Compares by subtraction because the sum itself could overflow, which is undefined for signed
    // integers. An end without an estimate arrives here as FLT_MAX seconds, so very large offsets
    // are normal input.
    if (offset.microseconds > 0 && now.microseconds > INT64_MAX - offset.microseconds)
        return Time{INT64_MAX};
    return Time::add(now, offset);
}

// Seconds from now until the ball can be at each end. FLT_MAX means no estimate, and since any
// real time is smaller, throwFrom can keep the minimum without a separate flag.
struct ReturnEnds {
    float striker = FLT_MAX;
    float nonStriker = FLT_MAX;
};

// Both ends' stumps: the striker's at +half when "strikerEnd" is 0 or more,
// the non-striker's at +half when it is 0 or less.
void returnStumps(const CRuleDict& rules, float pitchLength, vec2* striker, vec2* nonStriker)
{
    const float h = pitchLength * 0.5f;
    // With a pitch length of 20, a strikerEnd of 1 puts the striker's stumps at +10 and the others
    // at -10; -1 swaps them.
    const float e = knowledgeRuleNumber(rules, "strikerEnd", 0.0f);
    *striker = vec2(0.0f, e >= 0.0f ? h : -h);
    *nonStriker = vec2(0.0f, -e >= 0.0f ? h : -h);
}

// Gathers the ways to estimate a return and lowers the times in a ReturnEnds that the caller
// carries from call to call. Index 0 is the striker's end and 1 the non-striker's in every array
// here. It keeps a reference to the inputs, which must outlive it.
class ReturnEstimator {
public:
    explicit ReturnEstimator(const paBallReturnInputs& in) : m_in(in)
    {
        returnStumps(*in.rules, in.ground->pitchLength, &m_stumps[0], &m_stumps[1]);
    }

    // The ball's own path: when it passes close to an end's stumps later.
    ReturnEnds pathTimes(const CBallStumpKnowledge& stumps) const
    {
        ReturnEnds t;
        if (!stumps.hasEntries)
            return t;
        const Time times[2] = {stumps.strikerEndClosestTime, stumps.nonStrikerEndClosestTime};
        const vec3 places[2] = {stumps.strikerEndClosestPosition, stumps.nonStrikerEndClosestPosition};
        float* out[2] = {&t.striker, &t.nonStriker};
        // Each end is judged alone: a pass 1.2 m from the stumps 0.8 s from now gives 0.8 for that
        // end. A pass at or before now does not count, and a distance of exactly 1.6 is too far.
        for (int32_t end = 0; end < 2; ++end)
            if (distance2(vec2(places[end].x, places[end].z), m_stumps[end]) < kPathReturnDistance &&
                m_in.now < times[end])
                *out[end] = knowledgeSecondsAfter(times[end], m_in.now);
        return t;
    }

    // The player's arm speed, or false without his attributes.
    bool armSpeed(uint8_t id, float* out) const
    {
        // The output is left untouched when there is no record, so callers must test the result
        // first.
        const auto* a = paFindPoolRecord<CDerivedAttributes>(m_in.attributes, id);
        if (a)
            *out = a->arm_speed;
        return a != nullptr;
    }
    // The player's ground position, or false without one.
    bool position(uint8_t id, vec2* out) const
    {
        const auto* p = paFindPoolRecord<CPositionInfo>(m_in.positions, id);
        if (p)
            *out = p->position;
        return p != nullptr;
    }

    // Seconds after `lead` for a throw from `from` to each end, kept where
    // smaller in *ends.
    void throwFrom(vec2 from, float arm, float lead, ReturnEnds* ends) const
    {
        float* out[2] = {&ends->striker, &ends->nonStriker};
        for (int32_t end = 0; end < 2; ++end) {
            const float t = getReturnThrowTime(*m_in.throws, *m_in.ground, distance2(from, m_stumps[end]), arm);
            // Keeps the sum from overflowing: an impossible throw has t at FLT_MAX, fails the test
            // and stays FLT_MAX. Such a total is never below the stored time, so it changes
            // nothing. With lead 2 and t 1.5, the total 3.5 replaces a stored 4 but not a stored
            // 3.
            const float total = t < FLT_MAX - lead ? lead + t : FLT_MAX;
            if (total < *out[end])
                *out[end] = total;
        }
    }

    // One player's collect-and-throw estimate; false when he has none.
    bool collectAndThrow(uint8_t id, ReturnEnds* ends) const
    {
        float arm = 0.0f;
        if (!armSpeed(id, &arm))
            return false;
        const CBallKnowledge& path = *m_in.path;
        CPlayerBallWait wait;
        // A computed sprint wait is preferred and settles the matter: if its node index is
        // unusable the player has no estimate, and the collect distances below are not tried.
        if (m_in.waits && findSprintWait(*m_in.waits, id, &wait) && wait.interceptTime < kPlayerBallNotComputed) {
            // The index comes from another record than the path, so it is checked against the
            // nodes the path has now.
            if (wait.waitIndex < 0 || wait.waitIndex >= path.nodeCount())
                return false;
            // The throw leaves from the node where the ball is met, after the run and the wait: an
            // intercept at 2.0 s and a wait of 0.5 s give a lead of 2.5 s.
            throwFrom(path.nodes[wait.waitIndex].ground(), arm, wait.interceptTime + wait.waitTime, ends);
            return true;
        }
        const auto* collect = paFindPoolRecord<CPlayerBallCollectDistanceKnowledge>(m_in.collects, id);
        // Null for an empty path, which keeps index -1 from being read.
        const CBallPathNode* last = path.nodeCount() > 0 ? &path.nodes[path.nodeCount() - 1] : nullptr;
        if (!collect || collect->distances.empty() || !last)
            return false;
        // The last entry's w serves as the lead for a throw from the path's last node.
        const float sprint = collect->distances.entries[collect->distances.size() - 1].w;
        // The negated form refuses NaN as well as zero, negative and not-computed values.
        if (!(sprint > 0.0f && sprint < kPlayerBallNotComputed))
            return false;
        throwFrom(last->ground(), arm, sprint, ends);
        return true;
    }

private:
    const paBallReturnInputs& m_in;
    vec2 m_stumps[2];
};

} // namespace

// Returns true only when it has added an entry; on every false return the record is as it was. The
// candidates are tried in order: the ball's owner, then fielders committed to a collect, then all
// listed fielders.
bool computeBallReturn(const paBallReturnInputs& in, CBallStumpKnowledge* out)
{
    const CRuleDict& rules = *in.rules;
    if (!knowledgeRuleFlag(rules, "battingActive") && !knowledgeRuleFlag(rules, "fieldingActive") &&
        !knowledgeRuleFlag(rules, "ballIsDead"))
        return false;
    // The kernel leaves players null when there is no fielding side.
    if (!in.players)
        return false;
    const CBallReturnTimes* newest = out->newestReturnTimes();
    // An entry made 0.02 s ago blocks a new one, one made 0.04 s ago does not. An empty history
    // never blocks.
    if (newest && Time::subtract(in.now, newest->made) < Time::fromSeconds(kReturnEntryInterval))
        return false;

    const ReturnEstimator estimate(in);
    // The path times go in first, so a throw replaces them only where it is quicker.
    ReturnEnds ends = estimate.pathTimes(*out);
    // With an owner, only his throw is considered, from where he stands and with no lead. If his
    // attributes or position are missing, the entry is still added from the path times alone.
    if (in.ball->ownerId != 128) {
        float arm = 0.0f;
        vec2 at;
        if (estimate.armSpeed(in.ball->ownerId, &arm) && estimate.position(in.ball->ownerId, &at))
            estimate.throwFrom(at, arm, 0.0f, &ends);
    } else {
        const int32_t n = in.players->usedCount();
        bool committed = false;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t id = in.players->ids[i];
            const auto* c = paFindPoolRecord<CPlayerCommittedCollect>(in.committed, id);
            float arm = 0.0f;
            vec2 at;
            // The tests run left to right and stop at the first failure, so c is not read when
            // null. A collect whose intercept time has passed no longer counts.
            if (!c || c->interceptTime < in.now || !estimate.armSpeed(id, &arm) || !estimate.position(id, &at))
                continue;
            // Set even if the throw improves neither end, because one usable committed fielder is
            // enough to skip the wider search below.
            committed = true;
            estimate.throwFrom(at, arm, 0.0f, &ends);
        }
        if (!committed) {
            bool any = false;
            for (int32_t i = 0; i < n; ++i)
                any = estimate.collectAndThrow(in.players->ids[i], &ends) || any;
            // With no fielder able to return the ball, no entry is made, even if the path alone
            // gave a time.
            if (!any)
                return false;
        }
    }
    out->addReturnTimes(in.now, timeAfter(in.now, ends.striker), timeAfter(in.now, ends.nonStriker));
    return true;
}

namespace {

// The count is checked first and && stops at the first failure, so the later checks index only
// arguments that exist. A new input needs a new count here and a matching index in
// scorePredictionKernel.
bool scorePredictionShape(const paKernelArgs& a)
{
    return a.counts(7, 1) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the first input") &&
           a.record(a.in(1), paFetchSizeOf<CBoundaryConfig>(), "the field dimensions") &&
           a.record(a.in(2), paFetchSizeOf<CCleanHitInfo>(), "the clean hit information") &&
           ballRingRoom(a, a.in(3), "the ball's trajectory") &&
           a.record(a.in(4), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(5), CFielderSelectionKnowledge::kFetchSize, "the fielder selection") &&
           a.record(a.in(6), paFetchSizeOf<CScorePredictionKnowledge>(), "the previous score prediction") &&
           a.record(a.out(0), paFetchSizeOf<CScorePredictionKnowledge>(), "the score prediction output") &&
           a.copyStep(a.in(6), a.out(0), "the score prediction");
}

bool scorePredictionContents(const paKernelArgs& a) { return ballRingArg(a, a.in(3), "the ball's trajectory"); }

void scorePredictionKernel(const paKernelArgs& a)
{
    // computeScorePrediction assigns a fresh record over this copy, so no earlier flag carries
    // over.
    paKernelArgs::copyOver(a.in(6), a.out(0));
    computeScorePrediction(*static_cast<const CBoundaryConfig*>(a.in(1).data),
                           *static_cast<const CCleanHitInfo*>(a.in(2).data),
                           *static_cast<const CBallTrajectory*>(a.in(3).data),
                           *static_cast<const CRuleDict*>(a.in(4).data),
                           *static_cast<const CFielderSelectionKnowledge*>(a.in(5).data),
                           static_cast<CScorePredictionKnowledge*>(a.out(0).data));
}

// The indices must agree with those in ballReturnKernel, which casts the same slots without
// checking them itself.
bool ballReturnShape(const paKernelArgs& a)
{
    return a.counts(16, 1) && a.record(a.in(0), CTimeKnowledge::kFetchSize, "the first input") &&
           a.record(a.in(1), paFetchSizeOf<CBoundaryConfig>(), "the field dimensions") &&
           a.record(a.in(2), CThrowConfig::kFetchSize, "the throw configuration") &&
           a.record(a.in(3), CBallKnowledge::kFetchSize, "the ball knowledge") &&
           a.record(a.in(4), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(5), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(6), CBallInfo::kFetchSize, "the ball information") &&
           a.poolRoom(a.in(7), "the derived attributes pool") && a.poolRoom(a.in(8), "the position pool") &&
           a.record(a.in(9), CTimeKnowledge::kFetchSize, "the tenth input") &&
           a.record(a.in(11), CBallStumpKnowledge::kFetchSize, "the previous ball stump knowledge") &&
           a.sidePairRoom(a.in(12), "the side pairs of ball waits") &&
           a.sidePairRoom(a.in(13), "the side pair of player lists") &&
           a.poolRoom(a.in(14), "the collect distance pool") && a.poolRoom(a.in(15), "the committed collect pool") &&
           a.record(a.out(0), CBallStumpKnowledge::kFetchSize, "the ball stump knowledge output") &&
           a.copyStep(a.in(11), a.out(0), "the ball stump knowledge");
}

// Checks pools and side pairs against the record sizes that the kernel and the estimator assume
// when they cast the raw data.
bool ballReturnContents(const paKernelArgs& a)
{
    return a.pool(a.in(7), CDerivedAttributes::kFetchSize, "the derived attributes pool") &&
           a.pool(a.in(8), int32_t(sizeof(CPositionInfo)), "the position pool") &&
           a.sidePair(a.in(12), CTeamBallWaitKnowledge::kFetchSize, "the side pairs of ball waits") &&
           knowledgeSideListsArg(a, a.in(13), "the side pair of player lists") &&
           a.pool(a.in(14), CPlayerBallCollectDistanceKnowledge::kFetchSize, "the collect distance pool") &&
           a.pool(a.in(15), int32_t(sizeof(CPlayerCommittedCollect)), "the committed collect pool");
}

void ballReturnKernel(const paKernelArgs& a)
{
    // Must come before the computation, which reads the history of earlier entries from the
    // output. When no entry is added, this copy is the result.
    paKernelArgs::copyOver(a.in(11), a.out(0));
    const auto* rules = static_cast<const CRuleDict*>(a.in(5).data);
    const int32_t side = knowledgeFieldingSideIndex(*rules);
    const auto* waits = static_cast<const CSidePairBase*>(a.in(12).data);
    const auto* lists = static_cast<const CSidePairBase*>(a.in(13).data);
    paBallReturnInputs in;
    in.ground = static_cast<const CBoundaryConfig*>(a.in(1).data);
    in.throws = static_cast<const CThrowConfig*>(a.in(2).data);
    in.path = static_cast<const CBallKnowledge*>(a.in(3).data);
    // The time comes from the step clock in slot 4; slot 0 holds a record of the same size, so a
    // mix-up would pass the shape check.
    in.now = static_cast<const CTimeKnowledge*>(a.in(4).data)->time;
    in.rules = rules;
    in.ball = static_cast<const CBallInfo*>(a.in(6).data);
    in.attributes = static_cast<CIdPool*>(a.in(7).data);
    in.positions = static_cast<CIdPool*>(a.in(8).data);
    // A negative side means there is no fielding side. Neither element is then looked up, and the
    // null player list makes computeBallReturn stop without an entry.
    in.waits = side < 0 ? nullptr : reinterpret_cast<const CTeamBallWaitKnowledge*>(waits->element(side));
    in.players = side < 0 ? nullptr : reinterpret_cast<const CIdList*>(lists->element(side));
    in.collects = static_cast<CIdPool*>(a.in(14).data);
    in.committed = static_cast<CIdPool*>(a.in(15).data);
    // The result can be ignored, since the output is complete either way: the previous record, or
    // the same with one more entry.
    computeBallReturn(in, static_cast<CBallStumpKnowledge*>(a.out(0).data));
}

} // namespace

// The shape and contents checks share a signature, so only their position in the template
// arguments tells them apart.
paJobType g_scorePredictionJobType =
    paKernelJobType<scorePredictionShape, scorePredictionContents, scorePredictionKernel>(kScorePredictionJobName);
paJobType g_ballReturnKnowledgeJobType =
    paKernelJobType<ballReturnShape, ballReturnContents, ballReturnKernel>(kBallReturnKnowledgeJobName);
