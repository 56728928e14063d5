// The shared-teams list over a scripted sharing service: the pages it asks
// for when opening around an index and as the highlight nears either end,
// an empty search, five failures in a row, an empty page before the
// claimed total, name checks (at most six running), stars, era, link icon
// and the cut censored name.
#include "game/metagame/clubs/CClubManager.h"
#include "game/ui/online/CSharingTeamMenuWidget.h"
#include "tests/game/ui/online/online_fixture.h"
#include "tests/game/ui/online/scripted_sharing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using sharingtest::Reply;
using sharingtest::ScriptedService;

class SharingTeamMenu : public onlinetest::OnlineListTest {
protected:
    void SetUp() override
    {
        OnlineListTest::SetUp();
        clubs = std::make_unique<CClubManager>();
        menu = std::make_unique<CSharingTeamMenuWidget>(&aide(), 5, clubs.get());
        menu->setRequests(&service);
        menu->setX(100);
        menu->setY(50);
        menu->rowHeight = 30;
        menu->frameW = 600;
        menu->frameH = 160;
        menu->starsX = 20;
        menu->starsY = 5;
        menu->starsXInc = 18;
        menu->nameX = 150;
        menu->nameY = 6;
        menu->linkX = 500;
        menu->linkY = 4;
        menu->eraX = 110;
        menu->nameFont.reset(fonts->test10);
        menu->nameNormalColour = vec4(1, 1, 1, 1);
        menu->setUtilTexture(texture("util", 4, 4));
        menu->setTextures(texture("frame", 64, 64), texture("edge", 8, 64), texture("stars", 48, 16),
                          texture("starsHi", 48, 16), texture("link", 33, 12));
        menu->fadeIn(0);
    }
    void TearDown() override
    {
        menu->dispose();
        menu.reset();
        OnlineListTest::TearDown();
    }
    // One frame of the scripts' polling.
    std::pair<bool, bool> poll(float dt = 0.0f) { return menu->updateGetTasks(services(), nullptr, nullptr, dt); }
    // Polls until no page is in flight (each is answered by the next poll).
    void settle()
    {
        for (int i = 0; i < 4 && (i == 0 || menu->isDownloadingSomething()); ++i)
            poll();
    }
    int32_t activeIndexInList() const
    {
        const CSharingTeamMenuItem* item = menu->getActiveItem();
        return item ? item->indexInList : -1;
    }

    ScriptedService service;
    CSharingSearchCriteria criteria;
    std::unique_ptr<CClubManager> clubs;
    std::unique_ptr<CSharingTeamMenuWidget> menu;
};

TEST_F(SharingTeamMenu, PagingOpensAroundTheInitialIndex)
{
    menu->setGetListCriteria(&criteria, 30);
    EXPECT_EQ(poll(), std::make_pair(false, false));
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0], std::make_pair(19, 22));
    EXPECT_TRUE(menu->isDownloadingSomething());
    EXPECT_EQ(poll(), std::make_pair(true, false));
    EXPECT_TRUE(*service.disposed[0]) << "a finished page request is disposed";
    EXPECT_EQ(menu->totalAvailable, 100);
    EXPECT_EQ(menu->itemCount(), 22);
    EXPECT_EQ(activeIndexInList(), 30);
    EXPECT_EQ(menu->getItem(0)->indexInList, 19);
    EXPECT_EQ(menu->getItem(0)->teamId, 1019);
    EXPECT_EQ(service.requests.size(), 1u) << "the highlight is far from both ends";
}

TEST_F(SharingTeamMenu, PagingFetchesThePageBeforeNearTheTop)
{
    menu->setGetListCriteria(&criteria, 16);
    settle();
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0], std::make_pair(5, 22));
    ASSERT_EQ(menu->itemCount(), 22);
    EXPECT_EQ(menu->getItem(21)->indexInList, 26);
    EXPECT_EQ(activeIndexInList(), 16);
    while (menu->getActiveItemIndex() >= 10)
        menu->scrollBy(-1);
    poll();
    ASSERT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(service.requests[1], std::make_pair(0, 5));
    const int32_t held = activeIndexInList();
    settle();
    ASSERT_EQ(menu->itemCount(), 27);
    for (int32_t i = 0; i < 27; ++i)
        EXPECT_EQ(menu->getItem(i)->indexInList, i);
    EXPECT_EQ(activeIndexInList(), held) << "the same entry stays active";
}

TEST_F(SharingTeamMenu, PagingFetchesThePageAfterNearTheBottom)
{
    menu->setGetListCriteria(&criteria, 0);
    settle();
    EXPECT_EQ(service.requests[0], std::make_pair(0, 22));
    while (menu->itemCount() - menu->getActiveItemIndex() > 10)
        menu->scrollBy(1);
    poll();
    ASSERT_EQ(service.requests.size(), 2u);
    EXPECT_EQ(service.requests[1], std::make_pair(22, 22));
}

