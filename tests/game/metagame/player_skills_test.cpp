// What the screens read of a player's skills: the role by the 70 per cent
// rule, the rank within a role at its thresholds, the percents, and the
// skill names by bowler type and arm.
#include "engine/core/math/random/paRand15.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/players/paSkillLabels.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a record with bat in slots 0-5 and bowl in slots 6-11, the split that the group totals
// and roles rely on. It writes the array directly, so the setters' limit of 1350 does not apply
// here and callers must pick values in range themselves.
CPlayerSkills skillsOf(uint16_t bat, uint16_t bowl)
{
    CPlayerSkills s;
    for (int i = 0; i < 12; ++i)
        s.skills[i] = i < 6 ? bat : bowl;
    return s;
}

TEST(PlayerSkills, RoleFromTheSkillTotals)
{
    // Each pair of braces names the first skill and leaves the other five at 0, so the totals are
    // easy to read: 700 of 1000 is exactly 70 per cent and counts, 699 does not. 7 against 3 shows
    // that the share decides and not the size, and an empty record falls to all-rounder.
    const struct {
        uint16_t bat[6];
        uint16_t bowl[6];
        PlayerRole role;
    } cases[] = {
        {{700}, {300}, RoleBatsman},
        {{699}, {301}, RoleAllRounder},
        {{300}, {700}, RoleBowler},
        {{}, {}, RoleAllRounder},
        {{7}, {3}, RoleBatsman},
        {{1350, 1350, 1350, 1350, 1350, 1350}, {1350, 1350, 1350, 1350, 1350, 1350}, RoleAllRounder},
    };
    for (const auto& c : cases) {
        CPlayerSkills s;
        for (int i = 0; i < 6; ++i) {
            s.skills[i] = c.bat[i];
            s.skills[6 + i] = c.bowl[i];
        }
        EXPECT_EQ(determineRoleFromSkills(s), c.role) << c.bat[0] << "/" << c.bowl[0];
    }
}

TEST(PlayerSkills, RankWithinTheRole)
{
    // The limit is 1350, so 0.75 of it is 1012.5: 1013 is the first whole value to pass and 1012
    // the last to fail.
    EXPECT_EQ(skillsOf(1013, 0).determineRank(), 4) << "all six batting skills at 0.75";
    EXPECT_EQ(skillsOf(1012, 0).determineRank(), 2) << "just below 0.75: rank 3 fails, rank 2 holds";
    EXPECT_EQ(skillsOf(0, 1013).determineRank(), 4) << "a bowler on the bowling skills";
    EXPECT_EQ(CPlayerSkills().determineRank(), 0);
    // 945 is exactly 0.7 of 1350, so this also pins the threshold as inclusive.
    EXPECT_EQ(skillsOf(945, 945).determineRank(), 4) << "an all-rounder at 0.7 both ways";
    EXPECT_EQ(skillsOf(944, 944).determineRank(), 2) << "below 0.7 at the top: rank 3 fails too";
    CPlayerSkills allRounder = skillsOf(743, 743);
    // The raised skills sit at slots 4 and 10, in the middle of each group, so the rank must come
    // from the sorted values and not from fixed positions. 743 is just over 0.55 of 1350, which is
    // 742.5.
    allRounder.skills[4] = allRounder.skills[10] = 945;
    EXPECT_EQ(allRounder.determineRank(), 3) << "the best of each at 0.7, the third at 0.55";
    // Slots 4 and 10 are left out and keep 945. Sorted, each group now reads 945, 743, 742, so the
    // best two would still pass and the third alone drops below 0.55.
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9, 11})
        allRounder.skills[i] = i == 0 || i == 6 ? 743 : 742;
    EXPECT_EQ(allRounder.determineRankForRole(RoleAllRounder), 2) << "the third below 0.55";
    EXPECT_EQ(skillsOf(675, 675).determineRank(), 2);
    EXPECT_EQ(skillsOf(405, 405).determineRank(), 1);
    EXPECT_EQ(skillsOf(404, 404).determineRank(), 0);
    CPlayerSkills sorted;
    // Sorted these read 1013, 1013, 1000, 900, 810, 100. Without sorting, the second value would
    // be 100 and the sixth 1000, which gives a different picture of the same player.
    const uint16_t bat[6] = {1013, 100, 1013, 810, 900, 1000};
    for (int i = 0; i < 6; ++i)
        sorted.skills[i] = bat[i];
    EXPECT_EQ(sorted.determineRankForRole(RoleBatsman), 2) << "sorted best first: p2 0.75, p6 below 0.6, p4 0.66";
    // The bowling skills are all 0 here, so a keeper reaching rank 2 shows that the role is ranked
    // on batting.
    EXPECT_EQ(sorted.determineRankForRole(RoleWicketKeeper), 2);
    EXPECT_EQ(sorted.determineRankForRole(7), 0) << "no such role";
    CPlayer player;
    // The player holds no separate role or rank to update: replacing the skills is enough for both
    // getters to follow.
    player.skills = skillsOf(1013, 0);
    EXPECT_EQ(player.role(), RoleBatsman);
    EXPECT_EQ(player.rank(), 4);
}

