// Team calls over the fake sharing server: the arguments each sends, the
// items read back, the content-check flags and the round trip of a club.
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CAuthToken.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/online/CSharingSearchCriteria.h"
#include "game/online/requests/CSharingTeamRequests.h"
#include "game/online/requests/paSharingItems.h"
#include "tests/game/online/sharing_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/metagame/player_tables.h"

#include <cstring>
#include <string>

namespace {

using tvtest::bodyValue;
using tvtest::headerValue;
using tvtest::kSharingHost;

// Prepares a fake server that answers every call with an empty object, three players, and a club
// whose roster names them. A test builds a task, waits for it to finish, then checks either the
// last request the server recorded or the values the task's readers give back. Tests that need
// another reply route the same path again before they build the task. The club, the players and
// the inherited handler are shared by the tasks of a test, so changes to the club reach the tasks
// built after them.
class SharingTeamTest : public tvtest::SharingServerTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the server used on the next line and the handler the tasks
        // take are inherited from it.
        tvtest::SharingServerTest::SetUp();
        // An empty object is enough for the tests that look only at what was sent; the others
        // replace this route.
        server.route(kSharingHost, "/server/", tvtest::jsonReply("{}"));
        players = tvtest::madePlayerManager(CPlayerManager::kCapacity, CPlayerManager::ON_DISC_RESERVED_PLAYER_IDS);
        // Gives local ids 1801 to 1803, surnames Boateng0 to Boateng2 and sharing ids 9001 to
        // 9003, in roster order. The last pass, with i = 2, pairs 1803 with 9003.
        for (int32_t i = 0; i < 3; ++i) {
            CPlayer* player = tvtest::addPlayerAt(*players, 1801 + i);
            writeFixedText(player->identity.firstname, "Ama");
            writeFixedText(player->identity.surname, ("Boateng" + std::to_string(i)).c_str());
            // Kept far from the local ids, so that a roster entry shows at once which of the two
            // kinds of id it holds.
            player->sharing.sharingId = 9001 + i;
            club.addPlayer(1801 + i);
        }
        writeFixedText(club.name, "Korvane Rovers");
        writeFixedText(club.hudName, "KOR");
        writeFixedText(club.shirtName, "ROVERS");
        writeFixedText(club.homeGroundName, "The Oval Yard");
        club.era = ClubEra_Year1970s;
        // Goes out as 5, since the disc id is sent one higher than it is stored.
        club.onDiscId = 4;
    }

    // The request the task sent, once it finished.
    template <class Task>
    plat::http::FakeExchange sent(const Task& task)
    {
        // These are EXPECT checks because the ASSERT forms return without a value, which a
        // function with a result cannot do.
        EXPECT_TRUE(finishes(task));
        const auto exchanges = server.exchanges();
        EXPECT_FALSE(exchanges.empty());
        // A task that sent nothing gives a blank exchange: the test has already failed above, and
        // back() must not be called on an empty list.
        return exchanges.empty() ? plat::http::FakeExchange{} : exchanges.back();
    }

    CClub club{3};
    std::unique_ptr<CPlayerManager> players;
};

using SharingTeam = SharingTeamTest;

