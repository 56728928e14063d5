// A club's own operations: roster clean-up and replacement, id remapping,
// uniform and lineup deletion with their default indexes, the rank, the
// copy of chosen groups, censoring, and the scripts' view of them.
#include "engine/asset/content/paStringTable.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/online/CStringVerification.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/metagame/player_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds small clubs in memory, runs one operation on each, and compares the roster, lineups,
// default indexes and flags it leaves behind. The three helpers make and read these fixtures, and
// rosters are filled through addPlayer so that the count and the array agree. The manager tests
// fill whole tables with such clubs to check how ids are handed out and which club a search
// returns. The script tests register both classes in a Lua state and run chunks whose failed
// asserts come back as text, so an empty string means success.
std::vector<int32_t> rosterOf(const CClub& club)
{
    return std::vector<int32_t>(club.roster, club.roster + club.playerCount());
}

CClub clubWithRoster(std::initializer_list<int32_t> ids)
{
    CClub club(1);
    for (int32_t id : ids)
        club.addPlayer(id);
    return club;
}

CClubLineup lineupOf(int32_t first, int32_t captain, int32_t keeper)
{
    CClubLineup lineup;
    // Slots take consecutive ids from first, so a test can tell which slot holds an id: with first
    // 1, id 7 is in slot 6. Captain and keeper are set apart from the slots and need not be among
    // them.
    for (int32_t i = 0; i < CClubLineup::LINEUP_SIZE; ++i)
        lineup.players[i] = first + i;
    lineup.captainId = captain;
    lineup.wicketKeeperId = keeper;
    return lineup;
}

TEST(Club, ANewClub)
{
    const CClub club(4);
    EXPECT_EQ(club.uniformCountBounded(), 0);
    EXPECT_EQ(club.playerCount(), 0);
    EXPECT_EQ(club.lineupCountBounded(), 0);
    EXPECT_EQ(club.onDiscId, CClub::NOT_SHIPPED_ON_DISC);
    EXPECT_TRUE(club.getStringsValidForOnline());
    EXPECT_FALSE(club.getFlag(CClub::kShippedWithGame));
    EXPECT_EQ(club.getDefaultLineup(0), nullptr);
    EXPECT_EQ(std::string(clubEraName(ClubEra_FutureGeneration)), "FutureGeneration");
    EXPECT_EQ(std::string(clubEraName(ClubEra_Year1940s)), "Year1940s");
}

TEST(Club, RosterCleanUpKeepsTheFirstOfEachId)
{
    struct Case {
        std::vector<int32_t> roster, expected;
    };
    // The cases cover repeats mixed with -1, a roster with nothing valid, one that needs no
    // change, and order: 4, 4, -1, 5, 4, 5 must give 4, 5, by first appearance.
    const Case cases[] = {
        {{7, -1, 7, 9, -1, 7}, {7, 9}},
        {{-1, -1, -1}, {}},
        {{1, 2, 3}, {1, 2, 3}},
        {{4, 4, -1, 5, 4, 5}, {4, 5}},
    };
    for (const Case& c : cases) {
        CClub club(1);
        for (int32_t id : c.roster)
            club.addPlayer(id);
        club.removeDuplicateAndInvalidIdsFromRoster();
        EXPECT_EQ(rosterOf(club), c.expected) << c.roster.size();
    }
}

