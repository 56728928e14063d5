// The player manager: ids and the bit set, finders, umpires and free agents,
// the renumbering passes, statistics rows, default data in slices, the
// compressed table and the scripts' view of it.
#include "game/metagame/playermanager/CPlayerManager.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/statistics/CBattingStatisticFilters.h"
#include "game/metagame/statistics/CBattingStatisticRow.h"
#include "game/metagame/statistics/CBowlingStatisticFilters.h"
#include "game/metagame/statistics/CBowlingStatisticRow.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/metagame/player_tables.h"
#include "tests/support/stepping_clock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using tvtest::addPlayerAt;
using tvtest::madePlayerManager;

// A player whose names, body, skills and figures come from the generator.
CPlayer randomPlayer(Random& random, int32_t id)
{
    // Equal seeds and equal calls give equal players, so a failing test can be repeated.
    CPlayer player;
    player.id = id;
    player.identity.randomise(random);
    snprintf(player.identity.firstname, sizeof player.identity.firstname, "F%d", random.nextIntBelow(100000));
    // The id is part of the surname, which keeps players apart even when the random parts agree.
    snprintf(player.identity.surname, sizeof player.identity.surname, "S%d-%d", id, random.nextIntBelow(1000));
    player.attributes.randomise(random, 40);
    // The record reads attributes below 50 as 50.
    for (uint8_t& value : player.attributes.values)
        value = uint8_t(50 + (value + random.nextIntBelow(50)) % 50);
    // The loop above this line leaves every attribute between 50 and 99, so storing it loses
    // nothing: a value of 40 with 30 added gives 70 % 50 = 20, stored as 70.
    player.skills.randomise(random, 3000, 0.5f);
    for (CPlayerCareerStats& block : player.baseCareerStats) {
        block.matchesPlayed = uint16_t(random.nextIntBelow(400));
        block.runsScored = uint16_t(random.nextIntBelow(20000));
        // Ranges from -300 to 299, so that both signs of the signed field pass through storage.
        block.topScore = int16_t(int32_t(random.nextIntBelow(600)) - 300);
        block.wicketsTaken = uint16_t(random.nextIntBelow(700));
    }
    for (CPlayerCareerStats& block : player.earnedInternationalCareerStats)
        block.ballsFaced = uint16_t(random.nextIntBelow(30000));
    player.putFlag(CPlayer::kCanBeUsedAsUmpire, random.nextIntBelow(2) == 1);
    return player;
}