// Compares the Arguments header whole, so a changed order, an extra argument or a missing one
// fails the row. Arguments without a value are left out, not sent empty: a null session drops
// "session;4", a rating of 0 drops "rating;3", and default criteria add nothing between the
// platform and "start;2".
TEST_F(SharingTeam, EachCallSendsItsArgumentsInOrder)
{
    CSharingSearchCriteria criteria;
    // The tail that creating and updating share; only the argument before it differs, the author
    // for one and the team for the other. It includes disc_id because the fixture's club has a
    // disc id.
    const char* payload = "name;4,team_era;2,disc_id;2,cen_ran;1,cen_suc;1,data;8";
    struct Row {
        // A factory and not a finished task, so that a task exists only during its own pass of the
        // loop and the last recorded exchange belongs to its row.
        std::function<CSharingTask*()> make;
        std::string action, arguments;
    } rows[] = {
        {[&] { return new CSharingTeamAdd(nullptr, &handler, "s1", 44, club, *players); }, "createTeam",
         std::string("version;4,platform;4,session;4,author;2,") + payload},
        {[&] { return new CSharingTeamUpdate(nullptr, &handler, "s1", 12, club, *players); }, "updateTeam",
         std::string("version;4,platform;4,session;4,team;2,") + payload},
        {[&] { return new CSharingTeamDelete(nullptr, &handler, "s1", 12); }, "deleteTeam",
         "version;4,platform;4,session;4,team;2"},
        {[&] { return new CSharingTeamGetOne(nullptr, &handler, "s1", 12); }, "getTeam",
         "version;4,platform;4,session;4,team;2"},
        {[&] { return new CSharingTeamGetOne(nullptr, &handler, nullptr, 12); }, "getTeam",
         "version;4,platform;4,team;2"},
        {[&] { return new CSharingTeamGetList(nullptr, &handler, nullptr, 0, 20, criteria, false); }, "listTeams",
         "version;4,platform;4,start;2,limit;2,includedata;1,sort;4"},
        {[&] { return new CSharingTeamRate(nullptr, &handler, "s1", 12, 7); }, "rateTeam",
         "version;4,platform;4,session;4,team;2,rating;3"},
        {[&] { return new CSharingTeamRate(nullptr, &handler, "s1", 12, 0); }, "rateTeam",
         "version;4,platform;4,session;4,team;2"},
        {[&] { return new CSharingTeamReport(nullptr, &handler, "s1", 12, "rude"); }, "reportTeam",
         "version;4,platform;4,session;4,team;2,reason;4"},
        {[&] { return new CSharingTeamUpdateCensoring(nullptr, &handler, 12, true, false); }, "updateTeamCensoring",
         "version;4,platform;4,team;2,cen_ran;1,cen_suc;1"},
    };
    for (const Row& row : rows) {
        std::unique_ptr<CSharingTask> task(row.make());
        const auto exchange = sent(*task);
        EXPECT_EQ(headerValue(exchange, "Action"), row.action);
        EXPECT_EQ(headerValue(exchange, "Arguments"), row.arguments) << row.action;
    }
}

TEST_F(SharingTeam, RatingIsSentAsStarsAndNoneForZero)
{
    CSharingTeamRate seven(nullptr, &handler, "s", 5, 7);
    EXPECT_EQ(bodyValue(sent(seven).body, "rating"), "3.5");
    CSharingTeamRate zero(nullptr, &handler, "s", 5, 0);
    EXPECT_EQ(bodyValue(sent(zero).body, "rating"), "<none>");
    CSharingTeamRate negative(nullptr, &handler, "s", 5, -2);
    EXPECT_EQ(bodyValue(sent(negative).body, "rating"), "<none>");
}

TEST_F(SharingTeam, PayloadCarriesTheClubsFieldsAndOffsetDiscId)
{
    CSharingTeamAdd add(nullptr, &handler, "s", 44, club, *players);
    const std::string body = sent(add).body;
    // The plus is the form encoding of the space; bodyValue returns the text as it was sent,
    // without decoding it.
    EXPECT_EQ(bodyValue(body, "name"), "Korvane+Rovers");
    EXPECT_EQ(bodyValue(body, "team_era"), std::to_string(ClubEra_Year1970s));
    EXPECT_EQ(bodyValue(body, "disc_id"), "5") << "one up, so that the service's 0 means none";
    // A club that has not been through the content check sends 0 for both flags; they are present,
    // not left out.
    EXPECT_EQ(bodyValue(body, "cen_ran"), "0");
    EXPECT_EQ(bodyValue(body, "cen_suc"), "0");
    EXPECT_NE(bodyValue(body, "data"), "<none>");

    // Set before the second task is built, so that this one meets a club without a disc id. The
    // argument is then dropped instead of being sent as 0.
    club.onDiscId = CClub::NOT_SHIPPED_ON_DISC;
    CSharingTeamAdd unshipped(nullptr, &handler, "s", 44, club, *players);
    EXPECT_EQ(bodyValue(sent(unshipped).body, "disc_id"), "<none>");
}

