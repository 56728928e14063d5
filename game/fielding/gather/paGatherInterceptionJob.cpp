/*
 * Tests, for one fielder, whether he can be at an animation's start position in time for its hand
 * to meet the ball. The kernel copies the laid-out knowledge to its output, and interceptGathers
 * then steps a trajectory cursor through each result's windows. At each moment cheap tests on
 * time, speed and distance come first, and the costly timeToReach call runs only for what is left.
 * A success fills in the result, has chooseGatherAnimations blend the group for the ball's height,
 * and ends that window. The scan relies on the windows, group keys and offsets the data job wrote.
 */
#include "game/fielding/gather/paGatherKnowledgeJobs.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/core/math/paElementary.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/CMovementController.h"
#include "game/fielding/ball/paBallRingArgument.h"
#include "game/fielding/capability/paCapabilityJobs.h"
#include "game/fielding/gather/CGatherUnitJobData.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "platform/sys/atomic.h"

namespace {

constexpr float kFramesPerSecond = 30.0f;
constexpr float kMinStep = 1.0f / kFramesPerSecond; // the scan always moves on by a frame at least
constexpr float kMaxStraightSeconds = 2.2f;
constexpr float kCloseRange = 6.0f;

// The last attempt of all units with that name.
const CGatherAttempt* attemptNamed(const CGatherUnitJobData& data, uint32_t name)
{
    for (int32_t i = data.attemptCount - 1; i >= 0; --i)
        if (data.attempts[i].animName == name)
            return &data.attempts[i];
    return nullptr;
}

vec2 normalOr(const vec2& v, const vec2& fallback)
{
    // A zero vector has no direction; the fallback avoids dividing by zero.
    const float d = length2(v);
    return d > 0.0f ? vec2(v.x / d, v.y / d) : fallback;
}

Time plusSeconds(Time t, float seconds) { return Time::add(t, Time::fromSeconds(double(seconds))); }

vec2 facingFor(int32_t method, const vec3& ball, const vec2& p, const vec2& d, const vec2& ballDirection,
               float rotationAngle)
{
    // The result is the facing the animation starts with. RotateNone faces the ball from p, and
    // keeps d when the ball is practically at p or straight above it, where no ground direction
    // exists.
    switch (method) {
    case RotateNone: {
        const vec2 toBall(ball.x - p.x, ball.z - p.y);
        if (length3(vec3(toBall.x, ball.y, toBall.y)) <= 0.01f || length2(toBall) <= 0.0f)
            return d;
        return normalize2(toBall);
    }
    case RotateToBallDirectionReverse: {
        // With a rotation angle of 0 the fielder faces straight against the ball's travel: a ball
        // moving along (0, -1) gives the facing (0, 1).
        const vec2 turned = normalOr(rotateByAngle2(ballDirection, -rotationAngle), vec2(0.0f, 0.0f)); // degrees
        return vec2(-turned.x, -turned.y);
    }
    case RotateToPlayerFacing:
        return d;
    default:
        return vec2(0.0f, 0.0f);
    }
}

bool outsideRestriction(const vec2& v, const vec2& toBall, float restriction)
{
    // The angle is 0 when the ball comes straight at the fielder. A signed angle of 120 with a
    // restriction of 45 leaves 75 and is allowed; with a restriction of 0 it is outside.
    const float off = angle_signed2(vec2(-v.x, -v.y), toBall) - restriction;
    return off > 90.0f || off < -90.0f;
}

CEllipse shrunk(const CEllipse& e, float metres)
{
    const vec2 r = e.radius();
    return CEllipse(e.pos, r.x - metres, r.y - metres);
}

} // namespace

