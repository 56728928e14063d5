// The gather selection: unit priorities, situations, costs and the choice of
// each unit's result and the fielder's best unit.
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/gather/CGatherUnitJobData.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/gather/paGatherSelection.h"
#include "game/fielding/input/CFieldingInputEntity.h"
#include "game/players/field/CBoundaryConfig.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The units map and the gather records are both keyed by this number, so a unit added to the two
// under the same text is matched by an integer compare.
uint32_t unitName(const char* text) { return paPermanentNames::idOf(text); }

// A round ground of 60 m with a 20 m pitch; a fielder at (0, 40) running at 5 m/s.
struct GatherSelection : ::testing::Test {
    CBoundaryConfig ground{};
    CFieldingInputEntity inputs;
    std::unique_ptr<CGatherUnitJobData> units = std::make_unique<CGatherUnitJobData>();
    std::unique_ptr<CPlayerGatherKnowledge> knowledge = std::make_unique<CPlayerGatherKnowledge>();
    paGatherSelectionInputs in{};

    void SetUp() override
    {
        ground.boundaryLine = CEllipse(vec2(0.0f, 0.0f), 60.0f, 60.0f);
        ground.fenceLine = CEllipse(vec2(0.0f, 0.0f), 65.0f, 65.0f);
        ground.pitchLength = 20.0f;
        ground.closeInfieldDistance = 5.0f;
        ground.infieldDistance = 25.0f;
        // The inputs hold plain pointers to the fixture's own members, so a test can change the
        // ground, the units or the input times afterwards and the next selection sees it.
        in.boundary = &ground;
        in.inputs = &inputs;
        in.units = units.get();
        // Times are in microseconds: now is 1 s and the next bounce 1.5 s, so a result less than
        // 0.5 s ahead comes before the bounce.
        in.now = Time{1000000};
        in.nextBounce = Time{1500000};
        in.position = vec2(0.0f, 40.0f);
        in.velocity = vec2(0.0f, 5.0f);
        in.hasBounced = true;
    }
    // Registers the unit on both sides, its settings in the map and an empty result list in the
    // fielder's record, because the selection joins the two by name. Every state starts with the
    // same priority; a test then overrides single states through the returned reference, which
    // points into the map's slot. Records are numbered in the order of the calls, so the first
    // unit added is units[0].
    CGatherUnitEntry& addUnit(const char* name, int8_t priority)
    {
        bool found = false;
        CGatherUnitEntrySlot& slot = units->units.slotAt(units->units.insert(unitName(name), &found));
        slot.entry = CGatherUnitEntry();
        for (int8_t& p : slot.entry.settings.priorities)
            p = priority;
        CGatherUnitResult& u = knowledge->units[knowledge->unitCount++];
        u.name = unitName(name);
        return slot.entry;
    }
    // A valid result of the last unit: the ball at (x, z) moving (vx, vz), t seconds from now.
    CGatherAttemptResult& addResult(float x, float z, float vx, float vz, double t)
    {
        // Needs an addUnit call first: with no unit the index would be -1.
        CGatherUnitResult& u = knowledge->units[knowledge->unitCount - 1];
        CGatherAttemptResult& r = u.results[u.resultCount++];
        r.valid = 1;
        r.canReach = 1;
        r.interceptionPosition = vec2(x, z);
        r.ballInterceptionVelocity = vec2(vx, vz);
        r.interceptTime = Time::add(in.now, Time::fromSeconds(t));
        // With no angle error and no spare time, the cost is just the seconds until the
        // interception, unless a test sets one of them through the returned reference.
        r.angleError = 0.0f;
        r.timeToSpare = 0.0f;
        return r;
    }
};

