// A ball object given the physics replay system: its simulation task records
// through it while the ball object lives, and stops when it goes.
#include "tests/game/physics/physics_lua_fixture.h"

#include "game/physics/CPhysicsSimulationTask.h"
#include "game/physics/paBallServices.h"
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
        run(R"lua(
            ring = CReplayRingBuffer()
            ring:initialise(256, 256 * 240)
            physics = CPhysicsReplaySystem(ring, 'physics')
            manager = CReplayManager()
            manager:addFrameEndReplaySystem(physics)
            context = CReplayRecordingContext()
            ids = CIdList(CIdManager())

            scene = CPhysicsScene(CIdManager(), nil, nil)
            createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16,
                                            friction = 0.5, restitution = 0.5})
            params = CPhysicsSceneParams()
            params.groundFriction, params.groundRestitution = 0.5, 0.5
            scene.params = params
            task = CPhysicsSimulationTask(120, params)
            scene.physicsProcess:addTask(task)
            release = CPhysicsState()
            scene:writeToPhysicsState(release)
            release.time = Time.FromMicroseconds(1000000)
            -- Dropped from 3 cm at 2 m/s: the ball lands within the second step.
            release.position = vec3(0, 0.066, 0)
            release.velocity = vec3(0, -2, 0)
            function deliver(frames)
                task:initPhysicsState(release)
                for f = 1, frames do
                    task:advanceToTime(Time.FromMicroseconds(1000000 + f * 16667))
                    scene.physicsProcess:update()
                end
            end
        )lua");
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
