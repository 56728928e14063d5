// A match club made from a club and its players: set-up, replacing a
// player, censoring, the sharing and appearance questions, the release at
// the end of its life, the club's making of room, and the scripts' view.
#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/metagame/player_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Players 100, 101, ... with falling skill totals, on the club's roster.
struct ClubFixture {
    // The club's roster holds ids, while the players themselves live in this manager, so setting
    // up a match club needs both.
    std::unique_ptr<CPlayerManager> players = tvtest::madePlayerManager();
    // The club's id, which a match club made from it takes over.
    CClub club{7};

    // The captain and keeper are fixed at 100 and 101, so a count of at least two keeps both on
    // the roster.
    explicit ClubFixture(int32_t count)
    {
        writeFixedText(club.name, "Harbour Hawks");
        writeFixedText(club.hudName, "HAW");
        writeFixedText(club.icon, "hawks");
        writeFixedText(club.shirtName, "HAWKS");
        writeFixedText(club.homeGroundName, "Quay Oval");
        writeFixedText(club.homeGroundLocation, "Port Elm");
        club.era = ClubEra_Year1970s;
        club.grading = 2;
        club.sponsor = 3;
        // One entry of each commentary array is set, at the index from which the match club's
        // short name and north end name are expected to come.
        club.commentary[3] = 812;
        club.homeGroundCommentary[2] = 19;
        club.seasonalLocation = 4;
        for (int32_t i = 0; i < count; ++i) {
            CPlayer* player = tvtest::addPlayerAt(*players, 100 + i);
            writeFixedText(player->identity.surname, ("Player" + std::to_string(i)).c_str());
            // Skill s of player i is 1300 - 40 * i - s. Player 0 runs from 1300 down to 1289 and
            // player 11 starts at 860, so each player's total is 12 * 40 = 480 below the one
            // before him.
            for (int32_t s = 0; s < 12; ++s)
                player->skills.skills[s] = uint16_t(1300 - 40 * i - s);
            // Player 100 counts as not shipped; the others get 501, 502 and so on, which differ
            // from their ids so that the two cannot be mistaken for each other.
            player->onDiscId = uint16_t(i == 0 ? CPlayer::NOT_SHIPPED_ON_DISC : 500 + i);
            club.addPlayer(100 + i);
        }
        for (const char* name : {"Home", "Away"}) {
            CUniform* uniform = club.addNewUniform();
            writeFixedText(uniform->name, name);
        }
        for (const char* name : {"First", "Second"}) {
            CClubLineup lineup;
            writeFixedText(lineup.name, name);
            // With fewer than twelve players the ids repeat: five players put 102 in places 2 and
            // 7. With more than twelve, those from 112 on are in no lineup. A count of 0 divides
            // by 1 to avoid a remainder by zero.
            for (int32_t place = 0; place < 12; ++place)
                lineup.players[place] = 100 + place % (count > 0 ? count : 1);
            lineup.captainId = 100;
            lineup.wicketKeeperId = 101;
            club.addLineup(lineup);
        }
    }
    // The null argument stands for the shipped players, so a club made this way has no list of
    // changed appearances.
    std::unique_ptr<CMatchClub> matchClub(int32_t lineupIndex, int32_t uniformIndex)
    {
        auto match = std::make_unique<CMatchClub>();
        match->setupFromClub(club, *players, nullptr, lineupIndex, uniformIndex);
        return match;
    }
};

