// A ball object given the physics replay system: its simulation task records
// through it while the ball object lives, and stops when it goes.
#include "tests/game/physics/physics_lua_fixture.h"
#include "tests/game/replay/replay_fixture.h"

#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/ball/paBallServices.h"
#include "game/replay/CPhysicsReplaySystem.h"
#include "game/replay/CReplayRingBuffer.h"
#include "game/replay/CReplaySystem.h"

#include <cstdint>

namespace {

class BallObjectReplay : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        luaSetBallServices(L, {nullptr, nullptr, nullptr, &physicsReplayService()});
        run(tvtest::kPhysicsReplayRecordingLua);
        run(tvtest::kDroppedBallSceneLua);
        run("ball = CBallObject() ball:initialise({physicsSimulationTask = task})");
        ring = global<CReplayRingBuffer>("ring");
    }
    void TearDown() override
    {
        run("ball = nil collectgarbage() collectgarbage() scene:dispose() collectgarbage()");
        PhysicsLuaTest::TearDown();
    }

    CReplayRingBuffer* ring = nullptr;
};

TEST_F(BallObjectReplay, TheSimulationRecordsThroughTheBallsReplaySystemWhileTheBallLives)
{
    run("ball:setPhysicsReplaySystem(physics)");
    run("manager:beginRecording(context, ids)");
    run("deliver(3)");
    const int32_t recorded = ring->count();
    EXPECT_GE(recorded, 7);
    run("ball = nil collectgarbage() collectgarbage()");
    run("deliver(3)");
    EXPECT_EQ(ring->count(), recorded) << "the task still records through a freed adapter";
}

TEST_F(BallObjectReplay, OnlyAReplaySystemIsTaken)
{
    EXPECT_NE(error("ball:setPhysicsReplaySystem(5)").find("CPhysicsReplaySystem"), std::string::npos);
    EXPECT_NE(error("ball:setPhysicsReplaySystem(ring)").find("CPhysicsReplaySystem"), std::string::npos);
}

} // namespace
