// Player calls over the fake sharing server: the arguments each sends, the
// batch and list readers with their different name keys, the fill of a
// player with the content-check flags, and the developers' update kept out
// of the game's classes.
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CAuthToken.h"
#include "game/metagame/players/CPlayer.h"
#include "game/online/CSharingSearchCriteria.h"
#include "game/online/requests/CSharingPlayerRequests.h"
#include "game/online/requests/paSharingItems.h"
#include "tests/game/online/sharing_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

using tvtest::bodyValue;
using tvtest::headerValue;
using tvtest::kSharingHost;

// Adds two things to the base fixture: a harmless "{}" reply for the service path and a player
// with known values. A test builds a task on the shared handler, waits for it through sent() or
// finishes(), then checks either the request that reached the fake server or what the task read
// from the reply. Tests that need another reply route the same path again before they create the
// task.
class SharingPlayerTest : public tvtest::SharingServerTest {
protected:
    void SetUp() override
    {
        tvtest::SharingServerTest::SetUp();
        server.route(kSharingHost, "/server/", tvtest::jsonReply("{}"));
        writeFixedText(player.identity.firstname, "Kwame");
        writeFixedText(player.identity.surname, "Asante");
        player.identity.age = 27;
        // Nationality and disc id are sent one higher than they are stored, so these two values
        // appear in a request as 1 and 12. Zero also shows that the first nationality is not
        // mistaken for "none".
        player.identity.nationality = 0;
        player.setFlag(CPlayer::kCanBeUsedAsUmpire);
        player.onDiscId = 11;
    }

    template <class Task>
    plat::http::FakeExchange sent(const Task& task)
    {
        // EXPECT is used because a fatal ASSERT can only stand in a function that returns void;
        // the empty case is therefore handled again in the return.
        EXPECT_TRUE(finishes(task));
        const auto exchanges = server.exchanges();
        EXPECT_FALSE(exchanges.empty());
        // The last exchange belongs to this task only while tests run one request at a time, so
        // finish one task before starting the next.
        return exchanges.empty() ? plat::http::FakeExchange{} : exchanges.back();
    }

    // The data an upload of the test player carries.
    std::string uploadedData()
    {
        // The team of -1 leaves the team argument out. bodyValue does not undo the URL encoding,
        // so the text goes into later replies just as it was sent.
        CSharingPlayerAdd add(nullptr, &handler, "s", 1, -1, player);
        return bodyValue(sent(add).body, "data");
    }

    CPlayer player;
};

using SharingPlayer = SharingPlayerTest;

