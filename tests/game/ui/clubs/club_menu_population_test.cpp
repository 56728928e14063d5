// The club manager's fill of a club menu, run from a script: the "New" and
// "Add" entries, a list's order with the clubs of another list left out,
// the filters, and the star ratings of a club's first-class default lineup.
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/clubs/CMatchClub.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/ui/clubs/CClubListOptions.h"
#include "game/ui/clubs/CClubMenuWidget.h"
#include "game/ui/clubs/paClubMenuPopulation.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A script calls the club manager to fill a club menu, and the resulting items are read back from
// C++. The fixture creates players and four clubs, hands both managers to Lua as globals and keeps
// the menu itself as a Lua global. Most tests go through populate, which makes fresh options,
// applies a snippet of settings to them and returns the script's error text, empty on success. The
// managers stay owned by the fixture, so they have to outlive the Lua state that points at them.
class ClubMenuPopulation : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        engine->loadedTexture("ui/textures/clubicons_small/new.texture", 30, 30);
        players = std::make_unique<CPlayerManager>(40, 20);
        ASSERT_TRUE(players->increaseMemoryFootprint(false));
        // The two skills run in opposite directions, batting from 300 to 1220 and bowling from 900
        // to 210, so players differ and no value drops below zero.
        for (int32_t id = 0; id < 24; ++id)
            addPlayer(id, uint16_t(300 + 40 * id), uint16_t(900 - 30 * id));
        // Twelve slots for four clubs leave exactly eight, the number the full-manager case adds.
        clubs = std::make_unique<CClubManager>(12);
        // Clubs are added neither by id nor by name, so a result in the order of creation would
        // show up. Player 1 is in both Eagles and Crows, which the player filter needs.
        makeClub(5, "Eagles", {0, 1, 2});
        makeClub(2, "Bats", {3, 4});
        makeClub(9, "Crows", {5, 6, 1});
        makeClub(7, "Ants", range(7, 19));
        openHub();
        luaPushObjectPointer(L, &g_CPlayerManagerClassInfo, players.get());
        lua_setglobal(L, "players");
        luaPushObjectPointer(L, &g_CClubManagerClassInfo, clubs.get());
        lua_setglobal(L, "clubs");
        ASSERT_EQ(run("menu = native.CClubMenuWidget(aide, 4) menu.titleTrimW = 1000"), "");
    }
    // The menu is disposed while Lua still runs, and the managers go last because the script's
    // globals refer to them. L is tested since SetUp may have stopped before there was a state.
    void TearDown() override
    {
        if (L)
            run("menu:dispose()");
        FrontEndTest::TearDown();
        clubs.reset();
        players.reset();
    }
    void addPlayer(int32_t id, uint16_t bat, uint16_t bowl)
    {
        CPlayer player;
        player.id = id;
        for (int32_t i = 0; i < 6; ++i) {
            player.skills.skills[i] = bat;
            player.skills.skills[6 + i] = bowl;
        }
        players->addPlayer(player);
    }
    // Both ends are included, so range(7, 19) gives 13 ids, enough for the Ants to have a lineup.
    static std::vector<int32_t> range(int32_t from, int32_t to)
    {
        std::vector<int32_t> ids;
        for (int32_t i = from; i <= to; ++i)
            ids.push_back(i);
        return ids;
    }
    CClub* makeClub(int32_t id, const char* name, const std::vector<int32_t>& roster)
    {
        CClub* club = clubs->addClub(id);
        writeFixedText(club->name, name);
        writeFixedText(club->icon, "abc");
        club->era = ClubEra_Year1990s;
        club->rank = uint8_t(id);
        for (int32_t player : roster)
            club->addPlayer(player);
        // Only a roster that can fill a lineup gets one, with its first two players as captain and
        // wicket-keeper. The lineup filter and the star ratings depend on the smaller clubs having
        // none.
        if (roster.size() >= size_t(CClubLineup::LINEUP_SIZE)) {
            CClubLineup lineup;
            for (int32_t i = 0; i < CClubLineup::LINEUP_SIZE; ++i)
                lineup.players[i] = roster[size_t(i)];
            lineup.captainId = roster[0];
            lineup.wicketKeeperId = roster[1];
            club->addLineup(lineup);
        }
        return club;
    }
    // The pop leaves the Lua stack as it was found. The pointer stays good after it because the
    // global still refers to the menu.
    CClubMenuWidget& widget()
    {
        lua_getglobal(L, "menu");
        auto* menu = static_cast<CClubMenuWidget*>(luaToClassInstance(L, &g_CClubMenuWidgetClassInfo, -1));
        lua_pop(L, 1);
        return *menu;
    }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < widget().itemCount(); ++i)
            out.push_back(widget().item(i).name.c_str());
        return out;
    }
    // The options are local to each run, so no setting carries over to the next call. The fill
    // also replaces the earlier items, and tests can therefore call this repeatedly.
    std::string populate(const std::string& setUp)
    {
        return run("local o = native.CClubListOptions() " + setUp +
                   " clubs:populateClubMenuWidget(engine, players, menu, o)");
    }

    std::unique_ptr<CPlayerManager> players;
    std::unique_ptr<CClubManager> clubs;
};

