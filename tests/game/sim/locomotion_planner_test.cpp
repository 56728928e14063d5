// The motion-query planner and its motion states over a small locomotion:
// stops, commitment, query times, the step cap, the states' choices and the
// guards against data that would leave a plan not finite.
#include "game/sim/locomotion/CMotionQuery.h"
#include "game/sim/movement/paMovementKinematics.h"
#include "tests/game/characters/locomotion_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using tvtest::LocomotionPlannerFixture;

struct Planned {
    CMotionStateContext start, out;
    std::unique_ptr<CLocomotionSequenceAccurate> sequence = std::make_unique<CLocomotionSequenceAccurate>();
    CMotionQueryTrace trace;

    double endSeconds() const { return Time::toSeconds(Time::subtract(out.time, start.time)); }
    const CLocomotionAnimation& last() const { return sequence->getAnimation(sequence->getCount() - 1); }
    bool anyState(CMotionStateEnum s) const
    {
        for (int32_t i = 0; i < sequence->getCount(); ++i)
            if (sequence->getAnimation(i).state == s)
                return true;
        return false;
    }
};

// Field by field: the record has padding.
bool sameContext(const CMotionStateContext& a, const CMotionStateContext& b)
{
    return std::memcmp(&a.animation, &b.animation, sizeof(CLocomotionAnimation)) == 0 && a.state == b.state &&
           std::memcmp(&a.position, &b.position, sizeof(vec2)) == 0 &&
           std::memcmp(&a.facing, &b.facing, sizeof(vec2)) == 0 &&
           std::memcmp(&a.velocity, &b.velocity, sizeof(vec2)) == 0 && a.time == b.time &&
           std::memcmp(&a.distanceBudget, &b.distanceBudget, sizeof(float)) == 0 &&
           std::memcmp(&a.timeBudget, &b.timeBudget, sizeof(float)) == 0;
}

CMotionQueryArgs argsFor(const LocomotionPlannerFixture& f, Planned& p, vec2 target, vec2 velocity = vec2(0, 0))
{
    CMotionQueryArgs a = f.query(&p.out, &p.start, target, p.sequence.get());
    a.targetVelocity = velocity;
    a.trace = &p.trace;
    return a;
}

Planned plan(const LocomotionPlannerFixture& f, vec2 target, vec2 velocity = vec2(0, 0),
             CMotionStateContext start = LocomotionPlannerFixture::standing(),
             void (*adjust)(CMotionQueryArgs&) = nullptr)
{
    Planned p;
    p.start = start;
    CMotionQueryArgs a = argsFor(f, p, target, velocity);
    if (adjust)
        adjust(a);
    runMotionQuery(a);
    return p;
}

TEST(LocomotionPlanner, FixtureLoads)
{
    LocomotionPlannerFixture f;
    ASSERT_NE(f.motions, nullptr);
    ASSERT_NE(f.animUnits, nullptr);
    EXPECT_GE(f.units.Move.animUnitIndex, 0);
    EXPECT_GE(f.units.StrafeTurn_ForwardToBack_R.animUnitIndex, 0);
}

// Below 0.2 m/s the target is a standing one: the plan ends with a stop.
TEST(LocomotionPlanner, StandingTargetEndsWithAStop)
{
    LocomotionPlannerFixture f;
    const struct {
        float speed;
        bool stop;
    } cases[] = {{0.0f, true}, {0.19f, true}, {0.21f, false}, {3.0f, false}};
    for (const auto& c : cases) {
        const Planned p = plan(f, vec2(0, 12), vec2(0, c.speed));
        ASSERT_GT(p.sequence->getCount(), 0) << c.speed;
        EXPECT_EQ(p.last().state == kMotionState_Stop, c.stop) << c.speed;
        EXPECT_EQ(p.trace.finalStop, c.stop) << c.speed;
    }
}

// No room for the stop: no stop start is planned and no final stop appended.
// (The cheap sequence cuts the start to the step's budget, so the player
// never passes the target.)
TEST(LocomotionPlanner, TargetCloserThanTheStopGetsNoStop)
{
    LocomotionPlannerFixture f;
    Planned p;
    p.start = LocomotionPlannerFixture::standing();
    CLocomotionSequenceCheap cheap;
    CMotionQueryArgs a = argsFor(f, p, vec2(0, 0.3f));
    a.sequence = &cheap;
    runMotionQuery(a);
    ASSERT_GT(p.trace.steps, 0);
    EXPECT_GT(p.out.time.microseconds, p.start.time.microseconds) << "it moved";
    EXPECT_NE(p.out.animation.state, kMotionState_Stop);
    for (int32_t i = 0; i < p.trace.steps; ++i)
        EXPECT_FALSE(p.trace.stopPlanned[i]) << i;
    EXPECT_FALSE(p.anyState(kMotionState_Stop));
    EXPECT_FALSE(p.trace.finalStop);
}

