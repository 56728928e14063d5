// The ball object's frame as the scripts run it: set up from its table, fed
// the physics, ball and pitch entities, caught by a fielder, reset by hand;
// its rings and physics state handed out as views.
#include "engine/core/text/paHash.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/rules/pitch/CPhysicsEnvironmentState.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/physics/physics_lua_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class BallObjectScript : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        luaSetBallServices(L, {&ballEntityService(), &pitchService(), nullptr, nullptr});
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        run(physicstest::kBallSceneLua);
        run(R"lua(
            physics = CPhysicsEntity()
            ballEntity = CBallEntity()
            pitch = CPitchEntity()
            local s = CPhysicsState()
            scene:writeToPhysicsState(s)
            s.time = Time.FromSeconds(1)
            s.position = vec3(0, 2, -8)
            s.velocity = vec3(0, 0, 20)
            s.ballState.ddy = -9.8
            delivery = CGuidManager.create(1, LargeInt(5)):alloc()
            physics:addPhysicsState(delivery, s, nil)
            function frame(seconds)
                local now = Time.FromSeconds(seconds)
                ball:kickJobs(physics, ballEntity, pitch, nil, now)
                scene.physicsProcess:update()
                ball:applyJobResults(ballEntity)
                local p = ball:updatePosition(physics, ballEntity, nil, 0, now)
                ball:advanceTail(now)
                return p
            end
        )lua");
    }
    void TearDown() override
    {
        run(R"lua(
            for _, t in ipairs({simulation, prediction, lowRes}) do scene.physicsProcess:removeTask(t) end
            scene:dispose() scene = nil ball = nil collectgarbage() collectgarbage()
        )lua");
        PhysicsLuaTest::TearDown();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(BallObjectScript, AFrameFliesTheBallUntilAFielderTakesIt)
{
    run(R"lua(
        assert(ball.pos3 == vec3(0, 1, 0) and ball:getScale() == 1.5)
        assert(ball:getBallTrajectory() == nil, "an empty ring is nil")
        local p = frame(1.05)
        assert(p.z > -7.5 and ball.simulationPhysicsStateId == delivery, tostring(p))
        assert(ball:inInitialArc() and ball:getBounceCount() == 0)
        local ring = ball:getBallTrajectory(Time.FromSeconds(1.1))
        assert(ring and ring:getTailTime() == Time.FromSeconds(1))
        assert(ball:getBallTrajectory(ring:getHeadTime() + Time.FromMicroseconds(1)) == nil,
               "nothing after the newest sample")
        assert(ball:getLowResBallTrajectory() ~= nil)
        assert(ball.physicsState.time > Time.FromSeconds(1))
        views = {ring, ball.physicsState}
    )lua");
    auto* entity = global<CBallEntity>("ballEntity");
    ASSERT_NE(entity, nullptr);
    auto state = std::make_unique<CGameEntityManager>();
    ASSERT_TRUE(entity->setOwnerId(5, Time{1080000}, state.get()));
    run(R"lua(
        frame(1.2)
        local reached = ball.physicsState.time
        assert(reached > Time.FromSeconds(1.07) and reached <= Time.FromSeconds(1.08), "ran past the catch: " .. tostring(reached))
        local weak = setmetatable({ball}, {__mode = "v"})
        ball = nil
        collectgarbage()
        collectgarbage()
        assert(weak[1], "the views keep the ball object")
        assert(views[1]:getTailTime() == Time.FromSeconds(1) and views[2].time > Time.FromSeconds(1))
        views = nil
    )lua");
}

TEST_F(BallObjectScript, ResetToAndBadArguments)
{
    run(R"lua(
        ball:resetTo(vec2(1, 2))
        assert(ball.pos3 == vec3(1, 0.036, 2) and ball:isOnGround() and ball.freezeToPosition)
        ball:resetTo3(vec3(0, -1, 0), quat(0, 0, 0, 1))
        assert(math.abs(ball.height - 0.036) < 1e-6)
        ball:resetTo(vec2(0, 0), 2)
        assert(ball.height == 2 and not ball:isOnGround())
    )lua");
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"CBallObject():initialise({predictionBufferCapacity = 1000})", "power of two"},
        {"CBallObject():initialise({physicsSimulationTask = 5})", "CPhysicsSimulationTask"},
        {"ball:kickJobs(physics, 5, nil, nil, Time.FromSeconds(1))", "CBallEntity"},
        {"ball:kickJobs(physics, nil, ballEntity, nil, Time.FromSeconds(1))", "CPitchEntity"},
        {"ball:kickJobs(nil, nil, nil, nil, Time.FromSeconds(1))", "CPhysicsEntity"},
    };
    for (const Case& c : cases) {
        const std::string message = error(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << ": " << message;
    }
}