TEST_F(ClubMenuPopulation, EveryValidClubAscendingWithItsDetails)
{
    ASSERT_EQ(populate(""), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Bats", "Eagles", "Ants", "Crows"}));
    const CClubMenuItem& eagles = widget().item(1);
    EXPECT_EQ(eagles.clubId, 5);
    EXPECT_EQ(eagles.rank, 5);
    EXPECT_STREQ(eagles.iconKey.c_str(), "abc");
    EXPECT_STREQ(eagles.era.c_str(), "Year1990s") << "the era's name is its text's key";
    EXPECT_EQ(eagles.icon(), nullptr) << "a club's icon loads when its row is drawn";
    EXPECT_EQ(widget().getActiveItemIndex(), 0);
}

TEST_F(ClubMenuPopulation, NewOnlyWithRoomAndAddAlways)
{
    const struct {
        const char* what;
        int32_t extraClubs;
        std::vector<std::string> expectedFirst;
    } cases[] = {
        {"room for a club", 0, {"New", "Add", "Bats"}},
        {"a full manager", 8, {"Add", ""}}, // id 0 is now a club without a name
    };
    for (const auto& c : cases) {
        // Clubs added by a case are kept, so the full manager has to be the last case.
        for (int32_t i = 0; i < c.extraClubs; ++i)
            clubs->addClub(clubs->getNextClubId());
        ASSERT_EQ(populate("o.wantCreateNewIfPossible = true o.wantAdd = true"), "") << c.what;
        const std::vector<std::string> all = names();
        ASSERT_GE(all.size(), c.expectedFirst.size()) << c.what;
        // Only the start of the list is compared; the clubs after it are the business of other
        // tests.
        EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + ptrdiff_t(c.expectedFirst.size())),
                  c.expectedFirst)
            << c.what;
        EXPECT_EQ(widget().item(0).clubId, CClubMenuItem::kNotAClub) << c.what;
        EXPECT_EQ(widget().item(0).rank, CClubMenuItem::kNoRank) << c.what;
        ASSERT_NE(widget().item(0).icon(), nullptr) << c.what;
    }
    EXPECT_EQ(refsOf("ui/textures/clubicons_small/new.texture"), 2) << "the two special items hold it";
}

