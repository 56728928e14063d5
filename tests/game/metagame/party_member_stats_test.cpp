// The party member statistics beyond the named values: the experience
// levels against their closed form and the progress through a level, the
// four match-category blocks in the save image, their totals, and the Lua
// class with its typed results.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/metagame/career/paPartyMemberStatsByMatchType.h"
#include "game/metagame/players/CPartyMemberStats.h"
#include "game/rules/format/CMatchType.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Total experience at which a level begins, worked out apart from the class so that the two can be
// compared. Level 2 starts at 1200 and level 3 at 2 * 1200 + 5 * 3 * 2 * 1 = 2430. For level 1 the
// factor level - 2 wraps round in unsigned arithmetic, but level - 1 is 0 and makes both products
// 0.
uint32_t threshold(uint32_t level) { return 1200 * (level - 1) + 5 * level * (level - 1) * (level - 2); }

TEST(ExperienceLevel, ClosedForm)
{
    // Both sides of each threshold are tried: the exact value must already give the level, and one
    // point less must still give the one before, so a rounding slip in either direction shows.
    for (uint32_t level = 1; level <= 60; ++level) {
        EXPECT_EQ(CPartyMemberStats::levelFromExperience(threshold(level)), int32_t(level)) << level;
        // Level 1 begins at 0, where subtracting 1 would wrap to 4294967295 instead of giving a
        // lower experience.
        if (level >= 2)
            EXPECT_EQ(CPartyMemberStats::levelFromExperience(threshold(level) - 1), int32_t(level - 1)) << level;
    }
    EXPECT_EQ(threshold(60), 1097400u);
}

TEST(ExperienceLevel, ProgressThroughALevel)
{
    // The step of a level is the distance between two thresholds, 1200 + 15 * level * (level - 1):
    // 1200 for level 1, 1230 for level 2 and 54300 for level 60. So 2429 is 1229 points into level
    // 2, one short of level 3 at 2430.
    const struct {
        uint32_t experience;
        uint32_t gained;
        uint32_t step;
    } cases[] = {{0, 0, 1200}, {1200, 0, 1230}, {2429, 1229, 1230}, {1097400, 0, 54300}, {1151699, 54299, 54300}};
    for (const auto& c : cases) {
        // Neither output starts at a value the table expects, so a result that was not written
        // cannot pass for a right one.
        uint32_t gained = 1;
        uint32_t step = 1;
        ASSERT_TRUE(CPartyMemberStats::experienceProgressInLevel(c.experience, &gained, &step)) << c.experience;
        EXPECT_EQ(gained, c.gained) << c.experience;
        EXPECT_EQ(step, c.step) << c.experience;
    }
    // The sum 1097400 + 54300 = 1151700 would complete the step of level 60. From there the
    // progress is refused, and the 7 shows that gained is left alone on failure.
    uint32_t gained = 7;
    uint32_t step = 7;
    EXPECT_FALSE(CPartyMemberStats::experienceProgressInLevel(1151700, &gained, &step));
    EXPECT_EQ(gained, 7u);
}