TEST(Club, RosterAddRemoveAndReplace)
{
    CClub club = clubWithRoster({3, 7, 9});
    // Player 7 sits in slot 6 of this lineup and is both captain and keeper, so one replacement
    // has to reach all three places as well as the roster.
    club.addLineup(lineupOf(1, 7, 7));
    club.addLineup(lineupOf(20, 3, 9));
    // The second lineup runs from 20 and does not hold 7, so he is put in slot 4 by hand; this
    // shows that replacement goes on past the first lineup.
    club.lineups[1].players[4] = 7;
    club.replacePlayer(7, 12);
    EXPECT_EQ(rosterOf(club), (std::vector<int32_t>{3, 12, 9}));
    EXPECT_EQ(club.lineups[0].players[6], 12);
    EXPECT_EQ(club.lineups[0].captainId, 12);
    EXPECT_EQ(club.lineups[0].wicketKeeperId, 12);
    EXPECT_EQ(club.lineups[1].players[4], 12);
    EXPECT_FALSE(club.getIsPartOfAnyLineup(7));
    // Id 5 is captain and stands in slot 5 and, after the next line, in slot 9 too. Replacing him
    // must change the first slot and the captaincy, and leave the keeper, who is 6.
    CClubLineup twice = lineupOf(0, 5, 6);
    twice.players[9] = 5;
    twice.replacePlayer(5, 50);
    EXPECT_EQ(twice.players[5], 50);
    EXPECT_EQ(twice.players[9], 5) << "the first place only";
    EXPECT_EQ(twice.captainId, 50);
    EXPECT_EQ(twice.wicketKeeperId, 6);
    EXPECT_TRUE(club.getIsPartOfAnyLineup(12));

    club.replacePlayer(99, 100);
    EXPECT_EQ(rosterOf(club), (std::vector<int32_t>{3, 12, 9})) << "an id not on the roster changes nothing";
    club.removePlayer(3);
    // Id 55 is not on the roster, so this call must change nothing; the call before it closes the
    // gap and turns 3, 12, 9 into 12, 9.
    club.removePlayer(55);
    EXPECT_EQ(rosterOf(club), (std::vector<int32_t>{12, 9}));
    EXPECT_TRUE(club.containsPlayer(9));
    EXPECT_FALSE(club.containsPlayer(3));

    // Two players are left, so 28 of these 40 fit. The ids start at 100, which puts 100 + 27 = 127
    // in the last slot, index 29.
    for (int32_t id = 0; id < 40; ++id)
        club.addPlayer(id + 100);
    EXPECT_EQ(club.playerCount(), CClub::MAX_ROSTER_SIZE) << "a full roster takes no more";
    EXPECT_EQ(club.roster[29], 127);
}

TEST(Club, RemappingGoesThroughTemporaries)
{
    CClub club = clubWithRoster({3, 9, 4});
    club.addLineup(lineupOf(0, 3, 9));
    // Slot 0 would hold id 0. Putting 9 there gives the batting order a mapped id whose new value
    // can be checked directly.
    club.lineups[0].players[0] = 9;
    auto map = std::make_unique<CPlayerIdMap>();
    bool found = false;
    // The two entries swap 3 and 9. Applied in place one after the other, 3 would become 9 and
    // then 3 again, so both players would end with the same id.
    for (auto [from, to] : {std::pair{3, 9}, std::pair{9, 3}}) {
        // insert returns the slot for the key, and the new id is then written into that slot; the
        // found flag is not needed here, as each key is inserted once.
        const int32_t at = map->insert(from, &found);
        map->slotAt(at).value = to;
    }
    club.remapPlayerIds(*map);
    EXPECT_EQ(rosterOf(club), (std::vector<int32_t>{9, 3, 4})) << "swapped ids come out right";
    EXPECT_EQ(club.lineups[0].captainId, 9);
    EXPECT_EQ(club.lineups[0].wicketKeeperId, 3);
    EXPECT_EQ(club.lineups[0].players[0], 3);
    EXPECT_EQ(club.lineups[0].players[4], 4) << "an id without an entry stays";
    EXPECT_EQ(club.lineups[0].players[1], 1) << "ids off the roster are left alone";
}

