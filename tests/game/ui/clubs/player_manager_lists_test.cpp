// The player manager's members that fill the game UI's lists, run from a
// script over a small manager: the player menu (the create row, the
// players that pass the options with their clubs, a club's roster left
// out, the sort) and the statistics tables (the chosen blocks, the filters,
// the active row brought back), the script's mistakes as Lua errors, and a
// table whose players' records go away.
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/players/CPlayer.h"
#include "game/ui/clubs/CPlayerMenuWidget.h"
#include "game/ui/tables/CStatisticsBattingMenuWidget.h"
#include "game/ui/tables/CStatisticsBowlingMenuWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Four players, two clubs and three widgets that live in the Lua state. The tests set up records
// through the C++ objects, call the manager from a script and then read the widgets back in C++.
// Player 7 has the default name, and player 12 is on both rosters, which the filter tests depend
// on.
class PlayerManagerLists : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        manager = std::make_unique<CPlayerManager>(20, 10);
        // Makes the player table, so it goes before the players are added.
        ASSERT_TRUE(manager->increaseMemoryFootprint(false));
        add(2, "Abe", "Zed");
        add(5, "Bob", "Ash");
        add(7, CPlayerManager::DEFAULT_FIRSTNAME, CPlayerManager::DEFAULT_SURNAME);
        add(12, "Cy", "Moe");
        clubs = std::make_unique<CClubManager>();
        rosterOf(3, {5, 12});
        rosterOf(4, {12});
        openHub();
        // The script gets pointers to objects that the fixture's unique_ptrs own, so those objects
        // have to outlive the Lua state's use of them.
        luaPushObjectPointer(L, &g_CPlayerManagerClassInfo, manager.get());
        lua_setglobal(L, "pm");
        luaPushObjectPointer(L, &g_CClubManagerClassInfo, clubs.get());
        lua_setglobal(L, "clubs");
        luaPushObjectPointer(L, &g_CClubClassInfo, clubs->getClub(3));
        lua_setglobal(L, "club3");
        luaPushObjectPointer(L, &g_CClubClassInfo, clubs->getClub(4));
        lua_setglobal(L, "club4");
        // The widgets are made by the script and kept as globals, which is what holds them alive
        // while a test uses the pointers from widget().
        ASSERT_EQ(run(R"lua(
            menu = native.CPlayerMenuWidget(aide, 4)
            batting = native.CStatisticsBattingMenuWidget(aide, 3)
            bowling = native.CStatisticsBowlingMenuWidget(aide, 3)
        )lua"),
                  "");
    }
    void TearDown() override
    {
        // SetUp can stop at an assertion before the Lua state is opened, so L is checked. The
        // widgets give their textures and rows back while the engine is still up.
        if (L)
            run("menu:dispose(); batting:dispose(); bowling:dispose()");
        // Goes before the two resets, because the Lua globals still point at the manager and the
        // clubs.
        FrontEndTest::TearDown();
        clubs.reset();
        manager.reset();
    }
    // The manager has to take the player under the id asked for, since the tests name players by
    // id. A failed assertion here leaves this helper but not SetUp, which goes on to the next
    // player.
    void add(int32_t id, const char* first, const char* surname)
    {
        CPlayer player;
        player.id = id;
        writeFixedText(player.identity.firstname, first);
        writeFixedText(player.identity.surname, surname);
        ASSERT_EQ(manager->addPlayer(player), id);
    }
    // Writes ids straight into the roster in the order given, raising rosterCount with each one.
    // The ids are not looked up in the player manager.
    void rosterOf(int32_t clubId, std::initializer_list<int32_t> ids)
    {
        CClub* club = clubs->addClub(clubId);
        for (int32_t id : ids)
            club->roster[club->rosterCount++] = id;
    }
    // Finds a widget by its global's name. The info has to be the class info of W, as the cast
    // itself checks nothing. The pointer stays good after the pop because the global still refers
    // to the object.
    template <class W>
    W* widget(const char* name, paLuaClassInfo* info)
    {
        lua_getglobal(L, name);
        W* w = static_cast<W*>(luaToClassInstance(L, info, -1));
        lua_pop(L, 1);
        return w;
    }
    CPlayerMenuWidget* menu() { return widget<CPlayerMenuWidget>("menu", &g_CPlayerMenuWidgetClassInfo); }
    CStatisticsBattingMenuWidget* batting()
    {
        return widget<CStatisticsBattingMenuWidget>("batting", &g_CStatisticsBattingMenuWidgetClassInfo);
    }
    CStatisticsBowlingMenuWidget* bowling()
    {
        return widget<CStatisticsBowlingMenuWidget>("bowling", &g_CStatisticsBowlingMenuWidgetClassInfo);
    }
    // Each row as "id:club,club" ("new" for the create row); names sort
    // byte-wise, so "ZZ-PLAYER" comes before "Zed".
    std::vector<std::string> menuRows()
    {
        // A player without a club ends in a bare colon, such as "7:", and one on two rosters lists
        // both ids, such as "12:3,4".
        std::vector<std::string> out;
        CPlayerMenuWidget* m = menu();
        for (int32_t i = 0; i < m->itemCount(); ++i) {
            const CPlayerMenuItem& item = m->item(i);
            if (!item.hasPlayer()) {
                out.push_back("new");
                continue;
            }
            std::string row = std::to_string(item.peekPlayer()->id) + ":";
            for (int32_t c = 0; c < item.clubCount(); ++c)
                row += (c ? "," : "") + std::to_string(item.clubId(c));
            out.push_back(row);
        }
        return out;
    }
    // Works for the batting and the bowling rows alike, as both have a playerId, and keeps the
    // order of the table.
    template <class Row>
    static std::vector<int32_t> rowIds(const std::vector<Row>& rows)
    {
        std::vector<int32_t> ids;
        for (const Row& row : rows)
            ids.push_back(row.playerId);
        return ids;
    }

    std::unique_ptr<CPlayerManager> manager;
    std::unique_ptr<CClubManager> clubs;
};