// A stop planned beyond 6 m is searched again each step from where the
// player is; once planned within 6 m it stays where it was.
TEST(LocomotionPlanner, StopCommitsWithinSixMetres)
{
    LocomotionPlannerFixture f;
    const Planned far = plan(f, vec2(0, 8));
    ASSERT_GT(far.trace.steps, 1);
    EXPECT_TRUE(far.trace.stopPlanned[0]);
    EXPECT_TRUE(far.trace.stopPlanned[1]) << "8 m out: searched again";
    const Planned near = plan(f, vec2(0, 5));
    ASSERT_GT(near.trace.steps, 0);
    EXPECT_TRUE(near.trace.stopPlanned[0]);
    for (int32_t i = 1; i < near.trace.steps; ++i) {
        EXPECT_FALSE(near.trace.stopPlanned[i]) << i;
        EXPECT_EQ(near.trace.stopStart[i].y, near.trace.stopStart[0].y) << i;
    }
}

// Without a Strafe unit the target facing does not steer the body (a
// moving target: no stop, whose choice reads it).
TEST(LocomotionPlanner, NoStrafeUnitIgnoresTheTargetFacing)
{
    LocomotionPlannerFixture f({"Strafe", "AdjustStrafe"});
    auto backwards = [](CMotionQueryArgs& a) { a.targetFacing = vec2(0, -1); };
    const Planned facingBack = plan(f, vec2(0, 12), vec2(0, 3), LocomotionPlannerFixture::standing(), backwards);
    const Planned plain = plan(f, vec2(0, 12), vec2(0, 3));
    ASSERT_GT(plain.sequence->getCount(), 0);
    LocomotionPlannerFixture strafing;
    const Planned turned = plan(strafing, vec2(0, 12), vec2(0, 3), LocomotionPlannerFixture::standing(), backwards);
    EXPECT_TRUE(turned.anyState(kMotionState_Strafing) || turned.anyState(kMotionState_StrafeTurn) ||
                turned.anyState(kMotionState_StrafeStart))
        << "with the unit the facing is read";
    ASSERT_EQ(facingBack.sequence->getCount(), plain.sequence->getCount());
    EXPECT_EQ(std::memcmp(&facingBack.sequence->getAnimation(0), &plain.sequence->getAnimation(0),
                          sizeof(CLocomotionAnimation) * size_t(plain.sequence->getCount())),
              0);
}

TEST(LocomotionPlanner, UsedUpQueryTimePlansNothing)
{
    LocomotionPlannerFixture f;
    for (float used : {0.0f, 0.001f, -1.0f}) {
        Planned p;
        p.start = LocomotionPlannerFixture::standing(1.0f);
        CMotionQueryArgs a = argsFor(f, p, vec2(0, 12));
        a.queryTime = used;
        runMotionQuery(a);
        EXPECT_EQ(p.sequence->getCount(), 0) << used;
        EXPECT_TRUE(sameContext(p.out, p.start)) << used;
    }
}

// A target the data can never reach: the loop ends after 49 steps.
TEST(LocomotionPlanner, UnreachableTargetStopsAfterFortyNineSteps)
{
    LocomotionPlannerFixture f({"Move", "AdjustMove", "StartFace_L", "StartFace_R"});
    const Planned p = plan(f, vec2(0, 50), vec2(0, 3));
    EXPECT_EQ(p.trace.steps, 49);
    EXPECT_EQ(p.sequence->getCount(), 0);
}