TEST(MatchClub, SetUpFromAClubCopiesItsRosterInOrderAndItsDetails)
{
    ClubFixture f(11);
    // Both flags are set before the match club is made, because it takes their values at set-up.
    f.club.setStringsValidForOnline(false);
    f.club.setFlag(CClub::kUserCreatedContent, true);
    auto match = f.matchClub(1, 1);
    ASSERT_EQ(match->playerIds.count, 11);
    EXPECT_EQ(match->players.getCount(), 11);
    for (int32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(match->getPlayerIdByIndex(i), 100 + i);
        ASSERT_NE(match->getPlayer(100 + i), nullptr);
        // The whole object is compared as bytes, so the copy must carry every field and even the
        // padding.
        EXPECT_EQ(memcmp(match->getPlayer(100 + i), f.players->getPlayer(100 + i), sizeof(CPlayer)), 0);
    }
    EXPECT_EQ(match->id, 7);
    EXPECT_STREQ(match->name, "Harbour Hawks");
    EXPECT_STREQ(match->icon, "hawks");
    EXPECT_STREQ(match->lineup.name, "Second");
    EXPECT_STREQ(match->uniform.name, "Away");
    EXPECT_EQ(match->era, ClubEra_Year1970s);
    EXPECT_EQ(match->grading, 2);
    EXPECT_EQ(match->sponsor, 3);
    EXPECT_EQ(match->commentaryShortName, 812);
    EXPECT_EQ(match->homeGroundNorthEndCommentryName, 19);
    EXPECT_EQ(match->seasonalLocation, 4);
    EXPECT_STREQ(match->homeGroundLocation, "Port Elm");
    EXPECT_EQ(match->stringsValidForOnline, 0);
    EXPECT_EQ(match->isConsideredToBeUserCreatedContent, 1);
    EXPECT_TRUE(match->validate());
}

TEST(MatchClub, SetUpLineupAndUniformIndexes)
{
    ClubFixture f(12);
    // A lineup index of -1 means no lineup and leaves the name empty, while a uniform index of -1
    // gives the first uniform. Indexes past the end, 5 and 9 here, fall back to the first of
    // either kind.
    struct Case {
        int32_t lineup;
        int32_t uniform;
        const char* lineupName;
        const char* uniformName;
    } cases[] = {{-1, -1, "", "Home"}, {0, 0, "First", "Home"}, {5, 9, "First", "Home"}, {1, 1, "Second", "Away"}};
    for (const Case& c : cases) {
        auto match = f.matchClub(c.lineup, c.uniform);
        EXPECT_STREQ(match->lineup.name, c.lineupName) << c.lineup;
        EXPECT_STREQ(match->uniform.name, c.uniformName) << c.uniform;
    }
}

TEST(MatchClub, AppearancesChangedSinceShippingAreListedOnce)
{
    ClubFixture f(3);
    auto onDisc = tvtest::madePlayerManager();
    for (int32_t i = 0; i < 3; ++i) {
        CPlayer* player = f.players->getPlayer(100 + i);
        // Replaces the fixture's on-disc ids, so that player 100 counts as shipped as well.
        player->onDiscId = uint16_t(100 + i);
        CPlayer shipped = *player;
        // Flipping the lowest bit of the version is enough to make the shipped appearance of 101
        // differ from his present one.
        if (i == 1)
            shipped.visual.common.version ^= 1;
        *tvtest::addPlayerAt(*onDisc, 100 + i) = shipped;
    }
    f.club.addPlayer(101); // a repeated roster id is listed once
    // Writes the second 101 straight into the roster, so that the repeat is there whatever
    // addPlayer did with it.
    f.club.roster[f.club.rosterCount++] = 101;
    auto match = std::make_unique<CMatchClub>();
    match->setupFromClub(f.club, *f.players, onDisc.get(), -1, -1);
    ASSERT_EQ(match->playerIdsWhoHaveNonOnDiscVisuals.count, 1);
    EXPECT_EQ(match->playerIdsWhoHaveNonOnDiscVisuals.ids[0], 101);
    uint16_t onDiscId = 0;
    // A player on the list has no usable appearance on disc, so the question answers false. Player
    // 102 is unchanged and answers his on-disc id.
    EXPECT_FALSE(match->getOnDiscIdForPlayerVisual(101, &onDiscId));
    ASSERT_TRUE(match->getOnDiscIdForPlayerVisual(102, &onDiscId));
    EXPECT_EQ(onDiscId, 102);

    // Without the shipped players nothing is listed: each answers his own.
    auto plain = f.matchClub(-1, -1);
    EXPECT_EQ(plain->playerIdsWhoHaveNonOnDiscVisuals.count, 0);
    ASSERT_TRUE(plain->getOnDiscIdForPlayerVisual(101, &onDiscId));
    EXPECT_EQ(onDiscId, 101);
    EXPECT_FALSE(plain->getOnDiscIdForPlayerVisual(999, &onDiscId)) << "not in the table";
}