using Rows = std::vector<std::string>;

TEST_F(PlayerManagerLists, MenuListsTheCreateRowThenPassingPlayersSortedWithTheirClubs)
{
    struct Case {
        const char* script;
        Rows rows;
    };
    // With no filter the order is by surname: Ash (5), Moe (12), the default name (7), Zed (2),
    // with the create row ahead of them when the last argument is true. Leaving out club 3's
    // roster drops 5 and 12, and leaving out club 4's drops 12 alone.
    const Case cases[] = {
        {"pm:addPlayersToMenu(menu, clubs, nil, native.CPlayerSearchOptions(), true)",
         {"new", "5:3", "12:3,4", "7:", "2:"}},
        {"local o = native.CPlayerSearchOptions(); o.removeDefaultNamedPlayers = true\n"
         "pm:addPlayersToMenu(menu, clubs, nil, o, false)",
         {"5:3", "12:3,4", "2:"}},
        {"local o = native.CPlayerSearchOptions(); o.mustBelongToClubId = 4\n"
         "pm:addPlayersToMenu(menu, clubs, clubs, o, true)",
         {"new", "12:3,4"}},
        // 12 shares club 3 with 5 and is left out with it.
        {"local o = native.CPlayerSearchOptions(); o.cannotBeOnSameClubWithPlayerId = 5\n"
         "pm:addPlayersToMenu(menu, clubs, nil, o, true)",
         {"new", "7:", "2:"}},
        {"pm:addPlayersFromOtherClubsToMenu(menu, clubs, nil, club3, native.CPlayerSearchOptions(), true)",
         {"new", "7:", "2:"}},
        {"pm:addPlayersFromOtherClubsToMenu(menu, clubs, nil, club4, native.CPlayerSearchOptions(), false)",
         {"5:3", "7:", "2:"}},
    };
    for (const Case& c : cases) {
        // Rows from before go.
        menu()->addItem(CPlayerMenuItem(manager->getPlayer(2)));
        // The row added just before would show up as an extra "2:" if the call appended to the
        // menu and did not refill it.
        ASSERT_EQ(run(c.script), "") << c.script;
        EXPECT_EQ(menuRows(), c.rows) << c.script;
    }
}

