/*
 * Exercises CBowlingKnowledge from Lua: resetting, copying, iterating its grid spaces and refusing
 * bad indices. Each chunk goes through run, which gives an empty string on success and the error
 * text otherwise, so a failed assert inside a script shows up as a mismatch in C++.
 */
#include "tests/game/bowling/bowling_fixture.h"

namespace {

using BowlingKnowledgeScript = bowltest::BowlingLuaTest;

TEST_F(BowlingKnowledgeScript, ResetClearsHeatsAndKeepsTheTuning)
{
    // The iterator counts from 1 to 36 while getGridSpaceHeat takes 0 to 35, so both ends of each
    // range are checked.
    EXPECT_EQ(run("local k = CBowlingKnowledge()\n"
                  "assert(CBowlingKnowledge.getFetchSize() == 640 and CGridSpace.getFetchSize() == 16)\n"
                  "k.battingGridWidthSections = 6 k.lineBoost_legside = 0.5 k.releasePointBoost_shortpitch = 2\n"
                  "local other = CBowlingKnowledge() other:copy(k)\n"
                  "assert(other.battingGridWidthSections == 6 and other.lineBoost_legside == 0.5)\n"
                  "k:reset()\n"
                  "assert(k.battingGridWidthSections == 6 and k.lineBoost_legside == 0.5)\n"
                  "assert(k.releasePointBoost_shortpitch == 2)\n"
                  "local n = 0\n"
                  "for i, space in k:iterGridSpaces() do\n"
                  "  n = n + 1 assert(i == n)\n"
                  "  assert(space.heatValue == 0 and space.heatDetermined == false)\n"
                  "end\n"
                  "assert(n == 36, n)\n"
                  "assert(k:getGridSpaceHeat(0) == 0 and k:getGridSpaceHeat(35) == 0)"),
              "");
}

TEST_F(BowlingKnowledgeScript, GridSpaceIndicesOutsideTheGridAreLuaErrors)
{
    ASSERT_EQ(run("k = CBowlingKnowledge()"), "");
    for (const char* g : {"-1", "36", "1e12"})
        EXPECT_NE(run(std::string("k:getGridSpaceHeat(") + g + ")").find("the grid space is 0 to 35"),
                  std::string::npos)
            << g;
}

// Leaving the do block drops k and the iterator, so during the two collections `space` is the
// script's last hold on the record that heatValue is read from.
TEST_F(BowlingKnowledgeScript, IteratedGridSpacesReferIntoTheRecord)
{
    // A grid space handed out keeps its record alive.
    EXPECT_EQ(run("local space\n"
                  "do local k = CBowlingKnowledge() for i, s in k:iterGridSpaces() do space = s break end end\n"
                  "collectgarbage() collectgarbage()\n"
                  "assert(space.heatValue == 0)"),
              "");
}

} // namespace