void chooseGatherAnimations(const CGatherUnitJobData& data, const CGatherAngleGroup& g, float h,
                            CGatherAttemptResult* r)
{
    // One animation needs no blend, so the ball's height is ignored.
    if (g.animNameCount == 1) {
        r->animations[0] = g.animNames[0];
        r->animationWeights[0] = 1.0f;
        return;
    }
    int32_t order[kGatherMaxGroupAnimations];
    float heights[kGatherMaxGroupAnimations];
    int32_t n = 0;
    // An insertion sort by intercept height; order keeps each sorted slot's index into
    // g.animNames. A name without an attempt sorts as height 0. The arrays rely on animNameCount
    // staying within kGatherMaxGroupAnimations.
    for (int32_t k = 0; k < g.animNameCount; ++k) {
        const CGatherAttempt* t = attemptNamed(data, g.animNames[k]);
        const float y = t ? t->interceptPosition.y : 0.0f;
        int32_t at = n++;
        while (at > 0 && heights[at - 1] > y) { // stable: equal heights keep their order
            heights[at] = heights[at - 1];
            order[at] = order[at - 1];
            --at;
        }
        heights[at] = y;
        order[at] = k;
    }
    int32_t lower = -1;
    int32_t upper = -1;
    // Finds the neighbours around h: the last height below it and the first above it.
    for (int32_t i = 0; i < n; ++i) {
        if (heights[i] < h)
            lower = i;
        else if (heights[i] > h && upper < 0)
            upper = i;
    }
    // A ball below the whole group takes the lowest animation above it at full weight, and one
    // above the group takes the highest; nothing is extrapolated.
    if (lower < 0) {
        r->animations[0] = upper < 0 ? 0 : g.animNames[order[upper]];
        r->animationWeights[0] = 1.0f;
    } else if (upper < 0) {
        r->animations[0] = g.animNames[order[lower]];
        r->animationWeights[0] = 1.0f;
    } else {
        const float span = heights[upper] - heights[lower];
        // The weight is linear between the neighbours: heights 0.4 and 1.0 with h at 0.55 give m =
        // 0.25, so the lower animation gets 0.75 and the upper 0.25. A span of 0.01 or less puts
        // everything on the lower one instead of dividing by a tiny number.
        const float m = span <= 0.01f ? 0.0f : (h - heights[lower]) / span;
        r->animations[0] = g.animNames[order[lower]];
        r->animationWeights[0] = 1.0f - m;
        r->animations[1] = g.animNames[order[upper]];
        r->animationWeights[1] = m;
    }
}

