// The headless over's computer bowler (game.over.over_bowling) and batter
// (game.over.over_batting) in the program's Lua state over the packed game
// data: every delivery's line and length is a zone of the bowler heat-map
// jobs' knowledge, within the share of the hottest that the script keeps;
// every stroke is the shot the shot lookup gives the delivery's cell, in
// its direction window; the over stays legal and plays the
// same twice and on one worker or four; a value a script hands the bowler's
// jobs in place of their records is a Lua error naming the job; identity
// pools hand scripts copies.
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/host/paLuaHost.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "tests/game/app/program/app_init_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

namespace {

using apptest::AppInitFixture;

// Plays one over of the given seed alone, to its end or to the given
// number of deliveries; its digests joined.
const char* const kPlay = R"lua(
    function playBowledOver(seed, deliveries)
        local OverMatch = import("game.over.over_match").OverMatch
        local OverPlay = import("game.over.over_play").OverPlay
        if overPlay then overPlay:dispose() end
        overPlay = OverPlay.new(OverMatch.new(seed), nil, nil, overLibrary)
        repeat until overPlay:frame() or #overPlay.digests == deliveries
        return table.concat(overPlay.digests, "|")
    end
)lua";

class OverBowling : public AppInitFixture {
protected:
    void TearDown() override
    {
        release();
        AppInitFixture::TearDown();
    }

    void release()
    {
        if (app && peer().getScriptHost()) {
            lua_State* L = peer().getScriptHost()->getState();
            const paLuaCurrentState current(L);
            tvtest::runLua(L, "if overPlay then overPlay:dispose() end overPlay = nil overLibrary = nil "
                              "collectgarbage() collectgarbage() native.CCollisionShapeFactory.finalise()");
        }
    }

    // Starts the program, then loads the fielders' movement library.
    lua_State* start()
    {
        if (!initApp())
            return nullptr;
        if (!tvtest::waitUntil([&] {
                app->tick(&keys);
                return !peer().isInitThreadRunning();
            }))
            return nullptr;
        lua_State* L = peer().getScriptHost()->getState();
        const paLuaCurrentState current(L);
        EXPECT_EQ(tvtest::runLua(L, "native.CCollisionShapeFactory.initialise(256) "
                                    "overLibrary = import('game.over.over_fielding').OverFielding.loadLibrary()"),
                  "");
        EXPECT_EQ(tvtest::runLua(L, kPlay), "");
        if (!tvtest::waitUntil([&] {
                app->tick(&keys);
                return tvtest::evalLua(L, "overLibrary.ready()") == "true";
            }))
            return nullptr;
        return L;
    }

    paKeyEventBuffer keys;
};

// Each delivery's zone is one the heat-map jobs' knowledge gives: the
// heat of a grid space of that line and length over the hottest, boosted as
// the knowledge's tuning says, and at least the share of the best zone the
// script keeps; the delivery carries that line and length. A second play
// of the seed makes the same choices and digests; the over is legal.
TEST_F(OverBowling, EveryDeliveryIsAZoneOfTheHeatMapJobsKnowledge)
{
    lua_State* L = start();
    ASSERT_NE(L, nullptr) << "the program or the library never came up";
    const paLuaCurrentState current(L);
    // Twice: the same seed gives the same digests and choices.
    ASSERT_EQ(tvtest::runLua(L, "firstPlay = playBowledOver(5) firstChoices = overPlay.bowling.records"), "");
    ASSERT_EQ(tvtest::evalLua(L, "playBowledOver(5)"), tvtest::evalLua(L, "firstPlay"));
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local OverBowling = import("game.over.over_bowling").OverBowling
        local p, b = overPlay, overPlay.bowling
        local lines = {wideoffside = 1, offside = 2, stumps = 3, legside = 4, widelegside = 5}
        local lengths = {Full = 1, Mid = 2, Short = 3}
        local boosts = {}
        for _, boost in ipairs(OverBowling.boosts) do boosts[boost[1]] = boost[2] end
        assert(#b.records == #p.balls and #p.balls >= 6, #b.records .. " choices for " .. #p.balls .. " balls")
        for n, r in ipairs(b.records) do
            local hottest, coolest = 0, math.huge
            for g = 1, 36 do
                hottest, coolest = math.max(hottest, r.heats[g]), math.min(coolest, r.heats[g])
            end
            assert(hottest > 0 and coolest < hottest, "ball " .. n .. ": the field shapes the heats")
            local found = false
            for g = 0, 35 do
                local line = OverBowling.grid.Line[g % 6 + 1]
                local length = OverBowling.grid.Length[math.floor(g / 6) + 1]
                if (line == r.line or (line == "stumps/offside" and (r.line == "stumps" or r.line == "offside")))
                    and length == r.length then
                    local heat = r.heats[g + 1] / hottest
                                 * (1 + boosts["lineBoost_" .. r.line] + boosts["lengthBoost_" .. r.length])
                    found = found or math.abs(heat - r.heat) < 1e-4
                end
            end
            assert(found, "ball " .. n .. ": " .. r.line .. " " .. r.length .. " is no zone of the knowledge")
            assert(r.heat >= OverBowling.minShare * r.best - 1e-6, "ball " .. n .. ": below the kept share")
            local d = p.balls[n]
            assert(d.line == lines[r.line] and d.length == lengths[r.length], "ball " .. n)
            assert(({fullpitch = 1, goodpitch = 1, shortpitch = 1})[r.releasePoint], r.releasePoint)
            local before = firstChoices[n]
            assert(before.line == r.line and before.length == r.length and before.heat == r.heat, n)
        end
        assert(p.legal == 6)
        local problems = p.scorer:check(p.balls)
        assert(#problems == 0, problems[1])
    )lua"),
              "");
}