TEST_F(SharingTeamMenu, AnEmptySearchAsksNoMore)
{
    service.total = 0;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    for (int i = 0; i < 5; ++i)
        poll();
    EXPECT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(menu->itemCount(), 0);
    EXPECT_EQ(menu->getActiveItem(), nullptr);
}

TEST_F(SharingTeamMenu, FiveFailuresInARowStopPaging)
{
    // A success between failures resets the count.
    service.replies = {Reply::Failure, Reply::Failure, Reply::Failure, Reply::Failure};
    menu->setGetListCriteria(&criteria, 0);
    for (int i = 0; i < 8; ++i)
        poll();
    EXPECT_EQ(service.requests.size(), 5u);
    EXPECT_EQ(menu->errorCount(), 0);
    EXPECT_EQ(menu->itemCount(), 22);
    EXPECT_FALSE(menu->havingConnectivityProblems());

    while (menu->itemCount() - menu->getActiveItemIndex() > 10)
        menu->scrollBy(1);
    service.replies = {Reply::Failure, Reply::Failure, Reply::Failure, Reply::Failure, Reply::Failure};
    for (int i = 0; i < 30; ++i)
        poll();
    EXPECT_EQ(service.requests.size(), 10u) << "no sixth request";
    EXPECT_TRUE(menu->havingConnectivityProblems());
    for (const auto& disposed : service.disposed)
        EXPECT_TRUE(*disposed);
}

TEST_F(SharingTeamMenu, WithoutAServiceEveryPageFails)
{
    menu->setRequests(nullptr);
    menu->setGetListCriteria(&criteria, 0);
    for (int i = 0; i < 8; ++i)
        poll();
    EXPECT_TRUE(menu->havingConnectivityProblems());
    EXPECT_FALSE(menu->isDownloadingSomething());
}

TEST_F(SharingTeamMenu, AnEmptyPageBeforeTheTotalEndsPaging)
{
    menu->setGetListCriteria(&criteria, 0);
    settle();
    while (menu->itemCount() - menu->getActiveItemIndex() > 10)
        menu->scrollBy(1);
    service.replies = {Reply::EmptyPage};
    for (int i = 0; i < 10; ++i)
        poll();
    EXPECT_EQ(service.requests.size(), 2u) << "the empty page is the last asked for";
    EXPECT_EQ(menu->totalAvailable, 22);
    EXPECT_FALSE(menu->havingConnectivityProblems());
}

TEST_F(SharingTeamMenu, NameChecksRunSixAtATime)
{
    service.holdChecks = true;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    for (int i = 0; i < 3; ++i)
        poll(0.1f);
    EXPECT_EQ(service.checksMade, 6);
    EXPECT_FALSE(menu->getItem(0)->nameChecked);
    service.releaseChecks = true;
    poll(0.1f);
    EXPECT_TRUE(menu->getItem(0)->nameChecked);
    EXPECT_TRUE(menu->getItem(0)->nameAccepted);
    for (int i = 0; i < 5; ++i)
        poll(0.1f);
    EXPECT_EQ(service.checksMade, 22);
    for (int32_t i = 0; i < 22; ++i)
        EXPECT_TRUE(menu->getItem(i)->nameChecked) << i;
}

TEST_F(SharingTeamMenu, CensoredNamesKeepTheirFirstCharacterWhole)
{
    CSharingTeamMenuItem item;
    struct Case {
        const char* name;
        uint8_t checked, accepted;
        const char* shown;
    };
    const Case cases[] = {
        {"Tigers", 1, 1, "Tigers"},
        {"Tigers", 1, 0, "T-Censored"},
        {"\xC3\x89toiles", 1, 0, "\xC3\x89-Censored"}, // a two-byte first character
        {"Tigers", 0, 1, "T-Censored"},
        {"", 1, 0, "-Censored"},
    };
    for (const Case& c : cases) {
        item.teamName = paString::fromCString(c.name);
        item.nameChecked = c.checked;
        item.nameAccepted = c.accepted;
        EXPECT_STREQ(item.getTeamName().c_str(), c.shown) << c.name;
    }
}