TEST(MatchClub, ReplacingTheThirdOfFiveKeepsItsPlaceCaptaincyAndKeeping)
{
    ClubFixture f(5);
    auto match = f.matchClub(0, 0);
    // One player holds a place, the captaincy and the gloves, so a single replacement has to
    // update all three.
    match->lineup.captainId = 102;
    match->lineup.wicketKeeperId = 102;
    match->playerIdsWhoHaveNonOnDiscVisuals.append(102);
    // A copy of a sound player under a new id, so that nothing but the id could make the
    // replacement fail.
    CPlayer incoming = *f.players->getPlayer(100);
    incoming.id = 900;
    ASSERT_TRUE(match->replacePlayer(102, incoming));
    // The new id takes the old one's position in the list of ids; it is not added at the end.
    const int32_t order[5] = {100, 101, 900, 103, 104};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(match->getPlayerIdByIndex(i), order[i]);
    EXPECT_EQ(match->getPlayer(102), nullptr);
    ASSERT_NE(match->getPlayer(900), nullptr);
    EXPECT_EQ(match->lineup.players[2], 900);
    EXPECT_EQ(match->lineup.players[7], 102) << "only the first place holding the old id";
    EXPECT_EQ(match->lineup.captainId, 900);
    EXPECT_EQ(match->lineup.wicketKeeperId, 900);
    EXPECT_EQ(match->playerIdsWhoHaveNonOnDiscVisuals.ids[0], 102) << "that list is not changed";
    // The player table lost one entry and gained another, so its structure is checked as well as
    // its contents.
    EXPECT_TRUE(match->players.isSound());

    // The refusals must leave the club as it was: the count is still 5 after both of them.
    EXPECT_FALSE(match->replacePlayer(555, incoming)) << "an old id not listed";
    incoming.id = CPlayer::INVALID_PLAYER_ID;
    EXPECT_FALSE(match->replacePlayer(100, incoming));
    EXPECT_EQ(match->playerIds.count, 5);
}

TEST(MatchClub, CensoringFollowsTheClubsAndEachPlayersOwnFlags)
{
    ClubFixture f(3);
    // Three cases in one club: 100 is plain, 101 has texts that failed the check, and 102 is user
    // content with valid texts.
    f.players->getPlayer(101)->setStringsValidForOnline(false);
    f.players->getPlayer(102)->setFlag(CPlayer::kUserCreatedContent);
    f.club.setFlag(CClub::kUserCreatedContent, true);

    auto kept = f.matchClub(0, 0);
    // With true, user content may stay, so just the texts marked as invalid are replaced. That
    // hits player 101 but neither the club nor player 102.
    kept->censor(true);
    EXPECT_STREQ(kept->name, "Harbour Hawks") << "valid texts kept with user content";
    EXPECT_STREQ(kept->getPlayer(100)->identity.surname, "Player0");
    EXPECT_STRNE(kept->getPlayer(101)->identity.surname, "Player1") << "his own texts failed the check";
    EXPECT_STREQ(kept->getPlayer(102)->identity.surname, "Player2");

    auto dropped = f.matchClub(0, 0);
    // With false, user content goes even when its texts are valid, which now includes the club's
    // names and player 102. Player 100 carries neither mark and keeps his surname.
    dropped->censor(false);
    const std::string name = dropped->name;
    // The replacement keeps the first letter of the old name and puts a hyphen after it.
    EXPECT_EQ(name.substr(0, 2), "H-") << name;
    // The shirt name is the same replacement cut to 12 characters, not a censored form of its own.
    EXPECT_STREQ(dropped->shirtName, std::string(name).substr(0, 12).c_str());
    EXPECT_STREQ(dropped->homeGroundName, Localise("CensoredGroundName"));
    EXPECT_STRNE(dropped->getPlayer(102)->identity.surname, "Player2");
    EXPECT_STREQ(dropped->getPlayer(100)->identity.surname, "Player0");
    EXPECT_EQ(dropped->isConsideredToBeUserCreatedContent, 1) << "the flags keep their values";
}

