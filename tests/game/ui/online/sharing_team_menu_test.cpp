// The shared-teams list over a scripted sharing service: the pages it asks
// for when opening around an index and as the highlight nears either end,
// an empty search, five failures in a row, an empty page before the
// claimed total, name checks (at most six running), stars, era, link icon
// and the cut censored name; the highlighted rows' teams and captains
// fetched after the detail timer, their checks and censoring reports.
#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/ui/online/CSharingTeamMenuWidget.h"
#include "tests/game/ui/online/online_fixture.h"
#include "tests/game/ui/online/scripted_sharing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using sharingtest::Reply;
using sharingtest::ScriptedService;

// Gives each test a team list over a scripted service, laid out at (100, 50) with rows 30 high;
// the expected draw positions below are sums of these numbers. Tests move time on by polling, and
// nothing arrives between polls.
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
        // Star n is drawn at x = 100 + 20 + 18n, so star 2 is at 156 and star 4 at 192.
        menu->starsXInc = 18;
        menu->nameX = 150;
        menu->nameY = 6;
        menu->linkX = 500;
        menu->linkY = 4;
        menu->eraX = 110;
        menu->nameFont.reset(fonts->test10);
        menu->nameNormalColour = vec4(1, 1, 1, 1);
        menu->setUtilTexture(texture("util", 4, 4));
        // The star sheet holds three frames of 16 pixels: empty, average fill and user's fill. The
        // link texture is 33 wide on purpose: half of it is 16 in whole pixels, which shows the
        // rounding.
        menu->setTextures(texture("frame", 64, 64), texture("edge", 8, 64), texture("stars", 48, 16),
                          texture("starsHi", 48, 16), texture("link", 33, 12));
        menu->fadeIn(0);
    }
    // Disposing first lets the list give its requests back while the service still exists.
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
        // The first poll is made unconditionally, because no page is in flight until it has asked
        // for one. The limit of four keeps a list that goes on fetching from hanging the test.
        for (int i = 0; i < 4 && (i == 0 || menu->isFetchingPage()); ++i)
            poll();
    }
    // A list a script made, as the global "teams", searching over the
    // scripted service; null when it could not be made.
    CSharingTeamMenuWidget* makeScriptsList()
    {
        openOnlineLua();
        luaPushObjectPointer(L, &g_CClubManagerClassInfo, clubs.get());
        lua_setglobal(L, "clubs");
        if (run("teams = CSharingTeamMenuWidget(aide, 5, clubs)") != "")
            return nullptr;
        lua_getglobal(L, "teams");
        auto* teams = static_cast<CSharingTeamMenuWidget*>(luaToClassInstance(L, &g_CSharingTeamMenuWidgetClassInfo, -1));
        lua_pop(L, 1);
        if (teams) {
            // The script's constructor call passes no service, so it is attached here before the
            // first update.
            teams->setRequests(&service);
            teams->setGetListCriteria(&criteria, 0);
        }
        return teams;
    }
    // A shared team of that service id whose first lineup's captain (or,
    // without lineups, first rostered player) is `captain`.
    static CClub sharedTeam(const char* name, int32_t sharingId, int32_t captain, bool withLineup = true)
    {
        // The id 3 is what a local club would have; a fetched copy is expected to come out with
        // NO_ID instead.
        CClub club(3);
        writeFixedText(club.name, name);
        club.sharing.sharingId = sharingId;
        club.rosterCount = 2;
        // The captain is put second on the roster, so that taking the first rostered player by
        // mistake asks for the wrong id: captain 77 gives a roster of 78, 77. Without a lineup the
        // first place is overwritten with the captain.
        club.roster[0] = captain + 1;
        club.roster[1] = captain;
        if (withLineup) {
            club.lineupCount = 1;
            club.lineups[0].captainId = captain;
        } else {
            club.roster[0] = captain;
        }
        return club;
    }
    static CPlayer sharedPlayer(int32_t id, const char* firstname, const char* surname)
    {
        CPlayer player;
        player.id = id;
        writeFixedText(player.identity.firstname, firstname);
        writeFixedText(player.identity.surname, surname);
        // Kept apart from the player's id so that a report shows which of the two it used: player
        // 77 is reported as 5077.
        player.sharing.sharingId = id + 5000;
        return player;
    }
    // The placeholder as a surname's field holds it.
    // A censored surname: its initial, "-" and the placeholder, cut to the field.
    static std::string censoredSurname(char initial)
    {
        char field[sizeof CPlayerIdentity::surname];
        writeFixedText(field, (std::string(1, initial) + "-" + Localise("CensoredPlayerSurname")).c_str());
        return field;
    }
    // Polls until the log holds `count` lines, at most `limit` times; the
    // polls made.
    int pollUntilLogged(size_t count, int limit, float dt = 0.0f)
    {
        int polls = 0;
        while (service.log.size() < count && polls < limit) {
            poll(dt);
            ++polls;
        }
        return polls;
    }
    int32_t activeIndexInList() const
    {
        // The entry's index in the whole search, not its row in the loaded part; -1 when no row is
        // active.
        const CSharingTeamMenuItem* item = menu->getActiveItem();
        return item ? item->indexInList : -1;
    }

    // Declared before the list, so it is destroyed after it; the list keeps a pointer to it.
    ScriptedService service;
    CSharingSearchCriteria criteria;
    std::unique_ptr<CClubManager> clubs;
    std::unique_ptr<CSharingTeamMenuWidget> menu;
};

