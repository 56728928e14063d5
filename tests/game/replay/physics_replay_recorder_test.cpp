// The physics replay attached to the simulation task through its recorder
// adapter: a delivery's committed steps and its events' moments are
// recorded, in time order, while the replay records.
#include "tests/game/physics/physics_lua_fixture.h"

#include "game/physics/CPhysicsSimulationTask.h"
#include "game/replay/CPhysicsReplayRecorder.h"
#include "game/replay/CPhysicsReplaySystem.h"
#include "game/replay/CReplayRingBuffer.h"
#include "game/replay/CReplaySystem.h"

#include <cstdint>
#include <vector>

namespace {

class PhysicsReplayRecorder : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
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
        ring = global<CReplayRingBuffer>("ring");
        task = global<CPhysicsSimulationTask>("task");
        lua_getglobal(L, "physics");
        recorder.assign(L, -1);
        lua_pop(L, 1);
        recorder.attachTo(task);
    }
    void TearDown() override
    {
        task->setReplayRecorder(nullptr);
        lua_pushnil(L);
        recorder.assign(L, -1);
        lua_pop(L, 1);
        run("scene:dispose() collectgarbage()");
        PhysicsLuaTest::TearDown();
    }
    std::vector<int64_t> recordedTimes() const
    {
        std::vector<int64_t> times;
        for (int32_t i = 0; i < ring->count(); ++i)
            times.push_back(paReplayFrame::readTime(ring->entry(ring->tailIndex() + i).record).microseconds);
        return times;
    }

    CReplayRingBuffer* ring = nullptr;
    CPhysicsSimulationTask* task = nullptr;
    CPhysicsReplayRecorder recorder;
};

TEST_F(PhysicsReplayRecorder, ADeliveryIsRecordedStepByStepWithItsEventsMoment)
{
    run("manager:beginRecording(context, ids)");
    run("deliver(3)"); // 50,001 us: six committed steps of 8333 us, then a partial one
    const std::vector<int64_t> times = recordedTimes();
    ASSERT_GE(times.size(), 8u);
    EXPECT_EQ(times.front(), 1000000) << "the seed state";
    EXPECT_EQ(times.back(), 1000000 + 6 * 8333) << "the last committed step; the partial one is not recorded";
    int32_t between = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_LT(times[i - 1], times[i]);
        between += (times[i] - 1000000) % 8333 != 0;
    }
    EXPECT_EQ(between, 1) << "the ground contact's moment, re-simulated";
    EXPECT_EQ(times.size(), 8u);
}

TEST_F(PhysicsReplayRecorder, NothingIsRecordedWhileTheReplayDoesNotRecord)
{
    run("deliver(3)");
    EXPECT_TRUE(ring->isEmpty());
}

} // namespace
