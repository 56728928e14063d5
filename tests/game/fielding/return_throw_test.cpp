// The return throw choice: the eight throws laid out, judged against the
// batters' running and sorted; the result's getters; the Lua forms with a
// script that rates a held ball's throws and drives the throw button.
#include "game/fielding/capability/CRunningKnowledge.h"
#include "game/fielding/returns/CReturnThrow.h"
#include "game/players/field/CBoundaryConfig.h"
#include "tests/game/fielding/fielding_fixture.h"
#include "tests/game/fielding/returns_world.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/game/players/players_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Both batters in; a run takes long, so every throw discourages running.
CTeamRunningKnowledge batsInCrease()
{
    // Value-initialised, so both out-of-crease flags start false. Tests that want a possible
    // run-out set a flag and then the matching time to safety.
    CTeamRunningKnowledge r{};
    r.timeForTwoRunsToStrikerCrease = 9.0f;
    r.timeForTwoRunsToNonStrikerCrease = 9.0f;
    // A run of 100 s outlasts the throws laid out in these tests, the calm ones with their 3 s
    // delay included.
    r.strikerTimeToCompleteOneRun = 100.0f;
    r.nonStrikerTimeToCompleteOneRun = 2.0f;
    r.timeToSafetyAtStrikerEnd = 9.0f;
    r.timeToSafetyAtNonStrikerEnd = 9.0f;
    return r;
}

// Holds the throw speeds and the ground the tests share, with an arm speed of 1 in both helpers,
// so that a time from flight() can be compared with the arrival times inside a sorted result.
class ReturnThrows : public ::testing::Test {
protected:
    CReturnThrowResult sorted(const CTeamRunningKnowledge& running, vec2 at, int32_t strikerEnd = 1)
    {
        // The result must start empty: getSortedThrowResults refuses one that already holds
        // throws.
        CReturnThrowResult r;
        EXPECT_TRUE(getSortedThrowResults(config, ground, running, strikerEnd, at, 1.0f, &r));
        // Two ends, two targets at each (stumps or the person guarding them) and two urgencies
        // make eight.
        EXPECT_EQ(r.throws.size(), 8);
        return r;
    }
    // The flight time of one throw from `at` to an end.
    float flight(vec2 at, int32_t end, int32_t target, int32_t urgency, int32_t strikerEnd = 1)
    {
        // strikerEnd is 1 or -1 and gives the sign of z on which the striker's stumps stand, so -1
        // mirrors the pitch.
        const float h = fieldingtest::kPitchLength * 0.5f * float(strikerEnd);
        const float d = distance2(at, vec2(0.0f, end == kStump_StrikerEnd ? h : -h));
        // Flight only: the 0.66 s for the far end and the 3 s of a calm throw are not in it, and
        // tests add them where they matter.
        return d / getThrowGroundSpeed(config, ground, d, target, urgency, 1.0f);
    }

    CThrowConfig config = fieldingtest::makeThrowConfig();
    CBoundaryConfig ground = fieldingtest::makeGround();
};

// Run with the striker at either end, so the tie is shown to go by the batter's role and not by
// the sign of z.
TEST_F(ReturnThrows, AFielderEquidistantFromBothEndsHasTheNonStrikersEndNear)
{
    for (int32_t strikerEnd : {1, -1}) {
        const vec2 at(10.0f, 0.0f);
        const float t = flight(at, kStump_StrikerEnd, kThrowTarget_Stumps, kThrowUrgency_High, strikerEnd);
        CTeamRunningKnowledge running = batsInCrease();
        running.strikerEndOutOfCrease = running.nonStrikerEndOutOfCrease = true;
        // Beaten only without the far end's 0.66 s.
        running.timeToSafetyAtStrikerEnd = running.timeToSafetyAtNonStrikerEnd = t + 0.3f;
        // Both ends are the same distance away. The near throw arrives at t, before the batter is
        // safe at t + 0.3; the far one arrives at t + 0.66 and is too late.
        const CReturnThrowResult r = sorted(running, at, strikerEnd);
        EXPECT_EQ(r.getBestThrowToStump(kStump_NonStrikerEnd).outcome, kThrowOutcome_PotentialOut) << strikerEnd;
        EXPECT_NE(r.getBestThrowToStump(kStump_StrikerEnd).outcome, kThrowOutcome_PotentialOut) << strikerEnd;
        // A step towards the striker's stumps makes his end the near one.
        const CReturnThrowResult nearer = sorted(running, vec2(10.0f, 0.01f * float(strikerEnd)), strikerEnd);
        // One centimetre changes the flight by far less than the 0.3 s margin, so the outcome
        // swaps through the choice of the near end alone.
        EXPECT_EQ(nearer.getBestThrowToStump(kStump_StrikerEnd).outcome, kThrowOutcome_PotentialOut) << strikerEnd;
    }
}