std::vector<uint8_t> keyedImage(const CPlayer& player)
{
    // Returns just the keyed data, without a header, so the buffer is as large as the data and
    // writing starts at 0. Two players whose stored fields agree give equal images even if other
    // bytes of the objects differ.
    paKeyedBlob layout;
    CPlayer::addKeyedLayout(&layout);
    CDataBuffer buffer(int32_t(layout.getDataSize()));
    player.writeKeyed(layout, &buffer, 0);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

TEST(PlayerManager, ANewManagerHasNoTableUntilItsFirstIncrease)
{
    // The arguments are the number of records and the first id that players without an id receive.
    // The constructor allocates no table, so the getters must cope with its absence and answer 0
    // or null.
    CPlayerManager players(5000, 1800);
    EXPECT_EQ(players.getCount(), 0);
    EXPECT_EQ(players.getCanCreateCount(), 0);
    EXPECT_EQ(players.getPlayer(0), nullptr);
    CPlayer player;
    EXPECT_EQ(players.addPlayer(player), -1) << "no table to hold it";
    EXPECT_TRUE(players.increaseMemoryFootprint(false));
    // The ids below 1800 do not count as creatable: 5000 - 1800 = 3200.
    EXPECT_EQ(players.getCanCreateCount(), 3200);
    EXPECT_EQ(players.getIdBound(), 5000);
    // Valid ids run from 0 to 4999, so the bound itself is already outside, and asking about it is
    // allowed.
    EXPECT_FALSE(players.isValid(5000));
    EXPECT_FALSE(players.isValid(-1));
}

TEST(PlayerManager, AddingPicksTheIdOrTheLowestFreeLinkableOne)
{
    // An id of -1 asks for a free one from 1800 upwards; any other id is taken literally. With
    // 1802 records just 1800 and 1801 can be given out, so a third request fails with -1.
    struct Case {
        const char* what;
        int32_t capacity;
        std::vector<int32_t> taken;
        int32_t id;
        int32_t expected;
    } cases[] = {
        {"no id: after the taken ones", 5000, {1800, 1801}, -1, 1802},
        {"no id: the gap first", 5000, {1800, 1802}, -1, 1801},
        {"its own id, though taken", 5000, {7}, 7, 7},
        {"its own id below the linkable ones", 5000, {}, 3, 3},
        {"no free linkable id", 1802, {1800, 1801}, -1, -1},
        {"an id past the table", 300, {}, 300, -1},
        {"a negative id other than none", 300, {}, -2, -1},
    };
    for (const Case& c : cases) {
        // A fresh manager for each case, so ids taken in one do not affect the next.
        auto players = madePlayerManager(c.capacity, 1800);
        for (int32_t id : c.taken)
            ASSERT_NE(addPlayerAt(*players, id), nullptr) << c.what;
        CPlayer player;
        player.id = c.id;
        // The surname marks the new record. In the case of the id already taken it proves that the
        // old player is overwritten.
        snprintf(player.identity.surname, sizeof player.identity.surname, "New");
        EXPECT_EQ(players->addPlayer(player), c.expected) << c.what;
        if (c.expected >= 0) {
            // The stored record carries the id it was given, even where the player passed in had
            // -1.
            EXPECT_EQ(players->getPlayer(c.expected)->id, c.expected) << c.what;
            EXPECT_STREQ(players->getPlayer(c.expected)->identity.surname, "New") << c.what;
            EXPECT_TRUE(players->isValid(c.expected)) << c.what;
        }
    }
}

TEST(PlayerManager, DeletingClearsTheBitAndKeepsTheRecord)
{
    auto players = madePlayerManager();
    // Age 31 serves as a mark that must outlive the deletion.
    addPlayerAt(*players, 12)->identity.age = 31;
    players->deletePlayer(12);
    EXPECT_FALSE(players->isValid(12));
    EXPECT_EQ(players->getCount(), 0);
    // A caller cannot tell a deleted player by a null pointer: getPlayer still returns the record,
    // and isValid is what must be asked.
    ASSERT_NE(players->getPlayer(12), nullptr);
    EXPECT_EQ(players->getPlayer(12)->identity.age, 31);
    // Marks all ids as valid, so no linkable one is left and the search for a free id answers -1.
    players->debug_FillWithPlayers();
    EXPECT_EQ(players->getCount(), 5000);
    EXPECT_EQ(players->getCanCreateCount(), 0);
    EXPECT_EQ(players->getFirstAvailableLinkablePlayerId(), -1);
}

TEST(PlayerManager, UmpiresAreTheLowestCapableIdsNotExcluded)
{
    // Excluded ids are skipped, not counted as found. With umpires 4, 9 and 20 and both 4 and 9
    // excluded, one result remains. The last exclusion case passes the two ids in descending
    // order, so their order must not matter.
    struct Case {
        const char* what;
        std::vector<int32_t> umpires;
        int32_t excludeA, excludeB;
        std::vector<int32_t> expected;
    } cases[] = {
        {"none capable", {}, -1, -1, {}},
        {"three capable", {4, 9, 20}, -1, -1, {4, 9}},
        {"the lowest excluded", {4, 9, 20}, 4, -1, {9, 20}},
        {"both excluded", {4, 9, 20}, 9, 4, {20}},
        {"one capable", {6}, -1, -1, {6}},
    };
    for (const Case& c : cases) {
        auto players = madePlayerManager(100, 0);
        // Thirty valid players surround the umpires, so the flag has to decide and not mere
        // validity.
        for (int32_t id = 0; id < 30; ++id)
            addPlayerAt(*players, id);
        for (int32_t id : c.umpires)
            players->getPlayer(id)->setFlag(CPlayer::kCanBeUsedAsUmpire);
        int32_t ids[2] = {-1, -1};
        const int32_t found = players->tryToFindTwoValidUmpireIds(c.excludeA, c.excludeB, ids);
        // An ASSERT, because the count bounds the loop that follows. The result is the number of
        // ids written to the front of the array.
        ASSERT_EQ(found, int32_t(c.expected.size())) << c.what;
        for (int32_t i = 0; i < found; ++i)
            EXPECT_EQ(ids[i], c.expected[size_t(i)]) << c.what;
    }
}

TEST(PlayerManager, FindersAnswerTheLowestValidMatch)
{
    auto players = madePlayerManager(50, 0);
    // The three agree in name and age and differ in id and sharing id, which become 503, 508 and
    // 515.
    for (int32_t id : {3, 8, 15}) {
        CPlayer* p = addPlayerAt(*players, id);
        snprintf(p->identity.firstname, sizeof p->identity.firstname, "Ana");
        snprintf(p->identity.surname, sizeof p->identity.surname, "Kerr");
        p->identity.age = 24;
        p->sharing.sharingId = 500 + id;
        p->sharing.currentAuthor = 9;
        p->sharing.sequenceNumber = 2;
    }
    // The record of 3 keeps its name, so a finder that did not look at the valid bit would still
    // answer 3.
    players->deletePlayer(3);
    EXPECT_EQ(players->tryToFindPlayerIdByNameOnly("Ana", "Kerr"), 8) << "a deleted id is passed over";
    EXPECT_EQ(players->tryToFindPlayerIdByNameOnly("ana", "Kerr"), -1) << "case counts";
    EXPECT_EQ(players->tryToFindSharedPlayerId(515, 9, 2), 15);
    // The sharing id and author match here but the sequence number does not, so all three have to
    // agree.
    EXPECT_EQ(players->tryToFindSharedPlayerId(515, 9, 3), -1);
    CPlayer wanted = *players->getPlayer(15);
    // The copy comes from 15, yet without the stricter comparison the lower 8 matches first. With
    // true the search goes on to 15, so what tells the two apart then counts.
    EXPECT_EQ(players->tryToFindExistingPlayer(wanted, false), 8);
    EXPECT_EQ(players->tryToFindExistingPlayer(wanted, true), 15);
    // The index is both the place to start and a result: it ends on the id of the match.
    int32_t index = 0;
    EXPECT_EQ(players->findNextMatchingPlayer(wanted, &index), players->getPlayer(8));
    EXPECT_EQ(index, 8);
}

TEST(PlayerManager, FreeAgentsAreThePlayersNoClubHolds)
{
    auto players = madePlayerManager(50, 0);
    // Odd ids are called Al and even ones Bo, so 1 and 3 share a name and 2 and 4 share the other.
    for (int32_t id : {1, 2, 3, 4}) {
        CPlayer* p = addPlayerAt(*players, id);
        snprintf(p->identity.firstname, sizeof p->identity.firstname, "%s", id % 2 ? "Al" : "Bo");
        snprintf(p->identity.surname, sizeof p->identity.surname, "X");
    }
    auto clubs = std::make_unique<CClubManager>();
    CClub* club = clubs->addClub(5);
    // The roster is filled by hand, so rosterCount has to be set along with it for the entry to
    // count.
    club->roster[0] = 2;
    club->rosterCount = 1;

    // Matching the name is not enough for removal: the player must also be on no roster. Player 4
    // has another name and stays for now.
    players->removeAllFreeAgentsMatchingName(*clubs, "Al", "X");
    EXPECT_FALSE(players->isValid(1));
    EXPECT_FALSE(players->isValid(3));
    EXPECT_TRUE(players->isValid(4)) << "another name";
    // Without a name, all players outside the clubs go. Player 2 is the one on a roster, so the
    // count ends at 1.
    players->removeAllFreeAgents(*clubs);
    EXPECT_FALSE(players->isValid(4));
    EXPECT_TRUE(players->isValid(2)) << "on a roster";
    EXPECT_EQ(players->getCount(), 1);
}

TEST(PlayerManager, RenumberingPassesMoveThePlayersAndMapTheirIds)
{
    auto players = madePlayerManager(5000, 1800);
    CPlayer* shipped = addPlayerAt(*players, 5);
    shipped->setFlag(CPlayer::kShippedWithGame);
    addPlayerAt(*players, 6)->onDiscId = 6;            // linked to its shipped record
    addPlayerAt(*players, 9)->identity.age = 40;       // the user's, in a reserved id
    // Takes the first unreserved id, so the player moved out of 9 must go to 1801.
    addPlayerAt(*players, 1800);
    std::vector<CPlayerManager::IdChange> moved;
    // The list of changes tells the caller which ids have moved, so that ids kept elsewhere can be
    // mapped. Players 5 and 6 stay, one for its shipped flag and the other for its link.
    players->moveUnshippedPlayersOutOfReservedIds(&moved);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].from, 9);
    EXPECT_EQ(moved[0].to, 1801);
    EXPECT_FALSE(players->isValid(9));
    EXPECT_EQ(players->getPlayer(1801)->identity.age, 40);
    EXPECT_TRUE(players->isValid(5) && players->isValid(6));

    std::vector<CPlayerManager::IdChange> compacted;
    // Closes up the remaining players from id 0: 1800 becomes 0 and 1801 becomes 1. The shipped
    // and the linked player keep their ids 5 and 6 and do not appear in the list.
    players->compactLinkablePlayers(&compacted);
    ASSERT_EQ(compacted.size(), 2u);
    EXPECT_EQ(compacted[0].from, 1800);
    EXPECT_EQ(compacted[0].to, 0);
    EXPECT_EQ(compacted[1].from, 1801);
    EXPECT_EQ(compacted[1].to, 1);
    EXPECT_EQ(players->getPlayer(1)->identity.age, 40);
    // Moving a record must also rewrite the id inside it, otherwise the record and its place in
    // the table would disagree.
    EXPECT_EQ(players->getPlayer(1)->id, 1);
    // The moves neither lose nor double anyone: players 0, 1, 5 and 6 remain.
    EXPECT_EQ(players->getCount(), 4);

    // Ids 0 and 1 are taken by now, so player 6 moves to 2 and its onDiscId follows to the new id.
    // The old id becomes invalid, which is why a second conversion of 6 fails.
    ASSERT_TRUE(players->convertToALinkablePlayer(6));
    EXPECT_TRUE(players->isValid(2));
    EXPECT_FALSE(players->isValid(6));
    EXPECT_EQ(players->getPlayer(2)->onDiscId, 2);
    EXPECT_FALSE(players->convertToALinkablePlayer(6)) << "no longer valid";
}

