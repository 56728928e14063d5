// The bandwidth monitor: what reaches the sink from native callers and from
// scripts, and that a monitor without a sink reports nothing.
#include "engine/panet/sync/paBandwidthSink.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "tests/engine/panet/transport/recording_sink.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tvtest::RecordingSink;

struct LuaMonitor {
    tvtest::LuaState L{luaRegisterCBandwidthMonitor};
    LuaMonitor(CBandwidthMonitor* monitor)
    {
        EXPECT_EQ(tvtest::loadLuaChecks(L), "");
        luaPushValue<CBandwidthMonitor*>(L, monitor);
        lua_setglobal(L, "monitor");
    }
};

TEST(BandwidthMonitor, PublishesTheCategoriesInEnumOrder)
{
    RecordingSink sink;
    CBandwidthMonitor monitor(&sink);
    ASSERT_EQ(sink.published.size(), 5u);
    const RecordingSink::Published expected[] = {
        {"RuleState", 0, false}, {"Request", 1, true}, {"Package", 2, true}, {"Frame", 3, true}, {"Event", 4, false},
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sink.published[i].name, expected[i].name);
        EXPECT_EQ(sink.published[i].id, expected[i].id);
        EXPECT_EQ(sink.published[i].enabled, expected[i].enabled) << expected[i].name;
    }
    EXPECT_TRUE(sink.entries.empty());
}

TEST(BandwidthMonitor, ScriptReportsReachTheSink)
{
    RecordingSink sink;
    CBandwidthMonitor monitor(&sink);
    LuaMonitor lua(&monitor);
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        monitor:addEntry(native.EBandwidthCategory.Frame, "FrameSize", 1234)
        monitor:addEntry(native.EBandwidthCategory.Request, "kuMove", 4294967295)
        monitor:addEvents({{type = "Wicket"}, {type = "Boundary"}})
        monitor:addEvents({})
        monitor:addRulestate("over", "5.3")
    )"),
              "");
    const RecordingSink::Entry expected[] = {
        {0, "Frame", "FrameSize", 1234},  {0, "Request", "kuMove", 4294967295u}, {0, "Event", "Wicket", 0},
        {0, "Event", "Boundary", 0},      {0, "RuleState", "over 5.3", 0},
    };
    ASSERT_EQ(sink.entries.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(sink.entries[i].first, expected[i].first);
        EXPECT_EQ(sink.entries[i].category, expected[i].category) << i;
        EXPECT_EQ(sink.entries[i].text, expected[i].text) << i;
        EXPECT_EQ(sink.entries[i].bytes, expected[i].bytes) << i;
    }
}

TEST(BandwidthMonitor, RuleStateTextIsCutAt259Characters)
{
    RecordingSink sink;
    CBandwidthMonitor monitor(&sink);
    const std::string a(200, 'a');
    const std::string b(100, 'b');
    monitor.addRulestate(a.c_str(), b.c_str());
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text, (a + " " + b).substr(0, 259));
    EXPECT_EQ(sink.entries[0].category, "RuleState");
}

// Every call of a monitor without a sink (never given one, or detached at
// shutdown) does nothing, from native code and from scripts alike.
TEST(BandwidthMonitor, WithoutASinkNothingHappens)
{
    RecordingSink sink;
    CBandwidthMonitor detached(&sink);
    detached.detach();
    CBandwidthMonitor none(nullptr);
    for (CBandwidthMonitor* monitor : {&detached, &none}) {
        monitor->addEntry(kBandwidthPackage, "paTimeMessage", 12);
        monitor->addRulestate("a", "b");
        LuaMonitor lua(monitor);
        EXPECT_EQ(tvtest::runLua(lua.L, R"(
            monitor:addEntry(native.EBandwidthCategory.Event, "x", 1)
            monitor:addEvents({{type = "y"}})
            monitor:addRulestate("a", "b")
        )"),
                  "");
    }
    EXPECT_EQ(sink.published.size(), 5u);
    EXPECT_TRUE(sink.entries.empty());
}

// A script's mistakes are Lua errors, and a bad event reports nothing at all.
TEST(BandwidthMonitor, ScriptMistakesAreLuaErrors)
{
    RecordingSink sink;
    CBandwidthMonitor monitor(&sink);
    LuaMonitor lua(&monitor);
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        local E = native.EBandwidthCategory
        expectError(function() monitor:addEntry(E.Frame, "x", -1) end, "outside 0 to 4294967295")
        expectError(function() monitor:addEntry(E.Frame, "x", 4294967296) end, "outside 0 to 4294967295")
        expectError(function() monitor:addEntry(7, "x", 1) end)
        expectError(function() monitor:addEntry(E.Frame, nil, 1) end)
        expectError(function() monitor:addEvents({{type = "ok"}, 5}) end, "event 2 is a number")
        expectError(function() monitor:addEvents({{type = "ok"}, {}}) end, "event 2 has a nil")
        expectError(function() monitor:addEvents("x") end)
        expectError(function() monitor.addEvents({}, {}) end)
    )"),
              "");
    EXPECT_TRUE(sink.entries.empty());
}

} // namespace
