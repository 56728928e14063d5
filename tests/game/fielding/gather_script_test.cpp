// The gather library and jobs from a script: handles that follow the
// library, the required-input merge, the library's limits and changes while
// the unit jobs run as Lua errors, and a script that builds a small library,
// runs the start-up and a few steps and reads the best unit.
#include "tests/game/fielding/gather_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GatherScript = fieldingtest::GatherLuaTest;

// Handles find their record again at each use: the animation list moves as
// it grows, an existing unit name keeps its slot, and after initialise every
// earlier handle is a Lua error; a handle keeps its service alive.
TEST_F(GatherScript, HandlesFollowTheLibrary)
{
    // The first created index is 0, and the loop adds 40 more so that a list kept in one block has
    // to move while `a` is still held. Reading 200 back from eventFrame rules out a signed byte,
    // and 256 is the first value refused. Index 41 is one past the last animation, 40. Assigning
    // nil to restrictBallAngle clears an optional setting, which then reads as nil and not as 0.
    // The service and the last unit handle are globals, so setting `service` to nil really drops
    // the script's own reference; the second collection frees what the first could only finalise.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        service = CGatherService(manager)
        local unit = service:createAnimationUnit("U")
        unit.minBallSpeed = 2.5
        unit.rotationMethod = CGatherRotationMethod.RotateToPlayerFacing
        assert(unit.rotationMethod == CGatherRotationMethod.RotateToPlayerFacing)
        local again = service:createAnimationUnit("U")
        assert(unit.minBallSpeed == 0 and again.minBallSpeed == 0, "the same slot, reset")
        local first, a = service:createAnimation()
        assert(first == 0)
        a.animName, a.animUName = "first", "U"
        a.restrictBallAngle = 30
        a.eventFrame = 200
        for i = 1, 40 do
            local index, b = service:createAnimation()
            assert(index == i)
            b.animName = "later" .. i
        end
        assert(a.animName == "first" and a.animUName == "U" and a.eventFrame == 200, "after the list moved")
        assert(a.restrictBallAngle == 30)
        a.restrictBallAngle = nil
        assert(a.restrictBallAngle == nil)
        assert(service:getAnimation(0).animName == "first" and service:getAnimation(40).animName == "later40")
        assert(a.hand == -1 and service:getAnimation(3).animUName == "Uninitialised")
        local ok, err = pcall(function() a.eventFrame = 256 end)
        assert(not ok and tostring(err):find("a frame is 0 to 255"), tostring(err))
        ok, err = pcall(function() return service:getAnimation(41) end)
        assert(not ok and tostring(err):find("no gather animation 41"), tostring(err))
        ok, err = pcall(function() return service:getAnimation(-1) end)
        assert(not ok, "an index never returned")
        service:initialise()
        ok, err = pcall(function() return a.animName end)
        assert(not ok and tostring(err):find("no longer in its service's library"), tostring(err))
        ok, err = pcall(function() unit.minBallSpeed = 1 end)
        assert(not ok and tostring(err):find("'U' is no longer"), tostring(err))
        -- Only the handle holds the service now.
        kept = service:createAnimationUnit("V")
        service = nil
        collectgarbage()
        collectgarbage()
        kept.maximumDistanceToStart = 3
        assert(kept.maximumDistanceToStart == 3)
    )lua"),
              "");
}

// {DiveLeft = true, Slide = false} on a unit with Slide set keeps Slide and
// adds DiveLeft; priorities are written per state, -128 to 127.
TEST_F(GatherScript, RequiredInputsMergeAndPrioritiesByState)
{
    // Assigning requiredInputs only adds to the set: a true entry turns its input on, a false one
    // leaves it as it was, and a name the unit does not know is ignored without an error. Reading
    // gives a fresh view with all six inputs present as true or false. Priorities merge the same
    // way, so writing Waiting alone keeps Boundary and Catching. The table with Standing at 300
    // also holds a valid Chasing, and Chasing must stay 0 whichever entry Lua visits first; the
    // whole table therefore has to be checked before the first value is stored.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        service = CGatherService(manager)
        local unit = service:createAnimationUnit("U")
        unit.requiredInputs = {Slide = true}
        unit.requiredInputs = {DiveLeft = true, Slide = false, Unknown = true}
        local inputs = unit.requiredInputs
        assert(inputs.Slide and inputs.DiveLeft, "merged")
        assert(inputs.DiveForward == false and inputs.DiveRight == false and inputs.TapOrStopBall == false and
               inputs.Reflex == false)
        unit.priorities = {[CGatherState.Boundary] = -1, [CGatherState.Catching] = 3}
        unit.priorities = {[CGatherState.Waiting] = 7}
        local p = unit.priorities
        assert(p[CGatherState.Boundary] == -1 and p[CGatherState.Catching] == 3 and p[CGatherState.Waiting] == 7)
        assert(p[CGatherState.Chasing] == 0)
        local ok, err = pcall(function() unit.priorities = {[CGatherState.Chasing] = 1, [CGatherState.Standing] = 300} end)
        assert(not ok and tostring(err):find("from %-128 to 127"), tostring(err))
        assert(unit.priorities[CGatherState.Chasing] == 0, "a refused table stores nothing")
    )lua"),
              "");
}