TEST(PlayerManager, MenusListThePlayersTheOptionsPass)
{
    auto players = madePlayerManager(40, 0);
    const char* surnames[] = {"Kerr", "Akers", "Smith", "ZZ-PLAYER", "Baker"};
    for (int32_t id = 0; id < 5; ++id) {
        CPlayer* p = addPlayerAt(*players, id);
        // Player 3 alone has both default names, which the second case leaves out.
        snprintf(p->identity.firstname, sizeof p->identity.firstname, "%s", id == 3 ? "ZZ" : "Al");
        snprintf(p->identity.surname, sizeof p->identity.surname, "%s", surnames[id]);
    }
    // Each flag goes to a different player, so each flag option and its opposite split the five in
    // a way of their own.
    players->getPlayer(2)->setFlag(CPlayer::kCanBeUsedAsUmpire);
    players->getPlayer(4)->setFlag(CPlayer::kMyPlayer);
    players->getPlayer(1)->setFlag(CPlayer::kShippedWithGame);
    auto clubs = std::make_unique<CClubManager>();
    // Player 0 is in east, 1 in both clubs, 4 in west, and 2 and 3 in neither. The free agents are
    // therefore 2 and 3.
    CClub* east = clubs->addClub(3);
    east->roster[0] = 0, east->roster[1] = 1, east->rosterCount = 2;
    CClub* west = clubs->addClub(8);
    west->roster[0] = 1, west->roster[1] = 4, west->rosterCount = 2;
    // A separate manager for the shipped clubs. Player 2 is on a roster there but still counts as
    // a free agent, because that option looks at the current clubs.
    auto onDisc = std::make_unique<CClubManager>();
    CClub* shipped = onDisc->addClub(6);
    shipped->roster[0] = 2, shipped->rosterCount = 1;

    // Each case sets one option on top of the defaults. The surname search ignores case, so KER
    // finds Kerr, Akers and Baker. Excluding the clubs of player 0 removes everyone in east,
    // players 0 and 1, and so the named player too.
    struct Case {
        const char* what;
        void (*set)(CPlayerSearchOptions&);
        std::vector<int32_t> expected;
    } cases[] = {
        {"no options", [](CPlayerSearchOptions&) {}, {0, 1, 2, 3, 4}},
        {"default-named left out", [](CPlayerSearchOptions& o) { o.removeDefaultNamedPlayers = true; }, {0, 1, 2, 4}},
        {"surname part", [](CPlayerSearchOptions& o) { o.playerNameContains = paString::fromCString("KER"); }, {0, 1, 4}},
        {"umpires", [](CPlayerSearchOptions& o) { o.mustHaveUmpireFlagSet = true; }, {2}},
        {"no umpires", [](CPlayerSearchOptions& o) { o.mustNotHaveUmpireFlagSet = true; }, {0, 1, 3, 4}},
        {"my players", [](CPlayerSearchOptions& o) { o.locallyEditedPlayersOnly = true; }, {4}},
        {"not my players", [](CPlayerSearchOptions& o) { o.doNotShowLocallyEditedPlayers = true; }, {0, 1, 2, 3}},
        {"of club 8", [](CPlayerSearchOptions& o) { o.mustBelongToClubId = 8; }, {1, 4}},
        {"free agents",
         [](CPlayerSearchOptions& o) { o.mustBelongToClubId = CPlayerSearchOptions::FREE_AGENTS; }, {2, 3}},
        {"on-disc club 6", [](CPlayerSearchOptions& o) { o.mustBelongToOnDiscClubId = 6; }, {2}},
        {"not with player 0", [](CPlayerSearchOptions& o) { o.cannotBeOnSameClubWithPlayerId = 0; }, {2, 3, 4}},
        {"linkable", [](CPlayerSearchOptions& o) { o.mustBeAbleToBeOnDiscLinked = true; }, {1}},
        {"not linkable", [](CPlayerSearchOptions& o) { o.mustNotBeAbleToBeOnDiscLinked = true; }, {0, 2, 3, 4}},
    };
    // One vector serves all the calls, so collectMenuEntries has to empty it first; otherwise the
    // ids of earlier cases would pile up.
    std::vector<CPlayerManager::MenuEntry> entries;
    for (const Case& c : cases) {
        // New options for each case, so that no setting carries over.
        CPlayerSearchOptions options;
        c.set(options);
        players->collectMenuEntries(clubs.get(), onDisc.get(), options, nullptr, false, &entries);
        std::vector<int32_t> ids;
        for (const CPlayerManager::MenuEntry& e : entries)
            ids.push_back(e.playerId);
        EXPECT_EQ(ids, c.expected) << c.what;
    }
    // West's players 1 and 4 drop out, leaving 0, 2 and 3. With the create entry, whose player id
    // is -1, that makes four.
    players->collectMenuEntries(clubs.get(), onDisc.get(), CPlayerSearchOptions(), west, true, &entries);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].playerId, -1) << "the create entry first";
    EXPECT_EQ(entries[1].playerId, 0);
    ASSERT_EQ(entries[1].clubCount, 1);
    EXPECT_EQ(entries[1].clubIds[0], 3) << "the player's clubs come with it";
    EXPECT_EQ(entries[3].playerId, 3) << "west's roster left out";
}