// With the criteria filled in, each one adds its argument ahead of the paging ones. Default
// criteria, as in the test of the calls, add none of them.
TEST_F(SharingTeam, ListArgumentsFollowTheCriteria)
{
    CSharingSearchCriteria criteria;
    criteria.userId = 8;
    writeFixedText(criteria.userNameContains, "bob");
    writeFixedText(criteria.teamNameContains, "Rov");
    criteria.teamEra = ClubEra_Year1990s;
    criteria.hoursPriorToNow = 24;
    // Zero is a real disc id here and must still be sent, as 0 + 1 = 1.
    criteria.teamOnDiscId = 0;
    criteria.censorRan = 1;
    // Zero is an answer too, not an unset field: it has to appear in the body as cen_suc=0.
    criteria.censorSuccessful = 0;
    criteria.sortBy = SHARING_RATING;
    // The 40 and 20 become start and limit, and the final true becomes includedata=1.
    CSharingTeamGetList list(nullptr, &handler, "sess", 40, 20, criteria, true);
    const auto exchange = sent(list);
    EXPECT_EQ(headerValue(exchange, "Arguments"),
              "version;4,platform;4,session;4,user;2,user_name;4,search;4,team_era;2,age;2,disc_id;2,cen_ran;1,"
              "cen_suc;1,start;2,limit;2,includedata;1,sort;4");
    // Comparing the full body ties the values to the same order as the header. The era goes out as
    // its enum number, 11, but the sort order as a word.
    EXPECT_EQ(exchange.body, "version=1.0&platform=pc&session=sess&user=8&user_name=bob&search=Rov&team_era=11&age=24&"
                             "disc_id=1&cen_ran=1&cen_suc=0&start=40&limit=20&includedata=1&sort=rating");
}

// The four items cover a full record, one with nothing but an id, and two ways of saying that
// there is no disc id (65535 and 0).
TEST_F(SharingTeam, ListItemsReadWithTheirDefaultsAndCensorFlags)
{
    server.route(kSharingHost, "/server/", tvtest::jsonReply(R"({"total": 45, "items": [
        {"id": 71, "sequence_id": 65539, "disc_id": 5, "user": 3, "user_name": "ann", "author": 2,
         "author_name": "bo", "name": "It\\'s Ours", "rating_ave": 3.5, "rating_usr": "4", "team_era": 9,
         "cen_ran": true, "cen_suc": false},
        {"id": 72},
        {"id": 73, "disc_id": 65535, "cen_ran": true, "cen_suc": true},
        {"id": 74, "disc_id": 0}
    ]})"));
    CSharingTeamGetList list(nullptr, &handler, nullptr, 0, 20, CSharingSearchCriteria(), false);
    ASSERT_TRUE(finishes(list));
    EXPECT_EQ(list.getNumberGotten(), 0) << "the readers need the kept tree";
    EXPECT_EQ(list.getTotalNumberMatchingCriteria(), 0);
    // Builds the tree that the counts and the item readers use. Finishing the task does not do it,
    // which is why both counts were still 0 above.
    ASSERT_TRUE(list.parseResultBuffer());
    // The total is the server's own figure for all matches, while the number gotten counts the
    // items in this reply: 45 against 4.
    EXPECT_EQ(list.getTotalNumberMatchingCriteria(), 45);
    ASSERT_EQ(list.getNumberGotten(), 4);

    paSharingItemInfo info;
    ASSERT_TRUE(list.getInfo(0, &info));
    EXPECT_EQ(info.id, 71);
    // 65539 is 65536 + 3, so only 3 is left in the low 16 bits.
    EXPECT_EQ(info.sequenceNumber, 3) << "kept as 16 bits";
    EXPECT_EQ(info.onDiscId, 4);
    // After JSON decoding the name still has a backslash before the apostrophe; the reader removes
    // it.
    EXPECT_EQ(std::string(info.name.c_str()), "It's Ours");
    EXPECT_FLOAT_EQ(info.ratingAverage, 3.5f);
    // The reply holds this rating as the text "4", so the reader has to take numbers in quotes as
    // well.
    EXPECT_FLOAT_EQ(info.ratingByUser, 4.0f);
    EXPECT_EQ(info.era, 9);
    EXPECT_TRUE(info.censorRan);
    EXPECT_FALSE(info.censorPassed);

    // The same info object is reused, so the values of item 71 must be overwritten by defaults
    // wherever this item has no field.
    ASSERT_TRUE(list.getInfo(1, &info));
    EXPECT_EQ(info.sequenceNumber, 1);
    EXPECT_EQ(info.onDiscId, 0xFFFF);
    EXPECT_EQ(info.user, -1);
    EXPECT_EQ(std::string(info.name.c_str()), "NO NAME");
    EXPECT_EQ(info.era, ClubEra_CurrentGeneration) << "an item without an era";
    EXPECT_FLOAT_EQ(info.ratingAverage, -1.0f);
    EXPECT_TRUE(info.censorRan) << "never checked counts as checked";
    EXPECT_TRUE(info.censorPassed);
    ASSERT_TRUE(list.getInfo(2, &info));
    // Simply taking one off 65535 would give 65534; the value has to be kept as the mark for no
    // disc id.
    EXPECT_EQ(info.onDiscId, 0xFFFF);
    EXPECT_TRUE(info.censorPassed);
    ASSERT_TRUE(list.getInfo(3, &info));
    // The service's 0 means none, and it ends up as the same 0xFFFF as a missing field.
    EXPECT_EQ(info.onDiscId, 0xFFFF);
    // Valid indexes run from 0 to 3; one past the end and a negative one are refused by the return
    // value.
    EXPECT_FALSE(list.getInfo(4, &info));
    EXPECT_FALSE(list.getInfo(-1, &info));

    CSharingTeamListing entry;
    list.fillItem(1, &entry);
    EXPECT_EQ(entry.teamId, 72);
    // The two readers differ for the same item: getInfo gave the current generation, the menu
    // entry keeps -1.
    EXPECT_EQ(entry.teamEra, -1) << "the menu's entry has no era for an item without one";
    EXPECT_EQ(entry.teamOnDiscId, 0xFFFF);
    EXPECT_EQ(entry.clubCensorRan, 1);
    EXPECT_EQ(entry.clubCensorPassed, 1);
    // Filled again over item 72's values, so a field left unwritten would show the older defaults.
    list.fillItem(0, &entry);
    EXPECT_EQ(entry.teamId, 71);
    EXPECT_EQ(entry.teamOnDiscId, 4);
    EXPECT_EQ(std::string(entry.submittedByUserName.c_str()), "ann");
    EXPECT_EQ(std::string(entry.originalAuthorName.c_str()), "bo");
    // The item's user number and name do not make a network id; that stays invalid.
    EXPECT_FALSE(entry.submittedByUserNetworkId.isValid());
    EXPECT_EQ(entry.clubCensorPassed, 0);
}