void interceptGathers(const gatherInterceptionInputs& in, CPlayerGatherKnowledge* out)
{
    const vec2 p = in.player.position->position;
    const vec2 d = in.player.position->facing;
    const float speed = in.player.attributes->maxSpeed;
    const float half = in.boundary->pitchLength / 2.0f;
    const CBallTrajectory& ring = *in.trajectory;
    for (int32_t u = 0; u < out->unitCount; ++u) {
        CGatherUnitResult& U = out->units[u];
        const CGatherUnitEntry* E = in.units->findUnit(U.name);
        if (!E)
            continue;
        for (int32_t ri = 0; ri < U.resultCount; ++ri) {
            CGatherAttemptResult& R = U.results[ri];
            const CGatherAngleGroup* g = E->angleGroups.find(R.groupKey);
            const CGatherAttempt* named = attemptNamed(*in.units, R.resultName);
            // A result whose group or named attempt is not in the unit data cannot be timed and
            // stays as the data job left it.
            if (!g || !named)
                continue;
            // Seconds from the animation's start to the hand meeting the ball: event frame 15
            // gives 0.5.
            const float eventTime = float(named->eventFrame) / kFramesPerSecond;
            for (int32_t w = 0; w < R.windowCount; ++w) {
                // One microsecond is added because the loop tests t < end, so the window's own
                // last microsecond still counts.
                const Time end = Time::add(R.windowBase, Time{int64_t(R.timeWindows[w].end) + 1});
                CBallTrajectoryCursor cursor;
                ring.initCursor(&cursor, Time::add(R.windowBase, Time{R.timeWindows[w].start}));
                Time t;
                while (CBallTrajectory::cursorTime(cursor, &t) && t < end) {
                    const vec2 v = CBallTrajectory::cursorGroundVelocity(cursor);
                    const float ballSpeed = length2(v);
                    // The step is the largest of 0.15 of the event time, the time the ball takes
                    // for half a metre if faster than 1, and one frame. With an event time of 0.5,
                    // a ball at 5 steps by 0.1 s and a ball at 20 by 0.075 s.
                    float step = 0.15f * eventTime;
                    if (ballSpeed > 1.0f && 0.5f / ballSpeed > step)
                        step = 0.5f / ballSpeed;
                    step = step < kMinStep ? kMinStep : step;
                    const Time next = plusSeconds(t, step);
                    const Time animStart = plusSeconds(t, -eventTime);
                    // The fielder may start late by the smaller of the two terms: at ball speed 2
                    // and event time 0.5 they are 0.2 and 0.1, so 0.1 s. A ball at rest allows no
                    // delay.
                    const float margin = 0.1f * ballSpeed < 0.2f * eventTime ? 0.1f * ballSpeed : 0.2f * eventTime;
                    const Time latestStart = plusSeconds(animStart, margin);
                    const float spare = knowledgeSecondsAfter(latestStart, in.now);
                    const vec3 b = CBallTrajectory::cursorPosition(cursor);
                    const vec2 ballGround(b.x, b.z);
                    const vec2 toBall = ballGround - p;
                    bool windowEnds = false;
                    bool success = false;
                    // Cheap rejections first: the latest start must not have passed, the ball must
                    // be fast enough for the unit, and a straight run at top speed may take 2.2 s
                    // at most, which is 15.4 m at a speed of 7.
                    if (spare >= 0.0f && E->settings.minBallSpeed <= ballSpeed &&
                        length3(vec3(toBall.x, b.y, toBall.y)) / speed <= kMaxStraightSeconds) {
                        const vec2 minusD(-d.x, -d.y);
                        // A slow ball has no dependable direction, so one is made up from the
                        // fielder's facing: a ball ahead counts as coming towards him, a ball
                        // behind as moving the way he faces. Reversed without rotation, that keeps
                        // him facing ahead or turns him round.
                        const vec2 ballDirection =
                            ballSpeed > 1.0f ? normalOr(v, minusD) : (dot2(toBall, d) > 0.0f ? minusD : d);
                        const vec2 a = facingFor(E->settings.rotationMethod, b, p, d, ballDirection, R.rotationAngle);
                        // Working back from the ball gives the place to start from. With offset
                        // (0, 1), facing (1, 0) and the ball at (10, 5), the turned offset is (1,
                        // 0) and the start is (9, 5).
                        const vec2 s = ballGround - gatherTurn(R.gatherOffset, gatherHeadingRadians(a));
                        const float dist = distance2(s, p);
                        const vec2 dirToStart = normalOr(s - p, vec2(0.0f, 0.0f));
                        // The straight run ignores turning and acceleration, so it serves as a
                        // quick filter before timeToReach.
                        if (dist / speed <= spare) {
                            // Past the boundary line the rest of this window is given up, except
                            // with a dead ball while the start lies 1 m and the ball 0.5 m inside
                            // the fence. Later windows are still scanned.
                            if (!in.boundary->boundaryLine.containsPoint(ballGround) &&
                                (!in.dead || !shrunk(in.boundary->fenceLine, 1.0f).containsPoint(s) ||
                                 !shrunk(in.boundary->fenceLine, 0.5f).containsPoint(ballGround))) {
                                windowEnds = true;
                            } else if (!(R.restrictBallAngleSet && ballSpeed > 0.1f &&
                                         outsideRestriction(v, toBall, R.restrictBallAngle))) {
                                // canGoFor, angleError and timeToSpare are written before the
                                // final test, so they can be set on a result that never becomes
                                // valid.
                                R.canGoFor = 1;
                                const float e1 = angle2(dirToStart, a);
                                const float e2 = angle2(d, a);
                                // The larger of two turns counts: from the running direction to
                                // the start facing, and from the present facing to it.
                                R.angleError = e1 > e2 ? e1 : e2;
                                // If he already stands on the start position there is no run
                                // direction, so the approach uses his facing.
                                const vec2 approachDir = normalOr(s - p, d);
                                const vec2 approach(approachDir.x * R.inSpeed, approachDir.y * R.inSpeed);
                                const paTimeToReachResult ttr = timeToReach(in.player, s, a, approach, kCloseRange, speed,
                                                                            kTimeToReachNever, in.counter);
                                const Time arrival = plusSeconds(in.now, ttr.time);
                                const float toSpare = knowledgeSecondsAfter(animStart, arrival);
                                // Measured against the exact start, not the latest one: with a
                                // start at 2.0 s and a margin of 0.1 s, arriving at 2.05 s still
                                // succeeds but leaves 0 to spare.
                                R.timeToSpare = toSpare > 0.0f ? toSpare : 0.0f;
                                // The two points are the ground at either end of the pitch; the
                                // ball's full 3D distance to the nearer one has to exceed the
                                // unit's minimum.
                                const float toStriker = distance3(b, vec3(0.0f, 0.0f, half));
                                const float toOther = distance3(b, vec3(0.0f, 0.0f, -half));
                                const float nearStump = toStriker < toOther ? toStriker : toOther;
                                if (arrival < latestStart && nearStump > E->settings.minimumDistanceFromAStump) {
                                    success = true;
                                    R.valid = 1;
                                    R.canReach = 1;
                                    CGuid disposal;
                                    // Without an id for this moment the result keeps the one it
                                    // had.
                                    if (ring.disposalIdAt(t, &disposal))
                                        R.disposalId = disposal;
                                    R.animStartDirection = a;
                                    // This is the exact start, so it can lie before now by up to
                                    // the margin.
                                    R.startTime = animStart;
                                    R.interceptTime = t;
                                    R.animStartPosition = s;
                                    R.interceptionPosition = ballGround;
                                    R.ballInterceptionVelocity = v;
                                    R.distanceToAnimationStartPosition = dist;
                                    R.closeEnoughToStart = dist < E->settings.maximumDistanceToStart;
                                    chooseGatherAnimations(*in.units, *g, b.y, &R);
                                }
                            }
                        }
                    }
                    // Leaves this window only; the next one starts with a fresh cursor and may
                    // overwrite the result.
                    if (windowEnds || success)
                        break;
                    CBallTrajectory::advanceCursor(&cursor, next);
                }
            }
        }
    }
}

