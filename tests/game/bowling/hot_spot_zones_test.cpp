/*
 * Checks how hot spots are built from determined grid spaces and then adjusted, filtered and
 * drawn, partly through Lua and partly on CHotSpotZones directly. Grid space g lies in column g %
 * width, which gives the line, and in row g / width, which gives the length and the release-point
 * weights. The caller's Random decides the coin column, while release points come from a separate
 * seed source. That source is shared state, so the tests that replace it set it back to null when
 * they finish.
 */
#include "engine/core/math/random/paRandom.h"
#include "game/bowling/CBowlingKnowledge.h"
#include "game/bowling/CHotSpotZones.h"
#include "game/players/tactics/CBowlingOutcome.h"
#include "game/rules/pitch/CPitchDecayState.h"
#include "tests/game/bowling/bowling_fixture.h"

#include <cstring>
#include <string>

namespace {

// A configuration of six columns (wideoffside to widelegside with a coin
// column) and six rows, weights split between full and good pitch.
const char* const kConfig =
    "local ranges = {} for _, n in ipairs({'wideoffside','offside','stumps','legside','widelegside'}) do\n"
    "  ranges[n] = {min = 0.1, max = 0.5} end\n"
    "ranges.offside = {min = 0.2, max = 0.6}\n"
    "local function lengths() local l = {} for i = 1, 3 do l[i] = {} for _, r in ipairs({'badfullpitch',\n"
    "  'fullpitch','goodpitch','shortpitch','badshortpitch'}) do l[i][r] = {min = i, max = i + 1} end end\n"
    "  return l end\n"
    "config = CBowlingLineConfig()\n"
    "config:initFromLua(ranges, {fast = lengths(), spin = lengths()},\n"
    "  {Line = {'wideoffside','offside','stumps/offside','legside','widelegside','nonsense'},\n"
    "   Length = {'Full','Full','Mid','Mid','Short','Long'},\n"
    "   ReleasePoint = {1,1,0, 1,1,0, 1,1,0, 1,1,0, 1,1,0, 1,1,0}})\n";

// Kept outside the fixture because the seed source is a plain function with no context. A test
// changes it between builds, and the next build that is given no explicit seed picks it up.
int32_t g_fixedSeed = 12345;
int32_t zonesFixedSeed()
{
    return g_fixedSeed;
}

class HotSpotZones : public bowltest::BowlingLuaTest {
protected:
    void SetUp() override
    {
        BowlingLuaTest::SetUp();
        setReleasePointSeedSource(zonesFixedSeed);
        // An empty result means the configuration was accepted, including 'nonsense' for column 5.
        // That column gives hot spots whose line reads INVALID.
        ASSERT_EQ(run(kConfig), "");
        ASSERT_EQ(run("k = CBowlingKnowledge() k.battingGridWidthSections = 6"), "");
    }
    void TearDown() override
    {
        setReleasePointSeedSource(nullptr);
        BowlingLuaTest::TearDown();
    }
    // Gives C++ the instance behind the global k, so tests can write grid spaces directly. Lua
    // owns it, and the pointer is good for as long as k refers to it.
    CBowlingKnowledge* knowledge()
    {
        lua_getglobal(L, "k");
        auto* k = static_cast<CBowlingKnowledge*>(luaToClassInstance(L, &g_CBowlingKnowledgeClassInfo, -1));
        lua_pop(L, 1);
        return k;
    }
    // Marks the given grid spaces as determined; the others keep their state, so a second call
    // adds to the first.
    void determine(std::initializer_list<std::pair<int, int>> heats)
    {
        for (const auto& [g, heat] : heats) {
            knowledge()->gridSpaces[g].heatValue = heat;
            knowledge()->gridSpaces[g].heatDetermined = 1;
        }
    }
};

// No determined grid space gives a best heat of -1 and a nil draw. Grid spaces determined at heat
// 0 do count and give 0, although the greatest heat that the others are scaled by is then 0.
TEST_F(HotSpotZones, EmptyAndZeroHeats)
{
    EXPECT_EQ(eval("k:getHotSpotZones(config, Random(1)):getBestHeat()"), "-1");
    EXPECT_EQ(eval("k:getHotSpotZones(config, Random(1)):getRandomHotSpot(Random(1))"), "nil");
    determine({{0, 0}, {7, 0}});
    EXPECT_EQ(eval("k:getHotSpotZones(config, Random(1)):getBestHeat()"), "0");
}

TEST_F(HotSpotZones, HeatsAreNormalisedAndBoosted)
{
    // Heats are divided by the greatest, 100, and multiplied by one plus the sum of the line and
    // length boosts. Grid space 1 gives 1 * (1 + 0.5 + 0.25) = 1.75, grid space 0 has no line
    // boost and gives 0.5 * 1.25 = 0.625, and grid space 11 gives 0.25 * 2.25. These fractions are
    // exact in binary, so the script can compare with ==.
    determine({{0, 50}, {1, 100}, {11, 25}});
    ASSERT_EQ(run("k.lineBoost_offside = 0.5 k.lengthBoost_Full = 0.25 k.lineBoost_stumps = 1"), "");
    EXPECT_EQ(run("local z = k:getHotSpotZones(config, Random(1))\n"
                  "z:sortByHeat()\n"
                  "assert(z:getBestHeat() == 1.75, z:getBestHeat())\n"
                  "local spots = {}\n"
                  "local r = Random(3)\n"
                  "for i = 1, 40 do local s = z:getRandomHotSpot(r) spots[s.line .. '/' .. s.length] = s.heat end\n"
                  "assert(spots['offside/Full'] == 1.75 and spots['wideoffside/Full'] == 0.625)\n"
                  // grid space 11: column 5 names no line (stumps boost), row 1 is Full
                  "assert(spots['INVALID/Full'] == 0.25 * 2.25, tostring(spots['INVALID/Full']))"),
              "");
}

TEST(HotSpotCoins, TheCoinColumnFollowsTheCallersGenerator)
{
    CBowlingLineConfig config;
    for (int32_t& line : config.columnLines)
        line = kLine_StumpsOrOffside;
    CBowlingKnowledge knowledge;
    knowledge.battingGridWidthSections = 6;
    // With a width of 6 these are column 2 in rows 0 to 3.
    for (int32_t g : {2, 8, 14, 20}) {
        knowledge.gridSpaces[g].heatValue = 5;
        knowledge.gridSpaces[g].heatDetermined = 1;
    }
    for (int32_t seed : {1, 2, 3, 4, 5, 6}) {
        // `expected` is a twin of the caller's generator and is advanced by hand, one coin per hot
        // spot in grid order, true meaning stumps. Equal states at the end show that the build
        // drew nothing else from the caller, release points included.
        Random expected(seed), random(seed);
        CHotSpotZones zones;
        ASSERT_TRUE(zones.build(knowledge, config, random));
        ASSERT_EQ(zones.count, 4);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(zones.spots[i].line, expected.nextBool() ? kLine_Stumps : kLine_Offside) << seed << " " << i;
        EXPECT_EQ(random.state, expected.state) << "one coin per grid space of the column";
    }
}

TEST(HotSpotCoins, WidthsThatLeaveTheGridAreRefused)
{
    CBowlingLineConfig config;
    CBowlingKnowledge knowledge;
    knowledge.gridSpaces[35].heatDetermined = 1;
    knowledge.gridSpaces[6].heatDetermined = 1;
    // Each width sends a determined grid space off the six by six grid or has no meaning as a
    // divisor: 5 puts grid space 35 in row 35 / 5 = 7, and 7 puts grid space 6 in column 6, one
    // past the last. Width 7 would pass with grid space 35 alone, as that lands in row 5, column
    // 0.
    for (int32_t width : {0, -6, 5, 7}) {
        knowledge.battingGridWidthSections = width;
        CHotSpotZones zones;
        Random random(1);
        EXPECT_FALSE(zones.build(knowledge, config, random)) << width;
    }
}

// The impact at 0.4 across and 1.5 along lies inside both the offside and the full-pitch range.
// Its mirror image at -0.4 must raise the heat by exactly as much when the ranges are mirrored,
// and must leave it at 1 when they are not.
TEST(HotSpotPitch, ALeftHanderReadsTheMirroredRange)
{
    CBowlingLineConfig config;
    config.lines[kLine_Offside] = CPitchingRange{0.2f, 0.6f, 0.4f};
    config.fast[kLength_Full][kRelease_FullPitch] = CPitchingRange{1.0f, 2.0f, 1.5f};
    CPitchDecayState right, left;
    ASSERT_TRUE(right.impact(vec2(0.4f, 1.5f), 1.0f));
    ASSERT_TRUE(left.impact(vec2(-0.4f, 1.5f), 1.0f));
    // Starts from a single hot spot of heat 1, so a higher result can come only from the impact.
    const auto adjusted = [&](const CPitchDecayState& decay, bool mirror) {
        CHotSpotZones zones;
        zones.count = 1;
        zones.spots[0] = CHotSpot{kLine_Offside, kLength_Full, kRelease_FullPitch, 1.0f};
        zones.adjustByPitchDegradation(config, decay, mirror, false, 1.0f, 2.0f, 1.0f);
        return zones.spots[0].heat;
    };
    const float rightHanded = adjusted(right, false);
    EXPECT_GT(rightHanded, 1.0f);
    EXPECT_EQ(adjusted(left, true), rightHanded);
    EXPECT_EQ(adjusted(left, false), 1.0f);
}

TEST_F(HotSpotZones, ReleasePointsFollowTheInjectedSeed)
{
    // All three lie in column 0, in rows whose full and good pitch weights are equal. Both Random
    // seeds are constant, so g_fixedSeed is the one thing that can change the release point.
    determine({{0, 1}, {6, 1}, {12, 1}});
    g_fixedSeed = 77;
    const std::string first = eval("(function() local z = k:getHotSpotZones(config, Random(1))\n"
                                   "return z:getRandomHotSpot(Random(5)).releasePoint end)()");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(eval("(function() local z = k:getHotSpotZones(config, Random(1))\n"
                       "return z:getRandomHotSpot(Random(5)).releasePoint end)()"),
                  first);
    // Another seed draws other release points somewhere in a row of mixed weights.
    std::string seen;
    // The draws are joined into one string, and it is enough that each release point turns up
    // somewhere among the 39 seeds.
    for (int32_t seed = 1; seed < 40; ++seed) {
        g_fixedSeed = seed;
        seen += eval("(function() local z = k:getHotSpotZones(config, Random(1))\n"
                     "return z:getRandomHotSpot(Random(5)).releasePoint end)()");
    }
    EXPECT_NE(seen.find("fullpitch"), std::string::npos);
    EXPECT_NE(seen.find("goodpitch"), std::string::npos);
}

// This configuration was never filled in, so its weights add up to nothing and no seed can pick
// between them. Full pitch is then the fixed answer, checked over all 36 grid spaces and with zero
// and negative seeds too.
TEST(HotSpotCoins, ZeroWeightsChooseFullPitch)
{
    CBowlingLineConfig config;
    CBowlingKnowledge knowledge;
    knowledge.battingGridWidthSections = 6;
    for (CGridSpace& space : knowledge.gridSpaces)
        space.heatDetermined = 1;
    for (int32_t seed : {0, 1, 99, -7}) {
        g_fixedSeed = seed;
        setReleasePointSeedSource(zonesFixedSeed);
        CHotSpotZones zones;
        Random random(1);
        ASSERT_TRUE(zones.build(knowledge, config, random));
        for (int32_t i = 0; i < zones.count; ++i)
            EXPECT_EQ(zones.spots[i].releasePoint, kRelease_FullPitch) << seed;
    }
    setReleasePointSeedSource(nullptr);
}

// Two machines with their own seed sources (their clocks in play): the one
// with authority draws the seed and sends it in the bowler's request, and both
// build the same zones from the request whatever their own sources say.
TEST_F(HotSpotZones, MachinesGivenOneRequestDrawTheSameReleasePoints)
{
    // Local seeds on the two sides of the rows' weights (full below one half).
    int32_t local[2] = {0, 0};
    // Two weights of 1 make a total of 2, so a draw of 0.3 gives 0.6, below 1 and so full pitch,
    // while 0.7 gives 1.4 and good pitch. The search starts at 1 because 0 marks a slot as still
    // empty, and a slot may be overwritten until the other is filled.
    for (int32_t seed = 1; local[0] == 0 || local[1] == 0; ++seed)
        local[Random(seed).nextFloat01() * 2.0 < 1.0 ? 0 : 1] = seed;
    const int32_t kept = g_fixedSeed;
    std::string request;
    CHotSpotZones sent[2], own[2];
    for (int32_t machine = 0; machine < 2; ++machine) {
        // The second machine gets a new Lua state, configuration and k. The test framework tears
        // this one down, so each SetUp still has its TearDown. `request` is a C++ string and
        // survives the change.
        if (machine == 1) {
            TearDown();
            SetUp();
        }
        determine({{0, 3}, {6, 1}, {13, 2}, {20, 5}, {34, 4}});
        g_fixedSeed = local[machine];
        // Only the first machine draws the seed. It is then spliced as text into the script of
        // both, where it takes precedence over the local source.
        if (machine == 0)
            request = eval("CHotSpotZones.releasePointSeed()"); // the authority's draw, sent
        ASSERT_EQ(run("sent = k:getHotSpotZones(config, Random(1), " + request + ")\n"
                      "own = k:getHotSpotZones(config, Random(1))"),
                  "");
        // The zones are copied out by value, because the first machine's Lua state is gone by the
        // time the two are compared.
        for (const char* name : {"sent", "own"}) {
            lua_getglobal(L, name);
            const auto* zones = static_cast<const CHotSpotZones*>(luaToClassInstance(L, &g_CHotSpotZonesClassInfo, -1));
            lua_pop(L, 1);
            ASSERT_NE(zones, nullptr);
            (name[0] == 's' ? sent : own)[machine] = *zones;
        }
    }
    g_fixedSeed = kept;
    ASSERT_EQ(sent[0].count, 5);
    // Whole records are compared, so entries past the count of 5 must match as well.
    EXPECT_EQ(memcmp(&sent[0], &sent[1], sizeof(CHotSpotZones)), 0);
    EXPECT_NE(memcmp(&own[0], &own[1], sizeof(CHotSpotZones)), 0) << "the local seeds should draw differently";
    EXPECT_EQ(memcmp(&sent[0], &own[0], sizeof(CHotSpotZones)), 0) << "the authority's own draw";
    // The seed has to fit in 32 bits; 2^40 must be refused with an error, not cut down to some
    // other seed.
    EXPECT_NE(run("k:getHotSpotZones(config, Random(1), 2^40)").find("32-bit"), std::string::npos);
}

TEST_F(HotSpotZones, ConfigurationsThatDoNotFitAreLuaErrors)
{
    // ranges() and lengths() build new tables at each call, so an entry that one case removes is
    // back for the next.
    ASSERT_EQ(run("function ranges() local r = {} for _, n in ipairs({'wideoffside','offside','stumps','legside',\n"
                  "'widelegside'}) do r[n] = {min = 0, max = 1} end return r end\n"
                  "function lengths() local l = {} for i = 1, 3 do l[i] = {} for _, r in ipairs({'badfullpitch',\n"
                  "'fullpitch','goodpitch','shortpitch','badshortpitch'}) do l[i][r] = {min = 0, max = 1} end end\n"
                  "return l end\n"
                  "grid = {Line = {}, Length = {}, ReleasePoint = {}}"),
              "");
    // Each case spoils one part of the configuration, and the message must name the path to it.
    // The two length cases go one past the limit: 7 names for 6 columns, and 19 weights for 6 rows
    // of 3.
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"local r = ranges() r.stumps = nil config:initFromLua(r, {fast = lengths(), spin = lengths()}, grid)",
         "lines needs a table under \"stumps\""},
        {"local r = ranges() r.legside.max = nil config:initFromLua(r, {fast = lengths(), spin = lengths()}, grid)",
         "lines.legside needs a number max"},
        {"config:initFromLua(ranges(), {fast = lengths()}, grid)", "pitching needs a table under \"spin\""},
        {"config:initFromLua(ranges(), {fast = lengths(), spin = lengths()}, {Line = {1,2,3,4,5,6,7}, Length = {},"
         " ReleasePoint = {}})",
         "grid.Line holds 7 entries; it has room for 6"},
        {"local w = {} for i = 1, 19 do w[i] = 0 end config:initFromLua(ranges(), {fast = lengths(), spin = lengths()},"
         " {Line = {}, Length = {}, ReleasePoint = w})",
         "grid.ReleasePoint holds 19 entries; it has room for 18"},
        {"config:initFromLua(ranges(), {fast = lengths(), spin = lengths()}, {Line = {}, ReleasePoint = {}})",
         "grid needs a table under \"Length\""},
    };
    for (const auto& c : cases)
        EXPECT_NE(run(c.call).find(c.message), std::string::npos) << c.call << "\n" << run(c.call);
    // build() reports a width that does not fit by returning false; in a script the same refusal
    // has to arrive as an error.
    knowledge()->gridSpaces[35].heatDetermined = 1;
    ASSERT_EQ(run("k.battingGridWidthSections = 0"), "");
    EXPECT_NE(run("k:getHotSpotZones(config, Random(1))").find("battingGridWidthSections 0 maps"), std::string::npos);
}