// A body that cannot be parsed does not stop the task from finishing, so callers have to look at
// the parse result or at the fallback values.
TEST_F(SharingTeam, ReplyThatIsNotJsonGivesNoCountsAndNoIds)
{
    server.route(kSharingHost, "/server/", tvtest::jsonReply("<html>busy</html>"));
    CSharingTeamGetList list(nullptr, &handler, nullptr, 0, 20, CSharingSearchCriteria(), false);
    ASSERT_TRUE(finishes(list));
    EXPECT_FALSE(list.parseResultBuffer());
    EXPECT_EQ(list.getTotalNumberMatchingCriteria(), 0);
    EXPECT_EQ(list.getNumberGotten(), 0);
    CSharingTeamListing entry;
    // This call returns no status, so the fallback name is what shows that there was no item.
    list.fillItem(0, &entry);
    EXPECT_EQ(std::string(entry.teamName.c_str()), "NO NAME");
    CSharingTeamAdd add(nullptr, &handler, "s", 1, club, *players);
    ASSERT_TRUE(finishes(add));
    EXPECT_EQ(add.getTeamId(), -1);
    // The fallbacks differ by call: a failed creation has team id -1 and sequence number 1, a
    // failed update has sequence number 0.
    EXPECT_EQ(add.getSequenceNumber(), 1);
    CSharingTeamUpdate update(nullptr, &handler, "s", 1, club, *players);
    ASSERT_TRUE(finishes(update));
    EXPECT_EQ(update.getSequenceNumber(), 0);

    // A bare number is a full reply. An update reads it as a sequence number cut to 16 bits, 70001
    // - 65536 = 4465, while a creation reads it as the team id and keeps it whole.
    server.route(kSharingHost, "/server/", tvtest::jsonReply("70001"));
    CSharingTeamUpdate numbered(nullptr, &handler, "s", 1, club, *players);
    ASSERT_TRUE(finishes(numbered));
    EXPECT_EQ(numbered.getSequenceNumber(), 70001 & 0xFFFF);
    CSharingTeamAdd created(nullptr, &handler, "s", 1, club, *players);
    ASSERT_TRUE(finishes(created));
    EXPECT_EQ(created.getTeamId(), 70001);
}