TEST_F(PlayerManagerLists, NoCreateRowWithoutAFreeLinkableId)
{
    // With both arguments at 20 there is nothing left to create, which the assertion on
    // getCanCreateCount() confirms before the menu is filled.
    auto full = std::make_unique<CPlayerManager>(20, 20);
    ASSERT_TRUE(full->increaseMemoryFootprint(false));
    ASSERT_EQ(full->getCanCreateCount(), 0);
    luaPushObjectPointer(L, &g_CPlayerManagerClassInfo, full.get());
    lua_setglobal(L, "full");
    ASSERT_EQ(run("full:addPlayersToMenu(menu, clubs, nil, native.CPlayerSearchOptions(), true)"), "");
    // This manager has no players, so without a create row the list is empty even though the
    // script asked for one.
    EXPECT_EQ(menuRows(), Rows{});
    // The manager is a local and is destroyed at the end of the test, so the script's global must
    // not go on pointing at it.
    ASSERT_EQ(run("full = nil"), "");
}

TEST_F(PlayerManagerLists, BattingRowsSumTheChosenBlocksAndPassTheFilters)
{
    // Player 2 has figures in both the base and the earned block, and player 5 in the earned and
    // the international one. Switching blocks on and off therefore changes which players have a
    // match at all.
    CPlayer& zed = *manager->getPlayer(2);
    zed.baseCareerStats[1].matchesPlayed = 3;
    zed.baseCareerStats[1].inningsBattedIn = 3;
    zed.baseCareerStats[1].runsScored = 120;
    // Negative on purpose: the best score is chosen by magnitude and keeps its sign, so -80 wins
    // over 75.
    zed.baseCareerStats[1].topScore = -80;
    zed.earnedCareerStats[1].matchesPlayed = 2;
    zed.earnedCareerStats[1].inningsBattedIn = 2;
    zed.earnedCareerStats[1].notOuts = 1;
    zed.earnedCareerStats[1].runsScored = 90;
    zed.earnedCareerStats[1].topScore = 75;
    zed.earnedCareerStats[1].ballsFaced = 45;
    CPlayer& ash = *manager->getPlayer(5);
    ash.earnedCareerStats[1].matchesPlayed = 1;
    ash.earnedCareerStats[1].inningsBattedIn = 1;
    ash.earnedCareerStats[1].runsScored = 10;
    ash.earnedInternationalCareerStats[1].matchesPlayed = 4;
    ash.earnedInternationalCareerStats[1].runsScored = 400;

    // The first two flags choose the base and the earned blocks, the third the international ones
    // in their place, and the last argument is the match type, the index into the blocks.
    ASSERT_EQ(run("pm:showBattingStatistics(batting, native.CBattingStatisticFilters(), true, true, false, 1)"), "");
    const std::vector<CBattingStatisticRow> both = batting()->rows();
    ASSERT_EQ(rowIds(both), (std::vector<int32_t>{2, 5})) << "players without a match are filtered out";
    EXPECT_EQ(both[0].matches, 5);
    EXPECT_EQ(both[0].innings, 5);
    EXPECT_EQ(both[0].runs, 210);
    EXPECT_EQ(both[0].highScore, -80) << "75 is not larger in magnitude";
    // Runs over the innings that were not not-outs: 120 + 90 runs, 3 + 2 innings and 1 not out
    // give 210 / 4 = 52.5.
    EXPECT_FLOAT_EQ(both[0].average, 210.0f / 4.0f);
    // Only the earned block has balls faced, but the runs of both blocks count: 210 / 45 * 100.
    EXPECT_FLOAT_EQ(both[0].strikeRate, 210.0f / 45.0f * 100.0f);
    EXPECT_EQ(both[0].player, manager->getPlayer(2));

    ASSERT_EQ(run("pm:showBattingStatistics(batting, native.CBattingStatisticFilters(), true, false, false, 1)"), "");
    // Player 5 has no match in the base block, so it drops out and leaves player 2 with the base
    // block's 120 runs.
    ASSERT_EQ(rowIds(batting()->rows()), (std::vector<int32_t>{2}));
    EXPECT_EQ(batting()->rows()[0].runs, 120);

    ASSERT_EQ(run("local f = native.CBattingStatisticFilters(); f.minRuns = 50\n"
                  "pm:showBattingStatistics(batting, f, false, true, false, 1)"),
              "");
    // With the earned block alone, player 2's 90 runs pass the minimum of 50 and player 5's 10 do
    // not.
    ASSERT_EQ(rowIds(batting()->rows()), (std::vector<int32_t>{2}));
    EXPECT_EQ(batting()->rows()[0].runs, 90);

    ASSERT_EQ(run("pm:showBattingStatistics(batting, native.CBattingStatisticFilters(), true, true, true, 1)"), "");
    ASSERT_EQ(rowIds(batting()->rows()), (std::vector<int32_t>{5})) << "the international blocks";
    // The 400 international runs stand alone; the 10 from player 5's other earned block are not
    // added.
    EXPECT_EQ(batting()->rows()[0].runs, 400);
}