TEST(PlayerManager, StatisticsRowsSumTheChosenBlocks)
{
    auto players = madePlayerManager(20, 0);
    CPlayer* p = addPlayerAt(*players, 4);
    // The same block index is filled in the base and the earned statistics, so the rows below show
    // which of the two were added in.
    p->baseCareerStats[1].topScore = -80;
    p->baseCareerStats[1].runsScored = 300;
    p->baseCareerStats[1].inningsBattedIn = 5;
    p->baseCareerStats[1].matchesPlayed = 5;
    p->earnedCareerStats[1].topScore = 75;
    p->earnedCareerStats[1].runsScored = 100;
    p->earnedCareerStats[1].inningsBattedIn = 3;
    p->earnedCareerStats[1].notOuts = 1;
    p->earnedCareerStats[1].matchesPlayed = 3;
    addPlayerAt(*players, 7); // no matches: filtered out
    std::vector<CBattingStatisticRow> rows;
    // Base and earned blocks are added: 300 + 100 runs in 5 + 3 innings with one not out, so the
    // average is 400 / 7. The high score is not a sum: the sizes are compared without the sign,
    // and the winner keeps its sign.
    players->collectBattingRows(CBattingStatisticFilters(), true, true, false, 1, &rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].playerId, 4);
    EXPECT_EQ(rows[0].highScore, -80) << "-80 outranks 75";
    EXPECT_EQ(rows[0].runs, 400);
    EXPECT_FLOAT_EQ(rows[0].average, 400.0f / 7.0f);
    // With the base statistics switched off, the earned 75 is the high score. The call also
    // replaces the rows of the one before.
    players->collectBattingRows(CBattingStatisticFilters(), false, true, false, 1, &rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].highScore, 75);

    // The international figures stand in block 0 and nowhere else, so a row here proves that the
    // international switch changes the source. 60 runs for 12 wickets make an average of 5.
    p->baseInternationalCareerStats[0].wicketsTaken = 12;
    p->baseInternationalCareerStats[0].matchesPlayed = 2;
    p->baseInternationalCareerStats[0].ballsBowled = 120;
    p->baseInternationalCareerStats[0].runsConceded = 60;
    std::vector<CBowlingStatisticRow> bowling;
    players->collectBowlingRows(CBowlingStatisticFilters(), true, false, true, 0, &bowling);
    ASSERT_EQ(bowling.size(), 1u);
    EXPECT_EQ(bowling[0].wickets, 12);
    EXPECT_FLOAT_EQ(bowling[0].average, 5.0f);
    // Index 3 is a valid choice for the career blocks but has no international counterpart, so the
    // result is an empty list and not a read past the blocks.
    players->collectBowlingRows(CBowlingStatisticFilters(), true, false, true, 3, &bowling);
    EXPECT_TRUE(bowling.empty()) << "no international block for other matches";
}

