/*
 * Takes kernel output through the whole choice of a delivery in Lua. The kernel's grid spaces are
 * copied into a CBowlingKnowledge that the script owns; the script then builds hot spots from it,
 * adjusts them for pitch wear, filters them by past results and by length, sorts them and draws
 * one. A fixed release-point seed and one seeded Random make the draw repeatable.
 */
#include "engine/core/ids/CIdPool.h"
#include "game/bowling/CBowlingKnowledge.h"
#include "game/bowling/CHotSpotZones.h"
#include "tests/game/bowling/bowling_fixture.h"
#include "tests/game/bowling/heat_map_inputs.h"

namespace {

int32_t bowlerFixedSeed()
{
    return 4242;
}

using ComputerBowlerScript = bowltest::BowlingLuaTest;

// The heats come from the kernel over a field; a script then plays the
// computer bowler's choice from them as the match scripts do.
TEST_F(ComputerBowlerScript, PicksADeliveryFromTheHeatMap)
{
    setReleasePointSeedSource(bowlerFixedSeed);
    bowltest::HeatMapInputs inputs;
    inputs.runSerial();
    ASSERT_EQ(run("k = CBowlingKnowledge() k.battingGridWidthSections = 6 k.lineBoost_stumps = 0.2"), "");
    lua_getglobal(L, "k");
    // The pointer leads to the instance Lua owns. It stays usable after the pop because the global
    // k still refers to it.
    auto* knowledge = static_cast<CBowlingKnowledge*>(luaToClassInstance(L, &g_CBowlingKnowledgeClassInfo, -1));
    lua_pop(L, 1);
    ASSERT_NE(knowledge, nullptr);
    const CBowlingKnowledge tuning = *knowledge;
    // Only the grid spaces are copied. Assigning the whole record would overwrite the width of 6
    // and the stumps boost that the script has just set.
    memcpy(knowledge->gridSpaces, inputs.out.gridSpaces, sizeof(knowledge->gridSpaces));
    // The pool states its own size, so its view is given the room in bytes, blocks times block
    // size, to be checked against.
    setGlobal("identities", inputs.poolBytes.data(), &g_CIdPoolBaseClassInfo,
              int64_t(inputs.poolBytes.size() * sizeof(inputs.poolBytes[0])));
    // Heats are scaled so that the hottest is 1 before boosts, so a best heat above 1 shows the
    // stumps boost at work. The outcome for the pair 2/1 gets 24 runs from 6 balls in one zone, a
    // rate of 4, before the filter for that same pair reads it. Filtering by `short` removes that
    // length, which is why the pick must be Full or Mid.
    EXPECT_EQ(run("local names = {} for _, n in ipairs({'wideoffside','offside','stumps','legside','widelegside'}) do\n"
                  "  names[n] = {min = 0.1, max = 0.3} end\n"
                  "local function lengths() local l = {} for i = 1, 3 do l[i] = {} for _, r in ipairs({'badfullpitch',\n"
                  "  'fullpitch','goodpitch','shortpitch','badshortpitch'}) do l[i][r] = {min = 2 * i, max = 2 * i + 2}\n"
                  "  end end return l end\n"
                  "local config = CBowlingLineConfig()\n"
                  "config:initFromLua(names, {fast = lengths(), spin = lengths()},\n"
                  "  {Line = {'wideoffside','offside','stumps/offside','stumps','legside','widelegside'},\n"
                  "   Length = {'Full','Full','Mid','Mid','Short','Short'},\n"
                  "   ReleasePoint = {1,1,1, 1,1,1, 1,1,1, 1,1,1, 1,1,1, 1,1,1}})\n"
                  "local heats = 0 for i, space in k:iterGridSpaces() do\n"
                  "  assert(space.heatDetermined) heats = heats + space.heatValue end\n"
                  "assert(heats > 0)\n"
                  "local random = Random(11)\n"
                  "local zones = k:getHotSpotZones(config, random)\n"
                  "assert(zones:getBestHeat() > 1)\n"
                  "local decay = CPitchDecayState() decay:impact(vec2(-0.2, 4), 3)\n"
                  "zones:adjustHotSpotsByPitchDegradation(config, decay, identities, 1, 1, 1, 0.5, 2)\n"
                  "local tactics = CTeamTactics()\n"
                  "local outcome = tactics:addBowlingOutcome(2, 1)\n"
                  "outcome:addBallsBowled(outcome:getBowlingZoneIndex(3, 2), 6)\n"
                  "outcome:addRuns(outcome:getBowlingZoneIndex(3, 2), 24)\n"
                  "zones:filterUnacceptableHotSpots(tactics, random, 2, 1, 0.2, 3, 3)\n"
                  "zones:filterHotSpotZonesLength(EBowlingLength.short)\n"
                  "zones:sortByHeat()\n"
                  "local pick = zones:getRandomHotSpot(random)\n"
                  "assert(names[pick.line] and ({Full = 1, Mid = 1})[pick.length], pick.line .. pick.length)\n"
                  "assert(({fullpitch = 1, goodpitch = 1, shortpitch = 1})[pick.releasePoint], pick.releasePoint)\n"
                  "assert(pick.heat >= 0.2 and pick.heat <= zones:getBestHeat())\n"
                  "k:reset()\n"
                  "assert(k:getGridSpaceHeat(12) == 0 and k.battingGridWidthSections == 6)"),
              "");
    // The snapshot was taken before the script ran, so this shows that neither the grid copy nor
    // k:reset() changed the boost.
    EXPECT_EQ(knowledge->lineBoost_stumps, tuning.lineBoost_stumps);
    setReleasePointSeedSource(nullptr);
}

} // namespace