// Each limit of the library is a Lua error naming the fault, raised before
// any unit job starts; so is every change while the unit jobs run.
TEST_F(GatherScript, LimitsAndChangesWhileBuildingAreLuaErrors)
{
    // Leaves globals in the Lua state for every case below, so a failure here has to stop the
    // test. The forty allocated ids cover the records that the scale cases insert under ids 0 to
    // 34. The function library makes a new service for each call, which keeps one case's refused
    // content out of the next. The function anim leaves animName untouched when no name is given,
    // and a missing angle becomes 0, so animations of one unit share an angle unless a case says
    // otherwise.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        InitIdPoolType(CScaleInfo)
        ids = CIdManager()
        for id = 0, 39 do ids:allocateId(0) end
        oneScale = CIdPool[CScaleInfo](2)
        local s = CScaleInfo()
        s.scale = 1
        oneScale:insert(1, s, ids)
        function library(make)
            local service = CGatherService(manager)
            make(service)
            return service
        end
        function anim(service, unit, angle, name)
            local _, a = service:createAnimation()
            a.animUName = unit
            a.rotationAngle = angle or 0
            if name then a.animName = name end
            return a
        end
    )lua"),
              "");
    // One row shape serves both tables: the limits checked before a build and the changes refused
    // during one.
    struct Case {
        const char* what;
        const char* script; // errs, with the message below
        // Searched for as a part of the error text, so the position and traceback that Lua may add
        // around it do not matter.
        const char* message;
    };
    // Counted limits are overstepped by exactly one: 71 animations against 70, 11 angles against
    // 10, 4 animations at an angle against 3, 12 units against 11 and 35 scales against 34. The
    // animation and unit counts fail while the library is being filled; angles, ownership and
    // scales fail only when the build begins. The order A, B, A is refused because a unit's
    // animations must stand next to each other in the list. An angle of 12.5 is reported as 12
    // degrees, and 0 / 0 gives a NaN scale, for which no key exists.
    const Case cases[] = {
        {"an animation of no unit",
         "local s = library(function(s) anim(s, 'nobody', 0, 'orphan') end) s:beginCreateAnimUnitData(oneScale, 0, {})",
         "gather animation 'orphan' names no unit ('nobody')"},
        {"a unit's animations apart",
         "local s = library(function(s) s:createAnimationUnit('A') s:createAnimationUnit('B') anim(s, 'A') "
         "anim(s, 'B') anim(s, 'A', 0, 'late') end) s:beginCreateAnimUnitData(oneScale, 0, {})",
         "'late' of unit 'A' does not follow"},
        {"a 71st animation",
         "library(function(s) s:createAnimationUnit('A') for i = 1, 71 do anim(s, 'A') end end)",
         "at most 70 gather animations"},
        {"11 angles in a unit",
         "local s = library(function(s) s:createAnimationUnit('A') for i = 1, 11 do anim(s, 'A', i) end end) "
         "s:beginCreateAnimUnitData(oneScale, 0, {})",
         "gather unit 'A' has more than 10 angles"},
        {"4 animations at one angle",
         "local s = library(function(s) s:createAnimationUnit('A') for i = 1, 4 do anim(s, 'A', 12.5) end end) "
         "s:beginCreateAnimUnitData(oneScale, 0, {})",
         "more than 3 animations at 12 degrees"},
        {"a 12th unit", "library(function(s) for i = 1, 12 do s:createAnimationUnit('unit' .. i) end end)",
         "no room for gather unit 'unit12'"},
        {"35 scales",
         "local many = CIdPool[CScaleInfo](40) for id = 0, 34 do local v = CScaleInfo() v.scale = 1 + id / 100 "
         "many:insert(id, v, ids) end library(function() end):beginCreateAnimUnitData(many, 0, {})",
         "more than 34 gather scales"},
        {"a scale without a key",
         "local bad = CIdPool[CScaleInfo](2) local v = CScaleInfo() v.scale = 0 / 0 bad:insert(0, v, ids) "
         "library(function() end):beginCreateAnimUnitData(bad, 0, {})",
         "has no scale key"},
        {"a pool of other records",
         "library(function() end):beginCreateAnimUnitData(ids, 0, {})", "CIdPoolBase"},
        {"a joint without a number",
         "library(function() end):beginCreateAnimUnitData(oneScale, 0, {hand = 'left'})", "needs a 32-bit number"},
        {"no sampler", "library(function() end):updateCreateAnimUnitData(nil)", "CJointSampler"},
        {"a pose without a player animation",
         "library(function() end):updateCreateAnimUnitData(CAnimationPose())",
         "the sampler cannot sample: no player animation"},
        {"no job manager", "CGatherService(nil)", "CJobManager"},
    };
    // A script that raises no error returns an empty string, in which no message can be found, so
    // a limit that stopped being enforced fails here too.
    for (const Case& c : cases) {
        const std::string result = tvtest::runLua(L, c.script);
        EXPECT_NE(result.find(c.message), std::string::npos) << c.what << ": " << result;
        // Checked after every case and not once at the end, so a job record lost by a refused
        // build is pinned to the row that lost it.
        EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize()) << c.what << ": no unit job started";
    }
    // While the unit jobs run: every change, initialise and the records.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        building = library(function(s) s:createAnimationUnit('A') anim(s, 'A', 10, 'a') end)
        unitHandle = building:createAnimationUnit('A')
        animHandle = building:getAnimation(0)
        building:beginCreateAnimUnitData(oneScale, 0, {})
    )lua"),
              "");
    // Both handles were taken before the build began, so these writes reach the running-build
    // check and do not fail on a stale handle. The refusals do not depend on how far the workers
    // have got: the build counts as running from begin until endCreateAnimUnitData, even if its
    // jobs have already finished. Reading the records has a message of its own, because there the
    // jobs' output is the concern and not their input.
    const Case building[] = {
        {"initialise", "building:initialise()", "cannot change while its unit jobs run"},
        {"a new unit", "building:createAnimationUnit('B')", "cannot change while its unit jobs run"},
        {"a new animation", "building:createAnimation()", "cannot change while its unit jobs run"},
        {"a unit's setting", "unitHandle.minBallSpeed = 3", "cannot change while its unit jobs run"},
        {"a unit's inputs", "unitHandle.requiredInputs = {Slide = true}", "cannot change while its unit jobs run"},
        {"an animation's field", "animHandle.inSpeed = 3", "cannot change while its unit jobs run"},
        {"a second begin", "building:beginCreateAnimUnitData(oneScale, 0, {})", "cannot change while its unit jobs run"},
        {"the records", "building:getAnimUnitData(1)", "still write the records"},
    };
    // The rows run in order against the same service. A row that slipped through would show in the
    // zeros read back by the script after the loop.
    for (const Case& c : building) {
        const std::string result = tvtest::runLua(L, c.script);
        EXPECT_NE(result.find(c.message), std::string::npos) << c.what << ": " << result;
    }
    // Reading a setting stays allowed during the build; only writing is refused. After
    // endCreateAnimUnitData the library can be changed again, but the record for scale 1 holds its
    // own copy of the settings, so setting minBallSpeed to 3 leaves 0 in the record until another
    // build. The zeros asserted first also show that the refused assignments above stored nothing.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(unitHandle.minBallSpeed == 0 and animHandle.inSpeed == 0, "reads go on")
        building:endCreateAnimUnitData()
        unitHandle.minBallSpeed = 3
        assert(building:getAnimUnitData(1):getUnits().A.minBallSpeed == 0, "built before the change")
    )lua"),
              "");
    // Ending the build hands its job records back, so the pool is full again although
    // updateCreateAnimUnitData was never called for it.
    EXPECT_EQ(manager->getFreeJobCount(), manager->getPoolSize());
}

