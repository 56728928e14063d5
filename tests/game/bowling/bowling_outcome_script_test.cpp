/*
 * Checks the per-zone counters of CBowlingOutcome and its wicket-side change through Lua scripts.
 * A zone from 1 to 15 is worked out from a line and a length, and the counters are then addressed
 * by that zone; indices outside the ranges must come back as Lua errors.
 */
#include "tests/game/bowling/bowling_fixture.h"

namespace {

using BowlingOutcomeScript = bowltest::BowlingLuaTest;

TEST_F(BowlingOutcomeScript, ZonesCountBallsRunsAndBouncers)
{
    EXPECT_EQ(run("local o = CBowlingOutcome()\n"
                  "assert(o:getBowlingZoneIndex(1, 1) == 1 and o:getBowlingZoneIndex(5, 3) == 15)\n"
                  "assert(o:getBowlingZoneIndex(2, 3) == 6)\n"
                  "o:addRuns(4, 6)\n"
                  "assert(o:getAverageRunRate(4) == 0)\n"
                  "o:addBallsBowled(4, 4) o:addBouncers(15, 2)\n"
                  "assert(o:getAverageRunRate(4) == 1.5 and o:getBouncersBowled(15) == 2)\n"
                  "assert(o:getBouncersBowled(1) == 0)"),
              "");
}

// Setting the same side again keeps the first value, so 20 does not replace 12, while a change to
// the other side does replace it. The value is held in 16 bits: 70000 - 65536 = 4464.
TEST_F(BowlingOutcomeScript, WicketSideKeepsTheFirstChangeValue)
{
    EXPECT_EQ(run("local o = CBowlingOutcome()\n"
                  "o:setWicketSideChange(12, CBowlerWicketSide.Around)\n"
                  "assert(o:getWicketSideChange() == 12)\n"
                  "o:setWicketSideChange(20, CBowlerWicketSide.Around)\n"
                  "assert(o:getWicketSideChange() == 12)\n"
                  "local p = CBowlingOutcome()\n"
                  "p:setWicketSideChange(70000, CBowlerWicketSide.Around)\n"
                  "assert(p:getWicketSideChange() == 4464)\n"
                  "p:setWicketSideChange(5, CBowlerWicketSide.Over)\n"
                  "assert(p:getWicketSideChange() == 5)\n"
                  "assert(CBowlerWicketSide.Count == 2)"),
              "");
}

// The clone starts at 2 runs from 2 balls, a rate of 1. Six more runs make it 8 / 2 = 4, and the
// original must stay at 1.
TEST_F(BowlingOutcomeScript, CloneIsIndependent)
{
    EXPECT_EQ(run("local o = CBowlingOutcome() o:addBallsBowled(1, 2) o:addRuns(1, 2)\n"
                  "o:setWicketSideChange(3, CBowlerWicketSide.Around)\n"
                  "local c = o:clone()\n"
                  "assert(c:getAverageRunRate(1) == 1 and c:getWicketSideChange() == 3)\n"
                  "c:addRuns(1, 6)\n"
                  "assert(o:getAverageRunRate(1) == 1 and c:getAverageRunRate(1) == 4)"),
              "");
}

TEST_F(BowlingOutcomeScript, IndicesOutsideTheZonesAreLuaErrors)
{
    ASSERT_EQ(run("o = CBowlingOutcome()"), "");
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"o:getAverageRunRate(0)", "the bowling zone is 1 to 15"},
        {"o:addRuns(16, 1)", "the bowling zone is 1 to 15"},
        {"o:getBouncersBowled(-3)", "the bowling zone is 1 to 15"},
        {"o:getBowlingZoneIndex(6, 1)", "the bowling line is 1 to 5"},
        {"o:getBowlingZoneIndex(1, 0)", "the bowling length is 1 to 3"},
    };
    for (const auto& c : cases)
        EXPECT_NE(run(c.call).find(c.message), std::string::npos) << c.call;
}

} // namespace
