// The shared-players list: its pages come from the player list request, a
// player-info batch is ordered by name after the first three characters
// and numbered, censored names keep four whole characters, the default
// player name shows its localised override, the link follows the player
// manager, and the Lua names that differ from the team list's.
#include "game/metagame/players/CPlayerManager.h"
#include "game/ui/online/CSharingPlayerMenuWidget.h"
#include "tests/game/ui/online/online_fixture.h"
#include "tests/game/ui/online/scripted_sharing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sharingtest::ScriptedService;

class PlayerInfoBatch final : public CSharingPlayerGetInfo {
public:
    explicit PlayerInfoBatch(std::vector<std::string> names) : m_names(std::move(names)) {}
    void dispose() override {}
    bool isComplete() const override { return true; }
    bool wasSuccessful() const override { return true; }
    bool parseResultBuffer() override { return true; }
    int32_t getNumberGotten() const override { return int32_t(m_names.size()); }
    void fillItem(int32_t n, CSharingPlayerListing* out) const override
    {
        out->playerId = 500 + n;
        out->playerName = paString::fromCString(m_names[size_t(n)].c_str());
    }

private:
    std::vector<std::string> m_names;
};

class SharingPlayerMenu : public onlinetest::OnlineListTest {
protected:
    void SetUp() override
    {
        OnlineListTest::SetUp();
        players = std::make_unique<CPlayerManager>();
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
    menu->updateUserRating(2030, 4.0f);
    EXPECT_EQ(menu->getActiveItem()->ratingByUser, 4.0f);
}

TEST_F(SharingPlayerMenu, ABatchIsOrderedByNameAfterItsInitial)
{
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
    menu->getItem(1)->nameAccepted = 0;
    menu->getItem(2)->nameChecked = 0; // the default name, unchecked
    menu->getItem(0)->nameChecked = 0; // K. Lee, unchecked
    menu->getItem(0)->playerOnDiscId = 9;
    players->addPlayer(9);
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
    EXPECT_NE(run("list:removeItem(1)").find("CSharingPlayerMenuWidget.removeItem: row 1 is outside 1 to 0"),
              std::string::npos);
    EXPECT_EQ(run("list:dispose()"), "");
}

} // namespace