// createTeam, then getTeam answering with what was uploaded: the club comes
// back equal, its players named by their sharing ids.
TEST_F(SharingTeam, RoundTrip)
{
    CSharingTeamAdd add(nullptr, &handler, "s", 44, club, *players);
    // Taken from the request body and put into the reply unchanged, so the reader must accept
    // exactly the text that the upload wrote.
    const std::string data = bodyValue(sent(add).body, "data");
    ASSERT_NE(data, "<none>");
    server.route(kSharingHost, "/server/",
                 tvtest::jsonReply(R"({"id": 77, "sequence_id": 2, "user": 5, "author": 6, "name": "x", "data": ")" +
                                   data + "\"}"));
    CSharingTeamGetOne get(nullptr, &handler, nullptr, 77);
    ASSERT_TRUE(finishes(get));
    CClub fetched(9);
    // Both start at 0 and the reply has no check flags, so the ones expected below must be written
    // by fillClub.
    uint8_t ran = 0, passed = 0;
    ASSERT_TRUE(get.fillClub(&fetched, true, &ran, &passed));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(passed, 1);

    CClub expected = club;
    // Local ids mean nothing outside this player manager, so the record carries sharing ids: 1801
    // in the roster becomes 9001.
    expected.replaceLocalIdsWithSharingIds(*players);
    // The fetched club keeps the id it was constructed with, not the sender's 3. The sharing
    // fields below come from the reply around the record.
    expected.id = 9;
    expected.sharing.sharingId = 77;
    expected.sharing.sequenceNumber = 2;
    expected.sharing.currentAuthor = 5;
    expected.sharing.originalAuthor = 6;
    // A downloaded club counts neither as shipped with the game nor as edited locally, whatever
    // the sent one was.
    expected.setFlag(CClub::kShippedWithGame, false);
    expected.setFlag(CClub::kLocallyEdited, false);
    expected.setStringsValidForOnline(true);
    EXPECT_EQ(fetched.roster[0], 9001);
    EXPECT_EQ(fetched.roster[2], 9003);
    // The name comes from the record; the "x" beside it in the reply is not used.
    EXPECT_STREQ(fetched.name, "Korvane Rovers");
    // Compares every byte, including padding and what follows the end of each text. A field added
    // to CClub must therefore survive the trip or be set in the expected club above.
    EXPECT_EQ(memcmp(&fetched, &expected, sizeof(CClub)), 0) << "the club read back differs from the one sent";
}

// Only a check that ran and failed hides the names. A check that has not run reads as run and
// passed, just like missing flags, so the second row expects true for both.
TEST_F(SharingTeam, CensorFlagsDecideTheClubsNamesAndValidity)
{
    CSharingTeamAdd add(nullptr, &handler, "s", 44, club, *players);
    const std::string data = bodyValue(sent(add).body, "data");
    struct Row {
        const char* flags;
        bool ran, passed, censored;
    } rows[] = {
        {"", true, true, false},
        {R"("cen_ran": false, "cen_suc": false,)", true, true, false},
        {R"("cen_ran": true, "cen_suc": false,)", true, false, true},
        {R"("cen_ran": true, "cen_suc": true,)", true, true, false},
    };
    for (const Row& row : rows) {
        // Each non-empty flags text ends in its own comma, so the item stays valid JSON with the
        // flags or without them.
        server.route(kSharingHost, "/server/",
                     tvtest::jsonReply(std::string(R"({"total": 1, "items": [{"id": 5, )") + row.flags +
                                       R"( "data": ")" + data + "\"}]}"));
        CSharingTeamGetList list(nullptr, &handler, nullptr, 0, 20, CSharingSearchCriteria(), true);
        ASSERT_TRUE(finishes(list));
        ASSERT_TRUE(list.parseResultBuffer());
        CClub fetched(1);
        uint8_t ran = 0, passed = 0;
        ASSERT_TRUE(list.fillClub(&fetched, 0, true, &ran, &passed)) << row.flags;
        EXPECT_EQ(ran != 0, row.ran) << row.flags;
        EXPECT_EQ(passed != 0, row.passed) << row.flags;
        EXPECT_EQ(fetched.getStringsValidForOnline(), row.passed) << row.flags;
        // Asks only whether the text changed, so the replacement wording can change without
        // breaking the test.
        EXPECT_EQ(strcmp(fetched.name, "Korvane Rovers") != 0, row.censored) << row.flags;
        EXPECT_EQ(strcmp(fetched.homeGroundName, "The Oval Yard") != 0, row.censored) << row.flags;
        // Without the switch the names stay, and the flags are still told.
        CClub kept(1);
        ASSERT_TRUE(list.fillClub(&kept, 0, false, &ran, &passed));
        EXPECT_STREQ(kept.name, "Korvane Rovers");
        EXPECT_EQ(passed != 0, row.passed);
    }
}

