// Ball predictions as scripts use them: a prediction submitted, polled frame
// by frame and its ring queried; the ring's, task's and handle's script
// errors; and the physics entity's state views, which die with the
// game-state block that holds the entity.
#include "engine/luabind/paLuaClass.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/ball/paPhysicsEntity.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/objects/CObstacle.h"
#include "tests/game/physics/physics_lua_fixture.h"

#include <cstring>
#include <new>
#include <string>

namespace {

class BallPredictionScript : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        run(R"lua(
            ids = CIdManager()
            scene = CPhysicsScene(ids)
            createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16,
                                            friction = 0.6, restitution = 0.5})
            function delivery()
                local s = CPhysicsState()
                scene:writeToPhysicsState(s)
                s.time = Time.FromSeconds(1)
                s.position = vec3(0, 2, -8)
                s.velocity = vec3(0, 1, 25)
                s.ballState.disposalType = "bowl"
                return s
            end
        )lua");
    }
    void TearDown() override
    {
        run("scene:dispose() scene = nil collectgarbage() collectgarbage()");
        PhysicsLuaTest::TearDown();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(BallPredictionScript, APredictionIsSubmittedPolledAndQueried)
{
    run(R"lua(
        local prediction = CBallPrediction()
        assert(not prediction.isBusy and not prediction.isDone)
        assert(CBallTrajectory(0, 512):getFetchSize() == 16944)
        local ring = CBallTrajectory(0, 1024)
        assert(ring:isEmpty())
        local held = setmetatable({ring}, {__mode = "v"})
        prediction:submit(scene.physicsProcess, 240, delivery(), Time.FromSeconds(2.5), nil, false, ring, false,
                          CPhysicsTask.PRIORITY_HIGH)
        ring = nil
        collectgarbage()
        collectgarbage()
        assert(held[1], "the ring went while the prediction was busy")
        local frames = 0
        while prediction.isBusy do
            assert(not prediction.isDone)
            scene.physicsProcess:update()
            frames = frames + 1
            assert(frames < 10, "never done")
        end
        assert(prediction.isDone and frames == 1)
        ring = held[1]
        assert(ring.sampleCount > 120 and ring:getSampleCount() == ring.sampleCount)
        assert(ring:getTailIndex() == 0 and ring.headIndex == ring.sampleCount - 1)
        assert(ring:getTailTime() == Time.FromSeconds(1))
        local head = ring:getHeadTime()
        assert(Time.ToSeconds(head) >= 2.5)
        assert(ring:getPos3At(head) ~= nil and ring:getPos3At(head + Time.FromMicroseconds(1)) == nil)
        local bounce = ring:getNextBounceTime(Time.FromSeconds(1))
        assert(bounce and Time.ToSeconds(bounce) > 1.6 and Time.ToSeconds(bounce) < 1.9, tostring(bounce))
        local at = ring:getNextBouncePos(Time.FromSeconds(1))
        assert(at.y > 0 and math.abs(at.x) < 0.01)
        assert(bit.band(ring:getFlagsAt(head), CBallTrajectory.FLAG_HAS_BOUNCED) ~= 0)
        assert(ring:getFlagsAt(Time.FromSeconds(1)) == 0)
        local flagged = ring:findTimeFlagsFirstSet(Time.FromSeconds(1), head, CBallTrajectory.FLAG_HAS_BOUNCED)
        assert(flagged, "never flagged")
        -- The ball touches down, sits a few steps, then rises: the bounce is
        -- the last sample before the rise.
        assert(flagged <= bounce and Time.ToMicroseconds(bounce) - Time.ToMicroseconds(flagged) <= 4 * 4166)
        local v = ring:getVelocity3At(Time.FromSeconds(1.1))
        assert(v.y == 0 and v.z > 20)
        assert(ring:getOrientationAt(Time.FromSeconds(1.2)) ~= nil)
        assert(ring:getDisposalIdAt(Time.FromSeconds(1.2)) == nil, "a handle's prediction has no disposal id")
        local crossing = ring:getTimeCrossedPlane(Time.FromSeconds(1), head, vec3(0, 1, 0), vec3(0, 1, 0))
        assert(crossing and crossing < bounce)
        local line = ring:getClosestTimeToPlane(Time.FromSeconds(1), head, vec2(0, 0), vec2(0, 1))
        assert(line and Time.ToSeconds(line) > 1.3 and Time.ToSeconds(line) < 1.33, tostring(line))
        assert(ring:getClosestTimeToPoint(Time.FromSeconds(1), head, vec3(0, 0, 0)) ~= nil)
        local index = ring:getIndexForTime(Time.FromSeconds(1.25))
        assert(ring:getTimeForIndex(index) <= Time.FromSeconds(1.25))

        -- Run to its end at once, cheaply, into a copy's twin.
        local again = CBallTrajectory(0, 1024)
        CBallPrediction.simulateImmediate(scene, 240, delivery(), Time.FromSeconds(2.5), nil, true, again, false)
        assert(again.sampleCount == ring.sampleCount)
        local copy = CBallTrajectory(1, 1024)
        copy:copy(again)
        assert(copy:getHeadTime() == again:getHeadTime() and copy.sampleCount == again.sampleCount)
        copy:reset(-9.8)
        assert(copy:isEmpty())
    )lua");
}

TEST_F(BallPredictionScript, ATaskRunsInTheProcessAndKeepsItsRing)
{
    run(R"lua(
        assert(CBallPredictionTask.DEFAULT_PREDICTION_MASK == 124 and CBallPredictionTask.CHEAP_PREDICTION_MASK == 4)
        local task = CBallPredictionTask(240)
        assert(task.priority == CPhysicsTask.PRIORITY_IDLE)
        local ring = CBallTrajectory(0, 256)
        local held = setmetatable({ring}, {__mode = "v"})
        local s = delivery()
        task:initPhysicsState(s, nil, ring, nil, CBallPredictionTask.CHEAP_PREDICTION_MASK)
        ring = nil
        collectgarbage()
        assert(held[1])
        scene.physicsProcess:addTask(task)
        for frame = 1, 5 do
            task:setTargetHorizon(Time.FromSeconds(1 + frame * 0.05))
            scene.physicsProcess:update()
        end
        scene.physicsProcess:removeTask(task)
        -- A step of 4166 µs overshoots each 50 ms horizon: 61 steps in all.
        assert(held[1].sampleCount == 62, held[1].sampleCount)
        assert(CBallTrajectory.FLAG_HAS_HIT_CRACK == 1 and CBallTrajectory.FLAG_HIT_STUMP_OR_BAIL == 8)
    )lua");
}

struct ErrorRow {
    const char* code;
    const char* message;
};

class BallPredictionScriptErrors : public BallPredictionScript, public ::testing::WithParamInterface<ErrorRow> {};

TEST_P(BallPredictionScriptErrors, AreLuaErrors)
{
    const std::string e = error(GetParam().code);
    EXPECT_NE(e.find(GetParam().message), std::string::npos) << GetParam().code << " gave: " << e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BallPredictionScriptErrors,
    ::testing::Values(
        ErrorRow{"CBallTrajectory(0, 500)", "power of two"}, ErrorRow{"CBallTrajectory(0, 0)", "power of two"},
        ErrorRow{"CBallTrajectory(0, -8)", "power of two"}, ErrorRow{"CBallTrajectory(0, 2.5)", "power of two"},
        ErrorRow{"CBallTrajectory(0, 2097152)", "power of two"}, ErrorRow{"CBallTrajectory(0)", "number expected"},
        ErrorRow{"CBallTrajectory(0, 64):copy(CBallTrajectory(0, 128))", "capacities differ"},
        ErrorRow{"CBallTrajectory(0, 128):copy(CBallTrajectory(0, 64))", "capacities differ"},
        ErrorRow{"CBallPredictionTask(0)", "frame rate"}, ErrorRow{"CBallPredictionTask(2000000)", "frame rate"},
        ErrorRow{"CBallPredictionTask(0 / 0)", "frame rate"},
        ErrorRow{"CBallPrediction():submit(scene.physicsProcess, -1, delivery(), Time.FromSeconds(2), nil, true, "
                 "CBallTrajectory(0, 8), false, 0)",
                 "frame rate"},
        ErrorRow{"CBallPrediction.simulateImmediate(scene, 1e7, delivery(), Time.FromSeconds(2), nil, true, "
                 "CBallTrajectory(0, 8), false)",
                 "frame rate"},
        ErrorRow{"local s = delivery() local t = CPhysicsScene(ids) t:dispose() "
                 "CBallPrediction.simulateImmediate(t, 60, s, Time.FromSeconds(2), nil, true, CBallTrajectory(0, 8), false)",
                 "disposed"}));

TEST_F(BallPredictionScript, StateViewsDieWithTheirBlock)
{
    CGameEntityManager* state = new CGameEntityManager();
    const uint32_t offset = state->allocate(uint32_t(sizeof(CPhysicsEntity)), "physicsEntity");
    ::new (state->data() + offset) CPhysicsEntity();
    luaPushObjectPointer(L, &g_CPhysicsEntityClassInfo, state->data() + offset);
    lua_setglobal(L, "entity");
    run(R"lua(
        local s = delivery()
        entity:addPhysicsState(CGuidManager.create(1, LargeInt(5)):alloc(), s, nil)
        assert(entity:getPhysicsStateId(Time.FromSeconds(0.5)) == nil)
        view = entity:getPhysicsState(Time.FromSeconds(2))
        assert(view.time == Time.FromSeconds(1) and view.position.z == -8)
        view.position = vec3(0, 3, -8)
        assert(entity:getPhysicsState(Time.FromSeconds(2)).position.y == 3, "a view writes into the entity")
    )lua");
    // The block moves: the entity and the view kept from before go with it.
    state->allocate(64, "more");
    EXPECT_NE(error("return view.time"), "");
    EXPECT_NE(error("return entity:getPhysicsStateId(Time.FromSeconds(2))"), "");
    run("view = nil entity = nil collectgarbage()");
    delete state;
}

// A ring inside a game-state block, given to a prediction and to a task:
// the block moves on the next allocation and the prediction goes on filling
// the record at its new address; once the block goes, the task stops.
// A kernel that took a ring (or its first bytes) as its output may leave any
// header there, even one consistent with a far larger capacity: every script
// use that reads samples or sizes a job's buffer checks it against the ring's
// own bytes.
TEST_F(BallPredictionScript, ARingsHeaderMustFitItsBytes)
{
    run("ring = CBallTrajectory(0, 16); other = CBallTrajectory(0, 16)");
    lua_getglobal(L, "ring");
    auto* words = static_cast<int32_t*>(luaToClassInstance(L, &g_CBallTrajectoryClassInfo, -1));
    lua_settop(L, -2);
    ASSERT_NE(words, nullptr);
    int32_t sound[CBallTrajectory::kHeaderSize / 4];
    memcpy(sound, words, sizeof sound);
    // What initialise writes for 2^20 samples.
    CBallTrajectory* large = CBallTrajectory::create(1 << 20);
    memcpy(words, large, CBallTrajectory::kHeaderSize);
    CBallTrajectory::destroy(large);
    run(R"lua(
        local calls = {
            function() return ring:getFetchSize() end,
            function() return ring:getPos2At(Time(0)) end,
            function() return ring:getTimeForIndex(70000) end,
            function() return ring:getHeadTime() end,
            function() ring:reset(-9.8) end,
            function() other:copy(ring) end,
            function() ring:copy(other) end,
            function() return ring:getClosestTimeToPoint(Time(0), Time(1), vec3(0, 0, 0)) end,
        }
        for i, call in ipairs(calls) do
            local fine, err = pcall(call)
            assert(not fine and string.find(tostring(err), "its header", 1, true), i .. ": " .. tostring(err))
        end
    )lua");
    memcpy(words, sound, sizeof sound);
    run("assert(ring:getFetchSize() == other:getFetchSize()); ring:copy(other)");
}

// A task keeps writing into the ring it was given; a kernel may rewrite the
// ring's header between two updates. The task then writes nothing more.
TEST_F(BallPredictionScript, ATaskStopsWritingARingWhoseHeaderNoLongerFits)
{
    run(R"lua(
        ring = CBallTrajectory(0, 16)
        task = CBallPredictionTask(240)
        task:initPhysicsState(delivery(), nil, ring, nil, CBallPredictionTask.CHEAP_PREDICTION_MASK)
        task:setTargetHorizon(Time.FromSeconds(1.2))
        scene.physicsProcess:addTask(task)
    )lua");
    lua_getglobal(L, "ring");
    auto* ring = static_cast<CBallTrajectory*>(luaToClassInstance(L, &g_CBallTrajectoryClassInfo, -1));
    lua_settop(L, -2);
    ASSERT_NE(ring, nullptr);
    alignas(16) uint8_t sound[CBallTrajectory::kHeaderSize];
    memcpy(sound, static_cast<void*>(ring), sizeof sound);
    CBallTrajectory* large = CBallTrajectory::create(1 << 20);
    memcpy(static_cast<void*>(ring), large, CBallTrajectory::kHeaderSize);
    CBallTrajectory::destroy(large);
    run("scene.physicsProcess:update()");
    memcpy(static_cast<void*>(ring), sound, sizeof sound);
    EXPECT_EQ(ring->sampleCount(), 0);
}

TEST_F(BallPredictionScript, ARingInAGameStateBlockIsFollowedWhenTheBlockMoves)
{
    for (const char* hand : {"prediction", "task"}) {
        SCOPED_TRACE(hand);
        CGameEntityManager* state = new CGameEntityManager();
        const uint32_t offset = state->allocate(uint32_t(CBallTrajectory::sizeFor(1024)), "ring");
        CBallTrajectory::initialise(state->data() + offset, 1024);
        luaPushObjectPointer(L, &g_CBallTrajectoryClassInfo, state->data() + offset);
        luaSetViewRoom(L, -1, CBallTrajectory::sizeFor(1024));
        lua_setglobal(L, "ring");
        run(std::string("mode = '") + hand + R"lua('
            if mode == "prediction" then
                prediction = CBallPrediction()
                prediction:submit(scene.physicsProcess, 240, delivery(), Time.FromSeconds(2.5), nil, false, ring,
                                  false, CPhysicsTask.PRIORITY_HIGH)
            else
                prediction = CBallPredictionTask(240)
                prediction:initPhysicsState(delivery(), nil, ring, nil, CBallPredictionTask.CHEAP_PREDICTION_MASK)
                prediction:setTargetHorizon(Time.FromSeconds(1.2))
                scene.physicsProcess:addTask(prediction)
            end
            ring = nil
        )lua");
        state->allocate(64, "more");
        run("scene.physicsProcess:update()");
        const auto* moved = reinterpret_cast<const CBallTrajectory*>(state->data() + offset);
        EXPECT_GT(moved->sampleCount(), 40) << "the prediction wrote into the moved record";
        delete state;
        run("scene.physicsProcess:update() if mode == 'task' then scene.physicsProcess:removeTask(prediction) end");
        if (std::string(hand) == "prediction")
            run("assert(prediction.isDone, 'a prediction whose ring went is over')");
        run("prediction = nil collectgarbage()");
    }
}

// The simulation task's scene parameters inside a game-state block: the
// contact listener follows them when the block moves and lets go of them
// when it goes, after which the task takes no step.
TEST_F(BallPredictionScript, SceneParametersInAGameStateBlockAreFollowed)
{
    auto* state = new CGameEntityManager();
    const uint32_t offset = state->allocate(uint32_t(sizeof(CPhysicsSceneParams)), "params");
    auto* params = ::new (state->data() + offset) CPhysicsSceneParams();
    params->minimumStumpDislodgementImpactSpeed = 3.5f;
    CPhysicsSimulationTask task(120, params);
    task.advanceToTime(Time{1000000});
    state->allocate(64, "more");
    ASSERT_EQ(task.listener().params(), reinterpret_cast<const CPhysicsSceneParams*>(state->data() + offset));
    EXPECT_EQ(task.listener().params()->minimumStumpDislodgementImpactSpeed, 3.5f);
    delete state;
    EXPECT_EQ(task.listener().params(), nullptr);
    auto* scene = global<CPhysicsScene>("scene");
    ASSERT_NE(scene, nullptr);
    float dt = 0.0f;
    EXPECT_FALSE(task.beginStep(scene, &dt)) << "a task without its parameters takes no step";
}

} // namespace