TEST_F(BallObjectScript, AViewOfARingDiesWhenInitialiseReplacesIt)
{
    run(R"lua(
        frame(1.05)
        local ring = ball:getBallTrajectory()
        assert(ring and ring:getTailTime() == Time.FromSeconds(1))
        ball:initialise({predictionBufferCapacity = 64})
        local ok, message = pcall(function() return ring:getTailTime() end)
        assert(not ok and message:find("CBallTrajectory"), tostring(message))
        assert(ball:getBallTrajectory() == nil, "the new ring is empty")
    )lua");
}

TEST_F(BallObjectScript, ACarriedBallFollowsTheHoldersHandJoint)
{
    run(R"lua(
        InitIdPoolType(CVelocityInfo) InitIdPoolType(CActorModel) InitIdPoolType(CAttachmentInfo)
        local players = CIdManager()
        velocities, models = CIdPool[CVelocityInfo](4), CIdPool[CActorModel](4)
        attachments = CIdPool[CAttachmentInfo](4)
        local v = CVelocityInfo()
        v.velocity = vec2(1, 2)
        velocities:insert(5, v, players)
        local a = CAttachmentInfo()
        a.ballJointName = "RightHand_BallJoint"
        attachments:insert(5, a, players)
        hand = CActorModel()
        skeleton = hand.skeleton
        skeleton:addJoint("Hips")
        skeleton:addJoint("righthand_balljoint")
        function placeHand(at)
            local f = skeleton:getJointFrame("Hips") -- the identity ("frame" is the fixture's)
            f.t = at
            skeleton:setJointFrame("RightHand_BallJoint", f)
            models:insert(5, hand, players)
        end
        placeHand(vec3(3, 1.2, 4))
        visual = CBallVisual()
        ball:initialise({ballPredictionTask = prediction, lowResBallPredictionTask = lowRes,
                         physicsSimulationTask = simulation, predictionBufferCapacity = 1024,
                         predictionSimulationBufferCapacity = 256, lookAheadPerFrame = 0.1,
                         lowResLookAheadPerFrame = 0.2, majorDiameter = 0.072, scale = 1,
                         velocityInfoPool = velocities, actorModelPool = models,
                         attachmentInfoPool = attachments, visual = visual})
        assert(ball.visual == visual and ball:getVisual() == visual)
        frame(1.05)
    )lua");
    auto state = std::make_unique<CGameEntityManager>();
    ASSERT_TRUE(global<CBallEntity>("ballEntity")->setOwnerId(5, Time{1080000}, state.get()));
    run(R"lua(
        -- Caught 2.7 m from the flight, so the simulated ball is put in the hand.
        local p = frame(1.1)
        assert(p == vec3(3, 1.2, 4) and ball.velocity == vec3(1, 0, 2), tostring(p))
        assert(visual.pos == p, "the given visual shows the ball")
        placeHand(vec3(3.2, 1.2, 4))
        for i = 1, 6 do p = frame(1.1 + i / 60) end
        assert(p == vec3(3.2, 1.2, 4), tostring(p))
        carried = ball.physicsState
    )lua");
    const CBallObject* ball = global<CBallObject>("ball");
    const CPhysicsState& s = ball->physicsState();
    EXPECT_EQ(s.ownerId, 5);
    EXPECT_EQ(s.jointNameHash, fnv1aHashLower("RightHand_BallJoint", kFnvOffsetBasis));
    EXPECT_FALSE(ball->isFrozen());
    EXPECT_NEAR(s.ball().position.x, 3.2f, 0.02f) << "the simulated ball was driven to the hand";
    EXPECT_NEAR(s.ball().position.y, 1.2f, 0.02f);
    for (const CBallTrajectory* ring : {ball->trajectory(), ball->lowResTrajectory()}) {
        ASSERT_EQ(ring->sampleCount(), 1) << "the predictions hold the hand alone";
        vec3 held;
        ASSERT_TRUE(ring->sampleAt(ring->tailIndex(), &held));
        EXPECT_NEAR(held.x, 3.2f, 0.02f);
        EXPECT_NEAR(held.y, 1.2f, 0.02f);
    }
    // A holder without the joint keeps the ball where it was, touching nothing.
    run(R"lua(
        local a = attachments:get(5)
        a.ballJointName = "LeftHand_BallJoint"
        attachments:set(5, a)
        local p = frame(1.3)
        assert(p == vec3(3.2, 1.2, 4) and ball.velocity == vec3(1, 0, 2), tostring(p))
    )lua");
}

TEST_F(BallObjectScript, TheBallIsAGameObjectThatDisposeEnds)
{
    run(R"lua(
        local guid = CGuidManager.create(1, LargeInt(9)):alloc()
        local other = CBallObject(guid, 7)
        assert(other.id == 7 and ball.id == nil, "an id given, and none")
        local objects = CGameObjectManager()
        objects:addGameObject(7, other)
        assert(objects:getGameObject(7) == other, "one Lua value for the object")
        ball.debugRenderBallOnlyEnabled = true
        assert(ball.debugRenderBallOnlyEnabled and not ball.debugRenderEnabled)
        ball.pos = vec2(4, 5)
        assert(ball.pos2 == vec2(4, 5) and ball.pos3 == vec3(0, 1, 0), "pos writes the ground point only")

        frame(1.05)
        local ring, state, shown = ball:getBallTrajectory(), ball.physicsState, ball:getVisual()
        events = {}
        CBallObject.raiseEvent = function(self, name, engine) events[#events + 1] = name .. ":" .. tostring(engine) end
        ball:dispose("engine")
        CBallObject.raiseEvent = nil
        assert(#events == 1 and events[1] == "onDispose:engine", table.concat(events, ","))
        for _, use in ipairs({function() return ball.pos3 end, function() return ring:getTailTime() end,
                              function() return state.time end, function() return shown:getVisible() end}) do
            local ok, message = pcall(use)
            assert(not ok, "a disposed ball's views are dead")
        end
        other:dispose()
        assert(objects:getGameObject(7) == nil, "a disposed ball leaves its manager")
        objects:dispose()
        ball = CBallObject()
    )lua");
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"CBallObject(5)", "CGuid"},
        {"InitIdPoolType(CActorModel) CBallObject():initialise({velocityInfoPool = CIdPool[CActorModel](2)})",
         "pool of CVelocityInfo"},
        {"CBallObject():initialise({attachmentInfoPool = 3})", "pool of CAttachmentInfo"},
        {"CBallObject():initialise({visual = CBallObject()})", "CBallVisual"},
        {"CBallObject():initialise({visual = CBallObject():getVisual()})", "of its own"},
    };
    for (const Case& c : cases) {
        const std::string message = error(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << ": " << message;
    }
}

// The ball hands its rings to its prediction tasks, which stay in the
// process: a dispose or a second initialise frees the rings, and the tasks
// let go of them rather than write into freed memory on the next update.
TEST_F(BallObjectScript, PredictionTasksLetGoOfTheRingsTheBallFrees)
{
    for (const char* end : {"ball:initialise({predictionBufferCapacity = 64})", "ball:dispose()"}) {
        SCOPED_TRACE(end);
        run(std::string(R"lua(
            ball:initialise({ballPredictionTask = prediction, lowResBallPredictionTask = lowRes,
                             physicsSimulationTask = simulation, predictionBufferCapacity = 1024,
                             predictionSimulationBufferCapacity = 256, lookAheadPerFrame = 0.1,
                             lowResLookAheadPerFrame = 0.2, pos = vec3(0, 1, 0), majorDiameter = 0.072})
            frame(1.05)
            assert(ball:getBallTrajectory() ~= nil)
            )lua") + end + R"lua(
            prediction:setTargetHorizon(Time.FromSeconds(3))
            lowRes:setTargetHorizon(Time.FromSeconds(3))
            scene.physicsProcess:update()
            ball = CBallObject()
        )lua");
    }
}

// Reading the settings table runs its metamethods, which may dispose the
// ball: initialise then stops with a Lua error instead of filling freed memory.
TEST_F(BallObjectScript, InitialiseChecksTheBallAgainAfterTheTableRan)
{
    run(R"lua(
        local b = CBallObject()
        local settings = setmetatable({}, {__index = function(_, key)
            if key == "majorDiameter" then b:dispose() end
        end})
        local ok, message = pcall(b.initialise, b, settings)
        assert(not ok and message:find("CBallObject used after it was collected or disposed", 1, true), message)
        local task = CBallPredictionTask(240)
        b = CBallObject()
        settings = setmetatable({ballPredictionTask = task}, {__index = function(_, key)
            if key == "scale" then getmetatable(task).__gc(task) end
        end})
        ok, message = pcall(b.initialise, b, settings)
        assert(not ok and message:find("CBallPredictionTask", 1, true), message)
    )lua");
}

// The tail reaches back from the most negative time a script can make.
TEST_F(BallObjectScript, AdvanceTailTakesTheMostNegativeTime)
{
    run(R"lua(
        frame(1.05)
        local earliest = Time.MaxTime() + Time.FromMicroseconds(1)
        assert(earliest < Time.LargeNegativeTime())
        ball:advanceTail(earliest)
        assert(ball:getBallTrajectory() ~= nil, "nothing is older than the earliest time")
    )lua");
}

// The visual a ball was given lives in its own script value: a script that
// finalises it leaves the ball showing its own visual, not the dead one.
TEST_F(BallObjectScript, AFinalisedVisualLeavesTheBallItsOwn)
{
    run(R"lua(
        local given = CBallVisual()
        ball:initialise({visual = given, majorDiameter = 0.072, scale = 1})
        assert(ball:getVisual() == given)
        getmetatable(given).__gc(given)
        ball:resetTo3(vec3(1, 2, 3))
        frame(1.05)
        local shown = ball:getVisual()
        assert(shown ~= given and shown:getVisible() ~= nil, "the ball's own visual")
    )lua");
}

} // namespace