// The record has to be decoded before anything is written to the club, the reply's id included.
// The replies fail at different stages: no data, text that does not decode, bytes that are no
// record, the wrong JSON shape and no JSON.
TEST_F(SharingTeam, DataThatDoesNotDecodeLeavesTheClubUntouched)
{
    const char* replies[] = {
        R"({"id": 5, "data": ""})",
        R"({"id": 5})",
        R"({"id": 5, "data": "...."})",
        R"({"id": 5, "data": "QUJDREVGR0g."})", // bytes, but no record
        R"([1, 2])",
        "not json",
    };
    for (const char* reply : replies) {
        server.route(kSharingHost, "/server/", tvtest::jsonReply(reply));
        CSharingTeamGetOne get(nullptr, &handler, "s", 5);
        ASSERT_TRUE(finishes(get));
        CClub before = club;
        // Differs from the 5 in the replies, so an id written too early shows up in the byte
        // comparison.
        before.sharing.sharingId = 1234;
        CClub target = before;
        // Seven is neither answer, so the zeros below prove that the flags are written on failure
        // too.
        uint8_t ran = 7, passed = 7;
        EXPECT_FALSE(get.fillClub(&target, true, &ran, &passed)) << reply;
        EXPECT_EQ(ran, 0) << reply;
        EXPECT_EQ(passed, 0) << reply;
        EXPECT_EQ(memcmp(&target, &before, sizeof(CClub)), 0) << reply;
    }
}

// ---- through Lua ------------------------------------------------------------

class SharingTeamLua : public SharingTeamTest {
protected:
    void SetUp() override
    {
        // The club and the players must exist before their addresses are handed to Lua below.
        SharingTeamTest::SetUp();
        L = tvtest::openLuaState(luaRegisterCPANetErrorInfo, luaRegisterUserId, luaRegisterCAuthToken,
                                 luaRegisterCHTTPRequestHandler, luaRegisterCClub, luaRegisterCPlayerManager,
                                 luaRegisterCSharingSearchCriteria, luaRegisterSharingSortBy,
                                 luaRegisterCSharingTeamRequests);
        luaPushObjectPointer(L, &g_CHTTPRequestHandlerClassInfo, &handler);
        lua_setglobal(L, "handler");
        luaPushObjectPointer(L, &g_CClubClassInfo, &club);
        lua_setglobal(L, "club");
        // Only the pointer is lent: the fixture's unique_ptr still owns the manager and has to
        // outlive the Lua state.
        luaPushObjectPointer(L, &g_CPlayerManagerClassInfo, players.get());
        lua_setglobal(L, "players");
        // Defines finish, which polls until the task completes. The loop never sleeps, so os.clock
        // keeps advancing and a stuck task ends in a Lua error after 30 seconds of processor time.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            function finish(task)
                local t0 = os.clock()
                while not task:isComplete() do
                    if os.clock() - t0 > 30 then error("the task never completed") end
                end
                return task
            end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        // Closed first, while the handler, club and players that scripts may still refer to are
        // alive.
        tvtest::closeLuaState(L);
        SharingTeamTest::TearDown();
    }
    lua_State* L = nullptr;
};

