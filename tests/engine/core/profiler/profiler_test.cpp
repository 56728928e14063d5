// The profiler's entry points without a profiler, from native code and from
// scripts: they change nothing, fail nothing, and answer "no depth".
#include "engine/core/profiler/CProfiler.h"
#include "engine/core/profiler/paProfiler.h"
#include "engine/luabind/paLuaTable.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

TEST(Profiler, EntryPointsWithoutAProfiler)
{
    EXPECT_EQ(paProfiler::handle(), nullptr);
    paProfiler::startNow();
    paProfiler::pushFunction("outer", "null");
    paProfiler::pushFunction("inner", "null");
    EXPECT_EQ(paProfiler::getTabCount(), -1);
    paProfiler::popFunction("inner");
    paProfiler::popFunction("outer");
    // A pop without a push is no fault either.
    paProfiler::popFunction("never pushed");
    paProfiler::stopNow();
    paProfiler::update();
    EXPECT_EQ(paProfiler::getTabCount(), -1);
    EXPECT_EQ(paProfiler::handle(), nullptr);
    EXPECT_FALSE(areSlowLoadingChecksEnabled());
}

TEST(Profiler, CaptureRequestIsRecordedOnly)
{
    paProfiler::requestCapture();
    EXPECT_TRUE(paProfiler::isCaptureRequested());
    EXPECT_EQ(paProfiler::handle(), nullptr);
    EXPECT_EQ(paProfiler::getTabCount(), -1);
}

class ProfilerScripting : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCProfiler(scope);
        luaRegisterSlowLoadingChecks(scope);
    }
};

TEST_F(ProfilerScripting, FunctionsChangeNothingAndDoNotFail)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local P = native.CProfiler
        P.startProfiler()
        P.startNow()
        P.pushFunction("frame")
        P.pushMarker("marker")
        depthInside = P.getTabCount()
        P.popMarker()
        P.popFunction("frame")
        P.popFunction("frame")
        P.stopNow()
        depthAfter = P.getTabCount()
    )"),
              "");
    EXPECT_EQ(tvtest::globalNumber(L, "depthInside"), -1);
    EXPECT_EQ(tvtest::globalNumber(L, "depthAfter"), -1);
    EXPECT_TRUE(paProfiler::isCaptureRequested());
}

TEST_F(ProfilerScripting, MarkerNamesAreChecked)
{
    // A name that is not text is the script's mistake: a Lua error, not a stop.
    EXPECT_NE(tvtest::runLua(L, "native.CProfiler.pushFunction({})"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CProfiler.popFunction()"), "");
}

TEST_F(ProfilerScripting, SlowLoadingChecksAreOff)
{
    EXPECT_EQ(tvtest::evalLua(L, "native.areSlowLoadingChecksEnabled()"), "false");
    EXPECT_EQ(tvtest::evalLua(L, "native.areSlowLoadingChecksEnabled(true, 'anything')"), "false");
}

} // namespace