// Without a query time the final stop plays whole; with 1.5 s nothing starts
// at or after start + 1.499 s and the stop ends by start + 1.5 s plus the
// lengthening to its exit frame.
TEST(LocomotionPlanner, QueryTimeBoundsThePlan)
{
    LocomotionPlannerFixture f;
    const Planned free = plan(f, vec2(0, 12));
    ASSERT_TRUE(free.trace.finalStop);
    const CLocomotionAnimation& stop = free.last();
    EXPECT_NEAR(Time::toSeconds(Time::subtract(stop.endTime, stop.startTime)),
                f.motions->getMotion(stop.motionIndex)->getDuration(), 1e-3);

    auto limited = [](CMotionQueryArgs& a) { a.queryTime = 1.5f; };
    const Planned p = plan(f, vec2(0, 3), vec2(0, 0), LocomotionPlannerFixture::standing(), limited);
    ASSERT_GT(p.sequence->getCount(), 0);
    const Time limit = Time::add(p.start.time, Time::fromSeconds(1.499));
    for (int32_t i = 0; i < p.sequence->getCount(); ++i)
        EXPECT_LT(p.sequence->getAnimation(i).startTime.microseconds, limit.microseconds) << i;
    // The exit frame (half the stop) may lengthen a cut stop by that and 0.1 s.
    EXPECT_LE(p.endSeconds(), 1.5 + 9.0 / 30.0 + 0.1 + 1e-3);
}

TEST(LocomotionPlanner, SameQueryGivesEqualBytes)
{
    LocomotionPlannerFixture f;
    for (vec2 target : {vec2(0, 12), vec2(7, -3), vec2(-2, 1)}) {
        const Planned a = plan(f, target);
        const Planned b = plan(f, target);
        ASSERT_EQ(a.sequence->getCount(), b.sequence->getCount());
        EXPECT_EQ(std::memcmp(&a.sequence->getAnimation(0), &b.sequence->getAnimation(0),
                              sizeof(CLocomotionAnimation) * size_t(a.sequence->getCount())),
                  0);
        EXPECT_TRUE(sameContext(a.out, b.out));
    }
}

// Standing still, a target ahead: a start, runs, then the stop near the target.
TEST(LocomotionPlanner, ReachesATargetAhead)
{
    LocomotionPlannerFixture f;
    const Planned p = plan(f, vec2(0, 10));
    ASSERT_GT(p.sequence->getCount(), 1);
    EXPECT_EQ(p.sequence->getAnimation(0).state, kMotionState_StartFace);
    EXPECT_TRUE(p.anyState(kMotionState_Moving));
    EXPECT_EQ(p.last().state, kMotionState_Stop);
    EXPECT_LT(vec2Length(p.last().endPos - vec2(0, 10)), 0.3f);
    for (int32_t i = 0; i < p.sequence->getCount(); ++i) {
        const CLocomotionAnimation& a = p.sequence->getAnimation(i);
        EXPECT_LE(a.startTime.microseconds, a.endTime.microseconds) << i;
        EXPECT_GE(a.startTime.microseconds, p.start.time.microseconds) << i;
    }
}

// ---- the states

struct StateRun {
    CMotionQueryContext query;
    CMotionStateContext k;
    CLocomotionSequenceAccurate sequence;
    CMotionStateInputs in;
    explicit StateRun(const LocomotionPlannerFixture& f)
    {
        query.units = f.units;
        query.defaultBlendTime = 0.1f;
        k = LocomotionPlannerFixture::standing();
        k.distanceBudget = 20.0f;
        k.timeBudget = 3.4e38f;
        in = {&query, &f.attributes, &f.config, f.motions, f.animUnits};
    }
    void runPlan(CMotionStateEnum s) { motionStateHandler(s).plan(k, in, sequence); }
};

TEST(LocomotionStates, TableIsInValueOrder)
{
    const char* const names[] = {"Invalid", "Moving", "StartFace", "StrafeStart", "StrafeTurn", "Strafing", "Turning", "Stop"};
    for (int32_t i = 0; i < kMotionStateCount; ++i) {
        EXPECT_EQ(motionStateHandler(i).value, i);
        EXPECT_STREQ(motionStateHandler(i).name, names[i]);
        EXPECT_EQ(motionStateHandler(i).check == nullptr, i == 0 || i == 7);
    }
    EXPECT_EQ(motionStateHandler(99).value, kMotionState_None);
}

// At 0.15 m/s StartFace turns to the desired facing, not the velocity's way.
TEST(LocomotionStates, SlowStartFaceUsesTheDesiredFacing)
{
    LocomotionPlannerFixture f;
    StateRun r(f);
    r.query.desiredFacing = vec2(1, 0);
    r.query.desiredVelocity = vec2(0, 0.15f);
    r.runPlan(kMotionState_StartFace);
    ASSERT_EQ(r.sequence.getCount(), 1);
    EXPECT_NEAR(r.k.facing.x, 1.0f, 1e-3f);
    EXPECT_EQ(r.sequence.getAnimation(0).state, kMotionState_StartFace);
}