TEST_F(GatherSelection, UnitPriorityRules)
{
    struct Case {
        const char* what;
        bool gamer, dead, disallowIfDead, offBat, onTheFull;
        uint32_t required;
        bool slide, diveLeft; // active inputs
        int8_t statePriority;
        // The priority is unsigned and lower is better: 10 stands for a unit that is disallowed
        // now, and 255 is what a stored -1 becomes.
        uint8_t expected;
    };
    const uint32_t slideAndDive = kFieldingInput_Slide | kFieldingInput_DiveLeft;
    // The two full-toss rows expect the Catching priority 1 in place of the state's 3. The gamer's
    // row also requires Slide without pressing it, which shows that the catch is decided before
    // the required inputs. When Slide is among the required inputs, the others no longer count:
    // pressing only DiveLeft still gives 10.
    const Case cases[] = {
        {"state priority", false, false, false, false, false, 0, false, false, 3, 3},
        {"dead ball disallows", false, true, true, false, false, 0, false, false, 3, 10},
        {"dead-ball rule is not a gamer's", true, true, true, false, false, 0, false, false, 3, 3},
        {"Slide alone decides: active", true, false, false, false, false, slideAndDive, true, false, 3, 0},
        {"Slide alone decides: inactive", true, false, false, false, false, slideAndDive, false, true, 3, 10},
        {"-1 reads as 255", false, false, false, false, false, 0, false, false, -1, 255},
        {"catch on the full", false, false, false, true, true, 0, false, false, 3, 1},
        {"catch on the full, gamer too", true, false, false, true, true, kFieldingInput_Slide, false, false, 3, 1},
        {"off the bat after the bounce", false, false, false, true, false, 0, false, false, 3, 3},
    };
    for (const Case& c : cases) {
        CGatherUnitEntry unit;
        for (int8_t& p : unit.settings.priorities)
            p = c.statePriority;
        // Differs from every row's state priority, so an answer of 1 can only have come from the
        // catching rule.
        unit.settings.priorities[GatherCatching] = 1;
        unit.settings.disallowIfBallDead = c.disallowIfDead;
        unit.settings.requiredInputs = c.required;
        // The input entity is shared by all rows, so the times set for the previous row have to be
        // cleared first.
        inputs.reset(1.0f);
        if (c.slide)
            inputs.inputTimes[4] = in.now; // an input whose time is now still counts
        if (c.diveLeft)
            inputs.inputTimes[1] = Time::add(in.now, Time{1});
        in.gamer = c.gamer;
        in.dead = c.dead;
        in.offBat = c.offBat;
        EXPECT_EQ(gatherUnitPriority(unit, GatherChasing, in, c.onTheFull), c.expected) << c.what;
    }
}

TEST_F(GatherSelection, OneBoundaryResultPricesTheWholeUnitAndGamersNeverGetIt)
{
    CGatherUnitEntry& unit = addUnit("Edge", 2);
    // Only the Boundary state gets 7, so a 7 on the second result cannot be its own Intercepting
    // priority, which is 2.
    unit.settings.priorities[GatherBoundary] = 7;
    // Running after a ball 3 m inside the rope: Chasing near the rope.
    addResult(0.0f, 57.0f, 0.0f, 10.0f, 2.0);
    // A ball coming square across the fielder well inside: Intercepting.
    addResult(0.0f, 45.0f, 10.0f, 0.0f, 1.0);
    selectGather(in, knowledge.get());
    const CGatherUnitResult& u = knowledge->units[0];
    EXPECT_EQ(u.results[0].gatherState, GatherBoundary);
    EXPECT_EQ(u.results[1].gatherState, GatherIntercepting);
    EXPECT_EQ(u.results[1].priority, 7);
    EXPECT_EQ(u.bestPriority, 7);

    // The same ball, 3 m inside the rope and moving away from the fielder, now falls back to
    // Chasing because a gamer controls him.
    in.gamer = true;
    EXPECT_EQ(classifyGatherState(in, vec2(0.0f, 57.0f), vec2(0.0f, 10.0f)), GatherChasing);
}