// The whole Arguments header is compared as one string, so a changed order fails just as a missing
// argument does. The pairs of rows show what drops out: a team of -1 sends no team, a null session
// sends no session, and default criteria add no filters.
TEST_F(SharingPlayer, EachCallSendsItsArgumentsInOrder)
{
    CSharingSearchCriteria criteria;
    // The add, update and developers' update calls share this tail; only the arguments in front of
    // it differ.
    const std::string payload = "name;4,player_age;2,player_country;2,umpire;2,disc_id;2,cen_ran;1,cen_suc;1,data;8";
    struct Row {
        // The rows hold factories, not tasks, so each request starts inside the loop and is the
        // newest exchange when sent() looks. The lambdas capture by reference, so the criteria
        // must outlive the loop.
        std::function<CSharingTask*()> make;
        std::string action, arguments;
    } rows[] = {
        {[&] { return new CSharingPlayerAdd(nullptr, &handler, "s", 44, -1, player); }, "createPlayer",
         "version;4,platform;4,session;4,author;2," + payload},
        {[&] { return new CSharingPlayerAdd(nullptr, &handler, "s", 44, 12, player); }, "createPlayer",
         "version;4,platform;4,session;4,team;2,author;2," + payload},
        {[&] { return new CSharingPlayerUpdate(nullptr, &handler, "s", 44, 9, player); }, "updatePlayer",
         "version;4,platform;4,session;4,author;2,player;2," + payload},
        {[&] { return new CSharingPlayerUpdate_DeveloperOnly(nullptr, &handler, 9, player); }, "updatePlayerData",
         "version;4,platform;4,player;2," + payload},
        {[&] { return new CSharingPlayerDelete(nullptr, &handler, "s", 9); }, "deletePlayer",
         "version;4,platform;4,session;4,player;2"},
        {[&] { return new CSharingPlayerGetOne(nullptr, &handler, nullptr, 9); }, "getPlayer",
         "version;4,platform;4,player;2"},
        {[&] { return new CSharingPlayerGetInfo(nullptr, &handler, "s", "4,5,6", true); }, "getPlayerInfo",
         "version;4,platform;4,session;4,includedata;1,player;4"},
        {[&] { return new CSharingPlayerGetList(nullptr, &handler, nullptr, 0, 20, criteria); }, "listPlayers",
         "version;4,platform;4,start;2,limit;2,sort;4"},
        {[&] { return new CSharingPlayerRate(nullptr, &handler, "s", 9, 7); }, "ratePlayer",
         "version;4,platform;4,session;4,player;2,rating;3"},
        {[&] { return new CSharingPlayerReport(nullptr, &handler, "s", 9, "rude"); }, "reportPlayer",
         "version;4,platform;4,session;4,player;2,reason;4"},
        {[&] { return new CSharingPlayerUpdateCensoring(nullptr, &handler, 9, false, true); },
         "updatePlayerCensoring", "version;4,platform;4,player;2,cen_ran;1,cen_suc;1"},
    };
    for (const Row& row : rows) {
        // Owning the task here destroys it at the end of each round, before the next one is made.
        std::unique_ptr<CSharingTask> task(row.make());
        const auto exchange = sent(*task);
        EXPECT_EQ(headerValue(exchange, "Action"), row.action);
        EXPECT_EQ(headerValue(exchange, "Arguments"), row.arguments) << row.action;
    }
}

TEST_F(SharingPlayer, PayloadAndCriteriaValues)
{
    CSharingPlayerAdd add(nullptr, &handler, "s", 44, 12, player);
    const std::string body = sent(add).body;
    EXPECT_EQ(bodyValue(body, "team"), "12");
    // The first name is reduced to its initial, and the form encoding turns the space into a plus
    // sign.
    EXPECT_EQ(bodyValue(body, "name"), "K.+Asante");
    EXPECT_EQ(bodyValue(body, "player_age"), "27");
    EXPECT_EQ(bodyValue(body, "player_country"), "1") << "nationality 0 is sent one up";
    EXPECT_EQ(bodyValue(body, "umpire"), "1");
    EXPECT_EQ(bodyValue(body, "disc_id"), "12");
    // Finding the text at position 0 pins the start of the body, including that team comes before
    // author.
    EXPECT_EQ(body.find("version=1.0&platform=pc&session=s&team=12&author=44&"), 0u);

    CSharingPlayerRate rate(nullptr, &handler, "s", 9, 7);
    // The rating is given in half steps: 7 goes out as 3.5.
    EXPECT_EQ(bodyValue(sent(rate).body, "rating"), "3.5");

    CSharingSearchCriteria criteria;
    criteria.playerCountry = 5;
    criteria.playerAge = 30;
    // Zero is a filter for players who cannot umpire, not an unset field, so it has to show up in
    // the body.
    criteria.playerCanBeUsedAsUmpire = 0;
    criteria.playerOnDiscId = 3;
    criteria.hoursPriorToNow = 2;
    writeFixedText(criteria.playerNameContains, "Asa");
    criteria.sortBy = SHARING_NAME;
    CSharingPlayerGetList list(nullptr, &handler, "s", 20, 10, criteria);
    // The filters come first and the paging arguments last. The disc id still moves up by one,
    // from 3 to 4, while hoursPriorToNow is sent under the key age.
    EXPECT_EQ(sent(list).body, "version=1.0&platform=pc&session=s&search=Asa&player_age=30&player_country=5&umpire=0&"
                               "age=2&disc_id=4&start=20&limit=10&sort=name")
        << "the criteria's country is sent as it is";
}

