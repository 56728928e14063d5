// The shared-players list: its pages come from the player list request, a
// player-info batch is ordered by name after the first three characters
// and numbered, censored names keep four whole characters, the default
// player name shows its localised override, the link follows the player
// manager, the Lua names that differ from the team list's, and the
// highlighted rows' players fetched, checked and reported.
#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "tests/support/metagame/player_tables.h"
#include "game/ui/online/CSharingPlayerMenuWidget.h"
#include "tests/game/ui/online/online_fixture.h"
#include "tests/game/ui/online/scripted_sharing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sharingtest::ScriptedService;

// A finished, successful info request over a fixed list of names, handed straight to the list's
// batch method, so no service or polling is involved. Nothing in it fails, which leaves ordering
// and numbering as the things under test.
class PlayerInfoBatch final : public CSharingPlayerGetInfo {
public:
    explicit PlayerInfoBatch(std::vector<std::string> names) : m_names(std::move(names)) {}
    void dispose() override {}
    bool isComplete() const override { return true; }
    bool wasSuccessful() const override { return true; }
    bool parseResultBuffer() override { return true; }
    int32_t getNumberGotten() const override { return int32_t(m_names.size()); }
    // The id records the place in the reply before ordering: the first name gets 500, the next
    // 501. `n` must lie within 0 to getNumberGotten() - 1, as the vector is indexed without a
    // check.
    void fillItem(int32_t n, CSharingPlayerListing* out) const override
    {
        out->playerId = 500 + n;
        out->playerName = paString::fromCString(m_names[size_t(n)].c_str());
    }

private:
    std::vector<std::string> m_names;
};

// Gives each test a player list wired to a scripted service and laid out at (100, 50). The list is
// handed bare pointers to the service and the player manager, so the fixture has to keep both
// alive while the list is in use.
class SharingPlayerMenu : public onlinetest::OnlineListTest {
protected:
    void SetUp() override
    {
        OnlineListTest::SetUp();
        players = tvtest::madePlayerManager(CPlayerManager::kCapacity, CPlayerManager::ON_DISC_RESERVED_PLAYER_IDS);
        menu = std::make_unique<CSharingPlayerMenuWidget>(&aide(), 5, players.get());
        menu->setRequests(&service);
        menu->setX(100);
        menu->setY(50);
        menu->rowHeight = 30;
        menu->frameW = 600;
        menu->frameH = 160;
        menu->nameX = 150;
        menu->nameY = 6;
        menu->linkX = 500;
        menu->linkY = 4;
        menu->nameFont.reset(fonts->test10);
        menu->setUtilTexture(texture("util", 4, 4));
        menu->setTextures(texture("frame", 64, 64), texture("edge", 8, 64), texture("stars", 48, 16),
                          texture("starsHi", 48, 16), texture("link", 32, 12));
        menu->fadeIn(0);
    }
    // The list is disposed while the service and the base fixture are still up, since it may hold
    // requests that have to be given back.
    void TearDown() override
    {
        menu->dispose();
        menu.reset();
        OnlineListTest::TearDown();
    }

    ScriptedService service;
    CSharingSearchCriteria criteria;
    std::unique_ptr<CPlayerManager> players;
    std::unique_ptr<CSharingPlayerMenuWidget> menu;
};

// The list opens 11 rows before the wanted index: 30 gives a request from 19 for 22 rows, so 19 to
// 40. One update sends the request and the next takes the answer. The scripted ids are 2000 plus
// the index, hence 2030.
TEST_F(SharingPlayerMenu, PagesComeFromThePlayerList)
{
    menu->setGetListCriteria(&criteria, 30);
    menu->updateGetTasks(services(), nullptr, nullptr, 0);
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0], std::make_pair(19, 22));
    menu->updateGetTasks(services(), nullptr, nullptr, 0);
    EXPECT_EQ(menu->totalAvailable, 100);
    ASSERT_NE(menu->getActiveItem(), nullptr);
    EXPECT_EQ(menu->getActiveItem()->indexInList, 30);
    EXPECT_EQ(menu->getActiveItem()->playerId, 2030);
    // The rating is matched by player id, not by row number.
    menu->updateUserRating(2030, 4.0f);
    EXPECT_EQ(menu->getActiveItem()->ratingByUser, 4.0f);
}

// The sort key skips three characters, the length of an initial, a dot and a space: "A. Zed" sorts
// as "Zed" and lands last, "B. Able" as "Able". Rows are numbered from 0 after sorting, not in
// reply order.
TEST_F(SharingPlayerMenu, ABatchIsOrderedByNameAfterItsInitial)
{
    // Differs from the four names given, so a batch that overwrote the total would show.
    menu->totalAvailable = 40;
    menu->addItemsFromGetInfoTask(PlayerInfoBatch({"A. Zed", "B. Able", "C. Moss", "Al"}));
    ASSERT_EQ(menu->itemCount(), 4);
    const char* order[] = {"Al", "B. Able", "C. Moss", "A. Zed"}; // "Al" is shorter than three: an empty key
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(menu->getItem(i)->playerName.c_str(), order[i]) << i;
        EXPECT_EQ(menu->getItem(i)->indexInList, i);
    }
    EXPECT_EQ(menu->getStartIndex(), 0);
    EXPECT_EQ(menu->getHighlightIndex(), 0);
    EXPECT_EQ(menu->totalAvailable, 40) << "the total is left alone";
}