TEST(MatchClub, LineupPlayersFromTheSharingServer)
{
    ClubFixture f(12);
    auto match = f.matchClub(0, 0);
    EXPECT_FALSE(match->getWereAnyPlayersDownloadedFromSharingServer());
    // Twelve players fill the lineup once, so 105 stands in it. A sharing id alone does not make
    // him a downloaded player; the original author must be set too.
    match->getPlayer(105)->sharing.sharingId = 44;
    EXPECT_FALSE(match->getWereAnyPlayersDownloadedFromSharingServer()) << "no original author";
    match->getPlayer(105)->sharing.originalAuthor = 9;
    EXPECT_TRUE(match->getWereAnyPlayersDownloadedFromSharingServer());
}

TEST(MatchClub, ClearedPlayersLeaveTheTableWithoutRoom)
{
    ClubFixture f(4);
    auto match = f.matchClub(0, 0);
    // Clearing also gives up the table's storage, so its capacity drops to 0 and a later add is
    // refused. This ends the club's life and is no way to empty it for new players.
    match->clearPlayers();
    EXPECT_EQ(match->playerIds.count, 0);
    EXPECT_EQ(match->getPlayer(100), nullptr);
    EXPECT_EQ(match->players.capacity, 0);
    EXPECT_EQ(match->players.slotCount, 0);
    EXPECT_FALSE(match->tryAddPlayer(*f.players->getPlayer(100)));
    EXPECT_FALSE(match->validate()) << "a released club is no club to send";
}

TEST(ClubRoom, ThePlayerInNoLineupGoesFirst)
{
    ClubFixture f(14); // the lineups name 100 to 111
    // Players 112 and 113 are both in no lineup. 112 goes although 113 is weaker, so skill does
    // not decide here, and both lineups survive.
    EXPECT_EQ(f.club.removePlayerToMakeRoom(*f.players), 112);
    EXPECT_EQ(f.club.playerCount(), 13);
    EXPECT_EQ(f.club.lineupCountBounded(), 2);
}

TEST(ClubRoom, OtherwiseTheWeakestGoesWithHisLineups)
{
    ClubFixture f(12);
    CClubLineup other = *f.club.getLineup(0);
    writeFixedText(other.name, "Without");
    // Place 4 held player 104. With 100 written over it, this third lineup is the one that does
    // not name him.
    other.players[4] = 100;
    f.club.addLineup(other);
    // Points a default at the third lineup, index 2, to see it follow when the two before it are
    // removed.
    f.club.defaultLineupIndex[1] = 2;
    // Twelve zero skills put 104 below 111, who would otherwise have the lowest total.
    f.players->getPlayer(104)->skills.clear(); // weaker than 111
    EXPECT_EQ(f.club.removePlayerToMakeRoom(*f.players), 104);
    EXPECT_FALSE(f.club.containsPlayer(104));
    ASSERT_EQ(f.club.lineupCountBounded(), 1) << "both lineups naming 104 are gone";
    EXPECT_STREQ(f.club.getLineup(0)->name, "Without");
    EXPECT_EQ(f.club.defaultLineupIndex[1], 0) << "the default moved down with its lineup";
}

TEST(ClubRoom, AClubLeftWithoutLineupsGetsTheBestAsDefault)
{
    ClubFixture f(12);
    // The lineup behind this default is about to be removed, so the index must come back to 0 and
    // not point past the single lineup left.
    f.club.defaultLineupIndex[2] = 1;
    // Both lineups name all twelve players, so whoever goes takes both with him. Player 111 has
    // the lowest total, and a new lineup has to be made for the club.
    const int32_t removed = f.club.removePlayerToMakeRoom(*f.players);
    EXPECT_EQ(removed, 111) << "the weakest skill total";
    ASSERT_EQ(f.club.lineupCountBounded(), 1);
    const CClubLineup* made = f.club.getLineup(0);
    EXPECT_STREQ(made->name, "Default");
    EXPECT_EQ(made->captainId, 100) << "the strongest player";
    // The new lineup is chosen before 111 leaves the roster, so it still names him after the
    // removal.
    EXPECT_TRUE(made->containsPlayer(111)) << "chosen while still on the roster";
    for (uint8_t index : f.club.defaultLineupIndex)
        EXPECT_EQ(index, 0);
    EXPECT_EQ(f.club.playerCount(), 11);

    // With nobody to remove, the answer is the invalid id and not 0, which could be a player.
    CClub empty(3);
    EXPECT_EQ(empty.removePlayerToMakeRoom(*f.players), CPlayer::INVALID_PLAYER_ID);
}