TEST_F(SharingPlayer, ListReadsPlayerNameAndInfoReadsName)
{
    // The item carries both "name" and "player_name" with different texts, so the result shows
    // which key a reader used: the list takes player_name, the batch takes name.
    const std::string item = R"({"id": 31, "sequence_id": 4, "disc_id": 12, "user": 3, "user_name": "ann",
        "author": 2, "author_name": "bo", "name": "by name", "player_name": "by player_name", "rating_ave": 1.5,
        "cen_ran": true, "cen_suc": false})";
    // The empty second object is there for the defaults that fillItem has to supply.
    server.route(kSharingHost, "/server/", tvtest::jsonReply(R"({"total": 9, "items": [)" + item + R"(, {}]})"));
    CSharingPlayerGetList list(nullptr, &handler, nullptr, 0, 20, CSharingSearchCriteria());
    ASSERT_TRUE(finishes(list));
    EXPECT_EQ(list.getTotalNumberMatchingCriteria(), 9) << "the list parses its reply itself";
    ASSERT_EQ(list.getNumberGotten(), 2);
    paSharingItemInfo info;
    ASSERT_TRUE(list.getPlayerInfo(0, &info));
    EXPECT_EQ(std::string(info.name.c_str()), "by player_name");
    // The reply counts disc ids one higher than the game, so 12 is read back as 11, the reverse of
    // the upload.
    EXPECT_EQ(info.onDiscId, 11);
    EXPECT_EQ(info.sequenceNumber, 4);
    EXPECT_FALSE(info.censorPassed);
    CSharingPlayerListing entry;
    list.fillItem(1, &entry);
    EXPECT_EQ(entry.playerAge, 21) << "an item without an age";
    EXPECT_EQ(std::string(entry.playerName.c_str()), "NO NAME");
    // An item without check flags counts as checked and passed, so missing flags do not hide its
    // texts.
    EXPECT_EQ(entry.censorHasBeenRun, 1);
    EXPECT_EQ(entry.censorWasSuccessful, 1);
    // The same entry is filled again after the empty item, so the values must be overwritten and
    // not left over.
    list.fillItem(0, &entry);
    EXPECT_EQ(entry.playerId, 31);
    EXPECT_EQ(entry.playerOnDiscId, 11);
    EXPECT_EQ(entry.censorWasSuccessful, 0);

    // The batch reply is a bare array, whereas the list reply is an object that holds the items
    // next to a total.
    server.route(kSharingHost, "/server/", tvtest::jsonReply("[" + item + R"(, {"player_age": 33}])"));
    CSharingPlayerGetInfo batch(nullptr, &handler, nullptr, "31,32", false);
    ASSERT_TRUE(finishes(batch));
    EXPECT_EQ(batch.getNumberGotten(), 0) << "the batch readers need the kept tree";
    // Completion alone leaves the batch with no items; parseResultBuffer has to run before the
    // count, getPlayerInfo or fillItem is used.
    ASSERT_TRUE(batch.parseResultBuffer());
    ASSERT_EQ(batch.getNumberGotten(), 2);
    ASSERT_TRUE(batch.getPlayerInfo(0, &info));
    EXPECT_EQ(std::string(info.name.c_str()), "by name");
    batch.fillItem(1, &entry);
    EXPECT_EQ(entry.playerAge, 33);

    // Text that is not JSON still lets the task complete. The list then reports zero for both
    // counts and refuses index 0, so completion says nothing about content.
    server.route(kSharingHost, "/server/", tvtest::jsonReply("oops"));
    CSharingPlayerGetList broken(nullptr, &handler, nullptr, 0, 20, CSharingSearchCriteria());
    ASSERT_TRUE(finishes(broken));
    EXPECT_EQ(broken.getTotalNumberMatchingCriteria(), 0);
    EXPECT_EQ(broken.getNumberGotten(), 0);
    EXPECT_FALSE(broken.getPlayerInfo(0, &info));
}