TEST_F(SharingPlayerMenu, NamesShown)
{
    CSharingPlayerMenuItem item;
    struct Case {
        const char* name;
        uint8_t accepted;
        const char* shown;
    };
    // Each name here counts as checked, so acceptance alone decides. A rejected name keeps up to
    // four characters, then "-" and the placeholder: "J. Smith" keeps "J. S", "Bo" keeps both
    // letters. In the last case the four characters take six bytes, so a cut after four bytes
    // would lose the surname's initial.
    const Case cases[] = {
        {"J. Smith", 1, "J. Smith"},
        {"J. Smith", 0, "J. S-CensoredPlayerSurname"},
        {"Bo", 0, "Bo-CensoredPlayerSurname"},
        {"\xC3\x89. \xC3\x89mile", 0, "\xC3\x89. \xC3\x89-CensoredPlayerSurname"}, // whole characters
    };
    for (const Case& c : cases) {
        item.playerName = paString::fromCString(c.name);
        item.nameChecked = 1;
        item.nameAccepted = c.accepted;
        EXPECT_STREQ(item.getPlayerName().c_str(), c.shown) << c.name;
    }

    menu->addItemsFromGetInfoTask(PlayerInfoBatch({"Z. ZZ-PLAYER", "J. Smith", "K. Lee"}));
    // In order: K. Lee, J. Smith, Z. ZZ-PLAYER.
    menu->getItem(1)->nameChecked = 1; // J. Smith, failed
    // The rows cover three outcomes: J. Smith is checked and refused, the default name shows its
    // override without waiting for a check, and K. Lee stays pending.
    menu->getItem(1)->nameAccepted = 0;
    menu->getItem(2)->nameChecked = 0; // the default name, unchecked
    menu->getItem(0)->nameChecked = 0; // K. Lee, unchecked
    // The link icon needs both an on-disc id and a player at that place in the manager, which the
    // next line adds. K. Lee sorts into row 0, so the icon sits at the list's y of 50 plus linkY
    // of 4.
    menu->getItem(0)->playerOnDiscId = 9;
    tvtest::addPlayerAt(*players, 9);
    tvtest::ui::RecordingTextSink texts;
    aide().clear();
    menu->update(services(), 0);
    EXPECT_EQ(textsReading(texts, "J. S-CensoredPlayerSurname").size(), 1u);
    EXPECT_EQ(textsReading(texts, "DefaultPlayerNameOverride").size(), 1u);
    EXPECT_EQ(textsReading(texts, "CensorshipPending").size(), 1u);
    EXPECT_TRUE(textsReading(texts, "TeamEraAbbr_13").empty()) << "no era on player rows";
    const auto links = drawsOf("link");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].quad.y, 50 + 4.0f) << "K. Lee's row";
}

// Reading a name the class lacks gives nil rather than an error, which is how the absence of
// totalAvailable and eraX is tested.
TEST_F(SharingPlayerMenu, LuaNamesOfThePlayerList)
{
    openOnlineLua();
    luaPushObjectPointer(L, &g_CPlayerManagerClassInfo, players.get());
    lua_setglobal(L, "players");
    EXPECT_EQ(run(R"lua(
        list = CSharingPlayerMenuWidget(aide, 5, players)
        assert(list.totalPlayersAvailable == 0)
        assert(list.totalAvailable == nil and list.eraX == nil)
        list.nameX = 12
        assert(list.nameX == 12)
        assert(list:getActiveItem() == nil)
    )lua"),
              "");
    // Script rows count from 1, so on an empty list the accepted range reads "1 to 0" and even row
    // 1 is refused.
    EXPECT_NE(run("list:removeItem(1)").find("CSharingPlayerMenuWidget.removeItem: row 1 is outside 1 to 0"),
              std::string::npos);
    EXPECT_EQ(run("list:dispose()"), "");
}

using Log = std::vector<std::string>;
// Each update's time lets the detail timer run out at once.
constexpr float kPlayerPollDelay = paSharingListMenu::kDetailDelay;

// The sharing fields are left as the constructor sets them, so author and service ids seen on a
// fetched player did not come from here.
CPlayer listedPlayerRecord(int32_t id, const char* surname)
{
    CPlayer player;
    player.id = id;
    writeFixedText(player.identity.firstname, "Jo");
    writeFixedText(player.identity.surname, surname);
    return player;
}