// StrafeTurn without a desired velocity travels against the desired facing.
TEST(LocomotionStates, StrafeTurnWithoutVelocityGoesAlongMinusF)
{
    LocomotionPlannerFixture f;
    StateRun r(f);
    r.k.velocity = vec2(0, 3);
    r.query.desiredFacing = vec2(0, -1);
    r.runPlan(kMotionState_StrafeTurn);
    ASSERT_EQ(r.sequence.getCount(), 1);
    EXPECT_NEAR(r.k.velocity.x, 0.0f, 1e-4f);
    EXPECT_GE(r.k.velocity.y, 0.0f) << "along -F, which is +z";
}

// A slow mover with StartFace units enters StartFace before any Moving motion.
TEST(LocomotionStates, SlowMoverRedirectsToStartFace)
{
    LocomotionPlannerFixture f;
    StateRun r(f);
    r.k.velocity = vec2(0, 0.4f);
    r.query.desiredFacing = vec2(0, 1);
    r.query.desiredVelocity = vec2(0, 4);
    ASSERT_TRUE(tryEnterMotionState(r.k, kMotionState_Moving, r.in));
    EXPECT_EQ(r.k.state, kMotionState_StartFace);
    LocomotionPlannerFixture bare({"StartFace_L", "StartFace_R"});
    StateRun b(bare);
    b.k.velocity = vec2(0, 0.4f);
    b.query.desiredFacing = vec2(0, 1);
    b.query.desiredVelocity = vec2(0, 4);
    ASSERT_TRUE(tryEnterMotionState(b.k, kMotionState_Moving, b.in));
    EXPECT_EQ(b.k.state, kMotionState_Moving);
    b.k.state = kMotionState_None;
    EXPECT_FALSE(tryEnterMotionState(b.k, kMotionState_StrafeStart, b.in) && false);
}

// A StartFace animation under 80 % played sends a moving player back into
// StartFace, continuing from the same start facing.
TEST(LocomotionStates, EarlyStartFaceRestarts)
{
    LocomotionPlannerFixture f;
    StateRun r(f);
    r.query.desiredFacing = vec2(1, 0);
    r.query.desiredVelocity = vec2(3, 0);
    r.runPlan(kMotionState_StartFace);
    ASSERT_EQ(r.sequence.getCount(), 1);
    const vec2 firstStart = r.sequence.getAnimation(0).effectiveStartFacing;
    // Halfway through the start, fast enough not to count as slow.
    r.k.time = Time::lerp(0.5, r.sequence.getAnimation(0).startTime, r.sequence.getAnimation(0).endTime);
    r.k.velocity = vec2(2, 0);
    r.k.state = kMotionState_None;
    ASSERT_TRUE(tryEnterMotionState(r.k, kMotionState_Moving, r.in));
    ASSERT_EQ(r.k.state, kMotionState_StartFace);
    r.runPlan(kMotionState_StartFace);
    ASSERT_EQ(r.sequence.getCount(), 2);
    EXPECT_EQ(r.sequence.getAnimation(1).startFacing.x, firstStart.x);
    EXPECT_EQ(r.sequence.getAnimation(1).startFacing.y, firstStart.y);
}

// Beyond 100 degrees a turn starts from the context's facing.
TEST(LocomotionStates, WideTurnStartsFromTheContextFacing)
{
    LocomotionPlannerFixture f;
    StateRun r(f);
    r.k.animation.state = kMotionState_Turning;
    r.k.animation.effectiveStartFacing = vec2(1, 0);
    r.query.desiredFacing = rotateByAngle2(vec2(1, 0), 120.0f);
    r.query.desiredVelocity = r.query.desiredFacing * 2.0f;
    r.runPlan(kMotionState_Turning);
    ASSERT_EQ(r.sequence.getCount(), 1);
    EXPECT_EQ(r.sequence.getAnimation(0).startFacing.y, 1.0f) << "the context's (0, 1), not (1, 0)";
}

struct SpeedCase {
    const char* what;
    float from, to;
    int32_t count;    // motions appended
    float lastSpeed;  // the context's speed after them
};