TEST(PlayerManager, DefaultDataRoundTrip)
{
    blobtest::MemoryFileSystem files;
    files.writable = true;
    // A fixed seed, so that each run tests the same players.
    Random random(1800);
    auto source = madePlayerManager(5000, 1800);
    // Fills exactly the reserved ids, 0 to 1799.
    for (int32_t id = 0; id < 1800; ++id)
        ASSERT_EQ(source->addPlayer(randomPlayer(random, id)), id);
    // These marks belong to a user's player, and the save has to remove them from shipped data.
    source->getPlayer(3)->setFlag(CPlayer::kMyPlayer);
    source->getPlayer(3)->sharing.sharingId = 77;
    ASSERT_TRUE(source->saveDefaults(&files));
    // Saving changes the source manager's own records: the shipped flag is set, the user's marks
    // are cleared and onDiscId becomes the player's id. The comparison at the end needs this,
    // since it holds the loaded players against the source as it is after the save.
    EXPECT_TRUE(source->getPlayer(3)->testFlag(CPlayer::kShippedWithGame));
    EXPECT_FALSE(source->getPlayer(3)->testFlag(CPlayer::kMyPlayer));
    EXPECT_EQ(source->getPlayer(3)->sharing.sharingId, -1);
    EXPECT_EQ(source->getPlayer(1799)->onDiscId, 1799);
    // Saving and loading use different paths, so the written file is put where the loader looks.
    files.files["defaultdata/playermanager"] = files.files.at("intermediate/common/defaultdata/playermanager");

    // Each reading of the clock moves it 0.1 ms: a 1 ms budget reads a
    // handful of records.
    tvtest::SteppingClock clock(0.0001);
    auto loaded = madePlayerManager(5000, 1800);
    addPlayerAt(*loaded, 4000); // cleared by the load
    CDataBuffer* buffer = loaded->loadDefaultsBegin(&files);
    // The table is emptied at the start of the load, not at its end; until loadDefaultsContinue
    // returns true, just a part of the players is there.
    EXPECT_EQ(loaded->getCount(), 0);
    int32_t calls = 0;
    while (!loaded->loadDefaultsContinue(buffer, 0, 0.001f)) {
        ++calls;
        // Stops the loop if a call makes no progress. At one record for each call at least, 1800
        // records cannot need 1800 unfinished calls.
        ASSERT_LT(calls, 1800) << "every call reads a record";
    }
    // More than 100 unfinished calls for 1800 records means fewer than 18 records a call on
    // average, so the budget really divides the work.
    EXPECT_GT(calls, 100) << "the budget ends the calls";
    ASSERT_EQ(loaded->getCount(), 1800);
    for (int32_t id = 0; id < 1800; ++id) {
        ASSERT_TRUE(loaded->isValid(id)) << id;
        const auto* a = reinterpret_cast<const uint8_t*>(source->getPlayer(id));
        const auto* b = reinterpret_cast<const uint8_t*>(loaded->getPlayer(id));
        // The appearance is compared in its keyed form: bytes no stored
        // field covers read as the layout's defaults.
        const size_t visualAt = offsetof(CPlayer, visual), skillsAt = offsetof(CPlayer, skills);
        // Everything before the appearance and from the skills to the end is compared as raw
        // bytes; the stretch between is left to the keyed comparison.
        ASSERT_EQ(0, memcmp(a, b, visualAt)) << id;
        ASSERT_EQ(0, memcmp(a + skillsAt, b + skillsAt, sizeof(CPlayer) - skillsAt)) << id;
        ASSERT_EQ(keyedImage(*source->getPlayer(id)), keyedImage(*loaded->getPlayer(id))) << id;
    }
}

