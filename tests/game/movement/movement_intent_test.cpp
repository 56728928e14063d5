#include "game/movement/travel/CDampenedMoveGamer.h"
#include "game/movement/travel/CHitTargetAtTime.h"
#include "game/movement/turning/CIdleCommand.h"
#include "game/movement/travel/CMoveGamer.h"
#include "game/movement/travel/CMoveHeading.h"
#include "game/movement/travel/CMoveInCircleAroundPoint.h"
#include "game/movement/travel/CMoveToTarget.h"
#include "game/movement/travel/CMoveToTargetInArc.h"
#include "game/movement/turning/CRotateGamer.h"
#include "game/movement/turning/CStrafeAroundCircle.h"
#include "game/movement/turning/CStrafeCommand.h"
#include "game/movement/turning/CStrafeToTargetAtTime.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/sim/objects/CObstacle.h"
#include "tests/game/movement/movement_state_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using movetest::MovementState;
using movetest::sec;

constexpr float kAny = 1e30f;

// One step of one command for player 0: where the player is, and what the
// intent must hold (kAny: not looked at; idle -1: not looked at).
struct IntentCase {
    const char* name;
    std::function<CMovementCommand*()> make;
    vec2 position;
    vec2 facing;
    vec2 velocity;
    double now;
    vec2 wantVelocity;
    vec2 wantFacing;
    int idleNow = -1;
    int idleDecided = -1;
    vec3 ball{};
    float stopSpeed = 0.0f;
};

void expectNear(vec2 got, vec2 want, const char* what, const char* name)
{
    if (want.x == kAny)
        return;
    EXPECT_NEAR(got.x, want.x, 2e-3f) << name << ": " << what << ".x";
    EXPECT_NEAR(got.y, want.y, 2e-3f) << name << ": " << what << ".z";
}

CMoveToTarget* toTarget(vec2 target, vec2 origin, std::function<void(CMoveToTarget&)> set = nullptr)
{
    CMoveToTarget* command = new CMoveToTarget(target, origin, {0.0f, 1.0f});
    if (set)
        set(*command);
    return command;
}

