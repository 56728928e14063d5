// Frame waits: scripts' functions called a number of frames later, once,
// whatever the scripts do to the waits (and to each other) meanwhile.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/gpu/CFrameWait.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/lua_recorded_errors.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

namespace {

class FrameWait : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override { luaRunAllClassRegistrations(scope); }
    void SetUp() override
    {
        tvtest::LuaStateTest::SetUp();
        tvtest::recordedLuaErrors().clear();
        luaSetProtectedCall(tvtest::recordingProtectedCall);
        ASSERT_EQ(run("fired = {} ; function note(name) return function() fired[#fired + 1] = name end end"), "");
    }
    void TearDown() override
    {
        tvtest::LuaStateTest::TearDown();
        luaSetProtectedCall(nullptr);
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    // The names fired so far, in order, joined by spaces.
    std::string fired() { return tvtest::evalLua(L, "table.concat(fired, ' ')"); }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            CFrameWait::frameElapsed();
    }
};

TEST_F(FrameWait, AWaitFiresOnceWhenItsCountRunsOut)
{
    struct Case {
        const char* frames;
        int firesAt; // frame on which the function runs
    };
    const Case cases[] = {{"1", 1}, {"0", 1}, {"-5", 1}, {"-2147483648", 1}, {"3", 3}, {"2147483647", -1}};
    for (const Case& c : cases) {
        ASSERT_EQ(run("fired = {} ; w = native.CFrameWait(" + std::string(c.frames) + ", note('x'))"), "");
        for (int frame = 1; frame <= 5; ++frame) {
            CFrameWait::frameElapsed();
            EXPECT_EQ(fired(), frame >= c.firesAt && c.firesAt > 0 ? "x" : "") << c.frames << " frame " << frame;
        }
        ASSERT_EQ(run("w:cancel() ; w = nil"), "");
    }
}

TEST_F(FrameWait, AWaitMadeByAFiredFunctionIsNotCountedInTheSameFrame)
{
    ASSERT_EQ(run(R"(
        native.CFrameWait(1, function()
            note('outer')()
            native.CFrameWait(1, note('inner'))
        end)
    )"),
              "");
    frames(1);
    EXPECT_EQ(fired(), "outer");
    frames(1);
    EXPECT_EQ(fired(), "outer inner");
}

TEST_F(FrameWait, CancellingStopsAWaitAndIsHarmlessAfterwards)
{
    ASSERT_EQ(run(R"(
        cancelled = native.CFrameWait(2, note('cancelled'))
        done = native.CFrameWait(1, note('done'))
        cancelled:cancel()
        cancelled:cancel()
    )"),
              "");
    frames(3);
    EXPECT_EQ(fired(), "done");
    ASSERT_EQ(run("done:cancel() ; done:cancel()"), "");
    frames(2);
    EXPECT_EQ(fired(), "done");
}

