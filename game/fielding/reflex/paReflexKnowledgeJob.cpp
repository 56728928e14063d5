/*
 * Works out which reflex planes the ball will pass through for one fielder and writes them into
 * his query result. The job checks argument sizes, then contents, and then its kernel resets the
 * output and gathers the inputs for queryReflexPlanes. That function derives the ball's time
 * window and disposal facts once, then places each plane by the fielder's position and facing and
 * drops it at the first test it fails. Surviving hits go into the result keyed by plane, and the
 * disposal id is taken at the last crossing found.
 */
#include "game/fielding/reflex/paReflexJobs.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/paBallRingArgument.h"
#include "game/fielding/input/EFieldingInput.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/fielding/reflex/CReflexPlaneJobData.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/prediction/CPositionInfo.h"

namespace {

// Seconds past a plane's earliest event during which a crossing is still kept.
constexpr float kLateWindowSeconds = 0.5f;
constexpr int32_t kCatchOnFullBonus = 10;
constexpr int32_t kThrowDisposal = 6;
constexpr int32_t kHitBatterDisposal = 5;
constexpr int32_t kNoDisposal = 0;
// A plane needing any one of these inputs counts as a dive plane.
constexpr uint8_t kDiveInputs = kFieldingInput_DiveForward | kFieldingInput_DiveLeft | kFieldingInput_DiveRight;

// A plane vector turned to the fielder's facing f: local +z becomes f.
vec3 turned(const vec2& f, const vec3& v) { return vec3(f.y * v.x + f.x * v.z, v.y, f.y * v.z - f.x * v.x); }

// What the plane loop needs to know about the ball. Crossings are sought from ts to t1, both on
// the trajectory's clock; the flags sort the ball by how it was last released or touched.
struct BallFacts {
    Time t0, t1, ts;
    Time firstBounce;
    float elapsed;
    bool bowled, thrown, offTheBat, hit;
    bool newestValid;
    Time newest;
};

BallFacts ballFacts(const reflexQueryInputs& in)
{
    const CBallInfo& ball = *in.ball;
    BallFacts f{};
    f.newestValid = ball.newestDisposalTime.present != 0;
    f.newest = ball.newestDisposalTime.value;
    // Stays 0 without a newest disposal time; the non-keeper test that uses it also requires hit,
    // which is false in that case.
    f.elapsed = f.newestValid ? knowledgeSecondsAfter(in.now, f.newest) : 0.0f;
    // The window opens now, or at the trajectory's tail if that is later, and closes at its head.
    f.t0 = Time::max(in.now, in.trajectory->tailTime());
    f.t1 = in.trajectory->headTime();
    // For a bowled ball whose newest disposal is a hit by the bat, nothing before that hit may
    // count, so the window opens no earlier than the hit.
    if (ball.disposalType == paDisposalTypes::kBowl && ball.newestDisposalType == paDisposalTypes::kHitBat &&
        f.newestValid)
        f.t0 = Time::max(f.t0, f.newest);
    // If now is already past the head, the window shrinks to the head instead of starting after
    // its end.
    f.ts = Time::min(f.t0, f.t1);
    f.bowled = ball.disposalType == paDisposalTypes::kBowl;
    f.thrown = ball.disposalType == kThrowDisposal && ball.newestDisposalType == kNoDisposal;
    // A ball that has since struck something still counts when it originally came off the bat.
    f.offTheBat = ball.disposalType == paDisposalTypes::kHitBat ||
                  ((ball.disposalType == paDisposalTypes::kCollision || ball.disposalType == kHitBatterDisposal) &&
                   ball.originalDisposalType == paDisposalTypes::kHitBat);
    f.hit = f.newestValid && ball.newestDisposalType == paDisposalTypes::kHitBat;
    // A ball that has bounced gets a first bounce in the far past, so no crossing is on the full;
    // one with no bounce in the window gets the largest time, so every crossing is.
    if (in.bounceCount != 0) {
        f.firstBounce = Time{Time::kLargeNegativeTime};
    } else {
        Time bounce;
        f.firstBounce = in.trajectory->findNextBounceAfter(f.t0, f.t1, &bounce) ? bounce : Time{Time::kMaxTime};
    }
    return f;
}

} // namespace

