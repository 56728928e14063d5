// The movement controller's hysteresis and the movement states' rules, one
// player on a small skeleton with the default body controller: when idling
// waits, what the convergence correction forbids, which target changes make
// a new state, what one-off states refuse, and each kind's creation and
// channel writes.
#include "tests/game/movement/movement_controller_fixture.h"

#include "engine/animation/channels/CBodyAnimationChannel.h"
#include "engine/core/text/paHash.h"

#include <cfloat>

namespace {

using movetest::ControllerScene;
using movetest::seconds;
namespace cl = paControllerLayers;
namespace ms = paMovementStates;

class MovementController : public ControllerScene {};

bool idleKind(const std::string& name) { return name == "Idling" || name == "Stopping" || name == "IdleTurnFace"; }

TEST_F(MovementController, NothingBeforeTheFirstStepAndNothingLeftAfterAReset)
{
    EXPECT_EQ(name(), "");
    EXPECT_FALSE(current());
    place({0, 0}, {0, 1}, {0, 3});
    intent().velocity = {0, 3};
    step();
    EXPECT_EQ(name(), "Moving");
    EXPECT_EQ(stateContext.stateNameHash, fnv1aHashLower("moving"));
    stateContext.animation.endPos = {4, 5};
    controller.reset(stateContext);
    EXPECT_EQ(name(), "");
    EXPECT_EQ(stateContext.stateAnimTimeRemaining, 0.0f) << "not the largest float";
    EXPECT_EQ(stateContext.stateNameHash, kFnvOffsetBasis);
    EXPECT_EQ(stateContext.animation.endPos.x, 4.0f) << "the end position stays";
}

TEST_F(MovementController, IdlingWaitsTheSwitchTimeAfterMoving)
{
    struct Case {
        double sinceSwitch;
        bool idles;
    };
    const Case cases[] = {{0.1, false}, {0.49, false}, {0.5, true}, {2.0, true}};
    for (const Case& c : cases) {
        controller.reset(stateContext);
        commandContext = CMovementCommandContext(CGuid(7));
        commandContext.selectionState = 2;
        commandContext.timeLastSelectionStateSwitch = Time{now.microseconds - seconds(c.sinceSwitch).microseconds};
        place({0, 0}, {0, 1}, {0, 0.49f}); // just under stop_velocity
        intent().velocity = {0, 0};
        step();
        EXPECT_EQ(idleKind(name()), c.idles) << c.sinceSwitch << " s: " << name();
        EXPECT_EQ(commandContext.selectionState, c.idles ? 1 : 2) << c.sinceSwitch;
        EXPECT_EQ(idleSelection.shouldIdle, c.idles && name() == "Idling") << c.sinceSwitch;
        idleSelection.clear();
    }
}

TEST_F(MovementController, AnIdleGroupTooLongForTheSelectionRecordReadsAsNone)
{
    // Scripts may name an idle group of up to 127 bytes; the selection
    // record holds 47.
    struct Case {
        size_t length;
        bool kept;
    };
    const Case cases[] = {{1, true}, {47, true}, {48, false}, {127, false}};
    for (const Case& c : cases) {
        controller.reset(stateContext);
        idleSelection.idleGroupName.set("stale");
        commandContext.selectionState = 1;
        place({0, 0}, {0, 1});
        intent() = CMovementIntent();
        const std::string group(c.length, 'g');
        intent().hasIdlePolicy = true;
        intent().idlePolicy = paString::fromCString(group.c_str());
        step();
        ASSERT_EQ(name(), "Idling") << c.length;
        EXPECT_TRUE(idleSelection.shouldIdle) << c.length;
        EXPECT_EQ(std::string(idleSelection.idleGroupName.text), c.kept ? group : std::string()) << c.length;
    }
}

TEST_F(MovementController, AConvergenceCorrectionForbidsIdling)
{
    commandContext = CMovementCommandContext(CGuid(7));
    commandContext.selectionState = 1;
    place({0, 0}, {0, 1});
    predicted = {2, 0}; // 2 m off: the correction spreads it over 1 s
    intent().velocity = {0, 0};
    intent().idleDecided = true;
    intent().idleNow = true;
    step();
    EXPECT_FALSE(idleKind(name())) << name();
    EXPECT_FLOAT_EQ(desiredVelocity.x, 2.0f);
    EXPECT_FLOAT_EQ(desiredVelocity.y, 0.0f);
    predicted = {0.5f, 0}; // within the threshold: the command's wish holds
    controller.reset(stateContext);
    commandContext.selectionState = 1;
    step();
    EXPECT_EQ(name(), "Idling");
    EXPECT_FLOAT_EQ(desiredVelocity.x, 0.0f);
}

TEST_F(MovementController, TargetChangesThatMakeANewState)
{
    struct Case {
        const char* what;
        int64_t targetTimeShift; // the request's target time against the state's, us
        float targetMove;        // metres the target position moved
        bool replaced;
    };
    const Case cases[] = {
        {"20 ms earlier", -20000, 0.0f, false},
        {"40 ms earlier", -40000, 0.0f, true},
        {"a second later", 1000000, 0.0f, false},
        {"ten seconds later", 10000000, 0.0f, false},
        {"moved 0.1", 0, 0.1f, false},
        {"moved 0.2", 0, 0.2f, true},
    };
    for (const Case& c : cases) {
        controller.reset(stateContext);
        place({0, 0}, {0, 1}, {0, 3});
        intent().velocity = {0, 3};
        intent().hasTargetTime = intent().hasTargetPosition = true;
        intent().targetTime = seconds(12.0);
        intent().targetPosition = {0, 6};
        step();
        ASSERT_EQ(name(), "Moving") << c.what;
        const CMovementStateHandle first = current()->handle();
        intent().targetTime = Time{intent().targetTime.microseconds + c.targetTimeShift};
        intent().targetPosition = {c.targetMove, 6};
        step();
        EXPECT_EQ(!(current()->handle() == first), c.replaced) << c.what;
    }
    // A target that comes or goes makes a new state too.
    const CMovementStateHandle held = current()->handle();
    intent().hasTargetPosition = false;
    step();
    EXPECT_FALSE(current()->handle() == held);
}

TEST_F(MovementController, OneOffStatesPlayOutWhateverTheCommandAsks)
{
    struct Case {
        const char* kind;
        vec2 facing, velocity, desiredFacing, desiredVelocity;
        bool canMove;
    };
    const Case cases[] = {
        {"StartFace", {0, 1}, {0, 0}, {1, 0}, {3, 0}, true},
        {"Turning", {0, 1}, {0, 3}, {0, -1}, {0, -3}, true},
        {"StrafeStart", {0, 1}, {0, -3}, {0, 1}, {0, 10}, false},
        {"StrafeTurn", {0, 1}, {0, 3}, {0, -1}, {0, 3}, false},
    };
    for (const Case& c : cases) {
        controller.reset(stateContext);
        commandContext = CMovementCommandContext(CGuid(7));
        place({0, 0}, c.facing, c.velocity);
        intent() = CMovementIntent();
        intent().facing = c.desiredFacing;
        intent().velocity = c.desiredVelocity;
        intent().canMove = c.canMove;
        step();
        ASSERT_EQ(name(), c.kind);
        CMovementState* held = current();
        playTo(held, 0.2f);
        // Asked to strafe instead of running, or the other way: the state stays.
        intent().canMove = !c.canMove;
        commandContext.timeLastSelectionStateSwitch = Time{now.microseconds - 10000000};
        step();
        EXPECT_EQ(current(), held) << c.kind;
    }
}

TEST_F(MovementController, StatesAreMadeByTheirRules)
{
    struct Case {
        const char* what;
        vec2 facing, velocity, desiredFacing, desiredVelocity;
        const char* kind;
    };
    const vec2 at190 = rotateByAngle2({0, 1}, 190.0f);
    const vec2 at30 = rotateByAngle2({0, 1}, 30.0f);
    const Case cases[] = {
        {"standing, any angle", {0, 1}, {0, 0.3f}, {0, -1}, {0, -3}, "StartFace"},
        {"standing, ahead", {0, 1}, {0, 0.3f}, {0, 1}, {0, 3}, "StartFace"},
        {"walking within the range", {0, 1}, {0, 0.6f}, at30, at30 * 3.0f, "Moving"},
        {"walking beyond the range", {0, 1}, {0, 0.6f}, {0, -1}, {0, -3}, "Turning"},
        {"190 degrees", {0, 1}, {0, 0}, at190, at190 * 2.0f, "StartFace"},
    };
    for (const Case& c : cases) {
        controller.reset(stateContext);
        commandContext = CMovementCommandContext(CGuid(7));
        place({0, 0}, c.facing, c.velocity);
        intent() = CMovementIntent();
        intent().facing = c.desiredFacing;
        intent().velocity = c.desiredVelocity;
        step();
        EXPECT_EQ(name(), c.kind) << c.what;
    }
    // 190 degrees is -170: the left start, whose nearest sample is -180.
    ASSERT_NE(current()->bodyCommand, nullptr);
    EXPECT_STREQ(current()->bodyCommand->params.anim.c_str(), "StartFace_L");
    EXPECT_FLOAT_EQ(value(current(), paMovementChannels::kSide), -180.0f);
}

TEST_F(MovementController, AStrafeStartFollowsOnAtSixMetresASecond)
{
    place({0, 0}, {0, 1}, {0, -3});
    intent().velocity = {0, 10}; // capped at strafe_speed 7, then at 6
    intent().canMove = false;
    step();
    ASSERT_EQ(name(), "StrafeStart");
    const CMovementState* next = ms::followOnOf(*current());
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->name().c_str(), "Strafing");
    EXPECT_FLOAT_EQ(value(next, paMovementChannels::kSpeed), 6.0f);
    EXPECT_TRUE(current()->isTurning());
}