// Each stroke is a shot the lookup gives the delivery's cell (one of its
// valid shots there), the cell read from where the ball pitched and its line
// at the crease, aimed within the shot's direction window for the batter's
// timing; the bat then meets the ball off its face (the stroke), off
// anything else (an edge), or misses it.
TEST_F(OverBowling, EveryStrokeIsTheShotTheLookupGivesItsCell)
{
    lua_State* L = start();
    ASSERT_NE(L, nullptr) << "the program or the library never came up";
    const paLuaCurrentState current(L);
    ASSERT_EQ(tvtest::runLua(L, "playBowledOver(2)"), "");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        local OverBatting = import("game.over.over_batting").OverBatting
        local lookup = N.CShotLookup(N.getAssetManager(), "batting/shots")
        local played = 0
        for _, r in ipairs(overPlay.batting.records) do
            local d = overPlay.balls[r.number]
            local _, _, g = OverBatting.cellOf(d.atBat, r.pitch)
            assert(g == r.grid, r.number .. ": cell " .. r.grid .. ", the ball's figures give " .. g)
            if r.shot ~= nil then
                local valid = lookup:getValidShots(r.grid)
                local found = valid:find(r.shot)
                assert(found ~= nil and found >= 0, r.number .. ": " .. r.shot .. " is not the cell's")
            else
                assert(r.stroke == "leave" and d.stroke == "leave", r.number)
            end
            if r.angle ~= nil then
                local area = lookup:getTargetAreas(r.shot, r.grid + 1)
                local from, to = area[r.timing .. "Start"], area[r.timing .. "End"]
                if from > to then from = from - 360 end
                assert(r.angle >= from and r.angle <= to, r.number .. ": " .. r.angle .. " outside " .. from .. " to " .. to)
                assert(r.stroke == string.lower(r.shot) or r.stroke == "lofted " .. string.lower(r.shot), r.stroke)
                -- What he aimed; the bat met the ball (off the face: his stroke, else an edge) or missed it.
                local met = d.contact ~= nil and d.contact.what == "bat"
                if met then
                    assert(d.stroke == (d.contact.part == "face" and r.stroke or "edge"), d.stroke)
                    assert(d.hitVelocity ~= nil, r.number)
                else
                    assert(d.stroke == "plays and misses" and d.hitVelocity == nil, d.stroke)
                end
                played = played + 1
            end
        end
        assert(#overPlay.batting.records >= 6 and played >= 1, played .. " strokes played")
    )lua"),
              "");
}

