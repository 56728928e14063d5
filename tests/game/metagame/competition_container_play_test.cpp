// The real competition container: stages made from a template, clubs and
// players copied in under new ids, results linking the stages, the staged
// save and its read, and the scripts' checks.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/competitions/CCompetitionContainer.h"
#include "game/metagame/players/CPlayer.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/metagame/competition_results.h"
#include "tests/support/metagame/player_tables.h"
#include "tests/support/utc_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A master of n clubs (ids 20 up), each with three players on its roster
// (ids 2000 + 10 x club + 0..2) and a lineup of them.
struct Master {
    // The master's tables stand apart from the container's own, so the ids in the two can be told
    // apart: clubs from 20 and players from 2000 here, both from 0 in the container.
    std::unique_ptr<CClubManager> clubs = std::make_unique<CClubManager>();
    std::unique_ptr<CPlayerManager> players = tvtest::madePlayerManager();

    // The work is in a void function because googletest's ASSERT macros return from the function
    // they are in, which a constructor does not allow.
    explicit Master(int32_t n) { fill(n); }
    void fill(int32_t n)
    {
        for (int32_t c = 0; c < n; ++c) {
            CClub* club = clubs->addClub(20 + c);
            snprintf(club->name, sizeof club->name, "Club%d", c);
            snprintf(club->icon, sizeof club->icon, "ic%d", c);
            // The count is set directly and the slots are filled below, so only the first three
            // slots of the lineup are written.
            club->lineupCount = 1;
            for (int32_t p = 0; p < 3; ++p) {
                const int32_t id = 2000 + 10 * c + p;
                CPlayer* player = tvtest::addPlayerAt(*players, id);
                // The skill value is derived from the id, so a copied player can be recognised
                // under his new id: 2050 gives 150.
                player->skills.skills[0] = uint16_t(id - 1900);
                // As a profile's players are: read from a saved record.
                CPlayer read = *player;
                ASSERT_TRUE(tvtest::loadKeyedRecord(tvtest::saveKeyedRecord(*player), &read));
                // The record read back is assigned over the player in the table, so it must carry
                // the id of that table entry.
                read.id = id;
                *player = read;
                // Only the first player of each club has an on-disc id equal to his id, which lets
                // the copy be checked for both values of the shipped flag.
                player->onDiscId = p == 0 ? uint16_t(id) : CPlayer::NOT_SHIPPED_ON_DISC;
                club->addPlayer(id);
                club->lineups[0].players[p] = id;
            }
            // The captain is the second player, not the first, so a remapped captain cannot be
            // mistaken for slot 0.
            club->lineups[0].captainId = 2000 + 10 * c + 1;
        }
    }
};

// The club with the lower id wins every match, batting first or second.
CMatchResult lowerIdWins(const CMatch& match)
{
    // Results depend only on the ids, so each table and bracket can be worked out by hand: in a
    // league the clubs finish in ascending order of id.
    return match.homeId < match.awayId ? tvtest::homeWin() : tvtest::awayWin();
}

// Plays every match of the competition's current rounds until it is complete.
void playOut(CCompetitionContainer& container, int32_t index)
{
    // The limit on passes makes a stage that never completes fail the check after the loop instead
    // of hanging the test.
    for (int32_t guard = 0; guard < 64 && !container.getCompetition(index).isComplete(); ++guard) {
        const CCompetition& stage = container.getCompetition(index);
        // The current round is read anew on each pass, because recording results is what moves the
        // stage on.
        const int32_t r = stage.getCurrentRoundIndex();
        for (int32_t m = 0; m < stage.getRound(r).matchCount; ++m) {
            const CMatch& match = stage.getRound(r).matches[m];
            // A bye has no result to record, and matches already decided are skipped so that no
            // result is recorded twice.
            if (!match.isBye() && !match.resultSet)
                container.setMatchResult(index, r, m, lowerIdWins(match));
        }
    }
    ASSERT_TRUE(container.getCompetition(index).isComplete()) << index;
}

