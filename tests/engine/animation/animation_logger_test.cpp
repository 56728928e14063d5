// The animation logger: the commands a player animation starts, the first
// eight kept until a script drains them, and either side going first.
#include "engine/animation/player/CAnimationLogger.h"
#include "engine/animation/player/CPlayerAnimation.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/engine/animation/anim_network_fixture.h"
#include "tests/engine/animation/player_script_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// Drives the logger from scripts alone. The helper start() advances a shared clock by 1/30 s per
// command and updates the player after each play, so the commands start one by one in a known
// order. drain() collects what the logger yields and checks that positions count up from 1. Both
// helpers are Lua globals, made once in SetUp for every test.
class AnimationLoggerTest : public animtest::NetworkScene {
protected:
    void SetUp() override
    {
        animtest::NetworkScene::SetUp();
        loadSkeleton(animtest::set({animtest::clip("a", 1.0f), animtest::clip("b", 1.0f)}, {{"worldroot", 7}}));
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            animtest::registerAnimationScripting(scope);
            luaRegisterCAnimationLogger(scope);
        });
        // Provides the globals that the scripts rely on, such as newPlayer, provider, skeleton and
        // sceneNode.
        ASSERT_EQ(animtest::setPlayerScriptGlobals(L, provider.get(), set, root), "");
        // start(p, n): n commands, each started by a step of its own.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            clock = 0
            function start(p, n)
                local made = {}
                for i = 1, n do
                    local c = p:createBodyCommand(i % 2 == 0 and "a" or "b")
                    made[#made + 1] = c
                    p:playBodyCommand(c)
                    clock = clock + 1 / 30
                    p:update(1 / 30, Time.FromSeconds(clock))
                end
                return made
            end
            function drain(logger)
                local got = {}
                for i, c in logger:iterAnimations() do
                    assert(i == #got + 1, "positions count from 1")
                    got[i] = c
                end
                return got
            end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        // Closing the state finalises the players and loggers still alive in it, so the scene they
        // refer to is torn down afterwards.
        tvtest::closeLuaState(L);
        animtest::NetworkScene::TearDown();
    }

    lua_State* L = nullptr;
};

TEST_F(AnimationLoggerTest, KeepsTheFirstEightUntilAScriptDrainsThem)
{
    // Of ten commands the first eight are kept and the last two are dropped, so a full queue does
    // not push out old entries. Draining empties it and makes room again: the next two commands
    // are both logged. Once disposed, the logger misses three further starts.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local p = newPlayer()
        local logger = CAnimationLogger()
        logger:registerWith(p)
        local made = start(p, 10)
        local got = drain(logger)
        assert(#got == 8, "logged " .. #got)
        for i = 1, 8 do assert(got[i] == made[i], "command " .. i .. " in start order") end
        assert(#drain(logger) == 0, "iterating drains the queue")
        made = start(p, 2)
        got = drain(logger)
        assert(#got == 2 and got[1] == made[1] and got[2] == made[2])
        logger:dispose()
        start(p, 3)
        assert(#drain(logger) == 0, "a disposed logger hears nothing")
        p:dispose()
    )lua"),
              "");
}

TEST_F(AnimationLoggerTest, EitherSideMayGoFirst)
{
    // Each stage removes or replaces one side while the other goes on. Two collections run after a
    // reference is dropped, so that the object is really gone before the next step. An animation
    // reports to one logger at a time, and disposing a logger that was already replaced must not
    // cut off its successor. A logger may also be registered before the animation has an instance;
    // it then hears the commands started after initialise. A wrong argument raises an error.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local never = CAnimationLogger()
        never:dispose()
        assert(#drain(never) == 0)

        -- The logger goes first: the animation runs on without it.
        local p = newPlayer()
        local logger = CAnimationLogger()
        logger:registerWith(p)
        start(p, 1)
        logger = nil
        collectgarbage() collectgarbage()
        start(p, 2)

        -- The animation goes first: the logger keeps what it had.
        local q = newPlayer("q")
        local kept = CAnimationLogger()
        kept:registerWith(q)
        start(q, 2)
        q:dispose()
        q = nil
        collectgarbage() collectgarbage()
        assert(#drain(kept) == 2)
        kept:dispose()

        -- A second logger takes the animation over; the first hears nothing more.
        local first, second = CAnimationLogger(), CAnimationLogger()
        first:registerWith(p)
        second:registerWith(p)
        start(p, 1)
        assert(#drain(first) == 0 and #drain(second) == 1)
        first:dispose()
        start(p, 1)
        assert(#drain(second) == 1, "the first's dispose leaves the second registered")

        -- Registered before initialise: it hears the new instance's commands.
        local late = CPlayerAnimation()
        local waiting = CAnimationLogger()
        waiting:registerWith(late)
        local classes = CJointClassSet()
        classes:registerJointClass(skeleton, "arm")
        late:initialise("late", sceneNode, vec2(0, 0), vec2(0, 1), provider, nil, nil,
                        CBodyAnimationControllerSet(), classes, 1.0)
        start(late, 1)
        assert(#drain(waiting) == 1)
        assert(not pcall(waiting.registerWith, waiting, 5))
        p:dispose()
        late:dispose()
    )lua"),
              "");
}

} // namespace