TEST_F(ReturnThrows, WithBothBattersInNothingIsOutOrPrevented)
{
    // One spot behind the striker's stumps, one square of the pitch and one deep in the outfield,
    // so near and far throws are both covered.
    for (vec2 at : {vec2(0.0f, 12.0f), vec2(30.0f, -5.0f), vec2(-3.0f, 60.0f)}) {
        const CReturnThrowResult r = sorted(batsInCrease(), at);
        for (int32_t i = 0; i < r.throws.size(); ++i) {
            EXPECT_EQ(r.throws.entries[i].outcome, kThrowOutcome_RunningDiscouraged);
            // A throw that merely discourages a run has no deadline to measure against, so its
            // margin stays zero. That is why such throws tie and fall back on preference and
            // layout.
            EXPECT_EQ(r.throws.entries[i].timeRemainingInRunAfterOutcome, 0.0f);
        }
    }
}

// With the same outcome and a zero margin for all eight, the rest of the ordering can be seen by
// itself: throws to the guards come before throws at the wickets.
TEST_F(ReturnThrows, EqualOutcomesGoByPreferenceThenLayoutOrder)
{
    const CReturnThrowResult r = sorted(batsInCrease(), vec2(20.0f, 3.0f));
    const struct {
        int32_t target, end;
    } want[8] = {
        {kReturnThrowTarget_StrikerStumpGuard, kStump_StrikerEnd},
        {kReturnThrowTarget_NonStrikerStumpGuard, kStump_NonStrikerEnd},
        {kReturnThrowTarget_StrikerStumpGuard, kStump_StrikerEnd},
        {kReturnThrowTarget_NonStrikerStumpGuard, kStump_NonStrikerEnd},
        {kReturnThrowTarget_StrikerWicket, kStump_StrikerEnd},
        {kReturnThrowTarget_NonStrikerWicket, kStump_NonStrikerEnd},
        {kReturnThrowTarget_StrikerWicket, kStump_StrikerEnd},
        {kReturnThrowTarget_NonStrikerWicket, kStump_NonStrikerEnd},
    };
    for (int32_t i = 0; i < 8; ++i) {
        const CReturnThrow& k = r.throws.entries[i];
        // Preferences run from 0 to 3 with two throws each, one per end, and the striker's end
        // comes first in the pair: entries 0 and 1 have preference 0, entries 6 and 7 have
        // preference 3.
        EXPECT_EQ(k.preference(), i / 2) << i;
        EXPECT_EQ(k.returnThrowTarget, want[i].target) << i;
        EXPECT_EQ(k.pitchEnd, want[i].end) << i;
    }
}

TEST_F(ReturnThrows, OutcomeComesFirstAndTheLargerMarginBreaksTies)
{
    CTeamRunningKnowledge running = batsInCrease();
    running.strikerEndOutOfCrease = running.nonStrikerEndOutOfCrease = true;
    running.timeToSafetyAtStrikerEnd = running.timeToSafetyAtNonStrikerEnd = 30.0f; // every throw beats him
    const CReturnThrowResult r = sorted(running, vec2(5.0f, 25.0f));
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(r.throws.entries[i].outcome, kThrowOutcome_PotentialOut);
    for (int32_t i = 0; i < 8; i += 2) {
        EXPECT_EQ(r.throws.entries[i].preference(), r.throws.entries[i + 1].preference());
        // The value is arrival minus deadline, so a throw in good time is negative and the smaller
        // number is the larger margin. It decides only between throws of equal preference.
        EXPECT_LT(r.throws.entries[i].timeRemainingInRunAfterOutcome,
                  r.throws.entries[i + 1].timeRemainingInRunAfterOutcome);
    }
    // Out at one end only: that end's throws lead whatever their preference.
    running.nonStrikerEndOutOfCrease = false;
    const CReturnThrowResult one = sorted(running, vec2(5.0f, 25.0f));
    EXPECT_EQ(one.getBestThrow().pitchEnd, kStump_StrikerEnd);
    // Four of the eight throws go to the striker's end, so entries 0 to 3 are possible outs and
    // the next four are not, though some of those have a better preference than entry 3.
    EXPECT_EQ(one.throws.entries[3].outcome, kThrowOutcome_PotentialOut);
    EXPECT_NE(one.throws.entries[4].outcome, kThrowOutcome_PotentialOut);
}