TEST(PlayerSkills, Percents)
{
    CPlayerSkills s;
    s.skills[0] = 675;
    s.skills[1] = 1350;
    EXPECT_FLOAT_EQ(s.getSkillPercent(0), 0.5f);
    EXPECT_EQ(s.getSkillPercent(1), 1.0f);
    EXPECT_EQ(s.getSkillPercent(2), 0.0f);
}

TEST(PlayerSkills, LabelsByBowlerTypeAndArm)
{
    // For types 3 and 4 the arm changes the label. Slots 6 and 8 of a right-arm type 3 match those
    // of a left-arm type 4 (Slider, Googly), and the other two pairings share ArmBall and Doosra.
    // Slot 7 of type 4 stays OffBreak for both arms.
    const struct {
        int32_t skill;
        uint8_t type;
        bool rightArm;
        const char* key;
    } cases[] = {
        {0, 3, true, "FrontFoot"},    {5, 0, false, "OffSide"},   {6, 0, true, "OutSwing"},
        {11, 2, false, "OffCutter"},  {6, 3, true, "Slider"},     {8, 3, true, "Googly"},
        {6, 4, true, "ArmBall"},      {7, 4, true, "OffBreak"},   {8, 4, true, "Doosra"},
        {6, 3, false, "ArmBall"},     {7, 3, false, "LegBreak"},  {8, 3, false, "Doosra"},
        {6, 4, false, "Slider"},      {7, 4, false, "OffBreak"},  {8, 4, false, "Googly"},
        {11, 4, false, "TopSpinner"}, {9, 3, true, "Drift"},      {10, 4, true, "Flight"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(skillLabelKey(c.skill, c.type, c.rightArm), c.key)
            << c.skill << " " << int(c.type) << " " << c.rightArm;
        EXPECT_STREQ(skillLabel(c.skill, c.type, c.rightArm), c.key) << "no string table: the key itself";
    }
    // 12 is the first index past the end. The death test runs the call in a child process and
    // matches the message, so the abort does not end the whole run.
    EXPECT_DEATH(skillLabelKey(12, 0, true), "outside 0-11");
}

TEST(PlayerSkills, SettersHoldTheLimitWhereTheyShould)
{
    CPlayerSkills s;
    s.setSkillValue(kSkill_BackFoot, 2000);
    EXPECT_EQ(s.skills[1], 1350);
    s.setSkillPercent(kSkill_FlatBat, 0.5f);
    EXPECT_EQ(s.skills[3], 675);
    s.setSkillPercent(kSkill_FlatBat, 3.0f);
    EXPECT_EQ(s.skills[3], 1350);
    s.setSkillPercent(kSkill_FlatBat, -0.5f);
    EXPECT_EQ(s.skills[3], 0) << "below 0 holds at 0";
    s.skills[4] = 100;
    // 100 - 5000 is negative, so the sum has to be made in a signed type and clamped before it
    // goes back into 16 bits; otherwise it would wrap to a large value and end at 1350.
    s.adjustSkillBy(kSkill_OnSide, -5000);
    EXPECT_EQ(s.skills[4], 0);
    s.skills[4] = 1000;
    s.adjustSkillBy(kSkill_OnSide, 500);
    EXPECT_EQ(s.skills[4], 1350);
    // The 150 points cut off by the previous call are not remembered: the subtraction starts from
    // 1350 and gives 1000, not 1150.
    s.adjustSkillBy(kSkill_OnSide, -350);
    EXPECT_EQ(s.skills[4], 1000);

    // Unlike the single-skill setters, the whole-record setters store what they are given, so a
    // record can hold values above 1350 afterwards. 2.0 gives 2 x 1350 = 2700.
    s.setAllToValue(2000);
    for (uint16_t v : s.skills)
        EXPECT_EQ(v, 2000) << "no limit for the whole record";
    s.setAllToPercent(2.0f);
    for (uint16_t v : s.skills)
        EXPECT_EQ(v, 2700);
    s.clear();
    EXPECT_EQ(s.getTotal(), 0u);
}

TEST(PlayerSkills, GroupsAndTheirExtremes)
{
    CPlayerSkills s;
    EXPECT_EQ(s.getStrongestBattingSkill(), kSkill_FrontFoot) << "ties go to the lower skill";
    EXPECT_EQ(s.getWeakestBowlingSkill(), kSkill_BowlingA);
    // Every extreme occurs twice in its group: 900 at slots 1 and 3, 100 at 2 and 4, 1350 at 6 and
    // 8, 30 at 7 and 9. The lower slot must win each time.
    const uint16_t values[12] = {500, 900, 100, 900, 100, 700, 1350, 30, 1350, 30, 800, 200};
    for (int i = 0; i < 12; ++i)
        s.skills[i] = values[i];
    EXPECT_EQ(s.getStrongestBattingSkill(), kSkill_BackFoot);
    EXPECT_EQ(s.getWeakestBattingSkill(), kSkill_StraightBat);
    EXPECT_EQ(s.getStrongestBowlingSkill(), kSkill_BowlingA);
    EXPECT_EQ(s.getWeakestBowlingSkill(), kSkill_BowlingB);
    EXPECT_EQ(s.getBattingSkillsTotal(), 3200u);
    EXPECT_EQ(s.getBowlingSkillsTotal(), 3760u);
    // The percent is the average of the six skills against the limit: 3200 / 6 / 1350 is about
    // 0.395.
    EXPECT_FLOAT_EQ(s.getBattingSkillsPercent(), 3200.0f / 6.0f / 1350.0f);
    EXPECT_FLOAT_EQ(s.getBowlingSkillsPercent(), 3760.0f / 6.0f / 1350.0f);
}

TEST(PlayerSkills, ScalingHandsTheExcessOn)
{
    const struct {
        uint16_t bat, bowl;
        float factor;
        uint16_t wantBat, wantBowl;
    } cases[] = {
        {1000, 0, 2.0f, 1350, 650},     // 6 x 650 excess spread one point a sweep
        {1000, 1000, 2.0f, 1350, 1350}, // nowhere to go: dropped
        {1000, 500, 0.5f, 500, 250},    //
        {1000, 500, -1.0f, 0, 0},       // no negative skills
    };
    for (const auto& c : cases) {
        CPlayerSkills s = skillsOf(c.bat, c.bowl);
        s.scaleBy(c.factor);
        EXPECT_EQ(s.skills[0], c.wantBat) << c.factor;
        EXPECT_EQ(s.skills[11], c.wantBowl) << c.factor;
        // The inputs are equal within a group, so the two ends of each group must stay equal; a
        // sweep that stopped early would show up here.
        EXPECT_EQ(s.skills[5], s.skills[0]);
        EXPECT_EQ(s.skills[6], s.skills[11]);
    }
    CPlayerSkills uneven;
    uneven.skills[0] = 1000;
    uneven.scaleBy(1.5f);
    EXPECT_EQ(uneven.skills[0], 1350);
    // 11 x 13 = 143 points go out in full sweeps, and the last 7 reach skills 1 to 7, which is why
    // slot 7 has 14 and slot 8 has 13. The total stays at 1000 x 1.5.
    EXPECT_EQ(uneven.skills[1], 14) << "150 excess over eleven skills: 13 sweeps, then 7 more from skill 1";
    EXPECT_EQ(uneven.skills[7], 14);
    EXPECT_EQ(uneven.skills[8], 13);
    EXPECT_EQ(uneven.getTotal(), 1500u);
}

TEST(PlayerSkills, AddDifferenceCarriesAChange)
{
    CPlayerSkills from = skillsOf(500, 500);
    CPlayerSkills to = skillsOf(600, 100);
    CPlayerSkills s = skillsOf(1300, 200);
    // The change is the second record minus the first, skill by skill: 1300 + 100 and 200 - 400,
    // each then clamped to 0-1350.
    s.addDifference(from, to);
    EXPECT_EQ(s.skills[0], 1350) << "+100 held at the limit";
    EXPECT_EQ(s.skills[6], 0) << "-400 held at 0";
}

TEST(PlayerSkills, RandomiseHandsOutEveryPointItCan)
{
    // The cases cover plenty of room, too little room (12 x 50 = 600 for 1000 points) and shares
    // outside 0-1, which must still place all the points.
    const struct {
        uint16_t start;
        int32_t points;
        float share;
    } cases[] = {{0, 3000, 0.25f}, {0, 7, 0.5f}, {1300, 1000, 0.0f}, {1200, 2000, 1.0f}, {0, 20000, 0.5f},
                 {0, 500, 7.0f},   {0, 500, -2.0f}};
    for (const auto& c : cases) {
        // The process-wide generator keeps its state between cases, so it is seeded for each one;
        // a case then gives the same result whatever ran before it.
        processRand15().seed(7);
        CPlayerSkills s = skillsOf(c.start, c.start);
        Random random(1234);
        const int32_t left = s.randomise(random, c.points, c.share);
        const uint32_t placed = s.getTotal() - 12u * c.start;
        // The rule for every case: points placed plus points returned equal the points asked for,
        // so none are lost or invented.
        EXPECT_EQ(placed + uint32_t(left), uint32_t(c.points)) << c.points << " " << c.share;
        for (uint16_t v : s.skills)
            EXPECT_LE(v, 1350);
        if (c.points <= 12 * (1350 - c.start))
            EXPECT_EQ(left, 0) << "room enough: everything placed; " << c.points;
    }
    CPlayerSkills bowling;
    Random random(99);
    // The share is the part that goes to bowling. 600 points fit easily in six empty skills, and
    // the totals checked here do not depend on the draws, so the process-wide generator needs no
    // new seed.
    EXPECT_EQ(bowling.randomise(random, 600, 1.0f), 0);
    EXPECT_EQ(bowling.getBattingSkillsTotal(), 0u) << "all points to the bowling skills";
    EXPECT_EQ(bowling.getBowlingSkillsTotal(), 600u);

    CPlayerSkills full = skillsOf(1350, 1350);
    EXPECT_EQ(full.randomise(random, 500, 0.5f), 500) << "no room: every point comes back";
    CPlayerSkills none;
    EXPECT_EQ(none.randomise(random, 0, 0.5f), 0);
    // A negative amount is treated like 0: nothing is taken away and nothing is returned.
    EXPECT_EQ(none.randomise(random, -40, 0.5f), 0);
    EXPECT_EQ(none.getTotal(), 0u);
}

TEST(PlayerSkills, RandomiseRepeatsWithBothGeneratorsSeeded)
{
    CPlayerSkills a, b;
    processRand15().seed(5);
    Random first(42);
    a.randomise(first, 4000, 0.4f);
    // The first run has moved the process-wide generator on, so it must be put back before the
    // second; a fresh Random alone would not restore the same starting state.
    processRand15().seed(5);
    Random second(42);
    b.randomise(second, 4000, 0.4f);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(a.skills[i], b.skills[i]) << i;
}

TEST(PlayerSkills, KeyedReadHoldsTheLimit)
{
    paKeyedBlob layout;
    layout.addField("skill0", 4);
    layout.addField("skill1", 1);
    layout.addField("skill2", 2);
    // The buffer takes its size from the layout, so all fields have to be added before this line.
    CDataBuffer buffer(int32_t(layout.getDataSize()));
    // Field values are stored high byte first, and the three widths of 4, 1 and 2 bytes must all
    // read into the same 16-bit skills. 4000 does not fit the limit and is held at 1350.
    const uint8_t skill0[4] = {0, 0, 0x0f, 0xa0}; // 4000
    const uint8_t skill1[1] = {200};
    const uint8_t skill2[2] = {0x03, 0xe8}; // 1000
    layout.writeField(&buffer, 0, "skill0", skill0, 4);
    layout.writeField(&buffer, 0, "skill1", skill1, 1);
    layout.writeField(&buffer, 0, "skill2", skill2, 2);
    // Starting from 77 shows that a field absent from the layout is overwritten with 0 and does
    // not keep its old value. The read still reports success.
    CPlayerSkills s = skillsOf(77, 77);
    ASSERT_TRUE(s.readKeyed(layout, &buffer, 0));
    EXPECT_EQ(s.skills[0], 1350);
    EXPECT_EQ(s.skills[1], 200);
    EXPECT_EQ(s.skills[2], 1000);
    EXPECT_EQ(s.skills[7], 0) << "a missing skill reads 0";
}

TEST(PlayerSkills, SkillNamesAreTheLabels)
{
    // Slot 7 keeps its name for both arms while slot 6 changes, so together the four calls show
    // that the arm is passed through to the label lookup.
    EXPECT_STREQ(CPlayerSkills::getSkillName(kSkill_BowlingB, 4, true), "OffBreak");
    EXPECT_STREQ(CPlayerSkills::getSkillName(kSkill_BowlingB, 4, false), "OffBreak");
    EXPECT_STREQ(CPlayerSkills::getSkillName(kSkill_BowlingA, 4, true), "ArmBall");
    EXPECT_STREQ(CPlayerSkills::getSkillName(kSkill_BowlingA, 4, false), "Slider");
}

TEST(PlayerSkills, Lua)
{
    tvtest::LuaState L([](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_CPlayerSkillsRegistration); });
    // The script returns an empty string when every assert holds. Setting -1 arrives as 65535 in
    // 16 bits and is held at 1350. The skills table counts from 1 and holds percents, so t[6] is
    // OffSide at 1. The clone's total of 24000 beside the unchanged 3025 shows that it is an
    // independent copy, and set then carries 2000 across without a limit.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local S = native.CPlayerSkills
        local PS = native.PlayerSkill
        local s = S()
        assert(S.SINGLE_SKILL_MAX_VALUE == 1350)
        assert(s:getStrongestBattingSkill() == PS.FrontFoot)
        s:setSkillValue(PS.OffSide, 2000)
        assert(s:getSkillValue(PS.OffSide) == 1350)
        s:setSkillValue(PS.BowlingSkillF, -1)
        assert(s:getSkillValue(PS.BowlingSkillF) == 1350, "taken as 16 bits")
        s:adjustSkillBy(PS.BowlingSkillF, -350)
        assert(s:getSkillValue(PS.BowlingSkillF) == 1000)
        s:setSkillPercent(PS.FrontFoot, 0.5)
        assert(s:getSkillPercent(PS.FrontFoot) == 675 / 1350 or math.abs(s:getSkillPercent(PS.FrontFoot) - 0.5) < 1e-6)
        local t = s.skillsTable
        assert(#t == 12 and t[6] == 1 and t[2] == 0)
        local c = s:clone()
        c:setAllToValue(2000)
        assert(c:getTotal() == 24000 and s:getTotal() == 675 + 1350 + 1000)
        s:set(c)
        assert(s:getSkillValue(PS.FrontFoot) == 2000)
        assert(s:determineRankForRole(native.PlayerRole.RoleBowler) == 4)
        assert(s:getStrongestBowlingSkill() == PS.BowlingSkillA)
        assert(S.getSkillName(PS.BowlingSkillA, 0, true) == "OutSwing" and S.getSkillName(PS.BowlingSkillA, 4, false) == "Slider")
        local r = S()
        r:randomise(native.Random(3), 600, 0.5)
        assert(r:getBattingSkillsTotal() == 300 and r:getBowlingSkillsTotal() == 300)
        local ok, message = pcall(function() s:getSkillValue(3) end)
        assert(not ok, "a plain number is no PlayerSkill")
    )lua"),
              "");
}

} // namespace