// The start-up from a script: per-scale records, footprints from the
// sampler, unknown scales and names, a second build, and initialise leaves
// an earlier record dead.
TEST_F(GatherScript, StartUpBuildsRecordsAndFootprints)
{
    // Runs in the same Lua state as the script below and supplies its service, scales, sampler and
    // unitData globals, hence the ASSERT.
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kGatherLibraryScript), "");
    // With a 10 m boundary, a fielder at (9.4, 0) puts the grounded point at (9.7, 0.4), about
    // 9.71 m out and still inside; at (9.8, 0) it lands at (10.1, 0.4), outside. For the turned
    // fielder at (0, 9.8) the point is (0.4, 9.5), inside, whereas without the turn it would be
    // (0.3, 10.2), outside. Names that match no animation add no footprint. After the second build
    // Dive has three animations but two names, since attempts are keyed by name and a later one
    // replaces an earlier one.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local units = unitData:getUnits()
        assert(unitData.scale == 1 and CGatherUnitJobData.getFetchSize() > 4000)
        local scoop, dive = units.Scoop, units.Dive
        assert(scoop.minBallSpeed == 0.5 and scoop.rotationMethod == CGatherRotationMethod.RotateNone)
        assert(dive.disallowIfBallDead and dive.isDive and not dive.disallowIfBatsmenSafe)
        local low = scoop.attempts.scoop_low
        assert(low.animationId == 0 and low.unitIndex == 0 and scoop.attempts.scoop_back.unitIndex == 2)
        assert(dive.attempts.dive.animationId == 3 and dive.attempts.dive.unitIndex == 0)
        local tall = service:getAnimUnitData(1.1):getUnits().Scoop.attempts.scoop_high
        assert(math.abs(tall.interceptPosition.y - 0.44) < 1e-6, tostring(tall.interceptPosition.y))
        assert(service:getAnimUnitData(1.00001) == unitData, "the same key")
        assert(service:getAnimUnitData(2) == nil and service:getAnimUnitData(0 / 0) == nil)
        -- The footprint of every animation is its one grounded point, (0.3, 0.4).
        local ground = CBoundaryConfig()
        ground.boundaryLine = CEllipse(vec2(0, 0), 10, 10)
        assert(not service:willGatherOutOfBounds(vec2(9.4, 0), vec2(0, 1), {dive = true}, ground))
        assert(service:willGatherOutOfBounds(vec2(9.8, 0), vec2(0, 1), {dive = true}, ground))
        -- Turned by -90 degrees the point lies at (0.4, -0.3).
        assert(not service:willGatherOutOfBounds(vec2(0, 9.8), vec2(1, 0), {dive = true}, ground))
        assert(not service:willGatherOutOfBounds(vec2(9.8, 0), vec2(0, 1), {never = true, [3] = true}, ground))
        -- A second build.
        local _, extra = service:createAnimation()
        extra.animUName, extra.animName, extra.rotationAngle = "Dive", "dive_2", 46
        local _, again = service:createAnimation()
        again.animUName, again.animName, again.rotationAngle = "Dive", "dive", 45
        service:beginCreateAnimUnitData(scales, 7, {})
        repeat until service:updateCreateAnimUnitData(sampler)
        service:endCreateAnimUnitData()
        local attempts = service:getAnimUnitData(1):getUnits().Dive.attempts
        assert(attempts.dive_2.unitIndex == 1)
        local names = 0
        for _ in pairs(attempts) do names = names + 1 end
        assert(names == 2 and attempts.dive.unitIndex == 2, "a shared name shows once, the unit's last")
        service:initialise()
        local ok, err = pcall(function() return unitData.scale end)
        assert(not ok and tostring(err):find("CGatherUnitJobData"), tostring(err))
    )lua"),
              "");
}