class PlayerCompression : public ::testing::Test {
protected:
    // Steps until the stream ends or is refused, counting the steps.
    static int32_t compress(CPlayerManager& players)
    {
        // The caller gets the number of slices used. The limit of 100 keeps a stream that does not
        // finish from hanging the test.
        int32_t steps = 0;
        EXPECT_TRUE(players.reduceMemoryFootprintBegin());
        while (players.isCompressing() && steps < 100) {
            players.reduceMemoryFootprintContinue();
            ++steps;
        }
        return steps;
    }
};

TEST_F(PlayerCompression, FullTableFitsOrRefuses)
{
    Random random(5000);
    auto players = madePlayerManager(5000, 1800);
    for (int32_t id = 0; id < 5000; ++id)
        players->addPlayer(randomPlayer(random, id));
    // One copy from player 0 covers all 5000, which relies on the records lying one after the
    // other in the order of their ids.
    std::vector<uint8_t> before(5000 * sizeof(CPlayer));
    memcpy(before.data(), players->getPlayer(0), before.size());

    const int32_t steps = compress(*players);
    // Whole-number division rounds down, so a last partial slice is not demanded here.
    EXPECT_GE(steps, int32_t(before.size() / CPlayerManager::kCompressionSlice)) << "one slice a step";
    EXPECT_EQ(players->getCount(), 5000);
    // Both outcomes are accepted, since the size depends on how well the random players compress.
    // A refusal must leave the table as it was; a success must free it, so getPlayer gives null
    // until the table is restored.
    if (players->hasTable()) {
        printf("5,000 players: the reduction was refused\n");
        EXPECT_EQ(0, memcmp(before.data(), players->getPlayer(0), before.size()));
        return;
    }
    printf("5,000 players compress to %d bytes\n", players->getCompressedSize());
    EXPECT_EQ(players->getPlayer(0), nullptr);
    // true asks for the compressed players back, in contrast to false, which begins with new
    // records.
    EXPECT_TRUE(players->increaseMemoryFootprint(true));
    EXPECT_EQ(0, memcmp(before.data(), players->getPlayer(0), before.size())) << "byte for byte";
}

TEST_F(PlayerCompression, ATableThatDoesNotFitIsKept)
{
    auto players = madePlayerManager(5000, 1800);
    // Random bytes hardly compress: 600 for each of 5000 players make 3,000,000 bytes that stay
    // about as large as they are. The fixed seed repeats them.
    std::mt19937 random(7);
    for (int32_t id = 0; id < 5000; ++id) {
        CPlayer* p = addPlayerAt(*players, id);
        auto* bytes = reinterpret_cast<uint8_t*>(p->baseCareerStats);
        for (size_t i = 0; i < 600; ++i)
            bytes[i] = uint8_t(random() >> 24);
    }
    // A copy, not a pointer, so that it does not depend on the table it is compared with.
    const CPlayer probe = *players->getPlayer(4321);
    compress(*players);
    // The refusal comes at the end of an attempt, so the table must have been kept until the
    // result was known to fit.
    ASSERT_TRUE(players->hasTable()) << "refused, not lost";
    EXPECT_FALSE(players->isCompressing());
    EXPECT_EQ(0, memcmp(&probe, players->getPlayer(4321), sizeof(CPlayer)));
    EXPECT_EQ(players->getCount(), 5000);
}

