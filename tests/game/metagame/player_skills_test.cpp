// What the screens read of a player's skills: the role by the 70 per cent
// rule, the rank within a role at its thresholds, the percents, and the
// skill names by bowler type and arm.
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/players/paSkillLabels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CPlayerSkills skillsOf(uint16_t bat, uint16_t bowl)
{
    CPlayerSkills s;
    for (int i = 0; i < 12; ++i)
        s.skills[i] = i < 6 ? bat : bowl;
    return s;
}

TEST(PlayerSkills, RoleFromTheSkillTotals)
{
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
    EXPECT_EQ(skillsOf(1013, 0).determineRank(), 4) << "all six batting skills at 0.75";
    EXPECT_EQ(skillsOf(1012, 0).determineRank(), 2) << "just below 0.75: rank 3 fails, rank 2 holds";
    EXPECT_EQ(skillsOf(0, 1013).determineRank(), 4) << "a bowler on the bowling skills";
    EXPECT_EQ(CPlayerSkills().determineRank(), 0);
    EXPECT_EQ(skillsOf(945, 945).determineRank(), 4) << "an all-rounder at 0.7 both ways";
    EXPECT_EQ(skillsOf(944, 944).determineRank(), 2) << "below 0.7 at the top: rank 3 fails too";
    CPlayerSkills allRounder = skillsOf(743, 743);
    allRounder.skills[4] = allRounder.skills[10] = 945;
    EXPECT_EQ(allRounder.determineRank(), 3) << "the best of each at 0.7, the third at 0.55";
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9, 11})
        allRounder.skills[i] = i == 0 || i == 6 ? 743 : 742;
    EXPECT_EQ(allRounder.determineRankForRole(RoleAllRounder), 2) << "the third below 0.55";
    EXPECT_EQ(skillsOf(675, 675).determineRank(), 2);
    EXPECT_EQ(skillsOf(405, 405).determineRank(), 1);
    EXPECT_EQ(skillsOf(404, 404).determineRank(), 0);
    CPlayerSkills sorted;
    const uint16_t bat[6] = {1013, 100, 1013, 810, 900, 1000};
    for (int i = 0; i < 6; ++i)
        sorted.skills[i] = bat[i];
    EXPECT_EQ(sorted.determineRankForRole(RoleBatsman), 2) << "sorted best first: p2 0.75, p6 below 0.6, p4 0.66";
    EXPECT_EQ(sorted.determineRankForRole(RoleWicketKeeper), 2);
    EXPECT_EQ(sorted.determineRankForRole(7), 0) << "no such role";
    CPlayer player;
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
    EXPECT_DEATH(skillLabelKey(12, 0, true), "outside 0-11");
}

} // namespace