TEST_F(MovementController, AStrafeTurnStraightRoundTakesTheRightHand)
{
    place({0, 0}, {0, 1}, {0, -3}); // backing away from the way he should face
    intent().facing = {0, -1};
    intent().velocity = {0, 3};
    intent().canMove = false;
    step();
    ASSERT_EQ(name(), "StrafeTurn");
    ASSERT_NE(current()->bodyCommand, nullptr);
    EXPECT_STREQ(current()->bodyCommand->params.anim.c_str(), "StrafeTurn_BackToForward_R");
    controller.reset(stateContext);
    intent().turnBias = -1;
    step();
    EXPECT_STREQ(current()->bodyCommand->params.anim.c_str(), "StrafeTurn_BackToForward_L");
}

TEST(LeanSmoother, ApproachesItsTargetAtItsBlendRate)
{
    struct Case {
        float blendIn, blendOut, dt, angle, start, expected;
    };
    const Case cases[] = {
        {0.5f, 0.25f, 0.1f, 9.0f, 0.0f, 0.2f},   // target 1, 0.1 / 0.5 a step
        {0.5f, 0.25f, 0.1f, -9.0f, 0.0f, -0.2f}, // and to the other side
        {0.5f, 0.25f, 0.1f, 0.0f, 0.5f, 0.1f},   // toward 0 at the blend-out rate
        {0.0f, 0.25f, 0.1f, 4.5f, 0.0f, 0.5f},   // no blend time: straight there
        {0.5f, 0.25f, 0.1f, 9.0f, 0.95f, 1.0f},  // never past the target
        {0.5f, 0.25f, 0.0f, 9.0f, 0.3f, 0.3f},   // no time: unchanged
    };
    for (const Case& c : cases) {
        CLeanSmoother lean{90.0f, c.blendIn, c.blendOut, c.start};
        EXPECT_NEAR(lean.update(c.dt, c.angle), c.expected, 1e-6f) << c.angle << " from " << c.start;
    }
}