TEST_F(SharingTeamMenu, RowsShowStarsEraLinkAndName)
{
    service.total = 3;
    service.holdChecks = true;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    ASSERT_EQ(menu->itemCount(), 3);
    CSharingTeamMenuItem* first = menu->getItem(0);
    first->ratingAverage = 2.5f;
    first->ratingByUser = -1.0f;
    first->teamEra = -1;
    first->nameChecked = 1;
    first->nameAccepted = 0;
    first->teamOnDiscId = 0x0107; // the club of id 7
    clubs->addClub(7);
    menu->setActiveItem(0, 1); // row 0 not highlighted
    tvtest::ui::RecordingTextSink texts;
    aide().clear();
    menu->update(services(), 0);

    auto stars = drawsOf("stars");
    std::vector<tvtest::ui::RecordedDraw> row0;
    for (const auto& d : stars)
        if (d.quad.y == 50 + 5)
            row0.push_back(d);
    // Five empty stars, and average fills of 1, 1 and 0.5 after stars 0-2.
    ASSERT_EQ(row0.size(), 8u);
    EXPECT_EQ(row0[0].quad.uvRect[0], 0.0f);
    EXPECT_EQ(row0[0].quad.w, 16.0f);
    EXPECT_FLOAT_EQ(row0[1].quad.uvRect[0], 1.0f / 3.0f);
    EXPECT_EQ(row0[1].quad.w, 16.0f);
    EXPECT_EQ(row0[4].quad.x, 100 + 20 + 36.0f);
    EXPECT_FLOAT_EQ(row0[5].quad.uvRect[2], 0.5f / 3.0f);
    EXPECT_EQ(row0[5].quad.w, 8.0f) << "half of the third star";
    EXPECT_EQ(row0[7].quad.x, 100 + 20 + 72.0f);

    const auto era = textsReading(texts, "TeamEraAbbr_13");
    ASSERT_EQ(era.size(), 3u) << "no era: the key of 13";
    EXPECT_EQ(era[0].x, 100 + 110.0f);
    EXPECT_EQ(textsReading(texts, "T-Censored").size(), 1u);
    EXPECT_EQ(textsReading(texts, "CensorshipPending").size(), 2u) << "the other rows' checks have not run";
    const auto links = drawsOf("link");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].quad.w, 16.0f);
    EXPECT_EQ(links[0].quad.uvRect[0], 0.0f);
    EXPECT_EQ(links[0].quad.uvRect[2], 0.5f);
    first->teamOnDiscId = CSharingTeamMenuItem::kNotOnDisc;
    aide().clear();
    menu->update(services(), 0);
    EXPECT_TRUE(drawsOf("link").empty());
}

TEST_F(SharingTeamMenu, TheUsersRatingIsDrawnBeforeTheEmptyStar)
{
    service.total = 1;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    menu->getItem(0)->ratingByUser = 0.25f;
    menu->updateUserRating(1000, 1.5f);
    EXPECT_EQ(menu->getItem(0)->ratingByUser, 1.5f);
    aide().clear();
    menu->update(services(), 0);
    const auto stars = drawsOf("starsHi");
    ASSERT_EQ(stars.size(), 7u);
    EXPECT_FLOAT_EQ(stars[0].quad.uvRect[0], 2.0f / 3.0f);
    EXPECT_EQ(stars[1].quad.uvRect[0], 0.0f);
    EXPECT_FLOAT_EQ(stars[2].quad.uvRect[0], 2.0f / 3.0f);
    EXPECT_EQ(stars[2].quad.w, 8.0f);
    EXPECT_EQ(stars[3].quad.uvRect[0], 0.0f);
}

TEST_F(SharingTeamMenu, ScriptIndicesAreChecked)
{
    service.total = 2;
    openOnlineLua();
    luaPushObjectPointer(L, &g_CClubManagerClassInfo, clubs.get());
    lua_setglobal(L, "clubs");
    ASSERT_EQ(run("teams = CSharingTeamMenuWidget(aide, 5, clubs)"), "");
    lua_getglobal(L, "teams");
    auto* teams = static_cast<CSharingTeamMenuWidget*>(luaToClassInstance(L, &g_CSharingTeamMenuWidgetClassInfo, -1));
    lua_pop(L, 1);
    ASSERT_NE(teams, nullptr);
    teams->setRequests(&service);
    teams->setGetListCriteria(&criteria, 0);
    EXPECT_EQ(run("for i = 1, 3 do teams:updateGetTasks(engine, nil, nil, 0) end"), "");
    ASSERT_EQ(teams->itemCount(), 2);
    EXPECT_NE(run("teams:removeItem(3)").find("row 3 is outside 1 to 2"), std::string::npos);
    EXPECT_EQ(run("first = teams:getActiveItem() assert(first.teamId == 1000)"), "");
    EXPECT_EQ(run("teams:removeItem(1) assert(teams.itemCount == 1)"), "");
    EXPECT_NE(run("return first.teamId"), "") << "a removed row's userdata is a Lua error, not freed memory";
    EXPECT_EQ(teams->getItem(0)->indexInList, 1);
    EXPECT_EQ(run("assert(teams:getActiveItem().teamId == 1001) assert(not teams:havingConnectivityProblems())"), "");
    EXPECT_EQ(run("teams:dispose()"), "");
}

} // namespace
