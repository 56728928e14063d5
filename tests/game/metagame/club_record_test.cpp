// The club record the lists read: a new club's fields, texts read within
// their fields whatever the bytes, counts read within their capacities, and
// a player's role decided from the skills.
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ClubRecord, NewClubsAndTheirEra)
{
    const CClub club(7);
    EXPECT_EQ(club.id, 7);
    EXPECT_EQ(club.era, ClubEra_CurrentGeneration);
    EXPECT_EQ(std::string(club.getEraKey()), "CurrentGeneration");
    EXPECT_EQ(club.sponsor, 1);
    EXPECT_EQ(club.onDiscId, 65535);
    EXPECT_EQ(CClub().id, CClub::NO_ID);
    CClub other;
    other.era = 9;
    EXPECT_EQ(std::string(other.getEraKey()), "Year1970s");
    other.era = 200;
    EXPECT_EQ(std::string(other.getEraKey()), "") << "an era outside the enum names nothing";
    CClubManager manager;
    ASSERT_NE(manager.addClub(12), nullptr);
    EXPECT_EQ(manager.getClub(12)->id, 12) << "a manager's new club takes its id";
    EXPECT_EQ(manager.getClub(13), nullptr);
}

TEST(ClubRecord, TextsAndCountsStayInsideTheirFields)
{
    // Bytes as a damaged save may hold them: no terminators, wild counts.
    CClub club;
    memset(static_cast<void*>(&club), 'x', sizeof club);
    EXPECT_EQ(club.getName().length(), 24);
    EXPECT_EQ(club.getIconKey().length(), 8);
    EXPECT_EQ(std::string(club.getEraKey()), "");
    club.rosterCount = 1000;
    club.lineupCount = -3;
    EXPECT_EQ(club.playerCount(), CClub::MAX_ROSTER_SIZE);
    EXPECT_EQ(club.getLineupByOrder(0), nullptr);
    club.lineupCount = 99;
    EXPECT_EQ(club.getLineupByOrder(7), &club.lineups[7]);
    EXPECT_EQ(club.getLineupByOrder(8), nullptr);
    EXPECT_EQ(club.getPlayerIdAt(30), CPlayer::INVALID_PLAYER_ID);
    EXPECT_EQ(club.getPlayerIdAt(-1), CPlayer::INVALID_PLAYER_ID);
    club.roster[29] = 42;
    EXPECT_EQ(club.getPlayerIdAt(29), 42);
}

TEST(PlayerRole, DecidedFromTheSkills)
{
    struct Case {
        uint16_t bat, bowl; // each of the six skills of the group
        PlayerRole role;
    };
    const Case cases[] = {
        {0, 0, RoleAllRounder},      {100, 0, RoleBatsman},    {0, 100, RoleBowler},
        {70, 30, RoleBatsman},       {30, 70, RoleBowler}, // exactly 70 per cent counts
        {69, 31, RoleAllRounder},    {500, 500, RoleAllRounder},
        {1350, 578, RoleBatsman},    {1350, 579, RoleAllRounder},
    };
    for (const Case& c : cases) {
        CPlayer player;
        for (int32_t i = 0; i < 6; ++i) {
            player.skills.skills[i] = c.bat;
            player.skills.skills[i + 6] = c.bowl;
        }
        EXPECT_EQ(player.role(), c.role) << c.bat << "/" << c.bowl;
    }
}

} // namespace