std::vector<std::pair<int, int>> firstRound(const CCompetition& stage)
{
    // Matches are kept in order with the home club first, so a comparison checks the order of the
    // draw as well as who meets whom.
    std::vector<std::pair<int, int>> pairs;
    for (int32_t m = 0; m < stage.getRound(0).matchCount; ++m)
        pairs.emplace_back(stage.getRound(0).matches[m].homeId, stage.getRound(0).matches[m].awayId);
    return pairs;
}

// Saves through the saveable's steps, one call a stage; the number of
// calls in *calls.
std::vector<uint8_t> stagedSave(CCompetitionContainer& container, int32_t* calls)
{
    paKeyedBlob schema;
    container.declareSaveFields(schema);
    // The buffer is sized from the declared fields before anything is written, so each stage of
    // the save has to fit the space its field was given.
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t start = schema.writeHeader(&buffer, 0);
    // The container keeps its place between calls in this array. It must start at zero and be
    // passed unchanged to each call.
    int32_t progress[4] = {};
    *calls = 0;
    // The limit ends the loop even if the save never reports that it is done; the caller then sees
    // a count of 100.
    while (*calls < 100) {
        ++*calls;
        if (container.getSaveData(&buffer, start, &schema, 0.0f, progress))
            break;
    }
    return {buffer.data, buffer.data + buffer.size};
}