TEST_F(PlayerCompression, ASmallTableComesBackAndAFalseIncreaseStartsAfresh)
{
    auto players = madePlayerManager(300, 0);
    Random random(3);
    // Just the even ids are used, 150 players, so the valid bits must come back with gaps and not
    // as a solid run.
    for (int32_t id = 0; id < 300; id += 2)
        players->addPlayer(randomPlayer(random, id));
    const CPlayer probe = *players->getPlayer(298);
    EXPECT_EQ(compress(*players), 1) << "300 records are one slice";
    ASSERT_FALSE(players->hasTable());
    // The count stays available without the table, so the valid bits are kept outside the
    // compressed records.
    EXPECT_EQ(players->getCount(), 150);
    CPlayer extra;
    EXPECT_EQ(players->addPlayer(extra), -1) << "nothing is written while compressed";
    // With no table there is nothing to reduce, and beginning again must not replace the
    // compressed players.
    EXPECT_FALSE(players->reduceMemoryFootprintBegin());
    ASSERT_TRUE(players->increaseMemoryFootprint(true));
    EXPECT_EQ(0, memcmp(&probe, players->getPlayer(298), sizeof(CPlayer)));
    // Asking again while the table exists succeeds without touching it, so callers need not check
    // first.
    EXPECT_TRUE(players->increaseMemoryFootprint(true)) << "a table that exists stays";
    EXPECT_EQ(0, memcmp(&probe, players->getPlayer(298), sizeof(CPlayer)));

    compress(*players);
    // false gives up the compressed players. The table is new, and the record at 298 has the id -1
    // of a player not yet placed.
    ASSERT_TRUE(players->increaseMemoryFootprint(false));
    EXPECT_EQ(players->getPlayer(298)->id, -1) << "new records";
}

// A profile written while the table is compressed, or half compressed,
// still holds every record.
TEST_F(PlayerCompression, AProfileWriteRestoresTheTableFirst)
{
    // The second round stops after reduceMemoryFootprintBegin, so the write meets a reduction that
    // has started but still has its table.
    for (const bool finished : {true, false}) {
        auto players = madePlayerManager(5000, 0);
        Random random(11);
        // Ids 0, 50 and so on up to 4950: 100 players, the last of them used as the probe.
        for (int32_t id = 0; id < 5000; id += 50)
            players->addPlayer(randomPlayer(random, id));
        const CPlayer probe = *players->getPlayer(4950);
        ASSERT_TRUE(players->reduceMemoryFootprintBegin());
        if (finished)
            while (players->isCompressing())
                players->reduceMemoryFootprintContinue();
        // Beginning the reduction does not free the table; that happens when it completes.
        ASSERT_EQ(players->hasTable(), !finished);

        // The manager writes inside a field of a larger keyed image, so the test builds one around
        // it with a single field of the size the manager asks for.
        paKeyedBlob outer;
        outer.addField("playerManager", uint32_t(CPlayerManager::profileFieldSize()));
        CDataBuffer buffer(outer.headerSize() + int32_t(outer.getDataSize()));
        const int32_t base = outer.writeHeader(&buffer, 0);
        int32_t index = 0, written = 0;
        // Has to come before the slices: it brings the table back or ends the running reduction,
        // and gives the position from which they are written.
        const int32_t first = players->beginProfileWrite(&buffer, base);
        ASSERT_FALSE(players->isCompressing()) << "no slice may free the table mid-write";
        // index and written carry the progress from slice to slice. One call with a budget of 0
        // still writes all the players here, so 0 does not mean that nothing is done.
        ASSERT_TRUE(players->writeProfileSlice(&buffer, first, &index, &written, 0.0f));
        EXPECT_EQ(written, 100) << (finished ? "compressed" : "being compressed");

        auto back = madePlayerManager(5000, 0);
        // The stored field size is handed over with its position, so the reader knows how much
        // belongs to the table.
        ASSERT_TRUE(back->beginProfileRead(&buffer, base, outer.findField("playerManager")->size));
        ASSERT_EQ(back->readProfileSlice(&buffer, 0.0f), paProfileTableRead::kDone);
        ASSERT_EQ(back->getCount(), 100);
        // Compared in keyed form because the profile stores the keyed fields, not the raw bytes of
        // the object.
        EXPECT_EQ(keyedImage(*back->getPlayer(4950)), keyedImage(probe));
    }
}