TEST_F(PlayerManagerLists, BowlingRowsKeepTheBestFigures)
{
    // Both blocks have a best of 4 wickets, so the tie has to be settled by the runs conceded: 20
    // beats 30, whichever block is added first or last.
    CPlayer& zed = *manager->getPlayer(2);
    zed.baseCareerStats[0].matchesPlayed = 2;
    zed.baseCareerStats[0].ballsBowled = 120;
    zed.baseCareerStats[0].runsConceded = 60;
    zed.baseCareerStats[0].wicketsTaken = 6;
    zed.baseCareerStats[0].bestBowlingInningsWicketsTaken = 4;
    zed.baseCareerStats[0].bestBowlingInningsRunsConceded = 30;
    zed.earnedCareerStats[0].matchesPlayed = 1;
    zed.earnedCareerStats[0].ballsBowled = 60;
    zed.earnedCareerStats[0].runsConceded = 30;
    zed.earnedCareerStats[0].wicketsTaken = 4;
    zed.earnedCareerStats[0].bestBowlingInningsWicketsTaken = 4;
    zed.earnedCareerStats[0].bestBowlingInningsRunsConceded = 20;
    ASSERT_EQ(run("pm:showBowlingStatistics(bowling, native.CBowlingStatisticFilters(), true, true, false, 0)"), "");
    const std::vector<CBowlingStatisticRow> rows = bowling()->rows();
    ASSERT_EQ(rowIds(rows), (std::vector<int32_t>{2}));
    EXPECT_EQ(rows[0].matches, 3);
    EXPECT_EQ(rows[0].wickets, 10);
    EXPECT_EQ(rows[0].bestInningsWickets, 4);
    EXPECT_EQ(rows[0].bestInningsRuns, 20) << "as many wickets for fewer runs";
    // The totals are 60 + 30 = 90 runs, 6 + 4 = 10 wickets and 120 + 60 = 180 balls: 90 / 10 = 9
    // runs and 180 / 10 = 18 balls a wicket, and 90 runs in 30 overs of six balls make 3.
    EXPECT_FLOAT_EQ(rows[0].average, 9.0f);
    EXPECT_FLOAT_EQ(rows[0].strikeRate, 18.0f);
    EXPECT_FLOAT_EQ(rows[0].economy, 3.0f);
}

TEST_F(PlayerManagerLists, AnActiveRowTheNewRowsLackGoesBackToTheFirst)
{
    // Three players with as many runs as their id, so a minimum of runs picks which rows are left.
    for (int32_t id : {2, 5, 12}) {
        manager->getPlayer(id)->baseCareerStats[2].matchesPlayed = 1;
        manager->getPlayer(id)->baseCareerStats[2].runsScored = uint16_t(id);
    }
    ASSERT_EQ(run("pm:showBattingStatistics(batting, native.CBattingStatisticFilters(), true, false, false, 2)"), "");
    EXPECT_EQ(batting()->getActiveItemIndex(), 0) << "a new table has no active row";
    // Lights the third row, the last one there is, so that losing a single row is enough to put it
    // outside the table.
    batting()->setActiveItem(0, 2);
    ASSERT_EQ(run("pm:showBattingStatistics(batting, native.CBattingStatisticFilters(), true, false, false, 2)"), "");
    EXPECT_EQ(batting()->getActiveItemIndex(), 2) << "still inside: kept";
    // The minimum is inclusive: player 5 with exactly 5 runs stays and player 2 goes. Two rows are
    // left, so active index 2 no longer exists and the first row becomes active.
    ASSERT_EQ(run("local f = native.CBattingStatisticFilters(); f.minRuns = 5\n"
                  "pm:showBattingStatistics(batting, f, true, false, false, 2)"),
              "");
    ASSERT_EQ(batting()->itemCount(), 2);
    EXPECT_EQ(batting()->getStartIndex(), 0);
    EXPECT_EQ(batting()->getHighlightIndex(), 0);
}