// The request starts 11 entries before index 30, at 19, and takes 22. The pair a poll returns
// tells first that a page came in and second that a captain did. Index 30 then sits in row 11,
// with 11 rows from there to the end, too far from either end for another request.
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

// Opening at 16 loads entries 5 to 26 with the highlight in row 11. Moving it up to row 9 triggers
// the page before, and as there are just five earlier entries, the request is cut to (0, 5) and
// does not overlap what is loaded.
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
    // The five new rows go in front, so the highlight's row moves from 9 to 14 while its index in
    // the list stays 14.
    const int32_t held = activeIndexInList();
    settle();
    ASSERT_EQ(menu->itemCount(), 27);
    for (int32_t i = 0; i < 27; ++i)
        EXPECT_EQ(menu->getItem(i)->indexInList, i);
    EXPECT_EQ(activeIndexInList(), held) << "the same entry stays active";
}

// Index 0 has nothing before it, so the first request starts at 0. The loop stops at row 12, where
// 22 - 12 = 10 rows are left, and that is near enough to the end to ask for the 22 entries from 22
// on.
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
    // More polls after the empty answer, to show that an empty list with a total of 0 is not taken
    // as a reason to ask again.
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
    // Eight polls are enough for five requests because a failed page is asked for again in the
    // same poll that reads the failure. The fifth request succeeds and sets the count of errors
    // back to 0.
    for (int i = 0; i < 8; ++i)
        poll();
    EXPECT_EQ(service.requests.size(), 5u);
    EXPECT_EQ(menu->errorCount(), 0);
    EXPECT_EQ(menu->itemCount(), 22);
    EXPECT_FALSE(menu->havingConnectivityProblems());

    // Brings the highlight near the end so that there is another page to ask for; with it far from
    // both ends no request would be made and no failure counted.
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

// Without a service there is no request to wait for, yet each attempt still counts as a failure,
// so the list gives up by itself instead of appearing to download for ever.
TEST_F(SharingTeamMenu, WithoutAServiceEveryPageFails)
{
    menu->setRequests(nullptr);
    menu->setGetListCriteria(&criteria, 0);
    for (int i = 0; i < 8; ++i)
        poll();
    EXPECT_TRUE(menu->havingConnectivityProblems());
    EXPECT_FALSE(menu->isDownloadingSomething());
}

// The service claims 100 entries but has no more after the first 22. The list lowers its total to
// the rows it holds, which stops it asking at the end again, and does not count the empty page as
// an error.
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

// The checks are held open, so the count of those started stays at the limit of six although 22
// rows are waiting. Once they are released, the places become free and the remaining 16 rows get
// their turn over the following polls.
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

