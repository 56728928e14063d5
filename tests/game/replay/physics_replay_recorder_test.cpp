// The physics replay attached to the simulation task through its recorder
// adapter: a delivery's committed steps and its events' moments are
// recorded, in time order, while the replay records.
#include "tests/game/physics/physics_lua_fixture.h"
#include "tests/game/replay/replay_fixture.h"

#include "game/physics/ball/CPhysicsSimulationTask.h"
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
        run(tvtest::kPhysicsReplayRecordingLua);
        run(tvtest::kDroppedBallSceneLua);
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