// ---- Scripts

class MatchClubLua : public tvtest::LuaStateTest {
protected:
    // The scripts are handed a player manager as well as creating match clubs, so both
    // registrations have to run before a script does.
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CMatchClubRegistration);
        luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    }
};

TEST_F(MatchClubLua, ScriptsSetUpReadAndChangeAMatchClub)
{
    ClubFixture f(12);
    // Scripts get bare pointers to the fixture's club and players, so the fixture must outlive the
    // script that uses them.
    luaPushValue<CClub*>(L, &f.club);
    lua_setglobal(L, "club");
    luaPushValue<CPlayerManager*>(L, f.players.get());
    lua_setglobal(L, "players");
    // runLua returns the error text, so an empty string means that every assert held. Scripts
    // count from 1 where the C++ side counts from 0: uniform 2 is index 1, "Away", and lineup 0
    // becomes -1, no lineup. Player 100's on-disc id of 65535 is the value for not shipped.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        local m = N.CMatchClub()
        m:setupFromClub(club, players, nil, 0, 2)
        assert(m.lineup.name == "" and m.uniform.name == "Away", m.uniform.name)
        assert(m:getPlayerIdByIndex(1) == 100 and m:containsPlayer(111))
        assert(m.era == N.ClubEra.Year1970s and m.seasonalLocation == 4 and m.commentaryShortName == 812)
        assert(m.stringsValidForOnline == true)
        local n = 0
        for id, p in pairs(m.playerTable) do n = n + 1 assert(p.id == id) end
        assert(n == 12, n)
        local seen = {}
        for position, p in m:iterPlayers() do seen[#seen + 1] = position .. "=" .. p.id end
        assert(seen[1] == "1=100" and seen[12] == "12=111", table.concat(seen, ","))
        local l = N.CClubLineup()
        m:determineBestLineup(l)
        assert(l.captainId == 100)
        m.lineup = l
        local top, middle, lower, pace, spin = m:determineStarRatingBreakdown()
        assert(top and middle and lower and pace and spin, "five results")
        assert(m:determineRank() >= 0)
        assert(m:getOnDiscIdForPlayerVisual(100) == 65535 and m:getOnDiscIdForPlayerVisual(101) == 501)
        local p = N.CPlayer()
        p.id = 700
        m:replacePlayer(102, p)
        assert(m:getPlayerIdByIndex(3) == 700 and m:getPlayer(102) == nil)
        assert(not m:getWereAnyPlayersDownloadedFromSharingServer())
        m:censor(true)
        local copy = N.CMatchClub()
        copy:set(m)
        assert(copy:getPlayer(700) ~= nil and copy.name == "Harbour Hawks")
        copy.era = N.ClubEra.BadBoys
        assert(copy.era == N.ClubEra.BadBoys)
    )lua"),
              "");
    // Where the C++ calls answer false, scripts get an error with a message. In an empty club
    // position 1 lies outside the range 1-0, and a newly made player still has the invalid id -1.
    struct Refused {
        const char* script;
        const char* message;
    } refused[] = {
        {"local m = native.CMatchClub() m:getPlayerIdByIndex(1)", "outside 1-0"},
        {"local m = native.CMatchClub() m:replacePlayer(5, native.CPlayer())", "-1"},
        {"local m = native.CMatchClub() local p = native.CPlayer() p.id = 4 m:replacePlayer(5, p)", "not in the match club"},
        {"local m = native.CMatchClub() m:getOnDiscIdForPlayerVisual(3)", "not in the match club"},
    };
    for (const Refused& r : refused) {
        const std::string error = tvtest::runLua(L, r.script);
        // The message is searched for as a part, because the error text may hold more than these
        // words.
        EXPECT_NE(error.find(r.message), std::string::npos) << r.script << ": " << error;
    }
}

} // namespace