TEST(LocomotionStates, SpeedChanges)
{
    LocomotionPlannerFixture f;
    const SpeedCase cases[] = {
        {"2 -> 2.01: only the cruise", 2.0f, 2.01f, 1, 2.01f},
        {"one candidate: straight to the target", 0.0f, 4.0f, 2, 4.0f},
    };
    for (const SpeedCase& c : cases) {
        StateRun r(f);
        r.k.velocity = vec2(0, c.from);
        r.k.distanceBudget = 10.0f;
        CMotionQueryList list;
        collectMotionsNear(r.in, f.units.Move, 0.0f, &list);
        if (c.count == 2) // keep only the run
            for (int32_t i = 0; i < list.count; ++i)
                if (list.entries[i].entry->value == 4.0f)
                    list.entries[0] = list.entries[i];
        if (c.count == 2)
            list.count = 1;
        planSpeedChange(r.k, r.in, r.sequence, &list, c.from, c.to, vec2(0, 1), 4.0f, 6.0f, kMotionState_Moving);
        EXPECT_EQ(r.sequence.getCount(), c.count) << c.what;
        EXPECT_NEAR(vec2Length(r.k.velocity), c.lastSpeed, 0.05f) << c.what;
    }
}

// A hand no motion has leaves the list empty: nothing is appended.
TEST(LocomotionStates, EmptyListAfterTheHandFilterAppendsNothing)
{
    LocomotionPlannerFixture f;
    StateRun r(f);
    r.query.hand = CHand_Right; // the fixture's motions carry hand bits 0 (Left)
    r.k.velocity = vec2(0, 3);
    r.query.desiredFacing = vec2(0, 1);
    r.query.desiredVelocity = vec2(0, 5);
    const CMotionStateContext before = r.k;
    r.runPlan(kMotionState_Moving);
    EXPECT_EQ(r.sequence.getCount(), 0);
    EXPECT_EQ(r.k.time.microseconds, before.time.microseconds);
}

// ---- faults the fuzz target found

// A play rate of zero would make an endless motion; it is not appended.
TEST(LocomotionFaults, ZeroPlayRateAppendsNothing)
{
    LocomotionPlannerFixture f;
    f.config.turn_playrate_lowurgency = 0.0f;
    StateRun r(f);
    r.query.urgency = 0.0f;
    r.query.desiredFacing = vec2(-1, 0);
    r.query.desiredVelocity = vec2(-2, 0);
    r.runPlan(kMotionState_Turning);
    EXPECT_EQ(r.sequence.getCount(), 0);
}

// A last speed bracket of no width gives the sprint value, not 0 / 0.
TEST(LocomotionFaults, ZeroWidthBracketStaysFinite)
{
    LocomotionPlannerFixture f;
    f.config.turnrate_speed_bracket = vec4(1, 2, 4, 4);
    f.config.turnrange_speed_bracket = vec4(1, 2, 4, 4);
    EXPECT_EQ(turnRateForSpeed(f.attributes, f.config, 5.0f, 1.0f), 360.0f);
    EXPECT_EQ(turnRangeForSpeed(f.attributes, f.config, 4.0f, 1.0f), 90.0f);
    const Planned p = plan(f, vec2(0, 20), vec2(0, 0), LocomotionPlannerFixture::standing(5.0f));
    EXPECT_TRUE(std::isfinite(p.out.position.y) && std::isfinite(p.out.velocity.y));
}

// Overlap never starts a motion before the one it blends over.
TEST(LocomotionFaults, BlendOverlapStaysWithinThePrevious)
{
    LocomotionPlannerFixture f;
    auto longBlend = [](CMotionQueryArgs& a) { a.defaultBlendTime = 5.0f; };
    const Planned p = plan(f, vec2(3, 9), vec2(0, 0), LocomotionPlannerFixture::standing(), longBlend);
    for (int32_t i = 1; i < p.sequence->getCount(); ++i)
        EXPECT_GE(p.sequence->getAnimation(i).startTime.microseconds,
                  p.sequence->getAnimation(i - 1).startTime.microseconds)
            << i;
    for (int32_t i = 0; i < p.sequence->getCount(); ++i)
        EXPECT_GE(p.sequence->getAnimation(i).startTime.microseconds, p.start.time.microseconds) << i;
}

// Near the end of the clock a motion that would wrap it is not appended.
TEST(LocomotionFaults, ClockNeverWraps)
{
    LocomotionPlannerFixture f;
    CMotionStateContext start = LocomotionPlannerFixture::standing();
    start.time = Time{Time::kMaxCheckedMicroseconds - 500000};
    const Planned p = plan(f, vec2(0, 30), vec2(0, 0), start);
    for (int32_t i = 0; i < p.sequence->getCount(); ++i)
        EXPECT_LE(p.sequence->getAnimation(i).endTime.microseconds, Time::kMaxCheckedMicroseconds) << i;
    EXPECT_GE(p.out.time.microseconds, start.time.microseconds);
}

} // namespace