TEST(PartyMemberStats, BlocksTravelInTheImage)
{
    CPartyMemberStats saved;
    // Each block gets a different field, so a block stored in another's place cannot give the
    // expected values.
    saved.block(CPartyMemberStats::kTest).wins = 4;
    saved.block(CPartyMemberStats::kOneDay).draws = 2;
    saved.block(CPartyMemberStats::kT20).runsScored = 321;
    saved.block(CPartyMemberStats::kOther).topScore = -77;
    saved.incrementStat("exp", 5000);

    CPartyMemberStats loaded;
    // The pointer stays in use to the end of the test: later saves and the reset are expected to
    // show in this same buffer. Its present bytes are copied because the buffer itself will
    // change.
    const CDataBuffer* image = loaded.getSaveData();
    std::vector<uint8_t> before(image->data, image->data + image->size);
    ASSERT_TRUE(loaded.processSavedData(saved.getSaveData(), 0));
    EXPECT_EQ(loaded.block(CPartyMemberStats::kTest).wins, 4);
    EXPECT_EQ(loaded.block(CPartyMemberStats::kOneDay).draws, 2);
    EXPECT_EQ(loaded.block(CPartyMemberStats::kT20).runsScored, 321);
    EXPECT_EQ(loaded.block(CPartyMemberStats::kOther).topScore, -77);
    EXPECT_EQ(loaded.getExperience(), 5000u);

    // The image's block fields stay as they were until the next save.
    const paKeyedBlob& layout = CPartyMemberStats::layout();
    // Field offsets count from the end of the header, hence the base added to each of them.
    const int32_t base = layout.headerSize();
    const paKeyedBlobField* field = layout.findField("t20runsScored");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(0, memcmp(image->data + base + field->offset, before.data() + base + field->offset, 2));
    loaded.getSaveData();
    // 321 is 0x0141, so the high byte 1 comes first and the low byte 65 follows.
    EXPECT_EQ(image->data[base + field->offset], 321 >> 8) << "big-endian";
    EXPECT_EQ(image->data[base + field->offset + 1], 321 & 0xFF);

    // A reset clears the blocks and the named values.
    loaded.reset();
    EXPECT_EQ(loaded.block(CPartyMemberStats::kT20).runsScored, 0);
    EXPECT_EQ(loaded.getExperience(), 0u);
    // No save is asked for after the reset, so the reset itself must have cleared the image, where
    // this byte held 65.
    EXPECT_EQ(image->data[base + field->offset + 1], 0);
}

TEST(PartyMemberStats, OlderImagesReadMissingBlockFieldsAsZero)
{
    // A layout with just two fields stands for the older image. Fields are found by name, so its
    // different offsets do not matter.
    paKeyedBlob older;
    older.addField("testwins", 2);
    older.addField("exp", 8);
    CDataBuffer image(older.headerSize() + int32_t(older.getDataSize()));
    const int32_t base = older.writeHeader(&image, 0);
    // Big-endian bytes of 0x0102, that is 258; read in the other order they would give 513.
    const uint8_t wins[2] = {0x01, 0x02};
    older.writeField(&image, base, "testwins", wins, 2);
    CPartyMemberStats stats;
    // Values set beforehand prove that loading writes zeros for absent fields instead of skipping
    // them.
    stats.block(CPartyMemberStats::kTest).draws = 9;
    stats.block(CPartyMemberStats::kOther).wins = 9;
    stats.incrementStat("ExpAward_OneHundredFiftyPartnership", 3);
    ASSERT_TRUE(stats.processSavedData(&image, 0));
    EXPECT_EQ(stats.block(CPartyMemberStats::kTest).wins, 0x0102);
    EXPECT_EQ(stats.block(CPartyMemberStats::kTest).draws, 0);
    EXPECT_EQ(stats.block(CPartyMemberStats::kOther).wins, 0);
    // Starts at 1 so that the 0 expected below must come from the read.
    uint16_t counter = 1;
    EXPECT_TRUE(stats.readFieldByName("ExpAward_OneHundredFiftyPartnership", &counter, 2));
    EXPECT_EQ(counter, 0);
}