// The first update asks for the page, the second reads it and asks for the players, the third
// finds them still on their way and the fourth takes them in. The second value returned turns true
// in the update that delivers a player.
TEST_F(SharingPlayerMenu, AFetchedPlayerKnowsWhoseItIs)
{
    service.total = 3;
    service.players[2000] = listedPlayerRecord(7, "Moss");
    service.recordReply.polls = 2;
    menu->setGetListCriteria(&criteria, 0);
    menu->updateGetTasks(services(), nullptr, nullptr, kPlayerPollDelay);
    menu->updateGetTasks(services(), nullptr, nullptr, kPlayerPollDelay); // the page, and rows 0-2 asked for
    EXPECT_EQ(service.log, (Log{"getPlayer 2000", "getPlayer 2001", "getPlayer 2002"}));
    CSharingPlayerMenuItem* item = menu->getItem(0);
    // Set on the row while its player is still in flight, so the values must be copied from the
    // row to the player on arrival.
    item->originalAuthorId = 11;
    item->submittedByUserId = 12;
    EXPECT_FALSE(menu->updateGetTasks(services(), nullptr, nullptr, kPlayerPollDelay).second);
    EXPECT_TRUE(menu->updateGetTasks(services(), nullptr, nullptr, kPlayerPollDelay).second);
    ASSERT_NE(item->record.player, nullptr);
    EXPECT_EQ(item->record.player->id, 7);
    EXPECT_EQ(item->record.player->sharing.originalAuthor, 11);
    EXPECT_EQ(item->record.player->sharing.currentAuthor, 12);
    // The service id is the one the row was asked under, while the player's own id stays 7.
    EXPECT_EQ(item->record.player->sharing.sharingId, 2000);
    EXPECT_EQ(menu->getItem(1)->record.player, nullptr) << "not canned: nothing filled";
    EXPECT_TRUE(menu->isDownloadingSomething());
}

// With censorRan at 0 the service vouches for nothing, so the list checks the texts itself. Three
// updates cover it: page asked for, player asked for, then player in, checked and reported. The
// logged 1 and 0 stand for check run and check failed.
TEST_F(SharingPlayerMenu, APlayerFailingItsCheckIsCensoredAndReported)
{
    service.total = 1;
    service.players[2000] = listedPlayerRecord(7, "Rude");
    service.rejected = {"Rude"};
    sharingtest::RecordReply unchecked;
    unchecked.censorRan = 0;
    service.recordReply = unchecked;
    menu->setGetListCriteria(&criteria, 0);
    for (int i = 0; i < 3; ++i)
        menu->updateGetTasks(services(), nullptr, nullptr, kPlayerPollDelay);
    CSharingPlayerMenuItem* item = menu->getItem(0);
    ASSERT_NE(item->record.player, nullptr);
    EXPECT_TRUE(item->censorHasBeenRun);
    EXPECT_FALSE(item->censorWasSuccessful);
    EXPECT_FALSE(item->record.player->getStringsValidForOnline());
    // Sized like the surname's field, so that a long placeholder is cut at the same length in
    // both.
    char placeholder[sizeof CPlayerIdentity::surname];
    // The surname's initial stays before the placeholder.
    writeFixedText(placeholder, (std::string("R-") + Localise("CensoredPlayerSurname")).c_str());
    EXPECT_STREQ(readFixedText(item->record.player->identity.surname).c_str(), placeholder);
    EXPECT_EQ(service.logOf("updatePlayerCensoring"), Log{"updatePlayerCensoring 2000 1 0"})
        << "reported under the service's id";
    EXPECT_EQ(service.liveTasks, 0) << "the report is given back once done";
}

TEST_F(SharingPlayerMenu, DisposeEndsTheDownloadAndLetsThePlayerGo)
{
    service.total = 2;
    service.players[2000] = listedPlayerRecord(7, "Moss");
    sharingtest::RecordReply slow;
    slow.polls = 1000;
    // Replies are used up in request order: row 0's player comes at once, row 1's stays in flight
    // for the rest of the test.
    service.playerReplies = {sharingtest::RecordReply{}, slow};
    openOnlineLua();
    luaPushObjectPointer(L, &g_CPlayerManagerClassInfo, players.get());
    lua_setglobal(L, "players");
    ASSERT_EQ(run("list = CSharingPlayerMenuWidget(aide, 5, players)"), "");
    lua_getglobal(L, "list");
    auto* list = static_cast<CSharingPlayerMenuWidget*>(luaToClassInstance(L, &g_CSharingPlayerMenuWidgetClassInfo, -1));
    // The global `list` still refers to the object after the pop, so the pointer stays usable.
    lua_pop(L, 1);
    ASSERT_NE(list, nullptr);
    list->setRequests(&service);
    list->setGetListCriteria(&criteria, 0);
    // `first` and `player` are left as globals on purpose: the later scripts use them to see what
    // an old reference does once the player is gone.
    EXPECT_EQ(run("for i = 1, 3 do list:updateGetTasks(engine, nil, nil, 0.3) end "
                  "first = list:getActiveItem() player = first.player assert(player.id == 7) "
                  "assert(first.censorHasBeenRun and first.censorWasSuccessful)"),
              "");
    ASSERT_NE(list->getItem(1)->record.task, nullptr) << "row 1's player is still coming";
    EXPECT_EQ(run("first:dispose() assert(first.player == nil)"), "");
    EXPECT_NE(run("return player.id"), "") << "the let-go player's userdata is a Lua error";
    EXPECT_EQ(run("list:dispose()"), "");
    EXPECT_EQ(service.liveTasks, 0) << "the request in flight is given back";
}

} // namespace
