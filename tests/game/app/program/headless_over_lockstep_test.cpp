// The headless over on two machines in lock-step over loopback, through the
// package manager: machine 0 makes the fielding side's decisions (the
// bowler's choice, the run-up, the catch), machine 1 the batting side's (the
// stroke); each sends its draws as requests and both play on only with the
// values a solid package brings. Both machines play the same over: the
// same game-state digest after every delivery. The scripts and the machines
// are the program's (its Lua state, the front end entered, over the packed
// game data, the game's lock-step machine on the program's marshaller).
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "tests/game/app/program/app_init_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace {

using apptest::AppInitFixture;

// The fielders' movement library loads while the program ticks; then the machines.
const char* const kLoad = R"lua(
    native.CCollisionShapeFactory.initialise(256)
    overLibrary = import("game.over.over_fielding").OverFielding.loadLibrary()
)lua";
const char* const kSetUp = R"lua(
    local OverMatch = import("game.over.over_match").OverMatch
    local OverPlay = import("game.over.over_play").OverPlay
    overMachines = {OverPlay.new(OverMatch.new(5), nil, "fielding", overLibrary),
                    OverPlay.new(OverMatch.new(5), nil, "batting", overLibrary)}
    local M = native.COverLockstepMachine
    overNets = {M(native.getMarshaller(), 0), M(native.getMarshaller(), 1)}
    assert(M.joinLoopback(overNets[1], overNets[2]))
)lua";
// Both machines step until both overs have ended; an ended machine goes on
// stepping, as the other may still need its packages.
const char* const kLockstepPlay = R"lua(
    local ended = {false, false}
    local steps = 0
    while not (ended[1] and ended[2]) do
        steps = steps + 1
        assert(steps <= 20000, "the over did not end on both machines in 20000 steps")
        for m = 1, 2 do ended[m] = overMachines[m]:lockstep(overNets[m]) end
    end
    for m = 1, 2 do assert(overNets[m]:errorText() == "", overNets[m]:errorText()) end
)lua";

class HeadlessOverLockstep : public AppInitFixture {
protected:
    void TearDown() override
    {
        if (app && peer().getScriptHost()) {
            lua_State* L = peer().getScriptHost()->getState();
            const paLuaCurrentState current(L);
            tvtest::runLua(L, "if overMachines then for _, p in ipairs(overMachines) do p:dispose() end end "
                              "overMachines = nil overNets = nil overLibrary = nil collectgarbage() collectgarbage() "
                              "native.CCollisionShapeFactory.finalise()");
        }
        AppInitFixture::TearDown();
    }

    paKeyEventBuffer keys;
};

TEST_F(HeadlessOverLockstep, TwoMachinesEachOwningOneSidePlayTheSameOver)
{
    ASSERT_TRUE(initApp());
    ASSERT_TRUE(tvtest::waitUntil([&] {
        app->tick(&keys);
        return !peer().isInitThreadRunning();
    })) << "start-up never completed";
    lua_State* L = peer().getScriptHost()->getState();
    const paLuaCurrentState current(L);
    ASSERT_EQ(tvtest::runLua(L, kLoad), "");
    ASSERT_TRUE(tvtest::waitUntil([&] {
        app->tick(&keys);
        return tvtest::evalLua(L, "overLibrary.ready()") == "true";
    })) << "the fielders' movement library never arrived";
    ASSERT_EQ(tvtest::runLua(L, kSetUp), "");
    ASSERT_EQ(tvtest::runLua(L, kLockstepPlay), "");

    EXPECT_EQ(tvtest::evalLua(L, "overNets[1]:drawsSent() > 0"), "true") << "the fielding side's machine decided";
    EXPECT_EQ(tvtest::evalLua(L, "overNets[2]:drawsSent() > 0"), "true") << "the batting side's machine decided";
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a, b = overMachines[1], overMachines[2]
        assert(#a.digests >= 6 and #a.digests == #b.digests, #a.digests .. " and " .. #b.digests .. " digests")
        for i = 1, #a.digests do
            assert(a.digests[i] == b.digests[i], "delivery " .. i .. ": " .. a.digests[i] .. " / " .. b.digests[i])
        end
        -- Each machine chose the same idles, emotions and signal commands between balls.
        local function bodies(d)
            local words = {}
            for _, k in ipairs({"idles", "emotions"}) do
                for _, c in ipairs(d[k] or {}) do words[#words + 1] = k .. c.id .. c.group .. c.anim end
            end
            for _, s in ipairs(d.bodySignals or {}) do
                words[#words + 1] = s.umpire .. s.signal .. tostring(s.given)
            end
            return table.concat(words, " ")
        end
        for i = 1, #a.balls do
            assert(#(a.balls[i].idles or {}) > 0, "delivery " .. i .. ": nobody idled")
            assert(bodies(a.balls[i]) == bodies(b.balls[i]), "delivery " .. i .. ": " .. bodies(a.balls[i]) .. " / "
                   .. bodies(b.balls[i]))
        end
        for _, p in ipairs(overMachines) do
            assert(p.legal == 6)
            local problems = p.scorer:check(p.balls)
            assert(#problems == 0, problems[1])
        end
    )lua"),
              "");
}

} // namespace