TEST_F(FrameWait, ADroppedWaitStillFires)
{
    ASSERT_EQ(run("native.CFrameWait(2, note('kept alive'))"), "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    frames(1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(fired(), "");
    frames(1);
    EXPECT_EQ(fired(), "kept alive");
    // Fired, it is the collector's: nothing fires it again.
    lua_gc(L, LUA_GCCOLLECT, 0);
    frames(2);
    EXPECT_EQ(fired(), "kept alive");
}

TEST_F(FrameWait, AFiredFunctionMayCancelAndDropTheNextWait)
{
    // Waits made later stand earlier in the list: 'first' is visited before
    // 'victim', and cancels it; the collector may take it at once.
    ASSERT_EQ(run(R"(
        victim = native.CFrameWait(1, note('victim'))
        native.CFrameWait(1, function()
            note('first')()
            victim:cancel()
            victim = nil
            collectgarbage('collect')
        end)
        native.CFrameWait(1, note('last'))
    )"),
              "");
    frames(2);
    EXPECT_EQ(fired(), "last first");
}

TEST_F(FrameWait, AFunctionThatFinalisesWaitsByHandEndsNoWalk)
{
    // The finaliser taken from the metatable frees the wait at once; the
    // firing wait and the walk must not touch it afterwards.
    struct Case {
        const char* name;
        const char* body; // runs inside the firing wait's function; `self` is that wait
        const char* fired;
        const char* dead; // a wait finalised by then
    };
    const Case cases[] = {
        {"its own finaliser", "getmetatable(self).__gc(self)", "late self early", "self"},
        {"its own, twice, then a collection",
         "local gc = getmetatable(self).__gc ; gc(self) ; gc(self) ; collectgarbage('collect')", "late self early",
         "self"},
        {"the next wait's", "getmetatable(early).__gc(early)", "late self", "early"},
        {"its own and the next wait's",
         "getmetatable(early).__gc(early) ; getmetatable(self).__gc(self) ; collectgarbage('collect')", "late self",
         "self"},
        {"its own, then a nested frame", "getmetatable(self).__gc(self) ; native.CFrameWait.frameElapsed()",
         "late self early", "self"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string(R"(
            fired = {}
            early = native.CFrameWait(1, note('early'))
            self = native.CFrameWait(1, function() note('self')() )") +
                      c.body + R"( end)
            native.CFrameWait(1, note('late'))
        )"),
                  "")
            << c.name;
        frames(2);
        EXPECT_EQ(fired(), c.fired) << c.name;
        EXPECT_NE(run(std::string(c.dead) + ":cancel()"), "") << c.name << ": a finalised wait is dead";
        ASSERT_EQ(run("self, early = nil ; collectgarbage('collect')"), "") << c.name;
        EXPECT_TRUE(tvtest::recordedLuaErrors().empty()) << c.name;
    }
}

TEST_F(FrameWait, ErrorsAndNestedFramesLeaveTheOtherWaitsCounting)
{
    ASSERT_EQ(run(R"(
        native.CFrameWait(2, note('two'))
        native.CFrameWait(1, function() error('boom') end)
        native.CFrameWait(1, function() native.CFrameWait.frameElapsed() end)
    )"),
              "");
    // The nested frame runs the failing wait and counts 'two' down; the
    // outer walk, past the waits the nested one fired, counts it again.
    frames(1);
    EXPECT_EQ(fired(), "two");
    ASSERT_EQ(tvtest::recordedLuaErrors().size(), 1u);
    EXPECT_NE(tvtest::recordedLuaErrors()[0].find("boom"), std::string::npos);
    frames(2);
    EXPECT_EQ(fired(), "two");
    EXPECT_EQ(tvtest::recordedLuaErrors().size(), 1u);
}

TEST_F(FrameWait, AWaitMadeInACoroutineOutlivesIt)
{
    // One coroutine ends and is collected, one fails, one stays suspended
    // (and resumes intact afterwards), one runs the frame itself: each
    // wait's function still runs, once.
    ASSERT_EQ(run(R"(
        coroutine.wrap(function() native.CFrameWait(1, note('ended')) end)()
        failed = coroutine.create(function() native.CFrameWait(1, note('failed')) ; error('stop') end)
        assert(not coroutine.resume(failed))
        suspended = coroutine.create(function(a, b)
            native.CFrameWait(1, note('suspended'))
            local c = coroutine.yield()
            return a + b + c
        end)
        coroutine.resume(suspended, 1, 2)
        collectgarbage('collect')
    )"),
              "");
    frames(1);
    EXPECT_EQ(fired(), "suspended failed ended");
    EXPECT_EQ(run("local ok, sum = coroutine.resume(suspended, 4) ; assert(ok and sum == 7, tostring(sum))"), "");
    ASSERT_EQ(run(R"(
        native.CFrameWait(1, note('inside'))
        coroutine.wrap(function() native.CFrameWait.frameElapsed() end)()
    )"),
              "");
    EXPECT_EQ(fired(), "suspended failed ended inside");
    EXPECT_TRUE(tvtest::recordedLuaErrors().empty());
}

TEST_F(FrameWait, ClosingTheStateEndsItsWaits)
{
    ASSERT_EQ(run("native.CFrameWait(5, note('never'))"), "");
    tvtest::LuaStateTest::TearDown();
    // A wait left in the list would be called into a closed state here.
    frames(6);
    SetUp();
}

TEST_F(FrameWait, BadArgumentsAreLuaErrors)
{
    for (const char* call : {"native.CFrameWait()", "native.CFrameWait(1)", "native.CFrameWait('x', note('x'))",
                             "native.CFrameWait(1, 2)"})
        EXPECT_NE(run(call), "") << call;
    frames(2);
    EXPECT_EQ(fired(), "");
}

} // namespace