// The two deadlines are placed 0.1 s either side of the calm throw's arrival at calm + 3.0: too
// late for the batter's safety at calm + 2.9, in time for the second run at calm + 3.1.
TEST_F(ReturnThrows, ANonUrgentThrowIsJudgedThreeSecondsLater)
{
    const vec2 at(0.0f, 25.0f); // near the striker's end
    const float urgent = flight(at, kStump_StrikerEnd, kThrowTarget_Stumps, kThrowUrgency_High);
    const float calm = flight(at, kStump_StrikerEnd, kThrowTarget_Stumps, kThrowUrgency_Low);
    CTeamRunningKnowledge running = batsInCrease();
    running.strikerEndOutOfCrease = true;
    running.timeToSafetyAtStrikerEnd = calm + 2.9f; // the calm throw beats him only without its 3 s
    running.timeForTwoRunsToStrikerCrease = calm + 3.1f;
    // The urgent throw has to beat the same deadline, or the last two checks would have no
    // possible out to find.
    ASSERT_LT(urgent, calm + 2.9f);
    const CReturnThrowResult r = sorted(running, at);
    const CReturnThrow* calmThrow = nullptr;
    for (int32_t i = 0; i < r.throws.size(); ++i)
        if (r.throws.entries[i].returnThrowTarget == kReturnThrowTarget_StrikerWicket &&
            r.throws.entries[i].throwUrgency == kThrowUrgency_Low)
            calmThrow = &r.throws.entries[i];
    // Target and urgency together pick out one of the eight throws; the pointer is read next, so a
    // missing one must end the test here.
    ASSERT_NE(calmThrow, nullptr);
    const CReturnThrow u = *calmThrow;
    EXPECT_EQ(u.outcome, kThrowOutcome_RunsPrevented);
    // Arrival at calm + 3.0 less the deadline at calm + 3.1 gives -0.1: the second run is stopped
    // with a tenth of a second to spare.
    EXPECT_NEAR(u.timeRemainingInRunAfterOutcome, -0.1f, 1e-4f);
    // The 3 s are part of the stored arrival time, not merely of the comparison.
    EXPECT_NEAR(u.arrivalTime, calm + 3.0f, 1e-5f);
    EXPECT_EQ(r.getBestThrow().outcome, kThrowOutcome_PotentialOut);
    EXPECT_EQ(r.getBestThrow().throwUrgency, kThrowUrgency_High);
}

TEST_F(ReturnThrows, GettersPickTheFirstMatchTheLastOrAnEmptyThrow)
{
    // An empty result has no last throw to fall back on, so each getter must hand out a blank
    // throw with target None.
    const CReturnThrowResult empty;
    for (const CReturnThrow& k : {empty.getBestThrow(), empty.getBestThrowToStump(kStump_StrikerEnd),
                                  empty.getBestThrowToTarget(kReturnThrowTarget_NonStrikerWicket),
                                  empty.getBestUrgentThrow(), empty.getBestNonUrgentThrow()})
        EXPECT_EQ(k.returnThrowTarget, kReturnThrowTarget_None);

    CReturnThrowResult r = sorted(batsInCrease(), vec2(20.0f, 3.0f));
    EXPECT_EQ(r.getBestThrow().returnThrowTarget, kReturnThrowTarget_StrikerStumpGuard);
    EXPECT_EQ(r.getBestUrgentThrow().throwUrgency, kThrowUrgency_High);
    EXPECT_EQ(r.getBestUrgentThrow().throwTarget, kThrowTarget_Person);
    EXPECT_EQ(r.getBestNonUrgentThrow().throwUrgency, kThrowUrgency_Low);
    // The guard at this end sorts earlier, as entry 1, yet the wicket is returned: this getter
    // looks at throws aimed at the stumps and passes over those aimed at a person.
    EXPECT_EQ(r.getBestThrowToStump(kStump_NonStrikerEnd).returnThrowTarget, kReturnThrowTarget_NonStrikerWicket);
    // Both wicket throws to this end match the target, and the calm one sorts ahead of the urgent
    // one.
    EXPECT_EQ(r.getBestThrowToTarget(kReturnThrowTarget_NonStrikerWicket).throwUrgency, kThrowUrgency_Low);
    EXPECT_EQ(r.getBestThrowToStump(kStump_None).returnThrowTarget, r.throws.entries[7].returnThrowTarget)
        << "no match: the last";

    const CReturnThrowResult before = r;
    // The position differs from the one that filled r, so recalculating the throws would change
    // the bytes compared below.
    EXPECT_FALSE(getSortedThrowResults(config, ground, batsInCrease(), 1, vec2(0, 0), 1.0f, &r));
    EXPECT_EQ(memcmp(&before, &r, sizeof r), 0) << "a filled result is left alone";
    const CReturnThrow best = getBestThrowOption(config, ground, batsInCrease(), 1, vec2(20.0f, 3.0f), 1.0f);
    // The one-call form must give the first sorted entry for the same input, down to the byte.
    EXPECT_EQ(memcmp(&best, &r.throws.entries[0], sizeof best), 0);
}