void queryReflexPlanes(const reflexQueryInputs& in, const CReflexPlaneJobData& planes, CReflexQueryResult* out)
{
    out->position = in.position;
    out->facing = in.facing;
    const BallFacts f = ballFacts(in);
    const CBallTrajectory& ring = *in.trajectory;
    const vec2 facing = in.facing;
    const vec2 p = in.position;
    bool crossed = false;
    Time lastCrossing;
    for (const CReflexPlaneSlot& slot : planes.planes) {
        const CReflexPlane& plane = slot.plane;
        Time endT = f.t1;
        int32_t priority = plane.priority;
        if (plane.disallowIfBowled && f.bowled)
            continue;
        if (plane.disallowIfNotCaughtOnFull) {
            if (!f.offTheBat)
                continue;
            // Planes for catches on the full stop looking at the first bounce, so a crossing after
            // it is not found.
            endT = Time::min(f.firstBounce, f.t1);
        }
        // Fielders other than the keeper need time to react to a hit: with minTimeToActivate at
        // 0.3, a plane is skipped when only 0.2 seconds have passed. The keeper has his own test
        // after the crossing is known.
        if ((plane.ignoreIfThrown && f.thrown) || (!in.keeper && f.hit && plane.minTimeToActivate > f.elapsed))
            continue;
        // The plane about the fielder.
        const vec3 o = turned(facing, plane.origin);
        // Only the ground offset turns with the fielder. Facing (0, 1) leaves a plane as authored,
        // while facing (1, 0) carries an origin 2 ahead on z to 2 along x.
        const vec3 origin(p.x + o.x, plane.origin.y, p.y + o.z);
        const vec3 normal = safenormalize3(turned(facing, plane.normal), vec3(0.0f, 0.0f, 0.0f));
        const vec3 left = safenormalize3(turned(facing, plane.left), vec3(0.0f, 0.0f, 0.0f));
        const vec3 up = safenormalize3(turned(facing, plane.up), vec3(0.0f, 0.0f, 0.0f));
        const vec2 ground(normal.x, normal.z);
        // A plane facing nearly straight up or down has too little ground direction to compare
        // with, so the fielder's facing stands in.
        const vec2 direction = length2(ground) >= 0.1f ? ground : facing;
        // The approach at the window's start.
        vec3 ball;
        if (!ring.pos3At(f.ts, &ball))
            continue;
        vec2 velocity(0.0f, 0.0f);
        // An unknown velocity becomes zero, which passes the approach test below and leaves the
        // decision to the position tests.
        if (!ring.groundVelocityAt(f.ts, &velocity))
            velocity = vec2(0.0f, 0.0f);
        const vec3 d = ball - origin;
        // Skips a ball moving away along the plane's direction or one already behind the plane,
        // measured both in full and on the ground.
        if (dot2(velocity, direction) > 0.0f || dot3(d, normal) < 0.0f || dot2(vec2(d.x, d.z), direction) < 0.0f)
            continue;
        Time tc;
        if (!ring.timeCrossedPlane(f.ts, endT, origin, normal, &tc))
            continue;
        // The keeper ignores a ball that reaches the plane too soon after its newest disposal:
        // with an earliest event at 0.4, a crossing 0.3 seconds after that disposal is dropped,
        // and so is one at exactly 0.4.
        if (in.keeper && (plane.minTimeToActivate > 0.0f || (f.hit && in.keeperWaits)) &&
            plane.earliestEventTime >= knowledgeSecondsAfter(tc, f.newest))
            continue;
        // Recorded before the disc and lateness tests, so a ball passing out of reach still
        // decides the disposal id. The last plane in slot order wins, not the latest time.
        crossed = true;
        lastCrossing = tc;
        // The hit.
        if (f.offTheBat && tc < f.firstBounce)
            priority -= kCatchOnFullBonus;
        const float tau = knowledgeSecondsAfter(tc, in.now);
        vec3 h;
        if (!ring.pos3At(tc, &h))
            continue;
        CReflexPlaneHits hit;
        hit.worldHit = h;
        hit.planeHit = h - origin;
        // Negating the left component makes x grow to the right: with left (-1, 0, 0), up (0, 1,
        // 0) and an offset of (0.5, 1, 0), the local hit is (0.5, 1).
        hit.localHit = vec2(-dot3(hit.planeHit, left), dot3(hit.planeHit, up));
        hit.hitTime = tc;
        hit.priority = priority;
        // Set when the ball arrives before the plane's earliest event can happen, such as 0.4
        // seconds from now against an event at 0.6.
        hit.latePlaneHit = plane.earliestEventTime > tau;
        hit.isDivePlane = (plane.requiredInputs & kDiveInputs) != 0;
        // With an earliest event at 0.6, a crossing up to 1.1 seconds away is kept. The radius
        // test is strict, so a hit exactly on the rim is left out.
        if (length2(hit.localHit) < plane.radius && tau <= plane.earliestEventTime + kLateWindowSeconds)
            out->setHit(slot.name, hit);
    }
    out->disposalId = in.ballEntity->getDisposalId(crossed ? lastCrossing : Time{});
}