TEST(CompetitionContainer, OdiPlaythrough)
{
    // The container takes its time of creation from this clock, which is what makes the saved
    // bytes predictable at the end of the test.
    tvtest::FixedUtcClock clock(1400000000);
    Master master(14);
    auto container = std::make_unique<CCompetitionContainer>();
    CCompetitionTemplate rules = tvtest::competitionTemplate(CompTournamentODI, 14);
    strcpy(rules.name, "World Cup");
    strcpy(rules.icon, "wc");
    ASSERT_TRUE(container->setTemplate(rules));
    // Fourteen clubs make two pools of seven and a knockout of eight, which takes four from each
    // pool.
    ASSERT_EQ(container->getCompetitionCount(), 3);
    const struct {
        const char* name;
        uint8_t type, clubs;
    } stages[] = {{"GROUP STAGE - POOL A", CompLeague, 7},
                  {"GROUP STAGE - POOL B", CompLeague, 7},
                  {"KNOCKOUT STAGE", CompKnockout, 8}};
    for (int32_t i = 0; i < 3; ++i) {
        const CCompetitionTemplate& stage = container->getCompetition(i).getTemplate();
        EXPECT_STREQ(stage.name, stages[i].name);
        EXPECT_EQ(stage.compType, stages[i].type);
        EXPECT_EQ(stage.numClubs, stages[i].clubs);
        EXPECT_STREQ(stage.icon, "wc");
    }
    EXPECT_TRUE(container->getCompetition(0).getTemplate().netRunRateEnabled);
    EXPECT_EQ(container->getCompetition(0).getTemplate().ladderPointsForBye, 2);

    // The container gives its own ids in order of arrival, so master club 20 + c becomes club c.
    for (int32_t c = 0; c < 14; ++c)
        ASSERT_EQ(container->addClubAndPlayersFromMaster(*master.clubs, *master.players, uint8_t(20 + c)), c);
    EXPECT_EQ(container->getPlayerManager().getCount(), 42);
    const CClub* copied = container->getClubManager().getClub(5);
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied->name, "Club5");
    for (int32_t p = 0; p < 3; ++p) {
        // Five clubs of three players were copied before this one, so its players are 15, 16 and
        // 17.
        const int32_t id = copied->roster[p];
        EXPECT_EQ(id, 15 + p) << "new ids, in roster order";
        EXPECT_EQ(copied->lineups[0].players[p], id);
        ASSERT_TRUE(container->getPlayerManager().isValid(id));
        const CPlayer* player = container->getPlayerManager().getPlayer(id);
        // The skill comes from the old id, 2050 + p, so it proves that the new id leads to the
        // right player and not just to some player.
        EXPECT_EQ(player->skills.skills[0], 150 + p);
        EXPECT_EQ(player->testFlag(CPlayer::kShippedWithGame), p == 0) << "onDiscId equal to the old id";
    }
    // The old captain was 2051, the second of his club, so he must follow the roster to 15 + 1 =
    // 16.
    EXPECT_EQ(copied->lineups[0].captainId, 16);

    // The clubs are put into the pools by hand: 0 to 6 in pool A and 7 to 13 in pool B.
    for (int32_t c = 0; c < 7; ++c) {
        container->getOwnCompetition(0).addClub(uint8_t(c));
        container->getOwnCompetition(1).addClub(uint8_t(7 + c));
    }
    EXPECT_EQ(container->getCurrentCompetitionIndex(), 0);
    playOut(*container, 0);
    EXPECT_EQ(container->getCurrentCompetitionIndex(), 1);
    // Completing pool A at once fills four of the knockout's eight places, without waiting for
    // pool B.
    EXPECT_EQ(container->getCompetition(2).getClubCount(), 4) << "pool A's first four";
    // Clubs finish in order of id, so 5 is sixth and out, while 3 is fourth and takes the last
    // place that goes through.
    EXPECT_TRUE(container->isClubKnockedOut(0, 5));
    EXPECT_FALSE(container->isClubKnockedOut(0, 3));
    EXPECT_FALSE(container->isClubKnockedOut(1, 12)) << "pool B still running";
    playOut(*container, 1);
    // The pool that finishes first sends its clubs in table order, 0 to 3. The second sends its
    // four in reverse, 10, 9, 8, 7.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {2, 3}, {10, 9}, {8, 7}};
    EXPECT_EQ(firstRound(container->getCompetition(2)), expected);
    EXPECT_TRUE(container->isClubKnockedOut(1, 12));
    EXPECT_EQ(container->getCurrentCompetitionIndex(), 2);
    playOut(*container, 2);
    EXPECT_EQ(container->getCompetition(2).getWinnerId(), 0);
    EXPECT_TRUE(container->isClubKnockedOut(2, 7));
    EXPECT_FALSE(container->isClubKnockedOut(2, 0));

    // Only the flag and the round are set; the competition and match indexes stay at -1, so the
    // read below shows how that value comes back.
    container->matchInProgressSet = true;
    container->matchInProgressRoundIndex = 2;
    int32_t calls = 0;
    const std::vector<uint8_t> saved = stagedSave(*container, &calls);
    EXPECT_EQ(calls, 5) << "the first call does two stages, each later one one";

    CDataBuffer whole(int32_t(saved.size()));
    memcpy(whole.data, saved.data(), saved.size());
    // The clock is moved before reading, so the time found afterwards can only have come from the
    // saved data.
    tvtest::FixedUtcClock::set(1);
    auto loaded = std::make_unique<CCompetitionContainer>();
    ASSERT_TRUE(loaded->processSavedData(&whole));
    EXPECT_EQ(loaded->getTimeOfCreation().seconds, 1400000000);
    EXPECT_EQ(loaded->getCompetitionCount(), 3);
    EXPECT_EQ(loaded->getCompetition(2).getWinnerId(), 0);
    EXPECT_TRUE(loaded->matchInProgressSet);
    EXPECT_EQ(loaded->matchInProgressRoundIndex, 2);
    EXPECT_EQ(loaded->matchInProgressCompetitionIndex, 255) << "-1 is saved as a byte";
    EXPECT_EQ(loaded->matchInProgressMatchIndex, 255);
    // The indexes come back as 255, so they are put back to -1 to give the second save the same
    // starting values as the first.
    loaded->matchInProgressCompetitionIndex = -1;
    loaded->matchInProgressMatchIndex = -1;
    const std::vector<uint8_t> again = stagedSave(*loaded, &calls);
    ASSERT_EQ(again.size(), saved.size());
    size_t firstDifference = 0;
    // The first differing position is searched for so that a failure gives an offset into the data
    // instead of two whole buffers.
    while (firstDifference < saved.size() && again[firstDifference] == saved[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, saved.size()) << "the read container saves the same bytes";

    // "timeOfCreation" leads the data, big-endian.
    paKeyedBlob stored;
    const int32_t header = stored.readHeader(&whole, 0);
    // 1400000000 is 0x53724E00, which fills the low four of the eight bytes; the high four are
    // zero.
    const uint8_t time[8] = {0, 0, 0, 0, 0x53, 0x72, 0x4E, 0x00};
    // The field's offset counts from the end of the header, so the header size returned by the
    // read is added first.
    EXPECT_EQ(memcmp(whole.data + header + stored.findField("timeOfCreation")->offset, time, 8), 0);
}