namespace {

bool gatherInterceptionShape(const paKernelArgs& a)
{
    // The motion set and the animation units are checked for header room only, since their
    // contents are tested in the contents step. copyStep ties input 11 to the output the kernel
    // copies it to.
    return a.counts(15, 1) && a.record(a.in(0), paFetchSizeOf<CBoundaryConfig>(), "the boundary") &&
           a.record(a.in(1), CMovementConfig::kFetchSize, "the movement configuration") &&
           a.record(a.in(2), CRuleDict::kFetchSize, "the rule dictionary") &&
           a.record(a.in(3), CIdList::kFetchSize, "the fielder list") &&
           a.sidePairRoom(a.in(4), "the side pair of player lists") &&
           a.record(a.in(5), CTimeKnowledge::kFetchSize, "the step clock") && ballRingRoom(a, a.in(6), "the trajectory") &&
           a.record(a.in(7), int32_t(sizeof(CPositionInfo)), "the position") &&
           a.record(a.in(8), paFetchSizeOf<CVelocityInfo>(), "the velocity") &&
           a.record(a.in(9), CMovementAttributes::kFetchSize, "the movement attributes") &&
           a.record(a.in(10), int32_t(sizeof(CMovementStateContext)), "the movement state") &&
           a.record(a.in(11), CPlayerGatherKnowledge::kFetchSize, "the gather knowledge") &&
           a.headerRoom(a.in(12), CMotionSet::kHeaderSize, "the motion set") &&
           a.headerRoom(a.in(13), CAnimUnits::kHeaderSize, "the animation units") &&
           a.record(a.in(14), CGatherUnitJobData::kFetchSize, "the unit job data") &&
           a.record(a.out(0), CPlayerGatherKnowledge::kFetchSize, "the gather knowledge") &&
           a.copyStep(a.in(11), a.out(0), "the gather knowledge");
}

bool gatherInterceptionContents(const paKernelArgs& a)
{
    // Input 11 is checked because the kernel copies it over the output and then walks the copy by
    // its counts.
    return knowledgeIdListArg(a, a.in(3), "the fielder list") &&
           knowledgeSideListsArg(a, a.in(4), "the side pair of player lists") &&
           ballRingArg(a, a.in(6), "the trajectory") && motionSetArg(a, a.in(12), "the motion set") &&
           animUnitsArg(a, a.in(13), "the animation units") &&
           gatherKnowledgeArg(a, a.in(11), "the gather knowledge") &&
           gatherUnitJobDataArg(a, a.in(14), "the unit job data");
}

// The time-to-reach calls of every interception job, for the benchmarks.
volatile int32_t g_gatherTimeToReachCalls = 0;

void gatherInterceptionKernel(const paKernelArgs& a)
{
    // Copied before the id is tested, so a fielder who is not listed still passes his knowledge on
    // unchanged.
    paKernelArgs::copyOver(a.in(11), a.out(0));
    const paJobWord idWord = a.param(0);
    // Here parameter 0 is the fielder's id itself, not an index into the list as in the data job;
    // anything outside 0 to 127 becomes 128 and ends the job.
    const uint8_t id = idWord < 0 || idWord > 127 ? 128 : uint8_t(idWord);
    if (id == 128 || !static_cast<const CIdList*>(a.in(3).data)->contains(id))
        return;
    gatherInterceptionInputs in{};
    in.boundary = static_cast<const CBoundaryConfig*>(a.in(0).data);
    in.trajectory = static_cast<const CBallTrajectory*>(a.in(6).data);
    in.units = static_cast<const CGatherUnitJobData*>(a.in(14).data);
    in.player.position = static_cast<const CPositionInfo*>(a.in(7).data);
    in.player.velocity = static_cast<const CVelocityInfo*>(a.in(8).data);
    in.player.attributes = static_cast<const CMovementAttributes*>(a.in(9).data);
    in.player.config = static_cast<const CMovementConfig*>(a.in(1).data);
    in.player.state = static_cast<const CMovementStateContext*>(a.in(10).data);
    in.player.motions = static_cast<const CMotionSet*>(a.in(12).data);
    in.player.units = static_cast<const CAnimUnits*>(a.in(13).data);
    // The factor arrives as an unsigned integer in steps of 1e-7: 10000000 gives 1.0.
    in.player.factor = float(double(uint32_t(a.param(1))) * 1e-7);
    in.now = static_cast<const CTimeKnowledge*>(a.in(5).data)->time;
    in.dead = knowledgeRuleFlag(*static_cast<const CRuleDict*>(a.in(2).data), "ballIsDead");
    // Calls are counted in a local and added to the shared total once, so jobs running side by
    // side touch the atomic only at their end.
    int32_t calls = 0;
    in.counter = &calls;
    interceptGathers(in, static_cast<CPlayerGatherKnowledge*>(a.out(0).data));
    plat::interlockedAdd(&g_gatherTimeToReachCalls, calls);
}

paJobType g_gatherInterceptionJobType =
    paKernelJobType<gatherInterceptionShape, gatherInterceptionContents, gatherInterceptionKernel>(
        kGatherInterceptionJobName);

} // namespace

int32_t gatherTimeToReachCalls()
{
    // Adding 0 reads the total atomically without changing it.
    return plat::interlockedAdd(&g_gatherTimeToReachCalls, 0);
}