TEST_F(MovementController, MovingWritesTheHandOrTheLeanAndItsLayers)
{
    struct Case {
        int32_t hand;
        float side;
        uint8_t layers;
    };
    // Speeding up from 1 toward 6: the start layer is due.
    const Case cases[] = {{1, 1.0f, 0}, {0, -1.0f, 0}, {2, 0.0f, cl::kLocoStarting}};
    for (const Case& c : cases) {
        controller.reset(stateContext);
        place({0, 0}, {0, 1}, {0, 1});
        intent() = CMovementIntent();
        intent().facing = {0, 1};
        intent().velocity = {0, 6};
        intent().batInRightHand = c.hand;
        intent().locomotionFlags[0] = intent().locomotionFlags[1] = true;
        step();
        ASSERT_EQ(name(), "Moving");
        step();
        EXPECT_EQ(value(current(), paMovementChannels::kSide), c.side) << c.hand;
        EXPECT_EQ(cl::locoLayerFlags(current()->bodyCommand->channels), c.layers) << c.hand;
        EXPECT_GT(value(current(), paMovementChannels::kSpeed), 1.0f) << "accelerating";
    }
}

TEST_F(MovementController, ATurnHoldsWhenTheFacingSwingsWithoutSpeed)
{
    place({0, 0}, {0, 1}, {0, 3});
    intent().facing = {0, -1};
    intent().velocity = {0, -3};
    step();
    ASSERT_EQ(name(), "Turning");
    CMovementState* turn = current();
    playTo(turn, 0.2f);
    intent().facing = rotateByAngle2({0, -1}, 120.0f);
    intent().velocity = {0, 0};
    step();
    EXPECT_EQ(current(), turn);
    intent().velocity = intent().facing * 3.0f;
    step();
    EXPECT_NE(current(), turn) << "with speed it turns again";
    EXPECT_EQ(name(), "Turning");
}