TEST(CompetitionContainer, OdiPoolBFirstAndT20Links)
{
    auto odi = std::make_unique<CCompetitionContainer>();
    odi->setTemplate(tvtest::competitionTemplate(CompTournamentODI, 14));
    for (int32_t c = 0; c < 7; ++c) {
        odi->getOwnCompetition(0).addClub(uint8_t(c));
        odi->getOwnCompetition(1).addClub(uint8_t(7 + c));
    }
    // Pool B is finished first here, the reverse of the playthrough test.
    playOut(*odi, 1);
    playOut(*odi, 0);
    // The pool that finishes first takes the first two matches, but the order within each pool
    // stays tied to the pool: B is still sent in reverse and A in table order.
    const std::vector<std::pair<int, int>> poolBFirst = {{10, 9}, {8, 7}, {0, 1}, {2, 3}};
    EXPECT_EQ(firstRound(odi->getCompetition(2)), poolBFirst);
    // A result recorded again in a complete stage links nothing more.
    auto twice = std::make_unique<CCompetitionContainer>();
    twice->setTemplate(tvtest::competitionTemplate(CompTournamentODI, 14));
    // Pool B is left empty, so the four clubs in the knockout can only have come from pool A.
    for (int32_t c = 0; c < 7; ++c)
        twice->getOwnCompetition(0).addClub(uint8_t(c));
    playOut(*twice, 0);
    ASSERT_EQ(twice->getCompetition(2).getClubCount(), 4);
    const CRound& first = twice->getCompetition(0).getRound(0);
    // With seven clubs one of them sits out each round, so the first entry may be a bye; the
    // result is then recorded on the next match.
    const int32_t played = first.matches[0].isBye() ? 1 : 0;
    // The same result is recorded a second time. The stage is already complete, so its clubs must
    // not be sent on again.
    twice->setMatchResult(0, 0, played, lowerIdWins(first.matches[played]));
    EXPECT_EQ(twice->getCompetition(2).getClubCount(), 4);
    EXPECT_FALSE(odi->setMatchResult(-1, 0, 0, tvtest::homeWin()));

    auto t20 = std::make_unique<CCompetitionContainer>();
    t20->setTemplate(tvtest::competitionTemplate(CompTournamentT20, 12));
    ASSERT_EQ(t20->getCompetitionCount(), 5);
    const char* names[] = {"GROUP STAGE - GROUP A", "GROUP STAGE - GROUP B", "SUPER 10 - GROUP 1",
                           "SUPER 10 - GROUP 2", "KNOCKOUT STAGE"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(t20->getCompetition(i).getTemplate().name, names[i]);
    for (int32_t c = 0; c < 4; ++c) {
        t20->getOwnCompetition(0).addClub(uint8_t(20 + c));
        t20->getOwnCompetition(1).addClub(uint8_t(30 + c));
    }
    // Each super 10 group gets four clubs by hand, so a qualifier from the group stage joins as
    // the fifth, at index 4.
    for (int32_t c = 0; c < 4; ++c) {
        t20->getOwnCompetition(2).addClub(uint8_t(40 + c));
        t20->getOwnCompetition(3).addClub(uint8_t(50 + c));
    }
    EXPECT_EQ(t20->getCurrentCompetitionIndex(), 0);
    playOut(*t20, 0);
    EXPECT_EQ(t20->getCompetition(3).findClubIndex(20), 4) << "group A's winner joins super 10 group 2";
    playOut(*t20, 1);
    EXPECT_EQ(t20->getCompetition(2).findClubIndex(30), 4) << "group B's winner joins super 10 group 1";
    // Group 1 now holds 30 and 40 to 43, and group 2 holds 20 and 50 to 53. The qualifier has the
    // lowest id in each, so he finishes first, ahead of 40 and 50.
    playOut(*t20, 2);
    playOut(*t20, 3);
    // Group 1 sends its first then second; group 2 its second then first.
    EXPECT_EQ(t20->getCompetition(4).getClubIdByIndex(0), 30);
    // Group 1 gives 30 then 40 and group 2 gives 50 then 20, so pairing neighbours sets each
    // group's winner against the other's only later.
    EXPECT_EQ(t20->getCompetition(4).getClubIdByIndex(1), 40);
    EXPECT_EQ(t20->getCompetition(4).getClubIdByIndex(2), 50);
    EXPECT_EQ(t20->getCompetition(4).getClubIdByIndex(3), 20);

    auto league = std::make_unique<CCompetitionContainer>();
    CCompetitionTemplate rules = tvtest::competitionTemplate(CompLeague, 4);
    strcpy(rules.name, "Shield");
    league->setTemplate(rules);
    // A plain league makes one stage that keeps the template's own name, while the tournaments
    // name theirs after the stage.
    ASSERT_EQ(league->getCompetitionCount(), 1);
    EXPECT_STREQ(league->getCompetition(0).getTemplate().name, "Shield");
    EXPECT_FALSE(league->isClubKnockedOut(0, 1));
    // Each call adds one more stage to those already there: one from before and these four make
    // five, the most the container holds.
    EXPECT_TRUE(league->setTemplate(rules));
    EXPECT_TRUE(league->setTemplate(rules));
    EXPECT_TRUE(league->setTemplate(rules));
    EXPECT_TRUE(league->setTemplate(rules));
    EXPECT_FALSE(league->setTemplate(rules)) << "a sixth competition";
}

TEST(CompetitionContainer, CopyInEdges)
{
    Master master(1);
    // A roster player the master does not hold becomes -1: his old id could
    // name another player in the container's own manager.
    master.clubs->getClub(20)->addPlayer(4321);
    auto container = std::make_unique<CCompetitionContainer>();
    // Master has no club 99, so the call returns the marker for a new club and copies nothing.
    EXPECT_EQ(container->addClubAndPlayersFromMaster(*master.clubs, *master.players, 99),
              CClubManager::CREATE_NEW_CLUB_ID);
    ASSERT_EQ(container->addClubAndPlayersFromMaster(*master.clubs, *master.players, 20), 0);
    const CClub* club = container->getClubManager().getClub(0);
    // The fourth roster entry is the player without a master record. The other three are copied,
    // which is why the player count below is 3.
    EXPECT_EQ(club->roster[3], CPlayer::INVALID_PLAYER_ID);
    EXPECT_EQ(container->getPlayerManager().getCount(), 3);
    // The same club copied again is a second club with its own players.
    ASSERT_EQ(container->addClubAndPlayersFromMaster(*master.clubs, *master.players, 20), 1);
    // The first copy used player ids 0 to 2, so the second starts at 3, although both come from
    // the same master players.
    EXPECT_EQ(container->getClubManager().getClub(1)->roster[0], 3);
    // Two copies exist already, so these calls bring the total to sixteen and the next one must be
    // refused.
    for (int32_t i = 2; i < 16; ++i)
        container->addClubAndPlayersFromMaster(*master.clubs, *master.players, 20);
    EXPECT_EQ(container->addClubAndPlayersFromMaster(*master.clubs, *master.players, 20),
              CClubManager::CREATE_NEW_CLUB_ID)
        << "sixteen clubs at most";
}

TEST(CompetitionContainer, SaveWithAChangedTableStaysInsideItsField)
{
    Master master(2);
    auto container = std::make_unique<CCompetitionContainer>();
    container->addClubAndPlayersFromMaster(*master.clubs, *master.players, 20);
    paKeyedBlob schema;
    container->declareSaveFields(schema);
    // The size is fixed while the container holds one club; the club added later is not allowed
    // for in it.
    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t start = schema.writeHeader(&buffer, 0);
    int32_t progress[4] = {};
    // The first call must leave work to do, or the change below would come after the save and test
    // nothing.
    EXPECT_FALSE(container->getSaveData(&buffer, start, &schema, 0.0f, progress));
    // A script adds a club and its players between two frames of the save.
    container->addClubAndPlayersFromMaster(*master.clubs, *master.players, 21);
    // Starts at 1 for the call already made, so the limit covers the whole save.
    int32_t calls = 1;
    while (!container->getSaveData(&buffer, start, &schema, 0.0f, progress) && calls < 100)
        ++calls;
    auto loaded = std::make_unique<CCompetitionContainer>();
    // The data must still be readable after the change; the cost is an empty club table, not a
    // failed load.
    EXPECT_TRUE(loaded->processSavedData(&buffer));
    EXPECT_EQ(loaded->getClubManager().getCount(), 0) << "the changed club table is saved empty";

    // Data without "playerManager" is no container.
    paKeyedBlob other;
    // A well-formed blob with just the one field passes the header step, so the refusal has to
    // come from the fields that are absent.
    other.addField("timeOfCreation", 8);
    CDataBuffer otherBuffer(other.headerSize() + 8);
    other.writeHeader(&otherBuffer, 0);
    EXPECT_FALSE(loaded->processSavedData(&otherBuffer));
}

class CompetitionContainerLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        // Only the container's registration is run here, although the scripts also create
        // templates and match results.
        luaRunClassRegistration(scope, g_CCompetitionContainerRegistration);
    }
};