TEST_F(SharingTeamLua, ScriptsReadTheListAndTheRecord)
{
    server.route(kSharingHost, "/server/", tvtest::jsonReply(R"({"total": 3, "items": [
        {"id": 71, "disc_id": 5, "user": 3, "user_name": "ann", "author": 2, "author_name": "bo", "name": "Rovers",
         "rating_ave": 2.5, "team_era": 9, "cen_ran": true, "cen_suc": false}]})"));
    // Scripts count items from 1, so with one item both 2 and 0 are outside and raise errors,
    // where the native getInfo returns false. The results are left as globals for the checks
    // below.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local list = finish(native.CSharingTeamGetList(nil, handler, nil, 0, 20, native.CSharingSearchCriteria(), false))
        list:parseResultBuffer()
        total, gotten = list:getTotalNumberMatchingCriteria(), list:getNumberGotten()
        info = {list:getInfo(1)}
        local ok, err = pcall(function() return list:getInfo(2) end)
        outside = err
        ok, err = pcall(function() list:fillClub(club, 0) end)
        outsideFill = tostring(ok) .. ":" .. tostring(err)
        list:dispose()
    )lua"),
              "");
    EXPECT_EQ(tvtest::globalNumber(L, "total"), 3);
    EXPECT_EQ(tvtest::globalNumber(L, "gotten"), 1);
    EXPECT_EQ(tvtest::evalLua(L, "#info"), "13");
    // The last two values are booleans, which table.concat refuses, hence tostring. Disc id 5
    // reads as 4, the missing sequence number as 1 and the missing user rating as -1.
    EXPECT_EQ(tvtest::evalLua(L, "table.concat({info[1], info[2], info[3], info[4], info[5], info[6], info[7], "
                                 "info[8], info[9], info[10], info[11], tostring(info[12]), tostring(info[13])}, ',')"),
              "71,1,4,3,ann,2,bo,2.5,-1,Rovers,9,true,false");
    EXPECT_NE(tvtest::globalText(L, "outside").find("outside the 1 items"), std::string::npos);
    EXPECT_NE(tvtest::globalText(L, "outsideFill").find("outside"), std::string::npos)
        << tvtest::globalText(L, "outsideFill");

    // A record without data is no script error: the call returns false for both flags.
    server.route(kSharingHost, "/server/", tvtest::jsonReply(R"({"id": 5, "data": ""})"));
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local one = finish(native.CSharingTeamGetOne(nil, handler, "s", 5))
        ran, passed = one:fillClubInfo(club)
        one:dispose()
    )lua"),
              "");
    EXPECT_EQ(tvtest::evalLua(L, "tostring(ran) .. tostring(passed)"), "falsefalse");
}

TEST_F(SharingTeamLua, BadConstructorArgumentsAreLuaErrors)
{
    // Each line spoils one thing: a nil object, a missing argument, a number that is fractional or
    // too large, text for a number, or a sort order out of range. A nil session is refused for an
    // update, though the two get calls accept one.
    const char* bad[] = {
        "native.CSharingTeamAdd(nil, handler, 's', 1, nil, players)",
        "native.CSharingTeamAdd(nil, handler, 's', 1, club, nil)",
        "native.CSharingTeamAdd(nil, handler, 's', 2^40, club, players)",
        "native.CSharingTeamUpdate(nil, handler, nil, 1, club, players)",
        "native.CSharingTeamDelete(nil, handler, 's', 1.5)",
        "native.CSharingTeamGetOne(nil, handler, nil)",
        "native.CSharingTeamGetList(nil, handler, nil, 0, 20, nil, false)",
        "local c = native.CSharingSearchCriteria() c.sortBy = 9 native.CSharingTeamGetList(nil, handler, nil, 0, 20, c, false)",
        "native.CSharingTeamRate(nil, handler, 's', 1, 'x')",
        "native.CSharingTeamReport(nil, handler, 's', 1)",
        "native.CSharingTeamUpdateCensoring(nil, handler)",
        "native.CSharingTeamGetOne(nil, nil, 's', 1)",
    };
    // runLua returns the error text, and an empty string when the script ran through.
    for (const char* code : bad)
        EXPECT_NE(tvtest::runLua(L, code), "") << code;
    EXPECT_TRUE(server.exchanges().empty()) << "a refused constructor sends nothing";
}

} // namespace