TEST(Club, DeletingKeepsTheDefaultsOnTheirElements)
{
    CClub club(1);
    for (int32_t i = 0; i < 3; ++i)
        club.addLineup(lineupOf(i * 12, 0, 0));
    // One default index for each of the four match types, chosen to lie above, on and below the
    // lineup that is deleted next.
    const uint8_t defaults[4] = {2, 1, 0, 2};
    memcpy(club.defaultLineupIndex, defaults, 4);
    club.deleteLineup(1);
    // The 2s become 1 because the lineup they named has moved down to 1. The entry that was 1
    // keeps its value and now names that same lineup; 0 is below the gap and stays.
    EXPECT_EQ(std::vector<int>(club.defaultLineupIndex, club.defaultLineupIndex + 4), (std::vector<int>{1, 1, 0, 1}));
    EXPECT_EQ(club.lineups[1].players[0], 24) << "the gap closes";
    club.deleteLineup(7);
    EXPECT_EQ(club.lineupCountBounded(), 2) << "a bad index changes nothing";
    club.deleteLineup(0);
    club.deleteLineup(0);
    EXPECT_EQ(club.lineupCountBounded(), 0);
    EXPECT_EQ(std::vector<int>(club.defaultLineupIndex, club.defaultLineupIndex + 4), (std::vector<int>{0, 0, 0, 0}));
    club.addLineup(lineupOf(0, 0, 0));
    club.addLineup(lineupOf(0, 0, 0));
    // With two lineups a default of 2 is already out of range. Deleting the last lineup leaves the
    // defaults alone, so the first of the two deletions below has to bring all four to 0 by
    // itself.
    memcpy(club.defaultLineupIndex, defaults, 4);
    club.deleteLineup(0);
    club.deleteLineup(0);
    EXPECT_EQ(std::vector<int>(club.defaultLineupIndex, club.defaultLineupIndex + 4), (std::vector<int>{0, 0, 0, 0}));

    CClub kits(1);
    kits.addNewUniform();
    kits.addNewUniform();
    memcpy(kits.defaultUniformIndex, defaults, 4);
    // The two 2s are overwritten because only two uniforms exist; the defaults are now 1, 1, 0, 1,
    // and deleting uniform 0 must turn each 1 into 0.
    kits.defaultUniformIndex[0] = 1;
    kits.defaultUniformIndex[3] = 1;
    kits.deleteUniform(0);
    EXPECT_EQ(std::vector<int>(kits.defaultUniformIndex, kits.defaultUniformIndex + 4), (std::vector<int>{0, 0, 0, 0}));
    kits.deleteUniform(0);
    EXPECT_EQ(kits.uniformCountBounded(), 0);
    // Asks for more uniforms than fit; the count must stop at the capacity, and a further request
    // must return null.
    for (int32_t i = 0; i < 8; ++i)
        kits.addNewUniform();
    EXPECT_EQ(kits.uniformCountBounded(), CClub::MAX_UNIFORMS);
    EXPECT_EQ(kits.addNewUniform(), nullptr);
    EXPECT_EQ(kits.getUniform(6), &kits.uniforms[0]) << "a bad index gives the first slot";
}

