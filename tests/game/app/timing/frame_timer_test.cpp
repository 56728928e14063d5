// The frame timer over an injected performance counter (10 MHz: 10 ticks a
// microsecond).
#include "tests/game/app/app_lua_support.h"

#include "game/app/timing/CFrameTimer.h"
#include "platform/sys/clock.h"
#include "tests/game/app/timing/frame_timer_test_peer.h"

#include <climits>

namespace {

int64_t g_counter = 0;

class FrameTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_counter = 1'000'000'000; // the first value is not 0
        plat::setPerfCounter([] { return g_counter; });
    }
    void TearDown() override { plat::setPerfCounter(nullptr); }

    // Advances the counter by the frame's duration, then ticks.
    void frame(int64_t microseconds)
    {
        g_counter += microseconds * 10;
        timer.tick(&frameTime, &dt);
    }

    CFrameTimer timer;
    Time frameTime;
    float dt = -1.0f;
};

TEST_F(FrameTimer, TheFirstTickGivesTimeZeroAndNoDuration)
{
    timer.tick(&frameTime, &dt);
    EXPECT_EQ(frameTime.microseconds, 0);
    EXPECT_EQ(dt, 0.0f);
    frame(16'000);
    EXPECT_EQ(frameTime.microseconds, 0) << "the frame time is the sum before this frame";
    EXPECT_FLOAT_EQ(dt, 0.016f);
    frame(20'000);
    EXPECT_EQ(frameTime.microseconds, 16'000);
}

TEST_F(FrameTimer, TheCapCutsAHitch)
{
    timer.setFrameCap(20);
    EXPECT_EQ(CFrameTimerTestPeer(timer).getCap(), 500'000);
    timer.tick(&frameTime, &dt);
    frame(200'000);
    EXPECT_FLOAT_EQ(dt, 0.05f);
    frame(10'000);
    EXPECT_EQ(frameTime.microseconds, 50'000) << "the clock moved by the cap, not the hitch";
    EXPECT_FLOAT_EQ(dt, 0.01f);
}

TEST_F(FrameTimer, TheFloorRaisesShortFrames)
{
    timer.setFrameFloor(20);
    timer.tick(&frameTime, &dt);
    EXPECT_FLOAT_EQ(dt, 0.05f) << "even the first frame";
    int64_t last = frameTime.microseconds;
    for (int64_t duration : {1'000, 30'000, 70'000}) {
        frame(duration);
        EXPECT_EQ(frameTime.microseconds - last, 50'000);
        last = frameTime.microseconds;
        EXPECT_FLOAT_EQ(dt, duration > 50'000 ? duration * 1e-6f : 0.05f);
    }
    frame(0);
    EXPECT_EQ(frameTime.microseconds - last, 70'000);
}

TEST_F(FrameTimer, StoppedTimeHidesTheFrame)
{
    timer.tick(&frameTime, &dt);
    frame(10'000);
    timer.stopTime();
    frame(2'000'000); // loading
    EXPECT_EQ(dt, 0.0f) << "the floor, 0 by default";
    frame(10'000);
    EXPECT_EQ(frameTime.microseconds, 10'000) << "the stopped frame's duration is not seen";
    EXPECT_FLOAT_EQ(dt, 0.01f) << "only one frame is stopped";

    timer.setFrameFloor(100);
    timer.stopTime();
    frame(500'000);
    EXPECT_FLOAT_EQ(dt, 0.01f) << "a stopped frame gives the floor";
}

TEST_F(FrameTimer, ACounterRunningBackwardsGivesNoTime)
{
    timer.tick(&frameTime, &dt);
    frame(10'000);
    g_counter -= 5'000'000;
    timer.tick(&frameTime, &dt);
    EXPECT_EQ(dt, 0.0f);
    frame(10'000);
    EXPECT_EQ(frameTime.microseconds, 10'000);
    EXPECT_FLOAT_EQ(dt, 0.01f) << "counting resumes from the new value";
}

TEST_F(FrameTimer, RatesAndBadRates)
{
    timer.setFrameLock(30);
    EXPECT_EQ(CFrameTimerTestPeer(timer).getFrameLock(), 333'333);
    timer.setFrameCap(30);
    EXPECT_EQ(CFrameTimerTestPeer(timer).getCap(), 333'333);
    timer.setFrameFloor(7);
    EXPECT_EQ(CFrameTimerTestPeer(timer).getFloor(), 1'428'571);
    // A rate of 0 (an option that is not a number) or below changes nothing.
    for (int32_t bad : {0, -5}) {
        timer.setFrameLock(bad);
        timer.setFrameCap(bad);
        timer.setFrameFloor(bad);
        EXPECT_EQ(CFrameTimerTestPeer(timer).getFrameLock(), 333'333);
        EXPECT_EQ(CFrameTimerTestPeer(timer).getCap(), 333'333);
        EXPECT_EQ(CFrameTimerTestPeer(timer).getFloor(), 1'428'571);
    }
    CFrameTimer fresh;
    EXPECT_EQ(CFrameTimerTestPeer(fresh).getCap(), INT64_MAX);
    EXPECT_EQ(CFrameTimerTestPeer(fresh).getFloor(), 0);
    EXPECT_EQ(CFrameTimerTestPeer(fresh).getFrameLock(), 0);
}

TEST(FrameTimerConversion, LargeCountsDoNotOverflow)
{
    EXPECT_EQ(frameTicksToMicroseconds(25, 10'000'000), 2);
    EXPECT_EQ(frameTicksToMicroseconds(INT64_MAX, 10'000'000), INT64_MAX / 10);
    EXPECT_EQ(frameTicksToMicroseconds(3'000'000'000'000'123, 3'000'000), 1'000'000'000'000'041);
}

class FrameTimerLua : public AppLuaFixture {};

TEST_F(FrameTimerLua, ScriptsStopTimeAndKeepTheLockDepth)
{
    start({"app"}, TV_APP_TEST_SCRIPTS);
    g_counter = 0;
    plat::setPerfCounter([] { return g_counter; });
    CFrameTimer timer;
    Time frameTime;
    float dt;
    timer.tick(&frameTime, &dt);
    luaPushObjectHandle(L, &timer);
    lua_setglobal(L, "timer");
    EXPECT_TRUE(run("timer:stopTime(); timer:printTime(); timer:pushFrameLockDisabled(); timer:pushFrameLockDisabled();"
                    "timer:popFrameLockDisabled(); assert(getmetatable(timer) == native.CFrameTimer)"));
    EXPECT_EQ(CFrameTimerTestPeer(timer).getFrameLockDisabledDepth(), 1);
    g_counter += 1'000'000;
    timer.tick(&frameTime, &dt);
    EXPECT_EQ(dt, 0.0f);
    plat::setPerfCounter(nullptr);
    lua_pushnil(L);
    lua_setglobal(L, "timer");
}

} // namespace
