// The match clock: play and stoppage time each counted once, and the flags.
#include "engine/luabind/paLuaBind.h"
#include "game/rules/format/detail/CMatchTimeEntity.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

Time seconds(int64_t s)
{
    return Time{s * 1000000};
}

TEST(MatchTime, AResetClockStartsInAStoppage)
{
    CMatchTimeEntity m;
    EXPECT_FALSE(m.stoppageTimeActive) << "a new clock runs";
    m.reset();
    EXPECT_TRUE(m.stoppageTimeActive);
    m.startStoppageTime(seconds(10));
    EXPECT_EQ(m.matchElapsedTime, 0.0f) << "already in a stoppage: nothing";
    EXPECT_EQ(m.baseTime.microseconds, 0);
    m.stopStoppageTime(seconds(12));
    EXPECT_EQ(m.stoppageElapsedTime, 12.0f) << "all of the time since the base of 0";
    EXPECT_FALSE(m.stoppageTimeActive);
}

TEST(MatchTime, EachIntervalIsCountedOnceInOneTotal)
{
    CMatchTimeEntity m;
    m.startStoppageTime(seconds(30));
    m.startStoppageTime(seconds(50));
    EXPECT_EQ(m.matchElapsedTime, 30.0f);
    m.stopStoppageTime(seconds(70));
    m.stopStoppageTime(seconds(90));
    EXPECT_EQ(m.stoppageElapsedTime, 40.0f);
    m.endCurrentTimePeriod(seconds(100));
    EXPECT_EQ(m.matchElapsedTime, 60.0f);
    EXPECT_TRUE(m.timeStoppedAfterWipe);
    m.startStoppageTime(seconds(110));
    m.endCurrentTimePeriod(seconds(115));
    EXPECT_TRUE(m.stoppageTimeActive) << "closing the period during a stoppage stays in it";
    EXPECT_EQ(m.stoppageElapsedTime, 45.0f);
    EXPECT_EQ(m.matchElapsedTime, 70.0f);
}

TEST(MatchTime, ScriptsDriveTheClockAndItsFlags)
{
    tvtest::LuaState L(luaRegisterTime, luaRegisterCMatchTimeEntity);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local m = native.CMatchTimeEntity()
        assert(not m.stoppageTimeActive and m.matchElapsedTime == 0)
        m:startStoppageTime(native.Time.FromSeconds(2.5))
        assert(m.stoppageTimeActive and m.matchElapsedTime == 2.5)
        m:setPeriodExpired() m:activateGoldenPoint() m:setPeriodCanEndNextStoppage()
        m:activateUnlimitedExtraTime() m:activateExtraTime() m:setPeriodComplete(true)
        assert(m.periodExpired and m.goldenPointActive and m.periodCanEndAtNextStoppage)
        assert(m.unlimitedExtraTimeActive and m.extraTimeActive and m.periodComplete)
        m:setPeriodComplete(false)
        assert(not m.periodComplete)
        m.timeStoppedAfterWipe = true
        m:reset()
        assert(m.stoppageTimeActive and not m.timeStoppedAfterWipe and not m.periodExpired)
        assert(m.baseTime == native.Time.FromSeconds(0))
    )lua"),
              "");
}

} // namespace