TEST(Club, TheLastLineupLeavesItsDefaultsAsTheyWere)
{
    CClub club(1);
    club.addLineup(lineupOf(0, 0, 0));
    // Three of these values are out of range for a single lineup, so a reset or a limit applied on
    // deletion would show.
    const uint8_t defaults[4] = {2, 1, 0, 3};
    memcpy(club.defaultLineupIndex, defaults, 4);
    club.deleteLineup(0);
    EXPECT_EQ(std::vector<int>(club.defaultLineupIndex, club.defaultLineupIndex + 4), (std::vector<int>{2, 1, 0, 3}));
    CClub kits(1);
    kits.addNewUniform();
    memcpy(kits.defaultUniformIndex, defaults, 4);
    kits.deleteUniform(0);
    // Uniforms differ from lineups here: deleting the last one sets all four defaults to 0.
    EXPECT_EQ(std::vector<int>(kits.defaultUniformIndex, kits.defaultUniformIndex + 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST(Club, LineupsNamingAbsentPlayersGo)
{
    CClub club(1);
    // The roster holds ids 0 to 13, which fixes which of the four lineups below can stay.
    for (int32_t id = 0; id < 14; ++id)
        club.addPlayer(id);
    club.addLineup(lineupOf(0, 1, 2));   // kept
    club.addLineup(lineupOf(0, 1, 40));  // keeper gone
    club.addLineup(lineupOf(2, 3, 4));   // kept
    club.addLineup(lineupOf(5, 0, 0));   // batting order runs past the roster
    const uint8_t defaults[4] = {3, 2, 0, 1};
    memcpy(club.defaultLineupIndex, defaults, 4);
    club.deleteLineupsWithMissingPlayers();
    ASSERT_EQ(club.lineupCountBounded(), 2);
    EXPECT_EQ(club.lineups[1].players[0], 2);
    // Two lineups remain, so the highest index is 1: 3 and 2 are cut to 1, while 0 and 1 stay.
    EXPECT_EQ(std::vector<int>(club.defaultLineupIndex, club.defaultLineupIndex + 4), (std::vector<int>{1, 1, 0, 1}))
        << "limited, not shifted";
    // Setting the count directly empties the roster but leaves the lineups in place, so both now
    // name absent players.
    club.rosterCount = 0;
    club.deleteLineupsWithMissingPlayers();
    EXPECT_EQ(club.lineupCountBounded(), 0);
    // When this clean-up removes the last lineups it sets the defaults to 0, whereas deleteLineup
    // leaves them as they were.
    EXPECT_EQ(std::vector<int>(club.defaultLineupIndex, club.defaultLineupIndex + 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST(Club, TheRankIsTheTruncatedMean)
{
    auto players = tvtest::madePlayerManager(64, 0);
    // A fixed seed gives the same skills, and so the same sum, on each run.
    Random random(17);
    CClub club(1);
    uint32_t sum = 0;
    // Players until the mean is not whole, so truncation shows.
    for (int32_t id = 0; id < 64 && (club.playerCount() < 3 || sum % uint32_t(club.playerCount()) == 0); ++id) {
        CPlayer* player = tvtest::addPlayerAt(*players, id);
        player->skills.randomise(random, 3000, 0.5f);
        club.addPlayer(id);
        sum += uint32_t(player->rank());
    }
    // The loop can also end by running out of ids with a whole mean. The test would then not tell
    // truncation from rounding, so it stops here.
    ASSERT_NE(sum % uint32_t(club.playerCount()), 0u);
    club.calculateRank(*players);
    EXPECT_EQ(club.rank, sum / uint32_t(club.playerCount()));
    CClub empty(2);
    // A rank of 9 is set first so that the 0 below must have been written; an empty roster also
    // has no count to divide by.
    empty.rank = 9;
    empty.calculateRank(*players);
    EXPECT_EQ(empty.rank, 0);
}

TEST(Club, ReplaceContentsCopiesOnlyTheChosenGroups)
{
    CClub source = clubWithRoster({5, 6});
    writeFixedText(source.name, "Source");
    source.addNewUniform();
    source.addLineup(lineupOf(0, 0, 0));
    source.sharing.sharingId = 77;
    source.sponsor = 9;
    source.rank = 3;
    source.id = 40;
    source.onDiscId = 12;

    CClub target(2);
    // Both flags are set beforehand to show which survives: the copy clears the shipped flag and
    // keeps the locally edited one.
    target.setFlag(CClub::kShippedWithGame, true);
    target.setFlag(CClub::kLocallyEdited, true);
    // With only the last group chosen, the sharing data comes across while the name, roster and
    // sponsor keep a new club's values.
    target.replaceContents(source, false, false, false, true);
    EXPECT_EQ(target.sharing.sharingId, 77);
    EXPECT_FALSE(target.getFlag(CClub::kShippedWithGame));
    EXPECT_TRUE(target.getFlag(CClub::kLocallyEdited));
    EXPECT_EQ(target.playerCount(), 0);
    EXPECT_EQ(target.name[0], 0);
    EXPECT_EQ(target.sponsor, 1);

    target.replaceContents(source, true, true, true, false);
    EXPECT_EQ(rosterOf(target), rosterOf(source));
    EXPECT_EQ(target.lineupCountBounded(), 1);
    EXPECT_EQ(target.uniformCountBounded(), 1);
    EXPECT_EQ(target.getName(), paString::fromCString("Source"));
    EXPECT_EQ(target.rank, 3);
    // The id and the on-disc id belong to the target and are not copied, even though the source
    // has 40 and 12.
    EXPECT_EQ(target.id, 2);
    EXPECT_EQ(target.onDiscId, CClub::NOT_SHIPPED_ON_DISC);

    // The clubs count as the same although their ids are 2 and 40, so the id takes no part in the
    // comparison.
    EXPECT_TRUE(target.isSameClub(source, false));
    target.sharing.currentAuthor = 5;
    EXPECT_FALSE(target.isSameClub(source, true));
    // The era is compared even when the second argument is false.
    target.era = ClubEra_BadBoys;
    EXPECT_FALSE(target.isSameClub(source, false));

    source.setFlag(CClub::kUserCreatedContent, true);
    source.prepareForShipping();
    EXPECT_FALSE(source.getFlag(CClub::kUserCreatedContent));
    EXPECT_EQ(source.sharing.sharingId, -1);
}

TEST(Club, CensorKeepsTheFirstCharacterWhole)
{
    CClub club(1);
    // The first letter takes two bytes in UTF-8. Keeping only one byte would leave invalid text,
    // so both must survive in front of the dash.
    writeFixedText(club.name, "\xC3\x89toiles");
    writeFixedText(club.homeGroundName, "Park");
    club.censor();
    const std::string expected = "\xC3\x89-" + std::string(Localise("CensoredClubName"));
    // The expected text is cut at each field's own length, counted in bytes, so the club name and
    // the shirt name may end at different places.
    EXPECT_EQ(std::string(club.getName().c_str()), expected.substr(0, CClub::MAX_CLUB_NAME_LENGTH));
    EXPECT_EQ(std::string(readFixedText(club.shirtName).c_str()), expected.substr(0, CClub::MAX_SHIRT_NAME_LENGTH));
    EXPECT_EQ(std::string(readFixedText(club.homeGroundName).c_str()), Localise("CensoredGroundName"));
    EXPECT_EQ(std::string(readFixedText(club.hudName).c_str()), std::string(Localise("CensoredHudName")).substr(0, 3));
}

TEST(ClubManager, IdsStayInsideTheTable)
{
    auto small = std::make_unique<CClubManager>(16);
    EXPECT_EQ(small->getNextClubId(), 0);
    for (int32_t id = 0; id < 16; ++id)
        ASSERT_NE(small->addClub(id), nullptr);
    // Ids 0 to 15 are taken, so the manager returns its marker for a new club instead of 16.
    EXPECT_EQ(small->getNextClubId(), CClubManager::CREATE_NEW_CLUB_ID) << "no id past the table is handed out";
    EXPECT_EQ(small->addClub(20), nullptr);
    EXPECT_FALSE(small->getIsValidClubId(20));
    // Deleting from the middle frees id 5, and the next request must return it, as the lowest free
    // id.
    small->deleteClub(5);
    EXPECT_EQ(small->getNextClubId(), 5);
    EXPECT_EQ(small->getCount(), 15);

    auto full = std::make_unique<CClubManager>();
    for (int32_t id = 0; id < CClubManager::MAX_DATABASE_ENTRIES; ++id)
        full->addClub(id);
    EXPECT_EQ(full->getNextClubId(), 255);
}

TEST(ClubManager, FindersGiveTheLowestValidMatch)
{
    auto manager = std::make_unique<CClubManager>();
    for (int32_t id : {3, 8, 12}) {
        CClub* club = manager->addClub(id);
        writeFixedText(club->name, "Rovers");
        // Clubs 3 and 8 share player 40 and club 12 has 41, so a search by player must find
        // exactly two clubs.
        club->addPlayer(40 + (id == 12 ? 1 : 0));
        club->sharing.sharingId = id * 10;
        club->sharing.currentAuthor = 7;
    }
    // Changing the era of club 3 takes it out of the searches by name and era, which makes 8 the
    // lowest match.
    manager->getClub(3)->era = ClubEra_BadBoys;
    EXPECT_EQ(manager->getClubIdByName("Rovers", ClubEra_CurrentGeneration), 8);
    EXPECT_EQ(manager->getClubIdByName("Rover", ClubEra_CurrentGeneration), -1) << "the whole name";
    // Club 12 is looked up but 8 is returned: the two match on name and era although their rosters
    // and sharing ids differ.
    EXPECT_EQ(manager->tryToFindExistingClubId(*manager->getClub(12), false), 8);
    // Sharing ids are ten times the club id, so 120 belongs to club 12; the next check shows that
    // the author must match too.
    EXPECT_EQ(manager->tryToFindSharedClubId(120, 7, 0), 12);
    EXPECT_EQ(manager->tryToFindSharedClubId(120, 6, 0), -1);
    EXPECT_EQ(manager->getCountOfClubsPlayerIsOn(40), 2);
    uint8_t list[200];
    const int32_t found = manager->findClubsWithPlayer(list, 0, 200, 40);
    EXPECT_EQ(std::vector<int>(list, list + found), (std::vector<int>{3, 8}));
    EXPECT_EQ(manager->findClubsByNameAndEra(list, 0, 1, "Rovers", ClubEra_CurrentGeneration), 1) << "list full";
    EXPECT_EQ(manager->fillClubList(list, 200), 3);
    EXPECT_EQ(manager->getFirstClubIdWithValidLineup(), CClubManager::CREATE_NEW_CLUB_ID);
    // A default-made lineup is enough for this finder, which until now had none to report.
    manager->getClub(12)->addLineup(CClubLineup());
    EXPECT_EQ(manager->getFirstClubIdWithValidLineup(), 12);
    manager->deleteClub(8);
    EXPECT_EQ(manager->getClubIdByName("Rovers", ClubEra_CurrentGeneration), 12) << "a deleted id is not searched";
    EXPECT_EQ(std::string(CClubManager::getClubEraName(ClubEra_Year1990s).c_str()), "Year1990s");
    EXPECT_EQ(std::string(CClubManager::getClubEraName(18).c_str()), "");
}

class ClubLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        // The scripts create clubs and managers by name, so both registrations must run before any
        // chunk does.
        luaRunClassRegistration(scope, g_CClubRegistration);
        luaRunClassRegistration(scope, g_CClubManagerRegistration);
    }
};

TEST_F(ClubLua, ScriptsSeeOneBasedIndexesAndAreRefusedBadMatchTypes)
{
    // Lineup and uniform indexes start at 1 in scripts, but the match type, the first argument of
    // setDefaultUniformIndex, counts from 0. The clean-up gives positions 1 and 2 for ids 8 and 4.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        local c = N.CClub(3)
        assert(c.uniformCanCreateCount == 6 and c.playerCanAddCount == 30)
        assert(N.CClub.COMM_MAX_SHORT == 829 and N.CClub.NOT_SHIPPED_ON_DISC == 65535)
        c:addPlayer(8); c:addPlayer(-1); c:addPlayer(8); c:addPlayer(4)
        c:removeDuplicateAndInvalidIdsFromRoster()
        local seen = {}
        for position, id in c:iterPlayerIds() do seen[#seen + 1] = position .. "=" .. id end
        assert(table.concat(seen, ",") == "1=8,2=4", table.concat(seen, ","))
        local u = c:addNewUniform()
        u.name = "Home"
        assert(c:getIsValidUniformIndex(1) and not c:getIsValidUniformIndex(2))
        assert(c:getUniform(1).name == "Home")
        c:setDefaultUniformIndex(2, 1)
        assert(c:getDefaultUniformIndex(2) == 1)
        c:addLineup(N.CClubLineup())
        assert(c:getLineupCount() == 1)
        c:setLocallyEditedSinceLastUpload(true)
        assert(c:getLocallyEditedSinceLastUpload())
    )lua"),
              "");
    // Club 200 is outside a table of 16, so adding it leaves the count at 1. The iterator's
    // position is the id plus one, hence 5 for club 4.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local N = native
        local m = N.CClubManager(16)
        assert(m:getNextClubId() == 0 and m:getClub(16) == nil and m:getClub(-1) == nil)
        local c = N.CClub(4)
        c.name = "Wanderers"
        m:addClub(c)
        m:addClub(N.CClub(200))
        assert(m.count == 1, m.count)
        assert(m:getClubByName("Wanderers", N.ClubEra.CurrentGeneration).id == 4)
        assert(m:tryToFindSharedClubId(5, 5, 5) == nil)
        local ids = {}
        for position, club in m:iterClubs() do ids[#ids + 1] = position .. ":" .. club.name end
        assert(table.concat(ids, ",") == "5:Wanderers", table.concat(ids, ","))
    )lua"),
              "");
    // Four match types exist, 0 to 3, so 4 is the first bad value; the script must get an error
    // that names the range.
    EXPECT_NE(tvtest::runLua(L, "native.CClub(1):getDefaultLineupIndex(4)").find("a match type is 0 to 3"),
              std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "native.CClub(1).wasShippedWithGame = true"), "") << "read-only";
}

} // namespace