TEST_F(HotSpotZones, FiltersKeepTheFirstHotSpot)
{
    // The heats scale to 0.25, 0.5, 0.75 and 1, all in row 0 and so all of length Full.
    determine({{0, 10}, {1, 20}, {2, 30}, {3, 40}});
    // A bouncer in all 15 zones makes each hot spot unacceptable, and filtering by `full` also
    // matches all four. Both filters must still leave the first one, so a later draw has something
    // to return. A best heat of 0.25 proves that the hotter ones are gone.
    EXPECT_EQ(run("local t = CTeamTactics() local o = t:addBowlingOutcome(1, 2)\n"
                  "for z = 1, 15 do o:addBouncers(z, 1) end\n"
                  "local zones = k:getHotSpotZones(config, Random(1))\n"
                  "local first = zones:getRandomHotSpot(Random(0))\n"
                  "zones:filterUnacceptableHotSpots(t, Random(1), 1, 2, 0, 1, 1)\n"
                  "local left = zones:getRandomHotSpot(Random(9))\n"
                  "assert(left.line == 'wideoffside' and left.heat == 0.25, left.line)\n"
                  "local full = k:getHotSpotZones(config, Random(1))\n"
                  "full:filterHotSpotZonesLength(EBowlingLength.full)\n"
                  "assert(full:getRandomHotSpot(Random(4)).line == 'wideoffside')\n"
                  "assert(full:getBestHeat() == 0.25)"),
              "");
    // A pair without a recorded outcome is an error and does not pass as a filter with nothing to
    // remove.
    EXPECT_NE(run("k:getHotSpotZones(config, Random(1)):filterUnacceptableHotSpots(CTeamTactics(), Random(1), 7, 8,"
                  " 0, 1, 1)")
                  .find("the pair [7/8] has no bowling outcome"),
              std::string::npos);
}

} // namespace