TEST_F(PlayerManagerLists, ScriptMistakesAreLuaErrors)
{
    struct Case {
        const char* script;
        const char* error;
    };
    // Match types run from 0 to 3, but the international blocks have one fewer, so 3 is refused
    // when the international flag is set. The other cases pass an object of the wrong class, nil
    // or a plain table, and the error names the class that was expected.
    const Case cases[] = {
        {"pm:showBattingStatistics(batting, native.CBattingStatisticFilters(), true, true, false, 4)",
         "CPlayerManager.showBattingStatistics: match type 4 is not 0 to 3"},
        {"pm:showBattingStatistics(batting, native.CBattingStatisticFilters(), true, true, true, 3)",
         "match type 3 is not 0 to 2 (international)"},
        {"pm:showBowlingStatistics(bowling, native.CBowlingStatisticFilters(), true, true, false, -1)",
         "CPlayerManager.showBowlingStatistics: match type -1 is not 0 to 3"},
        {"pm:showBattingStatistics(bowling, native.CBattingStatisticFilters(), true, true, false, 0)",
         "CStatisticsBattingMenuWidget"},
        {"pm:showBowlingStatistics(bowling, native.CBattingStatisticFilters(), true, true, false, 0)",
         "CBowlingStatisticFilters"},
        {"pm:addPlayersToMenu(batting, clubs, nil, native.CPlayerSearchOptions(), true)", "CPlayerMenuWidget"},
        {"pm:addPlayersToMenu(menu, nil, nil, native.CPlayerSearchOptions(), true)", "CClubManager"},
        {"pm:addPlayersToMenu(menu, clubs, nil, {}, true)", "CPlayerSearchOptions"},
        {"pm:addPlayersFromOtherClubsToMenu(menu, clubs, nil, nil, native.CPlayerSearchOptions(), true)", "CClub"},
    };
    for (const Case& c : cases) {
        const std::string error = run(c.script);
        // Looks for the text anywhere in the message, so what Lua puts around it does not matter.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << "\n" << error;
    }
    // The bad match types were aimed at this table, so an empty one shows that the arguments are
    // checked before rows are added.
    EXPECT_EQ(batting()->itemCount(), 0) << "a refused call leaves the table";
}

// A table keeps no address of a record its manager frees: the rows lose
// their players, and the table still draws and answers.
TEST_F(PlayerManagerLists, RowsWhoseRecordsWentLoseTheirPlayers)
{
    for (int32_t id : {2, 5})
        manager->getPlayer(id)->baseCareerStats[0].matchesPlayed = 1;
    // Fills the table while the records exist, so each row starts out with a player to lose.
    ASSERT_EQ(run("pm:showBattingStatistics(batting, native.CBattingStatisticFilters(), true, false, false, 0)"), "");
    ASSERT_EQ(batting()->getHighlightedPlayer(), manager->getPlayer(2));
    ASSERT_TRUE(manager->reduceMemoryFootprintBegin());
    // The table is freed in steps. The limit of 100 makes a manager that never finishes fail the
    // assertion below and not hang the test.
    for (int32_t step = 0; step < 100 && manager->hasTable(); ++step)
        manager->reduceMemoryFootprintContinue();
    ASSERT_FALSE(manager->hasTable());
    // The row is still the active one, but its record is gone, so the look-up gives null and not
    // an old address.
    EXPECT_EQ(batting()->getHighlightedPlayer(), nullptr);
    // Sorting by name and drawing are the calls that would read a player's record, so both are run
    // on rows without one. The fonts are set first so that the update has something to draw the
    // text with.
    ASSERT_EQ(run("assert(batting:getHighlightedPlayer() == nil)\n"
                  "batting.textFont = test10; batting.titleFont = test10\n"
                  "batting:sortByPlayerName(); batting:fadeIn(0); batting:update(engine, 0)"),
              "");
    for (const CBattingStatisticRow& row : batting()->rows())
        EXPECT_EQ(row.player, nullptr);
}

} // namespace