// The stored record comes from a real upload, so the test follows a player out to the server and
// back. The check flags decide about the texts: only a check that ran and failed changes the
// surname, while missing flags count as a pass.
TEST_F(SharingPlayer, FillMarksUserContentSetsSharingIdAndCensors)
{
    const std::string data = uploadedData();
    ASSERT_NE(data, "<none>");
    struct Row {
        const char* flags;
        bool passed, censored;
    } rows[] = {
        {"", true, false},
        {R"("cen_ran": true, "cen_suc": false,)", false, true},
        {R"("cen_ran": true, "cen_suc": true,)", true, false},
    };
    for (const Row& row : rows) {
        // The flags are pasted in as JSON text with their own trailing comma, so the empty row
        // still gives a valid object.
        server.route(kSharingHost, "/server/",
                     tvtest::jsonReply(std::string(R"({"id": 55, "user": 8, )") + row.flags + R"( "data": ")" + data +
                                       "\"}"));
        CSharingPlayerGetOne get(nullptr, &handler, nullptr, 55);
        ASSERT_TRUE(finishes(get));
        CPlayer fetched;
        fetched.sharing.currentAuthor = 99;
        uint8_t ran = 0, passed = 0;
        ASSERT_TRUE(get.fillPlayerInfo(&fetched, true, &ran, &passed)) << row.flags;
        EXPECT_EQ(fetched.sharing.sharingId, 55);
        EXPECT_TRUE(fetched.testFlag(CPlayer::kUserCreatedContent));
        // The flag is set even for the row without flags, where no check result was sent.
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(passed != 0, row.passed) << row.flags;
        EXPECT_EQ(fetched.getStringsValidForOnline(), row.passed) << row.flags;
        EXPECT_EQ(strcmp(fetched.identity.surname, "Asante") != 0, row.censored) << row.flags;
        // Censoring touches the texts only; the other values of the record come through unchanged.
        EXPECT_EQ(fetched.identity.age, 27);
    }

    server.route(kSharingHost, "/server/", tvtest::jsonReply(R"({"id": 55, "data": "QUJDREVGR0g."})"));
    CSharingPlayerGetOne garbage(nullptr, &handler, nullptr, 55);
    ASSERT_TRUE(finishes(garbage));
    CPlayer untouched = player;
    // Both start at 7, so the zero sum below proves that the failed fill wrote them.
    uint8_t ran = 7, passed = 7;
    EXPECT_FALSE(garbage.fillPlayerInfo(&untouched, true, &ran, &passed));
    // The copy starts out equal to the test player, so a byte comparison would reveal even a fill
    // that stopped halfway.
    EXPECT_EQ(memcmp(&untouched, &player, sizeof(CPlayer)), 0) << "a record that does not read changes nothing";
    EXPECT_EQ(ran + passed, 0);
}

// ---- through Lua ------------------------------------------------------------

class SharingPlayerLua : public SharingPlayerTest {
protected:
    void SetUp() override
    {
        SharingPlayerTest::SetUp();
        L = tvtest::openLuaState(luaRegisterCPANetErrorInfo, luaRegisterUserId, luaRegisterCAuthToken,
                                 luaRegisterCHTTPRequestHandler, luaRegisterCPlayer, luaRegisterCSharingSearchCriteria,
                                 luaRegisterSharingSortBy, luaRegisterCSharingPlayerRequests);
        // Lua gets pointers to the fixture's own members, so scripts work on the same handler and
        // player as the C++ code.
        luaPushObjectPointer(L, &g_CHTTPRequestHandlerClassInfo, &handler);
        lua_setglobal(L, "handler");
        luaPushObjectPointer(L, &g_CPlayerClassInfo, &player);
        lua_setglobal(L, "player");
        // finish returns its task, which lets a script create and wait in one expression. After 30
        // seconds on os.clock it raises an error, which runLua hands back as text, so a stuck task
        // fails the test and does not hang it.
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
        // Closing the state finalizes the tasks that scripts still hold. Those tasks were made
        // with the handler, so this comes before the base class stops it.
        tvtest::closeLuaState(L);
        SharingPlayerTest::TearDown();
    }
    lua_State* L = nullptr;
};