TEST_F(GatherSelection, CostAndTheBestResultOfEachUnit)
{
    addUnit("A", 3);
    addResult(0.0f, 45.0f, 10.0f, 0.0f, 1.0).angleError = 45.0f;      // 1 + 1 = 2 s
    addResult(0.0f, 45.0f, 10.0f, 0.0f, 1.5f);                          // 1.5 s
    addResult(0.0f, 61.0f, 0.0f, 10.0f, 0.5).timeToSpare = 0.25f;        // beyond the rope: 5.75 s
    addUnit("B", 2);
    addResult(0.0f, 45.0f, 10.0f, 0.0f, 3.0);
    addUnit("Never", -1);
    addResult(0.0f, 45.0f, 10.0f, 0.0f, 0.1);
    in.gamer = true; // no boundary state, so the rope's cost stands alone
    selectGather(in, knowledge.get());
    const CGatherUnitResult& a = knowledge->units[0];
    // The cost adds up in seconds: the time to the interception, 1 s for the 45 degrees of angle
    // error, the time to spare, and 5 s for a point beyond the rope. The third result is 0.5 +
    // 0.25 + 5 = 5.75, so it loses to 1.5 although its ball comes first.
    EXPECT_FLOAT_EQ(a.results[0].cost, 2.0f);
    EXPECT_FLOAT_EQ(a.results[1].cost, 1.5f);
    EXPECT_FLOAT_EQ(a.results[2].cost, 5.75f);
    EXPECT_EQ(a.attemptResult.interceptTime, a.results[1].interceptTime);
    // A priority of 255 withdraws the result altogether, so its 0.1 s, the cheapest of all, cannot
    // win.
    EXPECT_FALSE(knowledge->units[2].results[0].canReach);
    EXPECT_EQ(knowledge->units[2].bestPriority, 255);
    // B's priority 2 beats A's 3 whatever the cost.
    EXPECT_EQ(knowledge->bestUnit, unitName("B"));
    EXPECT_EQ(knowledge->bestAttemptResult.priority, 2);
}

TEST_F(GatherSelection, CandidatesCarryTheUnitsBestPriority)
{
    CGatherUnitEntry& unit = addUnit("Mixed", 4);
    unit.settings.priorities[GatherIntercepting] = 1;
    unit.settings.priorities[GatherApproaching] = 6;
    addResult(0.0f, 45.0f, 10.0f, 0.0f, 2.0);  // Intercepting: 1
    addResult(0.0f, 30.0f, 0.0f, 10.0f, 0.5);    // towards the fielder: Approaching, 6, cheaper
    in.gamer = true;
    selectGather(in, knowledge.get());
    const CGatherUnitResult& u = knowledge->units[0];
    // The ball starts at z = 30 and moves at +10 towards the fielder at z = 40, which makes it
    // Approaching, with a priority of 6 of its own.
    EXPECT_EQ(u.results[1].gatherState, GatherApproaching);
    // Both candidates take the lower of 1 and 6. With the priorities equal, 0.5 s beats 2 s, so
    // the winner is the result whose own state had the worse priority.
    EXPECT_EQ(u.results[0].priority, 1);
    EXPECT_EQ(u.results[1].priority, 1);
    EXPECT_EQ(u.attemptResult.interceptTime, u.results[1].interceptTime); // the cost decides
}

TEST_F(GatherSelection, UnbouncedOffTheBatBeforeTheNextBounceCatches)
{
    CGatherUnitEntry& unit = addUnit("Catch", 5);
    unit.settings.priorities[GatherCatching] = 0;
    addResult(0.0f, 45.0f, 10.0f, 0.0f, 0.4);  // before the bounce at 0.5 s
    addResult(0.0f, 45.0f, 10.0f, 0.0f, 0.6);  // after it
    in.offBat = true;
    in.hasBounced = false;
    selectGather(in, knowledge.get());
    // Only the result at 0.4 s is a catch, with priority 0; the one at 0.6 s falls after the
    // bounce and would give the unit 5.
    EXPECT_EQ(knowledge->units[0].bestPriority, 0);
    EXPECT_EQ(knowledge->units[0].attemptResult.interceptTime, knowledge->units[0].results[0].interceptTime);
}

} // namespace