TEST(PartyMemberStats, BlocksByMatchTypeAndTotals)
{
    CPartyMemberStats stats;
    // Addresses are compared, not contents, so the call must hand out the block itself. Numbers
    // outside the match types, here -1 and MT_Count, fall to the block for other matches.
    const struct {
        int32_t matchType;
        int32_t block;
    } cases[] = {{MT_FirstClass, CPartyMemberStats::kTest}, {MT_ListA, CPartyMemberStats::kOneDay},
                 {MT_T20, CPartyMemberStats::kT20},         {MT_Other, CPartyMemberStats::kOther},
                 {-1, CPartyMemberStats::kOther},           {MT_Count, CPartyMemberStats::kOther}};
    for (const auto& c : cases)
        EXPECT_EQ(&stats.getStatsForMatchType(c.matchType), &stats.block(c.block)) << c.matchType;
    // The runs are 100, 200, 300 and 400, together 1000. The ducks make 4 * 200 = 800, which an
    // eight-bit sum would turn into 32.
    for (int32_t b = 0; b < CPartyMemberStats::kBlocks; ++b) {
        stats.block(b).runsScored = uint16_t(100 * (b + 1));
        stats.block(b).ducks = 200;
    }
    EXPECT_EQ(stats.overallTotal<&CPlayerCareerStats::runsScored>(), 1000u);
    EXPECT_EQ(stats.overallTotal<&CPlayerCareerStats::ducks>(), 800u) << "summed wider than the field";

    CPartyMemberStatsMatchType a;
    // 65535 + 2 is 65537, which leaves 1 in 16 bits: addStats wraps and does not stop at the
    // highest value.
    a.wins = 65535;
    a.runsScored = 5;
    CPartyMemberStatsMatchType b;
    b.wins = 2;
    b.draws = 3;
    b.runsScored = 7;
    a.addStats(b);
    EXPECT_EQ(a.wins, 1) << "16-bit arithmetic";
    EXPECT_EQ(a.draws, 3);
    EXPECT_EQ(a.runsScored, 12);
}

TEST(PartyMemberStatsLua, TypedResultsAndBlocks)
{
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_PartyMemberStatsByMatchTypeRegistration);
        luaRunClassRegistration(scope, g_CDataBufferRegistration);
        luaRunClassRegistration(scope, g_LargeIntRegistration);
    });
    // An empty result means that the script ran through without an error. Experience goes 3 - 5 =
    // -2 and arrives as userdata, while xp shows the same value as unsigned 32 bits, 0xFFFFFFFE.
    // An unknown name gives nil or false, but a bad offset into a buffer raises an error, hence
    // the pcall. Writing through a block changes the statistics object itself, which the later
    // reads of t20 and oneday rely on.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local stats = native.CPartyMemberStats()
        assert(stats:incrementStat("exp", 3) and stats:incrementStat("exp", -5))
        local exp = stats:getStat("exp")
        assert(type(exp) == "userdata" and tostring(exp):find("-2"), tostring(exp))
        assert(stats:incrementStat("onlineWins", -3))
        assert(stats:getStat("onlineWins") == -3)
        assert(stats:incrementStat("ExpAward_Dive", 65535) and stats:incrementStat("ExpAward_Dive", 1))
        assert(stats:getStat("ExpAward_Dive") == 0)
        assert(stats:getStat("nothing") == nil)
        assert(stats:incrementStat("nothing", 1) == false)
        assert(stats:getStat("testwins") == nil, "block fields are not named statistics")

        stats.test.runsScored = 100
        stats.oneday.runsScored = 200
        stats:getStatsForMatchType(native.EMatchType.MT_T20).runsScored = 300
        stats:getStatsForMatchType(native.EMatchType.MT_Other).runsScored = 400
        assert(stats.t20.runsScored == 300)
        assert(stats:getOverallTotalForIndiviualStat_runsScored() == 1000)
        stats.oneday.wins = 65535
        local extra = native.CPartyMemberStatsMatchType()
        extra.wins = 1
        stats.oneday:addStats(extra)
        assert(stats.oneday.wins == 0)

        local copy = native.CPartyMemberStats()
        copy:processSavedData(stats:getSaveData(), 0)
        assert(copy.other.runsScored == 400 and copy.xp == 0xFFFFFFFE)
        assert(not pcall(copy.processSavedData, copy, stats:getSaveData(), -1))
        assert(not pcall(copy.processSavedData, copy, native.CDataBuffer(4), 5))
    )lua"),
              "");
}

} // namespace