class ReturnThrowLua : public playertest::PlayersLuaTest {};

TEST_F(ReturnThrowLua, AScriptRatesAHeldBallsThrowsAndDrivesTheButton)
{
    static CTeamRunningKnowledge running = batsInCrease();
    // Only the striker is out of his crease, so a possible out exists at his end alone and the
    // script can expect the best throw to go there.
    running.strikerEndOutOfCrease = true;
    running.timeToSafetyAtStrikerEnd = 5.0f;
    luaPushValue(L, running);
    lua_setglobal(L, "running");
    // The stumps stand at z = 10.06, so the throw from (6, 20) is about 11.6 m long. On a filled
    // result the Lua form raises an error, where the C++ call returns false. The fetch sizes fit
    // together: eight throws of 36 bytes plus 8 make 296. The button goes down at 1.0 s and is
    // asked about at 1.3 s, which gives the 0.3 s held. After the release at 1.4 s nothing is
    // held, but getThrowTarget still names the guard that was pressed.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local c = CThrowConfig()
        c.minStumpsUrgentThrowSpeed = 12
        c.closeInfieldMaxStumpsUrgentThrowSpeed = 22
        c.infieldMaxStumpsUrgentThrowSpeed = 30
        c.outfieldMaxStumpsUrgentThrowSpeed = 34
        c.minPersonUrgentThrowSpeed = 10
        c.closeInfieldMaxPersonUrgentThrowSpeed = 20
        c.infieldMaxPersonUrgentThrowSpeed = 28
        c.outfieldMaxPersonUrgentThrowSpeed = 32
        for _, k in ipairs({"minStumpsNonUrgentThrowSpeed", "closeInfieldMaxStumpsNonUrgentThrowSpeed",
                            "minPersonNonUrgentThrowSpeed", "closeInfieldMaxPersonNonUrgentThrowSpeed",
                            "infieldMaxStumpsNonUrgentThrowSpeed", "infieldMaxPersonNonUrgentThrowSpeed",
                            "outfieldMaxStumpsNonUrgentThrowSpeed", "outfieldMaxPersonNonUrgentThrowSpeed"}) do
            c[k] = 8
        end
        local g = CBoundaryConfig()
        g.pitchLength = 20.12
        g.closeInfieldDistance = 15
        g.infieldDistance = 27.43
        g.outfieldDistance = 45

        local result = CReturnThrowResult()
        getSortedThrowResults(c, g, running, 1, vec2(6, 20), 1, result)
        local best = result:getBestThrow()
        assert(best.outcome == CThrowOutcome.PotentialOut, tostring(best.outcome))
        assert(best.pitchEnd == CStump.StrikerEnd)
        assert(best.returnThrowTarget == CReturnThrowTarget.StrikerStumpGuard, tostring(best.returnThrowTarget))
        assert(best.distance > 6 and best.throwSpeed > 0)
        assert(result:getBestThrowToStump(CStump.StrikerEnd).throwTarget == CThrowTarget.Target_Stumps)
        assert(result:getBestThrowToTarget(CReturnThrowTarget.NonStrikerWicket).pitchEnd == CStump.NonStrikerEnd)
        assert(result:getBestUrgentThrow().throwUrgency == CThrowUrgency.Urgency_High)
        local ok, err = pcall(getSortedThrowResults, c, g, running, 1, vec2(6, 20), 1, result)
        assert(not ok and err:find("already holds 8 throws"), err)
        local option = getBestThrowOption(c, g, running, 1, vec2(6, 20), 1)
        assert(option.returnThrowTarget == best.returnThrowTarget and option.distance == best.distance)
        assert(CReturnThrowResult():getBestThrow().returnThrowTarget == CReturnThrowTarget.None)
        assert(CReturnThrow.getFetchSize() == 36 and CReturnThrowResult.getFetchSize() == 296)

        -- The person presses the striker's-end guard, then releases it.
        local input = CFieldingInputEntity()
        input:reset(0.5)
        local button = input.throwInputHelper
        button:update(Time.FromMicroseconds(1000000), false, false, true, false)
        button:update(Time.FromMicroseconds(1200000), false, false, true, false)
        input.throwInputHelper = button
        local target, held = input:getHeldTarget(Time.FromMicroseconds(1300000))
        assert(target == CReturnThrowTarget.StrikerStumpGuard and math.abs(held - 0.3) < 1e-9)
        button:update(Time.FromMicroseconds(1400000), false, false, false, false)
        input.throwInputHelper = button
        assert(input:getHeldTarget(Time.FromMicroseconds(1500000)) == nil)
        target = input:getThrowTarget(Time.FromMicroseconds(1500000))
        assert(result:getBestThrowToTarget(target).outcome == CThrowOutcome.PotentialOut)
    )lua"),
              "");
}

} // namespace