TEST_F(ClubMenuPopulation, AListsOrderWithoutTheOtherListsClubs)
{
    // The outside list removes club 2, id 40 lies beyond the twelve slots, and 7 is added only
    // after the list was handed over. That leaves 5 and 9 in the order they were listed.
    const std::string lists = R"lua(
        local lm = native.CClubListManager()
        local from = lm:addNew() from:add(5) from:add(2) from:add(9) from:add(40)
        local outside = lm:addNew() outside:add(2)
        o.fromList = from
        o.fromOutsideList = outside
        from:add(7)
    )lua";
    ASSERT_EQ(populate(lists), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Eagles", "Crows"}))
        << "the list's order; an id past the table brings nothing; the list was copied when set";
    ASSERT_EQ(populate(lists + " o.sortByName = true"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Crows", "Eagles"}));
    clubs->deleteClub(9);
    ASSERT_EQ(populate(lists), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Eagles", "Crows"})) << "a listed slot is offered, valid or not";
    ASSERT_EQ(populate(lists + " o.fromList = nil"), "");
    // Without a list the fill goes through the manager's valid clubs, so the deleted 9 is gone
    // here although a list still offered it; 2 is left out by the outside list.
    EXPECT_EQ(names(), (std::vector<std::string>{"Eagles", "Ants"})) << "nil lets the list go";
}

TEST_F(ClubMenuPopulation, Filters)
{
    // Minus one switches the player filter off. Player 1 rules out Eagles and Crows, and the Ants
    // alone have a lineup.
    const struct {
        const char* setUp;
        std::vector<std::string> expected;
    } cases[] = {
        {"o.mustNotContainPlayerId = -1", {"Bats", "Eagles", "Ants", "Crows"}},
        {"o.mustNotContainPlayerId = 1", {"Bats", "Ants"}},
        {"o.mustHaveAtLeast1Lineup = true", {"Ants"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(populate(c.setUp), "") << c.setUp;
        EXPECT_EQ(names(), c.expected) << c.setUp;
    }
    // Seventeen more players on top of the Ants' 13 make 30; the assertion below confirms that
    // this is the full roster before the filter is tried.
    for (int32_t id = 100; id < 117; ++id)
        clubs->getClub(7)->addPlayer(id);
    ASSERT_EQ(clubs->getClub(7)->playerCount(), CClub::MAX_ROSTER_SIZE);
    ASSERT_EQ(populate("o.mustNotHaveFullRoster = true"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Bats", "Eagles", "Crows"}));
}

TEST_F(ClubMenuPopulation, StarsComeFromTheFirstClassDefaultLineup)
{
    ASSERT_EQ(populate(""), "");
    auto match = std::make_unique<CMatchClub>();
    CClub ants = *clubs->getClub(7);
    match->setupFromClub(ants, *players, nullptr, 0, 0);
    // The rating must be above zero first, or the comparison below could pass with 0 on both
    // sides.
    ASSERT_GT(match->determineBattingStarRating(), 0);
    // In ascending order of id the clubs are 2, 5, 7 and 9, so index 2 is the Ants and index 1 the
    // Eagles.
    const CClubMenuItem& item = widget().item(2);
    ASSERT_EQ(item.clubId, 7);
    EXPECT_EQ(item.battingStars, match->determineBattingStarRating());
    EXPECT_EQ(item.bowlingStars, match->determineBowlingStarRating());
    EXPECT_EQ(widget().item(1).battingStars, 0) << "a club without a lineup has no stars";
    EXPECT_EQ(widget().item(1).bowlingStars, 0);
}

TEST_F(ClubMenuPopulation, OneClubThroughTheClassFunction)
{
    luaPushObjectPointer(L, &g_CClubClassInfo, clubs->getClub(9));
    lua_setglobal(L, "crows");
    // The class function adds to what the menu holds, so the items are cleared once at the start.
    // The second call filters on player 6, who is in the Crows, and must add nothing; a second
    // "Crows" would mean the filter was skipped.
    ASSERT_EQ(run(R"lua(
        menu:clearItems()
        local o = native.CClubListOptions()
        native.CClubManager.populateClubMenuWithClub(engine, players, menu, crows, o)
        o.mustNotContainPlayerId = 6
        native.CClubManager.populateClubMenuWithClub(engine, players, menu, crows, o)
    )lua"),
              "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Crows"}));
}

} // namespace