TEST(MovementIntent, CommandsSteerAsTheirKindSays)
{
    const vec2 any{kAny, kAny};
    const float root2 = std::sqrt(2.0f);
    const IntentCase cases[] = {
        // Target seeking.
        {"stopping at the target within 0.2 m", [] { return toTarget({10.0f, 0.0f}, {0.0f, 0.0f}, [](CMoveToTarget& c) {
             c.hasStopAtTarget = c.stopAtTarget = true; }); },
         {9.85f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}, 1.0, {0.0f, 0.0f}, any, 1, 1},
        {"0.5 m past the line the player runs on as it was going", [] { return toTarget({0.0f, 10.0f}, {0.0f, 0.0f}); },
         {0.3f, 10.5f}, {0.6f, 0.8f}, {3.0f, 4.0f}, 1.0, {3.0f, 4.0f}, {0.6f, 0.8f}, 0, 1},
        {"on the way at the default 6 m/s", [] { return toTarget({0.0f, 10.0f}, {0.0f, 0.0f}); },
         {0.0f, 2.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, 1.0, {0.0f, 6.0f}, {0.0f, 1.0f}, 0, 1},
        {"hitting a target 10 m away with 1 s left at most 7", [] {
             CHitTargetAtTime* c = new CHitTargetAtTime({10.0f, 0.0f}, sec(2));
             c->maxSpeed.set(7.0f, SPEED_GRID);
             return c; },
         {0.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, 1.0, {15.0f * 1120.0f / 2399.0f, 0.0f}, {1.0f, 0.0f}},
        {"hitting a target with minSpeed 8 and the top speed 8", [] {
             CHitTargetAtTime* c = new CHitTargetAtTime({10.0f, 0.0f}, sec(2));
             c->minSpeed.set(8.0f, SPEED_GRID);
             return c; },
         {0.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}, 1.0, {8.0f, 0.0f}, any},
        {"a target time past keeps the speed and faces faceAtTarget", [] {
             CHitTargetAtTime* c = new CHitTargetAtTime({10.0f, 0.0f}, sec(1));
             c->faceAtTarget = {0.0f, -1.0f};
             c->hasFaceAtTarget = true;
             return c; },
         {0.0f, 0.0f}, {0.0f, 1.0f}, {3.0f, 0.0f}, 2.0, {3.0f, 0.0f}, {0.0f, -1.0f}},
        // Gamer-driven.
        {"a gamer asking no speed while still fast does not idle",
         [] { return new CMoveGamer({1.0f, 0.0f}, {1.0f, 0.0f}, 0.0f); },
         {0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}, 1.0, {0.0f, 0.0f}, {1.0f, 0.0f}, 0, 0, {}, 1.0f},
        {"a gamer asking no speed once slow idles",
         [] { return new CMoveGamer({1.0f, 0.0f}, {1.0f, 0.0f}, 0.0f); },
         {0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 0.0f}, 1.0, {0.0f, 0.0f}, any, 1, 1, {}, 1.0f},
        {"a gamer's steering", [] { return new CMoveGamer({-1.0f, 0.0f}, {0.0f, 1.0f}, 5.0f); },
         {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0, {-5.0021f, 0.0f}, {0.0f, 1.0f}, 0, 0},
        {"a sliding destination before it starts",
         [] { return new CDampenedMoveGamer({0.0f, 0.0f}, {10.0f, 0.0f}, sec(1), sec(3), 4.0f); },
         {0.0f, -5.0f}, {1.0f, 0.0f}, {}, 0.0, {0.0f, 4.0f}, {0.0f, 1.0f}},
        {"a sliding destination after it ends",
         [] { return new CDampenedMoveGamer({0.0f, 0.0f}, {10.0f, 0.0f}, sec(1), sec(3), 4.0f); },
         {10.0f, -5.0f}, {1.0f, 0.0f}, {}, 4.0, {0.0f, 4.0f}, {0.0f, 1.0f}},
        {"a sliding destination with equal times stays at its start",
         [] { return new CDampenedMoveGamer({0.0f, 0.0f}, {10.0f, 0.0f}, sec(2), sec(2), 4.0f); },
         {0.0f, -5.0f}, {1.0f, 0.0f}, {}, 5.0, {0.0f, 4.0f}, {0.0f, 1.0f}},
        {"a player on its sliding destination stands as it faces",
         [] { return new CDampenedMoveGamer({3.0f, 3.0f}, {3.0f, 3.0f}, sec(1), sec(2), 4.0f); },
         {3.0f, 3.0f}, {1.0f, 0.0f}, {}, 1.5, {0.0f, 0.0f}, {1.0f, 0.0f}},
        {"a heading", [] { return new CMoveHeading({0.0f, -1.0f}, 3.0f); },
         {}, {1.0f, 0.0f}, {}, 1.0, {0.0f, -3.0f}, {0.0f, -1.0f}},
        {"turning on the spot", [] { return new CRotateGamer({-1.0f, 0.0f}, paString()); },
         {}, {1.0f, 0.0f}, {1.0f, 0.0f}, 1.0, {0.0f, 0.0f}, {-1.0f, 0.0f}},
        {"idling facing a ball 0.1 m away keeps the facing", [] {
             CIdleCommand* c = new CIdleCommand(paString());
             c->faceBall = true;
             return c; },
         {1.0f, 1.0f}, {1.0f, 0.0f}, {}, 1.0, {0.0f, 0.0f}, {1.0f, 0.0f}, 1, 1, {1.1f, 0.0f, 1.0f}},
        {"idling faces the ball further off", [] {
             CIdleCommand* c = new CIdleCommand(paString());
             c->faceBall = true;
             return c; },
         {0.0f, 0.0f}, {1.0f, 0.0f}, {}, 1.0, {0.0f, 0.0f}, {0.0f, 1.0f}, 1, 1, {0.0f, 1.0f, 4.0f}},
        {"a fresh idle command idles below 3 m/s", [] { return new CIdleCommand(paString()); },
         {}, {1.0f, 0.0f}, {2.9f, 0.0f}, 1.0, {0.0f, 0.0f}, {1.0f, 0.0f}, 1, 1},
        {"a fresh idle command waits above 3 m/s", [] { return new CIdleCommand(paString()); },
         {}, {1.0f, 0.0f}, {3.1f, 0.0f}, 1.0, {0.0f, 0.0f}, any, 0, 1},
        // Strafes.
        {"strafing as given", [] { return new CStrafeCommand({1.0f, 0.0f}, {0.0f, 1.0f}, 2.0f); },
         {}, {1.0f, 0.0f}, {}, 1.0, {2.0f, 0.0f}, {0.0f, 1.0f}},
        {"strafing 4 m with 2 s left at 2 m/s, facing (3, 4) scaled",
         [] { return new CStrafeToTargetAtTime({3.0f, 4.0f}, {4.0f, 0.0f}, sec(3), paString()); },
         {}, {1.0f, 0.0f}, {}, 1.0, {2.0f, 0.0f}, {0.6f, 0.8f}, 0, 1},
        {"strafing after the time without an idle policy stands",
         [] { return new CStrafeToTargetAtTime({0.0f, 1.0f}, {4.0f, 0.0f}, sec(3), paString()); },
         {}, {1.0f, 0.0f}, {}, 3.0, {0.0f, 0.0f}, any, 0, 1},
        {"strafing after the time with an idle policy idles",
         [] { return new CStrafeToTargetAtTime({0.0f, 1.0f}, {4.0f, 0.0f}, sec(3), paString::fromCString("rest")); },
         {}, {1.0f, 0.0f}, {}, 4.0, {0.0f, 0.0f}, any, 1, 1},
        {"a zero strafe facing keeps the player's",
         [] { return new CStrafeToTargetAtTime({0.0f, 0.0f}, {4.0f, 0.0f}, sec(3), paString()); },
         {}, {0.0f, -1.0f}, {}, 1.0, {2.0f, 0.0f}, {0.0f, -1.0f}},
        {"circling 1 m inside a 5 m circle",
         [] { return new CStrafeAroundCircle({0.0f, 0.0f}, 5.0f, 1.0f, 2.0f, paString()); },
         {4.0f, 0.0f}, {0.0f, 1.0f}, {}, 1.0, {2.0f, -2.0f}, {-1.0f, 0.0f}, 0, 0},
        {"circling with sense 0 only closes on the circle",
         [] { return new CStrafeAroundCircle({0.0f, 0.0f}, 5.0f, 0.0f, 2.0f, paString()); },
         {4.0f, 0.0f}, {0.0f, 1.0f}, {}, 1.0, {2.0f, 0.0f}, {-1.0f, 0.0f}},
        {"circling at 0.5 m/s idles",
         [] { return new CStrafeAroundCircle({0.0f, 0.0f}, 5.0f, 1.0f, 0.5f, paString()); },
         {5.0f, 0.0f}, {0.0f, 1.0f}, {}, 1.0, any, {-1.0f, 0.0f}, 1, 1},
        // Arcs and circles.
        {"an arc whose origin is its target runs straight there",
         [] { return new CMoveToTargetInArc({5.0f, 5.0f}, {5.0f, 5.0f}, sec(0), sec(3), 5.0f); },
         {0.0f, 0.0f}, {1.0f, 0.0f}, {}, 1.0, {5.0f / root2, 5.0f / root2}, {1.0f / root2, 1.0f / root2}, 0, 1},
        {"an arc of no speed goes to its target at once",
         [] { return new CMoveToTargetInArc({10.0f, 0.0f}, {0.0f, 0.0f}, sec(0), sec(3), 0.0f); },
         {0.0f, 0.0f}, {0.0f, 1.0f}, {}, 0.0, any, {1.0f, 0.0f}, 0, 1},
        {"a circle passed its end idles at once", [] {
             CMoveInCircleAroundPoint* c = new CMoveInCircleAroundPoint({0.0f, 0.0f}, 5.0f, {5.0f, 0.0f}, {0.0f, 5.0f});
             c->speed = paGridStep::of(3.0f, SPEED_GRID);
             return c; },
         {-5.0f, 0.0f}, {1.0f, 0.0f}, {}, 1.0, any, {1.0f, 0.0f}, 1, 1},
        {"a circle runs toward its end", [] {
             CMoveInCircleAroundPoint* c = new CMoveInCircleAroundPoint({0.0f, 0.0f}, 5.0f, {5.0f, 0.0f}, {0.0f, 5.0f});
             c->speed = paGridStep::of(3.0f, SPEED_GRID);
             return c; },
         {5.0f, 0.0f}, {1.0f, 0.0f}, {}, 1.0, {0.0f, 3.0f}, {-1.0f, 0.0f}, 0, 0},
        {"a circle slows within slowDistance of arc", [] {
             CMoveInCircleAroundPoint* c = new CMoveInCircleAroundPoint({0.0f, 0.0f}, 5.0f, {5.0f, 0.0f}, {0.0f, 5.0f});
             c->speed = paGridStep::of(3.0f, SPEED_GRID);
             c->slowDistance = 2.0f;
             c->slowSpeed = 1.0f;
             return c; },
         {1.7101007f, 4.6984631f}, {1.0f, 0.0f}, {}, 1.0, {-0.9396926f, 0.3420201f}, any, 0, 0},
    };
    for (const IntentCase& c : cases) {
        MovementState machine;
        machine.place(0, c.position, c.facing, c.velocity);
        machine.ball = c.ball;
        machine.movementConfig.gamerShouldStopSpeed = c.stopSpeed;
        CMovementCommand* command = c.make();
        command->hold();
        const CMovementIntent intent = machine.intentOf(*command, 0, sec(c.now));
        expectNear(intent.velocity, c.wantVelocity, "velocity", c.name);
        expectNear(intent.facing, c.wantFacing, "facing", c.name);
        EXPECT_TRUE(std::isfinite(intent.facing.x) && std::isfinite(intent.facing.y)) << c.name;
        EXPECT_TRUE(std::isfinite(intent.velocity.x) && std::isfinite(intent.velocity.y)) << c.name;
        if (c.idleNow >= 0)
            EXPECT_EQ(intent.idleNow, c.idleNow == 1) << c.name;
        if (c.idleDecided >= 0)
            EXPECT_EQ(intent.idleDecided, c.idleDecided == 1) << c.name;
        command->drop();
    }
}

TEST(MovementIntent, BatHandIsAskedOnlyWhenTheCommandSaysSo)
{
    struct Case {
        const char* joint;
        bool check;
        int32_t want;
    };
    const Case cases[] = {
        {"RightHand_BatJoint", true, 1},
        {"righthand_batjoint", true, 1},
        {"lefthand_batjoint", true, 0},
        {nullptr, true, 0},
        {"righthand_batjoint", false, 2},
    };
    for (const Case& c : cases) {
        MovementState machine;
        machine.attachment.batJointName = c.joint ? paPermanentNames::idOf(c.joint) : 0;
        CMoveToTarget command({0.0f, 10.0f}, {0.0f, 0.0f}, {0.0f, 1.0f});
        command.checkBatInRightHand = c.check;
        EXPECT_EQ(machine.intentOf(command, 0, sec(1)).batInRightHand, c.want) << (c.joint ? c.joint : "none");
    }
}

TEST(MovementIntent, TargetDistanceIsHeldOnItsGrid)
{
    MovementState machine;
    CMoveToTarget command({40.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f});
    EXPECT_FLOAT_EQ(machine.intentOf(command, 0, sec(1)).distanceToTarget, 25.0f);
    CStrafeAroundCircle circle({0.0f, 0.0f}, 30.0f, 1.0f, 2.0f, paString());
    EXPECT_FLOAT_EQ(circle.radius.value(DISTANCE_GRID), 25.0f);
}

TEST(MovementIntent, BallFacingLatchHoldsOnceTaken)
{
    MovementState machine;
    machine.ball = {-10.0f, 1.0f, 0.0f};
    CMoveToTarget command({0.0f, 8.0f}, {0.0f, 0.0f}, {0.0f, 1.0f});
    command.faceBallDist.set(10.0f, DISTANCE_GRID);
    machine.place(0, {0.0f, 0.0f}, {0.0f, 1.0f});
    CMovementIntent first = machine.intentOf(command, 0, sec(1));
    EXPECT_NEAR(first.facing.x, -1.0f, 1e-5f);
    EXPECT_EQ(machine.context(0)->latches & CMoveToTarget::kLatchFacingBall, CMoveToTarget::kLatchFacingBall);
    // Now 20 m from the target, beyond faceBallDist: the latch keeps the ball.
    machine.place(0, {0.0f, -12.0f}, {0.0f, 1.0f});
    CMovementIntent later = machine.intentOf(command, 0, sec(2));
    EXPECT_NEAR(later.facing.x, -10.0f / std::sqrt(244.0f), 1e-4f);
    // A fresh context (a new command) starts without it.
    machine.context(0)->clear();
    EXPECT_NEAR(machine.intentOf(command, 0, sec(3)).facing.y, 1.0f, 1e-5f);
}

TEST(MovementIntent, ArcControlPointsBendDiagonalRunsOnly)
{
    struct Case {
        const char* name;
        vec2 target;
        vec2 controlOne;
        vec2 controlTwo;
    };
    const Case cases[] = {
        {"along x stays straight", {10.0f, 0.0f}, {3.3f, 0.0f}, {6.6f, 0.0f}},
        {"a diagonal follows z first", {10.0f, 10.0f}, {0.0f, 5.0f}, {0.0f, 11.0f}},
    };
    for (const Case& c : cases) {
        CMoveToTargetInArc arc(c.target, {0.0f, 0.0f}, sec(0), sec(100), 5.0f);
        expectNear(arc.controlOne.value(), c.controlOne, "controlOne", c.name);
        expectNear(arc.controlTwo.value(), c.controlTwo, "controlTwo", c.name);
    }
    // Straight: every point of the run lies on the line z = 0.
    CMoveToTargetInArc straight({10.0f, 0.0f}, {0.0f, 0.0f}, sec(0), sec(100), 5.0f);
    for (double t : {0.0, 0.5, 1.0, 1.5, 2.0})
        EXPECT_NEAR(straight.targetAtTime(sec(t)).y, 0.0f, 1e-4f);
}

TEST(MovementIntent, ArcArrivesByItsEndTime)
{
    CMoveToTargetInArc early({20.0f, 0.0f}, {0.0f, 0.0f}, sec(0), sec(3), 5.0f);
    EXPECT_EQ(early.arrivalTime, sec(3));
    CMoveToTargetInArc paced({20.0f, 0.0f}, {0.0f, 0.0f}, sec(0), sec(10), 5.0f);
    EXPECT_EQ(paced.arrivalTime, sec(4));
    // After arrival the look-ahead point is the target; within stopDist it stops.
    paced.stopDist.set(1.0f, DISTANCE_GRID);
    MovementState machine;
    machine.place(0, {19.5f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f});
    const CMovementIntent intent = machine.intentOf(paced, 0, sec(5));
    EXPECT_NEAR(intent.targetPosition.x, 20.0f, 1e-3f);
    EXPECT_TRUE(intent.idleNow);
    EXPECT_EQ(intent.velocity.x, 0.0f);
    EXPECT_TRUE(paced.isAtTarget({19.2f, 0.0f}, sec(5)));
}

} // namespace

namespace {

// With avoidance on, a player standing in the way turns the command aside.
TEST(MovementIntent, MoveToTargetSteersRoundAnObstacleWhenAvoiding)
{
    MovementState machine(2);
    const int32_t size = CIdPool::totalSize(2, int32_t(sizeof(CObstacle)));
    const uint32_t at = machine.state->allocate(uint32_t(size), "obstaclePool");
    CIdPool* obstacles = ::new (machine.state->data() + at) CIdPool(2, int32_t(sizeof(CObstacle)));
    for (uint8_t id = 0; id < 2; ++id) {
        CObstacle o{};
        o.avoidanceRadius = 1.0f;
        *static_cast<CObstacle*>(obstacles->insert(id, &machine.ids)) = o;
    }
    machine.place(1, {0.0f, 5.0f});
    CMoveToTarget command({0.0f, 20.0f}, {0.0f, 0.0f}, {0.0f, 1.0f});
    CMovementCommandStep step = machine.step(0, sec(1));
    step.obstaclePool = obstacles;
    CMovementIntent straight;
    command.computeIntent(step, &straight);
    EXPECT_NEAR(straight.facing.x, 0.0f, 1e-5f);
    command.useMovementAvoidance = true;
    CMovementIntent aside;
    command.computeIntent(step, &aside);
    EXPECT_LT(aside.facing.x, -0.2f);
}

} // namespace