TEST(PlayerManagerLua, TheScriptsView)
{
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
        luaRunClassRegistration(scope, g_CClubManagerRegistration);
    });
    // Positions in iterPlayers count from 1, so player 3 comes at position 4. Finders with fewer
    // results return fewer values, not nils, which select("#") makes visible. Invalid ids raise
    // errors where C++ answers -1 or null, while getIsValidPlayerId may be asked about any id.
    // Twenty continue calls are more than a small reduction needs, so calls after the end must do
    // no harm. A Lua record held from before then raises an error on access, and getPlayer must be
    // called again after the table returns.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local o = native.CPlayerSearchOptions()
        assert(o.role == 255 and o.mustBelongToClubId == native.CPlayerSearchOptions.ANY_CLUB)
        assert(o.cannotBeOnSameClubWithPlayerId == -1 and o.mustHaveUmpireFlagSet == false)
        o.playerNameContains = "ker"
        local o2 = native.CPlayerSearchOptions()
        o2:set(o)
        assert(o2.playerNameContains == "ker")
        local M = native.CPlayerManager
        assert(M.ON_DISC_RESERVED_PLAYER_IDS == 1800)
        assert(M.DEFAULT_FIRSTNAME() == "ZZ" and M.DEFAULT_SURNAME() == "ZZ-PLAYER")
        local m = M(5000, 1800)
        assert(m.count == 0 and m.canCreateCount == 0)
        assert(m:getPlayer(3) == nil, "no table yet")
        m:increaseMemoryFootprint(false)
        assert(m.canCreateCount == 3200)
        local p = native.CPlayer()
        p.id = 3
        assert(m:addPlayer(p) == 3)
        p.id = 10
        p.identity.surname = "Umpire"
        p.canBeUsedAsUmpire = true
        assert(m:addPlayer(p) == 10)
        local seen = {}
        for position, player in m:iterPlayers() do seen[#seen + 1] = {position, player.id} end
        assert(#seen == 2 and seen[1][1] == 4 and seen[1][2] == 3 and seen[2][1] == 11 and seen[2][2] == 10)
        assert(select("#", m:tryToFindTwoValidUmpireIds()) == 1)
        assert(m:tryToFindTwoValidUmpireIds() == 10)
        assert(select("#", m:tryToFindTwoValidUmpireIds(10, nil)) == 0)
        local list = m:getUmpiresLeftRightList()
        assert(#list == 1 and list[1].sortKey == "Umpire" and list[1].value.id == 10)
        assert(m:tryToFindPlayerIdByNameOnly("x", "y") == nil)
        assert(not m:getIsValidPlayerId(5000))
        local ok, err = pcall(m.getPlayer, m, 5000)
        assert(not ok and err:find("not 0 to 4999"), err)
        ok, err = pcall(m.deletePlayer, m, -1)
        assert(not ok)
        p.id = 5000
        ok, err = pcall(m.addPlayer, m, p)
        assert(not ok and err:find("no room"), err)
        local zz = native.CPlayer()
        zz.identity.firstname = "ZZ"
        zz.identity.surname = "ZZ-PLAYER"
        assert(M.getIsPlayerDefaultNamedGuy(zz))

        -- A record held across the reduction is dead, not dangling.
        local held = m:getPlayer(3)
        m:reduceMemoryFootprintBegin()
        for i = 1, 20 do m:reduceMemoryFootprintContinue() end
        assert(m:getPlayer(3) == nil and m.count == 2)
        ok, err = pcall(function() return held.id end)
        assert(not ok, "the held record went with the table")
        m:increaseMemoryFootprint(true)
        assert(m:getPlayer(3).id == 3 and m:getIsValidPlayerId(10))
    )lua"),
              "");
}

TEST(PlayerManagerLua, DefaultDataThroughTheEnginesFiles)
{
    blobtest::MemoryFileSystem files;
    files.writable = true;
    // The file system and the services are declared before the Lua state and so destroyed after
    // it; the script just gets a pointer to the engine.
    CEngineServices engine;
    engine.setService("file", &files);
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CEngineServicesRegistration);
        luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    });
    luaPushObjectPointer(L, &g_CEngineServicesClassInfo, &engine);
    lua_setglobal(L, "engine");
    // The load is tried before any file exists and must raise an error that says so. The player
    // saved afterwards has no shipped flag set by the script.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local m = native.CPlayerManager(300, 0)
        m:increaseMemoryFootprint(false)
        local ok, err = pcall(m.loadDefaults, m, engine)
        assert(not ok and err:find("is missing"), err)
        local p = native.CPlayer()
        p.id = 12
        m:addPlayer(p)
        assert(m:saveDefaults(engine))
    )lua"),
              "");
    files.files["defaultdata/playermanager"] = files.files.at("intermediate/common/defaultdata/playermanager");
    // The loop calls again until the load reports its end, so a budget of 0 must still move it
    // forward. Player 12 returns with the shipped flag, which the save has added. The buffer
    // belongs to the manager, which releases it with the last call; a script that still holds it
    // gets an error on access.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local m = native.CPlayerManager(300, 0)
        m:increaseMemoryFootprint(false)
        local buffer = m:loadDefaultsBegin(engine)
        while not m:loadDefaultsContinue(buffer, 0, 0) do end
        assert(m.count == 1 and m:getPlayer(12).wasShippedWithGame)
        local ok = pcall(function() return buffer.size end)
        assert(not ok, "the manager released its file")
    )lua"),
              "");
}

} // namespace