// A name is shown whole when it has been both checked and accepted. The fourth case is marked
// accepted but not checked and is still censored, so an unchecked name cannot slip through. An
// empty name has no first character to keep and gives just the dash and the placeholder.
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
    // Holding the checks keeps rows 1 and 2 pending; row 0's result is then set by hand.
    service.holdChecks = true;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    ASSERT_EQ(menu->itemCount(), 3);
    CSharingTeamMenuItem* first = menu->getItem(0);
    first->ratingAverage = 2.5f;
    // A negative user rating means the user has not rated, so the average is drawn.
    first->ratingByUser = -1.0f;
    first->teamEra = -1;
    first->nameChecked = 1;
    first->nameAccepted = 0;
    // The id has 7 in its low byte, and the link icon also needs that club to be in the manager,
    // so it is added on the next line.
    first->teamOnDiscId = 0x0107; // the club of id 7
    clubs->addClub(7);
    menu->setActiveItem(0, 1); // row 0 not highlighted
    tvtest::ui::RecordingTextSink texts;
    aide().clear();
    menu->update(services(), 0);

    auto stars = drawsOf("stars");
    std::vector<tvtest::ui::RecordedDraw> row0;
    // Row 0's stars are at the list's y of 50 plus starsY of 5; the other rows lie lower and are
    // filtered out.
    for (const auto& d : stars)
        if (d.quad.y == 50 + 5)
            row0.push_back(d);
    // Five empty stars, and average fills of 1, 1 and 0.5 after stars 0-2.
    ASSERT_EQ(row0.size(), 8u);
    // Each empty star is followed by its fill, if it has one. So entries 0, 2 and 4 are empty
    // stars, 1, 3 and 5 their fills, and 6 and 7 the last two empty stars.
    EXPECT_EQ(row0[0].quad.uvRect[0], 0.0f);
    EXPECT_EQ(row0[0].quad.w, 16.0f);
    EXPECT_FLOAT_EQ(row0[1].quad.uvRect[0], 1.0f / 3.0f);
    EXPECT_EQ(row0[1].quad.w, 16.0f);
    EXPECT_EQ(row0[4].quad.x, 100 + 20 + 36.0f);
    // A part fill narrows the texture area and the quad together: half of a 16 pixel frame is 8
    // pixels, and half of a third of the sheet is 0.5 / 3. Narrowing just one would squeeze the
    // star.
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
    // Club 7 is still in the manager, so the icon's absence comes from the row's id alone.
    first->teamOnDiscId = CSharingTeamMenuItem::kNotOnDisc;
    aide().clear();
    menu->update(services(), 0);
    EXPECT_TRUE(drawsOf("link").empty());
}