// Each player's derived and movement records, which the running and
// reach jobs read, are his own: his run and sprint pace rise with his run
// speed attribute, and when a
// new bowler takes the ball the records follow the two players who swap
// knowledge ids. (Every player once ran at the default player's pace, so
// every batter took as long for a run whatever his attributes.)
TEST_F(OverBowling, EachPlayersPaceRecordsAreHisOwn)
{
    lua_State* L = start();
    ASSERT_NE(L, nullptr) << "the program or the library never came up";
    const paLuaCurrentState current(L);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local OverMatch = import("game.over.over_match").OverMatch
        local OverPlay = import("game.over.over_play").OverPlay
        overPlay = OverPlay.new(OverMatch.new(3), nil, nil, overLibrary)
        local f, match = overPlay.fielding, overPlay.match
        local function check(label)
            local seen = {}
            for matchId, id in pairs(f.idOf) do
                local derived = f.pools.CDerivedAttributes:get(id)
                local pace = match.attributes[matchId].runSpeed
                assert(derived.run_speed > 4 and derived.sprint_speed > derived.run_speed, label .. matchId)
                seen[#seen + 1] = {pace = pace, run = derived.run_speed, id = matchId}
            end
            table.sort(seen, function(a, b) return a.pace < b.pace or (a.pace == b.pace and a.id < b.id) end)
            assert(seen[1].pace < seen[#seen].pace, label .. "all alike")
            for n = 2, #seen do
                local a, b = seen[n - 1], seen[n]
                assert(a.pace == b.pace and a.run == b.run or a.pace < b.pace and a.run < b.run,
                       label .. a.id .. " and " .. b.id)
            end
        end
        check("at the start: ")
        local ms = match.state
        local old, new = ms.activeBowlerAssetId, match:bowlerForOver(2).id
        assert(old ~= new)
        f:changeBowler(old, new)
        check("after a change of bowler: ")
    )lua"),
              "");
}

using OverBowlingOnWorkers = OverBowling;

// The bowler's jobs and the knowledge jobs on one worker and on four give
// the same digests (the over's first three deliveries: each choice runs the
// bowler's jobs).
TEST_F(OverBowlingOnWorkers, OneWorkerAndFourPlayTheSameDeliveries)
{
    std::string digests[2];
    const int counts[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            release();
            app->shutdown();
            app.reset();
            options = std::make_unique<paCommandLine>();
        }
        workers = {counts[i], counts[i]};
        lua_State* L = start();
        ASSERT_NE(L, nullptr) << "the program or the library never came up";
        const paLuaCurrentState current(L);
        digests[i] = tvtest::evalLua(L, "playBowledOver(7, 3)");
        ASSERT_NE(digests[i].find('|'), std::string::npos) << digests[i];
    }
    EXPECT_EQ(digests[0], digests[1]) << "one worker and four";
}

// A record a script swaps for something else reaches no job: the push
// refuses it with a Lua error naming the job and the input, and the
// bowler's choice then runs its jobs again with the right records.
TEST_F(OverBowling, AHostileRecordHandedToTheBowlersJobsIsALuaError)
{
    lua_State* L = start();
    ASSERT_NE(L, nullptr) << "the program or the library never came up";
    const paLuaCurrentState current(L);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local OverMatch = import("game.over.over_match").OverMatch
        local OverPlay = import("game.over.over_play").OverPlay
        overPlay = OverPlay.new(OverMatch.new(3), nil, nil, overLibrary)
        local b = overPlay.bowling
        local cases = {
            {"shots", native.CRuleDict(), "heatMap", "paBowlerHeatMap_job_: the grid shot directions has"},
            {"identities", native.CBowlingKnowledge(), "heatMap", "paBowlerHeatMap_job_: the identity pool"},
            {"maps", {native.CSidePair[native.CHeatMap](64, 64, 4), native.CSidePair[native.CHeatMap](16, 16, 1)},
             "updateInfluence", "paFielderInfluenceMap_job_"},
            {"positions", native.CRuleDict(), "updateInfluence", "paFielderInfluenceMap_job_"},
        }
        for _, c in ipairs(cases) do
            local kept = b[c[1]]
            b[c[1]] = c[2]
            local ok, err = pcall(b[c[3]], b, 2000000)
            b[c[1]] = kept
            assert(not ok and tostring(err):find(c[4], 1, true), c[1] .. ": " .. tostring(err))
        end
        local ms = overPlay.match.state
        local d = {number = 1, bowler = ms.activeBowlerAssetId, striker = ms.strikerAssetId}
        b:choose(d, 2500000, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9})
        assert(d.line and d.length and d.aimX and d.aimZ)
        local determined = 0
        for _, space in b.heat:iterGridSpaces() do
            if space.heatDetermined then determined = determined + 1 end
        end
        assert(determined == 36, determined)
    )lua"),
              "");
}

// The pool of player identities the heat map reads keeps copies: what a
// script reads out is its own, and a record of another class is refused.
TEST_F(OverBowling, IdentityPoolsKeepCopies)
{
    lua_State* L = start();
    ASSERT_NE(L, nullptr) << "the program or the library never came up";
    const paLuaCurrentState current(L);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        N.InitIdPoolType(N.CPlayerIdentity)
        local ids = N.CIdManager()
        local pool = N.CIdPool[N.CPlayerIdentity](4)
        local who = N.CPlayerIdentity()
        who.mentality, who.batRightHanded, who.surname = 3, true, "Ashby"
        pool:insert(ids:allocateId(0), who, ids)
        who.mentality = 4
        local got = pool:get(0)
        assert(got.mentality == 3 and got.batRightHanded and got.surname == "Ashby")
        got.mentality = 5
        assert(pool:get(0).mentality == 3, "a copy, not a view into the pool")
        local ok, err = pcall(function() pool:insert(1, N.CRuleDict(), ids) end)
        assert(not ok, "a record of another class")
        assert(pool:get(1) == nil)
    )lua"),
              "");
}

} // namespace
