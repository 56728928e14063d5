// The headless over on two machines in lock-step over loopback, through the
// package manager: machine 0 makes the fielding side's decisions (the
// bowler's choice, the run-up, the catch), machine 1 the batting side's (the
// stroke); each sends its draws as requests and both play on only with the
// values a solid package brings. Both machines play the same over: the
// same game-state digest after every delivery. The scripts are the program's
// (its Lua state, the front end entered, over the packed game data).
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaHost.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/game/app/program/app_init_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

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
)lua";

class HeadlessOverLockstep : public AppInitFixture {
protected:
    void TearDown() override
    {
        if (app && peer().getScriptHost()) {
            lua_State* L = peer().getScriptHost()->getState();
            const paLuaCurrentState current(L);
            tvtest::runLua(L, "if overMachines then for _, p in ipairs(overMachines) do p:dispose() end end "
                              "overMachines = nil overLibrary = nil collectgarbage() collectgarbage() "
                              "native.CCollisionShapeFactory.finalise()");
        }
        AppInitFixture::TearDown();
    }

    // Machine m (1 or 2) plays on; answers the draws it sends, and whether its over has ended.
    std::vector<int32_t> advance(lua_State* L, int m, bool* ended)
    {
        std::vector<int32_t> out;
        const int top = lua_gettop(L);
        lua_getglobal(L, "overMachines");
        lua_rawgeti(L, -1, m);
        lua_getfield(L, -1, "advance");
        lua_pushvalue(L, -2);
        if (lua_pcall(L, 1, 2, 0) != 0) {
            ADD_FAILURE() << "machine " << m << ": " << lua_tostring(L, -1);
            *ended = true;
            lua_settop(L, top);
            return out;
        }
        for (int i = 1; i <= int(lua_objlen(L, -2)); ++i) {
            lua_rawgeti(L, -2, i);
            out.push_back(int32_t(lua_tointeger(L, -1)));
            lua_pop(L, 1);
        }
        *ended = lua_toboolean(L, -1) != 0;
        lua_settop(L, top);
        return out;
    }

    void deliver(lua_State* L, int m, const std::vector<int32_t>& values)
    {
        std::string list;
        for (int32_t v : values)
            list += std::to_string(v) + ",";
        EXPECT_EQ(tvtest::runLua(L, "overMachines[" + std::to_string(m) + "]:deliver({" + list + "})"), "");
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

    lockstep::Pair pair;
    lockstep::Machine* machines[2] = {&pair.a, &pair.b};
    bool ended[2] = {false, false};
    int32_t sent[2] = {0, 0};
    // Steps from 1: the lock-step session's packages start after time 0.
    int32_t step = 1;
    for (; step < 20000 && !(ended[0] && ended[1]); ++step) {
        for (int m = 0; m < 2; ++m) {
            const std::vector<int32_t> draws = advance(L, m + 1, &ended[m]);
            sent[m] += int32_t(draws.size());
            machines[m]->step(lockstep::stepTime(step), draws);
            std::vector<int32_t> solid;
            for (const lockstep::Seen& package : machines[m]->solid())
                solid.insert(solid.end(), package.values.begin(), package.values.end());
            deliver(L, m + 1, solid);
        }
    }
    ASSERT_TRUE(ended[0] && ended[1]) << "the over did not end on both machines in " << step << " steps";
    EXPECT_GT(sent[0], 0) << "the fielding side's machine made decisions";
    EXPECT_GT(sent[1], 0) << "the batting side's machine made decisions";
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a, b = overMachines[1], overMachines[2]
        assert(#a.digests >= 6 and #a.digests == #b.digests, #a.digests .. " and " .. #b.digests .. " digests")
        for i = 1, #a.digests do
            assert(a.digests[i] == b.digests[i], "delivery " .. i .. ": " .. a.digests[i] .. " / " .. b.digests[i])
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