// The single row is the active one, so it draws from the highlighted sheet. Here a fill comes
// before its empty star, the reverse of the average's order. A rating of 1.5 gives two fills and
// five empty stars, seven draws, and no average fill is added.
TEST_F(SharingTeamMenu, TheUsersRatingIsDrawnBeforeTheEmptyStar)
{
    service.total = 1;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    menu->getItem(0)->ratingByUser = 0.25f;
    // The rating is matched by team id, 1000 being the first scripted team, and replaces the 0.25
    // set just before.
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

// Scripts count rows from 1 and C++ from 0, so removing the script's row 1 takes out C++ row 0.
TEST_F(SharingTeamMenu, ScriptIndicesAreChecked)
{
    service.total = 2;
    CSharingTeamMenuWidget* teams = makeScriptsList();
    ASSERT_NE(teams, nullptr);
    EXPECT_EQ(run("for i = 1, 3 do teams:updateGetTasks(engine, nil, nil, 0) end"), "");
    ASSERT_EQ(teams->itemCount(), 2);
    EXPECT_NE(run("teams:removeItem(3)").find("row 3 is outside 1 to 2"), std::string::npos);
    EXPECT_EQ(run("first = teams:getActiveItem() assert(first.teamId == 1000)"), "");
    EXPECT_EQ(run("teams:removeItem(1) assert(teams.itemCount == 1)"), "");
    EXPECT_NE(run("return first.teamId"), "") << "a removed row's userdata is a Lua error, not freed memory";
    // Removing a row does not renumber the others: the remaining team keeps index 1 in the search
    // although it is now row 0.
    EXPECT_EQ(teams->getItem(0)->indexInList, 1);
    EXPECT_EQ(run("assert(teams:getActiveItem().teamId == 1001) assert(not teams:havingConnectivityProblems())"), "");
    EXPECT_EQ(run("teams:dispose()"), "");
}

using Log = std::vector<std::string>;
// Each poll's time lets the detail timer run out at once.
constexpr float kTeamPollDelay = paSharingListMenu::kDetailDelay;

// A move of the highlight sets the timer back to 0.3 s, and teams are asked for once it has run
// out, so quick scrolling does not start a request for each row passed. Two polls of 0.2 s are
// needed: the first leaves 0.1 s.
TEST_F(SharingTeamMenu, DetailsWaitForTheTimerAfterTheHighlightMoves)
{
    service.total = 10;
    service.recordReply.polls = 1000; // every record stays in flight
    menu->setGetListCriteria(&criteria, 0);
    settle();
    EXPECT_TRUE(service.log.empty()) << "the list's opening row moved the highlight";
    EXPECT_FLOAT_EQ(menu->detailTimer(), 0.3f);
    poll(0.2f);
    EXPECT_TRUE(service.log.empty()) << "0.1 s still to wait";
    poll(0.2f);
    // The active row and the two after it; none before the first.
    EXPECT_EQ(service.log, (Log{"getTeam 1000", "getTeam 1001", "getTeam 1002"}));
    EXPECT_TRUE(menu->isDownloadingSomething());
    // Emptied so that the next comparison shows what the move to row 1 added: its two following
    // rows are 2 and 3, and row 2 was already asked for.
    service.log.clear();
    menu->scrollBy(1);
    EXPECT_FLOAT_EQ(menu->detailTimer(), 0.3f);
    poll(0.2f);
    EXPECT_TRUE(service.log.empty());
    poll(0.2f);
    EXPECT_EQ(service.log, Log{"getTeam 1003"}) << "rows already coming are not asked again";
}

// The captain's id is known only from the downloaded team, so the two requests run one after the
// other. With replies on the second poll, the team lands two polls after it was asked for, the
// captain is asked for in that same poll, and lands two polls later.
TEST_F(SharingTeamMenu, TheTeamThenItsCaptainAreFetchedAndKept)
{
    service.total = 1;
    service.teams[1000] = sharedTeam("Lions", 71, 77);
    service.players[77] = sharedPlayer(77, "Ann", "Moss");
    service.recordReply.polls = 2;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    poll(paSharingListMenu::kDetailDelay); // the rows near the highlight asked for
    EXPECT_EQ(service.log, Log{"getTeam 1000"});
    CSharingTeamMenuItem* item = menu->getItem(0);
    EXPECT_EQ(poll(), std::make_pair(false, false));
    EXPECT_EQ(item->club, nullptr) << "answered on the second poll";
    // The team's arrival is not announced in the returned pair; callers hear of it when the
    // captain follows.
    EXPECT_EQ(poll(), std::make_pair(false, false));
    ASSERT_NE(item->club, nullptr);
    EXPECT_STREQ(item->club->getName().c_str(), "Lions");
    EXPECT_EQ(item->club->id, CClub::NO_ID) << "a fetched club is no local club";
    EXPECT_EQ(item->teamTask, nullptr);
    EXPECT_EQ(service.log, (Log{"getTeam 1000", "getPlayer 77"}));
    EXPECT_EQ(poll(), std::make_pair(false, false));
    EXPECT_EQ(poll(), std::make_pair(false, true)) << "the captain arrived";
    ASSERT_NE(item->captain.player, nullptr);
    EXPECT_EQ(item->captain.player->id, 77);
    EXPECT_EQ(poll(), std::make_pair(false, false)) << "told once";
    EXPECT_EQ(service.log.size(), 2u) << "both are kept: nothing is asked again";
    EXPECT_TRUE(menu->isDownloadingSomething()) << "a held team counts";
    EXPECT_EQ(service.liveTasks, 0) << "finished requests are given back";
}

// The three clubs separate the sources: the first has a lineup captain who differs from the first
// on the roster, the second has no lineup and falls back to the roster, the third has neither and
// must cause no player request.
TEST_F(SharingTeamMenu, TheCaptainIsTheFirstLineupsElseTheFirstRostered)
{
    struct Case {
        CClub club;
        const char* asked; // null: no captain is asked for
    };
    CClub bare(3);
    bare.sharing.sharingId = 1;
    const Case cases[] = {
        {sharedTeam("Lions", 1, 77), "getPlayer 77"},
        {sharedTeam("Lions", 1, 78, false), "getPlayer 78"},
        {bare, nullptr},
    };
    for (const Case& c : cases) {
        service.log.clear();
        // A new list for each case, so that no team kept from the case before stops the fetch.
        auto list = std::make_unique<CSharingTeamMenuWidget>(&aide(), 5, clubs.get());
        list->setRequests(&service);
        service.total = 1;
        service.teams[1000] = c.club;
        list->setGetListCriteria(&criteria, 0);
        for (int i = 0; i < 3; ++i) // the page, the team, the captain asked for
            list->updateGetTasks(services(), nullptr, nullptr, kTeamPollDelay);
        ASSERT_NE(list->getItem(0)->club, nullptr);
        EXPECT_EQ(service.logOf("getPlayer"), c.asked ? Log{c.asked} : Log{}) << c.club.rosterCount;
        // The captain's request may still be in flight here, so the list is disposed before it is
        // destroyed.
        list->dispose();
    }
}

// A reply belongs to the row that asked, not to the row highlighted when it arrives. Row 0's team
// takes three polls and comes in after the highlight has gone to row 3. It is kept, but its
// captain 77 is not asked for.
TEST_F(SharingTeamMenu, ADownloadLandsOnItsOwnRowAfterTheHighlightMoved)
{
    service.total = 10;
    service.teams[1000] = sharedTeam("Lions", 71, 77);
    service.teams[1003] = sharedTeam("Bears", 74, 80);
    service.recordReply.polls = 3;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    poll(paSharingListMenu::kDetailDelay); // rows 0-2 asked for
    menu->scrollBy(3);
    // The timer runs out in the second of these polls, when row 3's team is requested; the third
    // brings row 0's team.
    for (int i = 0; i < 3; ++i)
        poll(0.2f);
    ASSERT_NE(menu->getItem(0)->club, nullptr);
    EXPECT_STREQ(menu->getItem(0)->club->getName().c_str(), "Lions");
    EXPECT_EQ(menu->getItem(3)->club, nullptr) << "asked for after the timer, not yet in";
    EXPECT_NE(std::find(service.log.begin(), service.log.end(), "getTeam 1003"), service.log.end());
    // The limit of ten ends the wait if the team does not come; the assertion after the loop then
    // reports it.
    for (int i = 0; i < 10 && !menu->getItem(3)->club; ++i)
        poll(0.2f);
    ASSERT_NE(menu->getItem(3)->club, nullptr);
    EXPECT_STREQ(menu->getItem(3)->club->getName().c_str(), "Bears");
    EXPECT_EQ(service.logOf("getPlayer"), Log{"getPlayer 80"}) << "row 0 is no longer near the highlight";
}

// Two ways to fail end alike: the request itself fails, or it succeeds with a reply that cannot be
// parsed. In both the row stays without a club and the team is asked for again in the poll that
// read the failure, so the log has two requests after three updates.
TEST_F(SharingTeamMenu, AFailedDownloadLeavesNoRecordAndIsAskedAgain)
{
    struct Case {
        sharingtest::RecordReply first;
        const char* why;
    };
    sharingtest::RecordReply failed, unreadable;
    failed.success = false;
    unreadable.readable = false;
    const Case cases[] = {{failed, "the request failed"}, {unreadable, "the reply cannot be read"}};
    for (const Case& c : cases) {
        service.log.clear();
        service.total = 1;
        service.teams[1000] = sharedTeam("Lions", 71, 77);
        // One reply is scripted, so the second request falls back to the service's normal answer.
        service.teamReplies = {c.first};
        auto list = std::make_unique<CSharingTeamMenuWidget>(&aide(), 5, clubs.get());
        list->setRequests(&service);
        list->setGetListCriteria(&criteria, 0);
        list->updateGetTasks(services(), nullptr, nullptr, kTeamPollDelay);
        list->updateGetTasks(services(), nullptr, nullptr, kTeamPollDelay); // page in, team asked
        EXPECT_FALSE(list->updateGetTasks(services(), nullptr, nullptr, kTeamPollDelay).second) << c.why;
        EXPECT_EQ(service.logOf("getTeam"), (Log{"getTeam 1000", "getTeam 1000"})) << c.why;
        list->updateGetTasks(services(), nullptr, nullptr, kTeamPollDelay);
        ASSERT_NE(list->getItem(0)->club, nullptr) << c.why;
        EXPECT_STREQ(list->getItem(0)->club->getName().c_str(), "Lions");
        // The team that arrived has led to a captain's request, which dispose has to give back for
        // the count to reach 0.
        list->dispose();
        EXPECT_EQ(service.liveTasks, 0) << c.why;
    }
}

// The second value of the pair reports a captain in place, not a finished request, so a failure
// leaves it false. The captain is asked for again in the same poll, hence two log lines.
TEST_F(SharingTeamMenu, AFailedCaptainDownloadTellsNothing)
{
    service.total = 1;
    service.teams[1000] = sharedTeam("Lions", 71, 77);
    sharingtest::RecordReply failed;
    failed.success = false;
    service.playerReplies = {failed};
    menu->setGetListCriteria(&criteria, 0);
    settle();
    poll(paSharingListMenu::kDetailDelay); // the rows near the highlight asked for
    EXPECT_EQ(poll(), std::make_pair(false, false)); // team in, captain asked
    EXPECT_EQ(poll(), std::make_pair(false, false)) << "the failed captain";
    EXPECT_EQ(menu->getItem(0)->captain.player, nullptr);
    EXPECT_EQ(service.logOf("getPlayer"), (Log{"getPlayer 77", "getPlayer 77"}));
}

// Three texts are refused at three levels: row 1's listed name, the downloaded club's name and the
// captain's surname. Row 0's listed name passes its own check and stays "Team 0" although the club
// behind it is censored.
TEST_F(SharingTeamMenu, TextsFailingTheirChecksAreCensoredAndReported)
{
    service.total = 2;
    service.rejected = {"Team 1", "Grim", "Bad"};
    CClub grim = sharedTeam("Grim", 71, 77);
    service.teams[1000] = grim;
    service.players[77] = sharedPlayer(77, "Ann", "Bad");
    // With the service's own check marked as not run, the list has to check each record itself and
    // report the result.
    sharingtest::RecordReply unchecked; // the service ran no check of its own
    unchecked.censorRan = 0;
    unchecked.censorPassed = 0;
    service.recordReply = unchecked;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    poll(paSharingListMenu::kDetailDelay); // the rows near the highlight asked for
    for (int i = 0; i < 6; ++i)
        poll();
    CSharingTeamMenuItem* first = menu->getItem(0);
    CSharingTeamMenuItem* second = menu->getItem(1);
    EXPECT_STREQ(first->getTeamName().c_str(), "Team 0");
    EXPECT_STREQ(second->getTeamName().c_str(), "T-Censored");

    ASSERT_NE(first->club, nullptr);
    EXPECT_TRUE(first->clubCensorRan);
    EXPECT_FALSE(first->clubCensorPassed);
    EXPECT_FALSE(first->club->getStringsValidForOnline());
    EXPECT_EQ(std::string(first->club->getName().c_str()), std::string("G-") + Localise("CensoredClubName"))
        << "the name keeps its first character";
    ASSERT_NE(first->captain.player, nullptr);
    EXPECT_FALSE(first->playerCensorPassed);
    EXPECT_STREQ(readFixedText(first->captain.player->identity.surname).c_str(),
                 censoredSurname(first->captain.player->identity.surname[0]).c_str());
    // The first name is cut to its initial, without a placeholder.
    EXPECT_STREQ(readFixedText(first->captain.player->identity.firstname).c_str(), "A");
    // Row 1's team is not canned: it is asked again every poll and never held.
    EXPECT_EQ(service.logOf("updateTeamCensoring"), Log{"updateTeamCensoring 71 1 0"});
    // Reported under the record's sharing id of 5077, not the player id of 77 it was requested by.
    EXPECT_EQ(service.logOf("updatePlayerCensoring"), Log{"updatePlayerCensoring 5077 1 0"});
    EXPECT_TRUE(first->teamCensorTasks.empty()) << "a finished report is given back";
    EXPECT_TRUE(first->captain.censorTasks.empty());

    tvtest::ui::RecordingTextSink texts;
    menu->update(services(), 0);
    EXPECT_EQ(textsReading(texts, "T-Censored").size(), 1u);
}

// The checks of names and of downloaded records draw on the same limit of six. Eight rows with
// held checks fill it with rows 0 to 5 before the club arrives, so the test can see who goes first
// when a record needs checking too.
TEST_F(SharingTeamMenu, RecordChecksCountAmongTheSixRunning)
{
    service.total = 8;
    service.holdChecks = true;
    service.teams[1000] = sharedTeam("Lions", 71, 77);
    sharingtest::RecordReply unchecked;
    unchecked.censorRan = 0;
    service.recordReply = unchecked;
    menu->setGetListCriteria(&criteria, 0);
    settle();
    poll(paSharingListMenu::kDetailDelay); // the rows near the highlight asked for
    EXPECT_EQ(service.checksMade, 6) << "rows 6 and 7 wait for their names' checks";
    poll();
    ASSERT_NE(menu->getItem(0)->club, nullptr);
    // Row 0's club check starts while only row 0's name is counted; the
    // rows after it are running, so rows 6 and 7 still wait.
    EXPECT_NE(menu->getItem(0)->clubCheck, nullptr);
    EXPECT_EQ(service.checksMade, 7);
    EXPECT_EQ(menu->getItem(6)->nameCheck, nullptr);
    service.releaseChecks = true;
    // The held checks finish in this poll and the waiting ones are made in it as well: eight names
    // and one club give nine.
    poll();
    EXPECT_EQ(service.checksMade, 9);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(menu->getItem(i)->nameChecked) << i;
    EXPECT_TRUE(menu->getItem(0)->clubCensorRan);
    EXPECT_TRUE(menu->getItem(0)->clubCensorPassed);
    EXPECT_TRUE(menu->getItem(0)->club->getStringsValidForOnline());
    EXPECT_EQ(service.logOf("updateTeamCensoring"), Log{"updateTeamCensoring 71 1 1"});
}

// The script's third argument pair is left nil and each update passes 0.3 s, enough to run out the
// detail timer. Six updates are more than the page, team and captain need, and the count shows
// that the captain's arrival is told once.
TEST_F(SharingTeamMenu, ScriptsReadTheFetchedTeamAndCaptain)
{
    service.total = 2;
    service.teams[1000] = sharedTeam("Lions", 71, 77);
    service.players[77] = sharedPlayer(77, "Ann", "Moss");
    CSharingTeamMenuWidget* teams = makeScriptsList();
    ASSERT_NE(teams, nullptr);
    EXPECT_EQ(run("captains = 0 "
                  "for i = 1, 6 do local _, got = teams:updateGetTasks(engine, nil, nil, 0.3) "
                  "if got then captains = captains + 1 end end "
                  "assert(captains == 1, captains)"),
              "");
    // `item` and `club` stay behind as globals, so the later scripts can test the old club
    // reference after it has been replaced.
    EXPECT_EQ(run("item = teams:getActiveItem() club = item.club "
                  "assert(club.name == 'Lions', club.name) assert(item.player.id == 77) "
                  "assert(teams:isDownloadingSomething())"),
              "");
    // The change to "Later" comes after the assignment and must not reach the row, which shows
    // that the row holds its own copy.
    EXPECT_EQ(run("local copy = CClub(9) copy.name = 'Copy' item.club = copy "
                  "assert(item.club.name == 'Copy') copy.name = 'Later' assert(item.club.name == 'Copy')"),
              "")
        << "a script's club is copied";
    EXPECT_NE(run("return club.name"), "") << "the replaced club's userdata is a Lua error";
    // Assigning nil lets the captain go, after which the row reads as having none.
    EXPECT_EQ(run("item.player = nil assert(item.player == nil)"), "");
    EXPECT_EQ(run("teams:dispose()"), "");
    EXPECT_EQ(service.liveTasks, 0);
}

} // namespace