namespace {

// Tests counts and sizes only. Inputs 4 and 5 are not checked because the kernel does not read
// them, and the two flag inputs need just their first byte.
bool knowledgeShape(const paKernelArgs& a)
{
    return a.counts(15, 1) && a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.record(a.in(1), CTimeKnowledge::kFetchSize, "the step clock") &&
           a.record(a.in(2), CIdList::kFetchSize, "the fielder list") &&
           a.record(a.in(3), CIdList::kFetchSize, "the reflex list") &&
           a.record(a.in(6), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(7), int32_t(sizeof(CPositionInfo)), "the position") &&
           a.headerRoom(a.in(8), 1, "the keeper's wait flag") && a.headerRoom(a.in(9), 1, "the reflex flag") &&
           ballRingRoom(a, a.in(10), "the trajectory") &&
           a.record(a.in(11), CPhysicsState::kFetchSize, "the physics state") &&
           a.record(a.in(12), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(13), int32_t(sizeof(CBallEntity)), "the ball entity") &&
           a.record(a.in(14), CReflexPlaneJobData::kFetchSize, "the plane data") &&
           a.record(a.out(0), CReflexQueryResult::kFetchSize, "the query result output");
}

// Looks inside the lists, trajectory and plane data, which the kernel walks.
bool knowledgeContents(const paKernelArgs& a)
{
    return knowledgeIdListArg(a, a.in(2), "the fielder list") && knowledgeIdListArg(a, a.in(3), "the reflex list") &&
           ballRingArg(a, a.in(10), "the trajectory") && reflexPlaneJobDataArg(a, a.in(14), "the plane data");
}

void knowledgeKernel(const paKernelArgs& a)
{
    auto* out = static_cast<CReflexQueryResult*>(a.out(0).data);
    // Comes before every early return, so a fielder who is not queried gets an empty result
    // instead of the previous step's hits.
    out->reset();
    const uint8_t id = knowledgeListedId(a.in(2), int64_t(a.param(0)));
    if (id == 128 || !static_cast<const CIdList*>(a.in(3).data)->contains(id))
        return;
    const auto& rules = *static_cast<const CRuleDict*>(a.in(6).data);
    reflexQueryInputs in{};
    in.ballEntity = static_cast<const CBallEntity*>(a.in(13).data);
    // With reflexes switched off or no fielding side known, the result has no hits but still
    // carries a disposal id, unlike the return above, which leaves it zero.
    if (!*static_cast<const uint8_t*>(a.in(9).data) || knowledgeFieldingSideIndex(rules) < 0) {
        out->disposalId = in.ballEntity->getDisposalId(Time{});
        return;
    }
    const auto& placement = *static_cast<const CPositionInfo*>(a.in(7).data);
    in.trajectory = static_cast<const CBallTrajectory*>(a.in(10).data);
    in.ball = static_cast<const CBallInfo*>(a.in(12).data);
    in.now = static_cast<const CTimeKnowledge*>(a.in(1).data)->time;
    in.position = placement.position;
    in.facing = placement.facing;
    in.bounceCount = static_cast<const CPhysicsState*>(a.in(11).data)->ballState.bounceCount;
    in.keeper = id == knowledgeRuleId(rules, "keeperId");
    in.keeperWaits = *static_cast<const uint8_t*>(a.in(8).data) != 0;
    queryReflexPlanes(in, *static_cast<const CReflexPlaneJobData*>(a.in(14).data), out);
}

// Binds the two checks and the kernel under the job's name; the kernel casts its arguments without
// testing them, relying on those checks.
paJobType g_reflexKnowledgeJobType =
    paKernelJobType<knowledgeShape, knowledgeContents, knowledgeKernel>(kReflexKnowledgeJobName);

} // namespace