TEST_F(SharingPlayerLua, ScriptsReadFourteenValuesAndFillPlayers)
{
    const std::string data = uploadedData();
    server.route(kSharingHost, "/server/", tvtest::jsonReply(R"({"total": 1, "items": [{"id": 31, "user": 3,
        "user_name": "ann", "player_name": "K. Asante", "cen_ran": true, "cen_suc": true}]})"));
    // Script indexes start at 1 where the C++ calls start at 0. The values are counted with select
    // because the length of a table is not reliable once one of them is nil.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local list = finish(native.CSharingPlayerGetList(nil, handler, nil, 0, 20, native.CSharingSearchCriteria()))
        total, gotten = list:getTotalNumberMatchingCriteria(), list:getNumberGotten()
        info = {list:getPlayerInfo(1)}
        count = select('#', list:getPlayerInfo(1))
        list:dispose()
    )lua"),
              "");
    EXPECT_EQ(tvtest::globalNumber(L, "total"), 1);
    EXPECT_EQ(tvtest::globalNumber(L, "count"), 14);
    // table.concat accepts only strings and numbers, so the values that may be booleans go through
    // tostring first. Positions 6, 8, 9 and 11 are not compared.
    EXPECT_EQ(tvtest::evalLua(L, "table.concat({info[1], info[2], info[3], info[4], info[5], info[7], "
                                 "tostring(info[10]), info[12], tostring(info[13]), tostring(info[14])}, ',')"),
              "31,1,65535,3,ann,-1,-1,K. Asante,true,true");

    server.route(kSharingHost, "/server/", tvtest::jsonReply("[{\"id\": 61, \"data\": \"" + data + "\"}]"));
    // With one item in the reply, index 1 is valid and index 2 is the first one past the end. That
    // call has to raise an error that a script can catch with pcall.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local batch = finish(native.CSharingPlayerGetInfo(nil, handler, nil, "61", true))
        batch:parseResultBuffer()
        local p = native.CPlayer()
        batch:fillPlayerInfo(p, 1)
        filledId = p.sharing.sharingId
        local ok, err = pcall(function() batch:fillPlayerInfo(p, 2) end)
        outside = err
        batch:dispose()
    )lua"),
              "");
    EXPECT_EQ(tvtest::globalNumber(L, "filledId"), 61);
    EXPECT_NE(tvtest::globalText(L, "outside").find("outside"), std::string::npos);

    server.route(kSharingHost, "/server/", tvtest::jsonReply("{\"id\": 62, \"data\": \"" + data + "\"}"));
    // For a single player no parse call is needed, and the id and the two check results come back
    // as return values instead of through pointers.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local one = finish(native.CSharingPlayerGetOne(nil, handler, "s", 62))
        local p = native.CPlayer()
        oneId, oneRan, onePassed = one:fillPlayerInfo(p)
        one:dispose()
    )lua"),
              "");
    EXPECT_EQ(tvtest::evalLua(L, "oneId .. tostring(oneRan) .. tostring(onePassed)"), "62truetrue");
}

// The tests above create this class from C++, but scripts must find no entry for it. The remaining
// rows cover arguments of the wrong kind or range, such as a team of -3, a player id of 2^33 or a
// player in place of the criteria.
TEST_F(SharingPlayerLua, DeveloperUpdateIsNotAGameClass)
{
    EXPECT_EQ(tvtest::evalLua(L, "tostring(native.CSharingPlayerUpdate_DeveloperOnly)"), "nil");
    const char* bad[] = {
        "native.CSharingPlayerAdd(nil, handler, 's', 1, -3, player)",
        "native.CSharingPlayerAdd(nil, handler, 's', 1, nil, nil)",
        "native.CSharingPlayerUpdate(nil, handler, 's', 1, 2^33, player)",
        "native.CSharingPlayerGetInfo(nil, handler, nil, nil, true)",
        "native.CSharingPlayerGetList(nil, handler, nil, 0, 20, player)",
        "native.CSharingPlayerRate(nil, handler, 's', 1)",
        "native.CSharingPlayerUpdateCensoring(nil, handler, 'x', true, true)",
    };
    for (const char* code : bad)
        EXPECT_NE(tvtest::runLua(L, code), "") << code;
    // The fixture itself only sets a route and makes no request, so an empty list proves that the
    // refused constructors sent nothing.
    EXPECT_TRUE(server.exchanges().empty());
}

} // namespace