TEST_F(CompetitionContainerLua, ScriptsMeetErrorsNotStops)
{
    // Scripts count from 1, so an index of -1 inside reads as 0, meaning no match. For the same
    // reason competition 0 in setMatchResult is -1 inside and returns false, while a positive
    // index out of range raises an error.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local c = native.CCompetitionContainer()
        assert(c.competition == nil and c:getCompetitionCount() == 0)
        assert(c.matchInProgressCompetitionIndex == 0 and not c.matchInProgressSet)
        local t = native.CCompetitionTemplate()
        t.compType = native.CompetitionType.CompTournamentODI
        t.name = "Cup"
        c:setTemplate(t)
        assert(c:getCompetitionCount() == 3 and c:getCompetition(3).name == "KNOCKOUT STAGE")
        assert(c.competition.name == "GROUP STAGE - POOL A")
        assert(c.template.name == "Cup")
        assert(c:setMatchResult(0, 1, 1, native.CMatchResult()) == false)
        c.matchInProgressRoundIndex = 3
        assert(c.matchInProgressRoundIndex == 3)
        local title, name, description, icon = c:getSaveTitleInfo()
        assert(name == "Cup" and icon == "" and type(title) == "string")
        assert(description:find("\n\n", 1, true) == 1, description)
        c.matchInProgress = c.matchInProgress
    )"), "");
    // Each message is a fragment to be found in the error. The range 1 to 0 is how an empty list
    // is reported. Club 300 does not fit in a byte and would wrap to 44, so it must be refused
    // before it is narrowed.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"local c = native.CCompetitionContainer() c:getCompetition(1)", "competition 1 is not 1 to 0"},
        {"local c = native.CCompetitionContainer() c:setMatchResult(1, 1, 1, native.CMatchResult())",
         "competition 1 is not 1 to 0"},
        {"local c = native.CCompetitionContainer() local t = native.CCompetitionTemplate() "
         "t.compType = native.CompetitionType.CompTournamentT20 c:setTemplate(t) c:setTemplate(t)",
         "at most 5"},
        {"local c = native.CCompetitionContainer() local t = native.CCompetitionTemplate() "
         "t.compType = native.CompetitionType.CompTournamentODI c:setTemplate(t) "
         "c:setMatchResult(1, 1, 1, native.CMatchResult())",
         "round 1 is not 1 to 0"},
        {"local c = native.CCompetitionContainer() "
         "c:addClubAndPlayersFromMaster(c.clubManager, c.playerManager, 300)",
         "club 300"},
        {"local c = native.CCompetitionContainer() c.matchInProgressMatchIndex = -1", "index -1"},
    };
    for (const auto& c : cases) {
        // Each script ends at its error, and the text returned must hold the fragment; an empty
        // string, meaning no error, also fails the check.
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
}

} // namespace