// The script builds the library, runs the start-up and three steps of the
// gather stage for the primary and backup fielders, and reads the best unit.
TEST_F(GatherScript, AStepFindsTheBestUnitOfThePrimaryFielder)
{
    // The three set-up scripts and the final one share a Lua state, and the last relies on the
    // globals they leave, such as clock, gathers and runGather. Each is an ASSERT because the
    // steps mean nothing once one of them has failed.
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kReachStageScript), "");
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kGatherLibraryScript), "");
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kGatherStageScript), "");
    // The clock runs through 10.0, 10.1 and 10.2 s. A priority below 10 matters because 10 is what
    // a disallowed unit gets. The weights of the chosen animations form a blend and must add up to
    // 1, within float rounding. Results are keyed from 0, one for each angle group and not for
    // each animation: Scoop has three animations but only results 0 and 1. Fielder 2 still has a
    // record, but its units table is empty.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for step = 0, 2 do
            clock.time = Time.FromMicroseconds(10000000 + step * 100000)
            runGather()
        end
        local primary = gathers:get(0)
        assert(primary.bestUnit ~= nil, "the primary fielder has a gather")
        local best = primary:getUnitResult(primary.bestUnit)
        local chosen = best:getAttemptResult()
        assert(chosen and chosen.valid == 1 and chosen.canReach == 1, "a valid reachable result")
        assert(chosen.timeToSpare >= 0 and chosen.priority < 10)
        assert(chosen.startTime < chosen.interceptTime)
        local windows = 0
        for startTime, endTime in pairs(chosen:getTimeWindows()) do
            windows = windows + 1
            assert(startTime <= endTime)
        end
        assert(windows >= 1)
        local weight = 0
        for name, w in pairs(chosen.animations) do weight = weight + w end
        assert(math.abs(weight - 1) < 1e-5, tostring(weight))
        local results = primary:getUnits().Scoop:getResults()
        assert(results[0] and results[1] and not results[2], "one result per angle group")
        -- The backup, not told to support, gets his results laid out; fielder 2 none.
        assert(gathers:get(1):getUnits().Dive ~= nil and next(gathers:get(2):getUnits()) == nil)
    )lua"),
              "");
}

} // namespace