TEST_F(MovementController, AStopTakesTheFootThatLandsNext)
{
    struct Case {
        double walked; // seconds into the walk (left lands at 5/30, right at 20/30)
        const char* stop;
    };
    const Case cases[] = {{0.3, "AnimU_WalkStop_R"}, {0.8, "AnimU_WalkStop_L"}};
    for (const Case& c : cases) {
        controller.reset(stateContext);
        animation->reset();
        CBodyCommand* walk = animation->createBodyCommand("Move");
        ASSERT_TRUE(animation->playOrQueueBodyCommand(walk, false));
        walk->drop();
        vec2 p, f, v;
        bool valid = false;
        CBodyCommand* started = nullptr;
        CBlendCommand* blend = nullptr;
        for (Time t = now; t.microseconds < now.microseconds + seconds(c.walked).microseconds;
             t = Time{t.microseconds + 33333}) {
            animation->updateInstance(1.0f / 30.0f, t, &p, &f, &v, &valid, &started, &blend);
            if (started)
                started->drop();
            started = nullptr;
        }
        commandContext = CMovementCommandContext(CGuid(7));
        commandContext.selectionState = 1;
        place({0, 0}, {0, 1}, {0, 2}); // faster than idle_velocity
        intent() = CMovementIntent();
        intent().facing = {0, 1};
        intent().idleDecided = intent().idleNow = true;
        step();
        ASSERT_EQ(name(), "Stopping") << c.walked;
        ASSERT_NE(current()->bodyCommand, nullptr);
        EXPECT_STREQ(current()->bodyCommand->params.anim.c_str(), c.stop) << c.walked;
    }
}

TEST_F(MovementController, StatesWithoutAnAnimationHandOver)
{
    // A start whose unit has no clip has played out: its moving state takes over.
    config.animUnits.StartFace_R.animUnitIndex = kNoClip;
    place({0, 0}, {0, 1});
    intent().facing = {-1, 0}; // 90 degrees to the positive side: the right start
    intent().velocity = {-3, 0};
    step();
    EXPECT_EQ(name(), "Moving");
    // An idle turn with nothing for the right hand idles at once.
    controller.reset(stateContext);
    commandContext.selectionState = 1;
    place({0, 0}, {0, 1});
    intent() = CMovementIntent();
    intent().facing = {-1, 0}; // the right turn, beyond the immediate angle
    intent().batInRightHand = 1;
    config.animUnits.IdleTurn_L.animUnitIndex = kIdleTurnL;
    step();
    EXPECT_EQ(name(), "IdleTurnFace") << "the right turn has a right-hand motion";
    ASSERT_NE(current()->bodyCommand, nullptr);
    EXPECT_STREQ(current()->bodyCommand->params.anim.c_str(), "idleturn_r_right");
    controller.reset(stateContext);
    intent().facing = {1, 0}; // the left turn has only a left-hand motion
    step();
    EXPECT_EQ(name(), "Idling");
    EXPECT_TRUE(idleSelection.shouldIdle);
    EXPECT_STREQ(idleSelection.idleGroupName.text, "stand");
}

TEST_F(MovementController, TheStateContextFollowsTheState)
{
    place({0, 0}, {0, 1}, {0, 3});
    intent().velocity = {0, 3};
    step();
    ASSERT_EQ(name(), "Moving");
    EXPECT_EQ(stateContext.animation.state, 0) << "nothing plays yet: the empty animation";
    EXPECT_EQ(stateContext.currentOutSpeed, 0.0f);
    current()->play(*animation, false);
    vec2 p, f, v;
    bool valid = false;
    CBodyCommand* started = nullptr;
    CBlendCommand* blend = nullptr;
    animation->updateInstance(1.0f / 30.0f, now, &p, &f, &v, &valid, &started, &blend);
    if (started)
        started->drop();
    now = Time{now.microseconds + 33333};
    step();
    EXPECT_EQ(stateContext.animation.animNameHash, fnv1aHashLower("Move"));
    EXPECT_FLOAT_EQ(stateContext.currentOutSpeed, 3.0f) << "the Move clip's motion";
    EXPECT_FLOAT_EQ(stateContext.currentTravelDistance, 3.0f);
    EXPECT_GT(stateContext.stateAnimTimeFraction, 0.0f);
}

} // namespace
