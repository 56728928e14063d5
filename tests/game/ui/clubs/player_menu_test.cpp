// The player list: scrolling to a player, swaps and the marks that follow
// a place across the first eleven, removing the highlighted row, the batting
// order, sorting, the rows as drawn (tints, icons, numbers, right alignment)
// and the script's errors for indices and ids outside the list.
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/players/CPlayer.h"
#include "game/ui/clubs/CPlayerMenuWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

namespace {

// Fixture with a widget that shows 8 rows, each 30 high, starting at (100, 50), and a pool of 40
// players. The list starts empty: each test chooses its rows, so the expected windows and ids
// follow from how many it adds.
class PlayerMenu : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        for (const char* name : {"frame", "edge", "bar", "gradient", "roles", "rolesLit", "captain", "keeper"})
            engine->loadedTexture(name, 40, 20);
        engine->loadedTexture("util", 4, 4);
        menu = std::make_unique<CPlayerMenuWidget>(&aide(), 8);
        menu->setX(100);
        menu->setY(50);
        menu->rowHeight = 30;
        menu->w = 400;
        // Sized once, before any row takes the address of an element. A later resize could move
        // the players and leave the rows with stale pointers.
        players.resize(40);
        for (int32_t i = 0; i < int32_t(players.size()); ++i) {
            CPlayer& p = players[size_t(i)];
            // Player i has id 100 + i, so in a freshly filled list id 109 stands at index 9.
            p.id = 100 + i;
            writeFixedText(p.identity.firstname, "Abe");
            char surname[16];
            // Two digits with a leading zero make the surnames sort in id order: S02 comes before
            // S10.
            snprintf(surname, sizeof surname, "S%02d", int(i));
            writeFixedText(p.identity.surname, surname);
        }
    }
    void TearDown() override
    {
        // The menu was built on the fixture's aide, so it goes before the base class takes its own
        // state down.
        menu.reset();
        FrontEndTest::TearDown();
    }
    void loadTextures()
    {
        auto& t = engine->textures();
        menu->adoptTextures(t.load("frame"), t.load("edge"), t.load("bar"), t.load("gradient"));
        menu->adoptRoleIcons(t.load("roles"), t.load("rolesLit"), 16);
        menu->adoptAdditionalIcons(t.load("captain"), t.load("keeper"));
        menu->setUtilTexture(engine->textures().getByCString("util", 1));
        engine->textures().getByCString("util", 1)->unload();
        engine->textures().getByCString("util", 1)->unload();
    }
    // Starts from player 0 on each call, so row i holds id 100 + i only when the list was empty
    // before. A second call without a clear would list the same players twice.
    void addPlayers(int count)
    {
        for (int i = 0; i < count; ++i)
            menu->addItem(CPlayerMenuItem(&players[size_t(i)]));
    }
    // Takes a 0-based row and dereferences its player, so it must not be used on a row built from
    // nullptr.
    int32_t idAt(int32_t index) { return menu->item(index).peekPlayer()->id; }
    // Keeps the order of drawing, so an index into the result counts only the draws of that one
    // texture.
    std::vector<tvtest::ui::RecordedDraw> drawsOf(const std::string& texture) const
    {
        std::vector<tvtest::ui::RecordedDraw> out;
        for (const auto& d : engine->aide().draws())
            if (d.texture == texture)
                out.push_back(d);
        return out;
    }
    std::unique_ptr<CPlayerMenuWidget> menu;
    std::vector<CPlayer> players;
};

TEST_F(PlayerMenu, ScrollUntilPlayerIdSelected)
{
    // With 12 rows and 8 visible, the last start that still fills the window is 4.
    addPlayers(12);
    menu->scrollUntilPlayerIdSelected(109);
    EXPECT_EQ(menu->getActiveItemIndex(), 9) << "with no selection yet";
    EXPECT_EQ(menu->getHighlightIndex(), 5);
    // Start 0 and highlight 3 put index 9 below the window. The start moves by the smaller of 4
    // and 6, and the highlight takes up the rest: 9 - 4 = 5.
    menu->setActiveItem(0, 3);
    menu->scrollUntilPlayerIdSelected(109);
    EXPECT_EQ(menu->getStartIndex(), 4) << "min(12 - 8, 9 - 3)";
    EXPECT_EQ(menu->getHighlightIndex(), 5);
    // Index 5 lies in the window 4 to 11, so the start stays and the highlight becomes 5 - 4 = 1.
    menu->scrollUntilPlayerIdSelected(105);
    EXPECT_EQ(menu->getStartIndex(), 4) << "visible: only the highlight moves";
    EXPECT_EQ(menu->getHighlightIndex(), 1);
    menu->setActiveItem(9, 7); // a window past the list
    menu->scrollUntilPlayerIdSelected(999);
    EXPECT_EQ(menu->getStartIndex(), 4) << "not listed: the selection brought back into the list";
    // This row lands at index 12, and -1 is the id most easily confused with "no player". The
    // active index must stay below 12.
    menu->addItem(CPlayerMenuItem(nullptr));
    menu->scrollUntilPlayerIdSelected(-1);
    EXPECT_LT(menu->getActiveItemIndex(), 12) << "rows without a player match no id";
}

TEST_F(PlayerMenu, SwapsMoveTheMarksOnlyAcrossTheFirstEleven)
{
    addPlayers(15);
    struct Case {
        int32_t a, b; // 0-based places
        bool marksFollowPlace;
    };
    // The marks stay with their players only when both places are among 0 to 10. In the other
    // three cases at least one place is 11 or more, and the two ids change hands, even for 11 and
    // 12, where neither place is in the first eleven.
    const Case cases[] = {{2, 13, true}, {2, 4, false}, {13, 2, true}, {11, 12, true}, {0, 10, false}};
    for (const Case& c : cases) {
        // Swaps pile up from case to case because the list is not rebuilt. The ids are therefore
        // read from the places just before each swap.
        const int32_t movingId = idAt(c.a), otherId = idAt(c.b);
        // One mark sits on each of the two players, so each case checks both directions. In the
        // first, captain 102 and keeper 113 become captain 113 and keeper 102.
        menu->captainId = movingId;
        menu->wicketKeeperId = otherId;
        menu->beginSwap(movingId);
        ASSERT_TRUE(menu->completeSwap(otherId));
        EXPECT_EQ(idAt(c.a), otherId);
        EXPECT_EQ(idAt(c.b), movingId);
        EXPECT_EQ(menu->captainId, c.marksFollowPlace ? otherId : movingId) << c.a << "<->" << c.b;
        EXPECT_EQ(menu->wicketKeeperId, c.marksFollowPlace ? movingId : otherId) << c.a << "<->" << c.b;
        EXPECT_EQ(menu->getSwappingId(), -1);
    }
    menu->beginSwap(idAt(0));
    EXPECT_FALSE(menu->completeSwap(12345)) << "an id not in the list";
    EXPECT_EQ(menu->getSwappingId(), idAt(0)) << "the swap stays pending";
    menu->cancelSwap();
    EXPECT_EQ(menu->getSwappingId(), -1);
}

TEST_F(PlayerMenu, RemovingTheHighlightedLastRowStepsBack)
{
    addPlayers(5);
    menu->setActiveItem(0, 4);
    menu->removeItem(4);
    EXPECT_EQ(menu->itemCount(), 4);
    EXPECT_EQ(menu->getActiveItemIndex(), 3);
    menu->setActiveItem(0, 1);
    // Rows 101 to 103 remain, so the unchanged index 1 now points at player 102 instead of 101.
    // The highlight keeps its place, not its player.
    menu->removeItem(0);
    EXPECT_EQ(menu->getActiveItemIndex(), 1) << "still inside: unchanged";
    EXPECT_EQ(idAt(0), 101) << "later items move up";
}

TEST_F(PlayerMenu, BattingOrderAndSort)
{
    // getBattingOrder fills exactly 12 ids, so the caller's array needs room for 12.
    int32_t order[12];
    addPlayers(11);
    EXPECT_FALSE(menu->getBattingOrder(order)) << "fewer than 12 items";
    menu->addItem(CPlayerMenuItem(nullptr));
    EXPECT_FALSE(menu->getBattingOrder(order)) << "an item without a player";
    menu->clearItems();
    // One row more than needed: the thirteenth is left out and the order is the ids 100 to 111.
    addPlayers(13);
    ASSERT_TRUE(menu->getBattingOrder(order));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(order[i], 100 + i);

    menu->clearItems();
    writeFixedText(players[3].identity.surname, "Aaa");
    writeFixedText(players[4].identity.surname, "Aaa");
    writeFixedText(players[4].identity.firstname, "Aab");
    writeFixedText(players[5].identity.surname, "Aaa");
    writeFixedText(players[5].identity.firstname, "Aab");
    // Players 4 and 5 now have the same full name, and 5 is added after 4. Only the comparison of
    // ids, 50 before 104, can put it first.
    players[5].id = 50;
    for (int i : {1, 4, 3, 2, 5})
        menu->addItem(CPlayerMenuItem(&players[size_t(i)]));
    menu->addItem(CPlayerMenuItem(nullptr));
    menu->sortItems();
    // Compared through peekPlayer because idAt would dereference the null player.
    EXPECT_EQ(menu->item(0).peekPlayer(), nullptr) << "the row without a player first";
    EXPECT_EQ(idAt(1), 50) << "surname, first name, then id";
    EXPECT_EQ(idAt(2), 104);
    EXPECT_EQ(idAt(3), 103) << "\"Abe\" after \"Aab\"";
    EXPECT_EQ(idAt(4), 101);
    EXPECT_EQ(idAt(5), 102);
}

TEST_F(PlayerMenu, RowsAsDrawn)
{
    loadTextures();
    menu->frameX = 10;
    menu->frameY = 5;
    menu->frameW = 400;
    menu->frameH = 240;
    menu->evenRowTint = vec4(0.5f, 0.5f, 0.5f, 1);
    menu->evenRowTintY = 2;
    menu->evenRowTintH = 26;
    menu->roleIconOffset = 8;
    menu->indexOffset = 30;
    menu->nameOffset = 60;
    menu->showPlayerNumbers = 2;
    menu->additionalIconCaptainOffset = 200;
    menu->additionalIconKeeperOffset = 0; // not drawn
    // Both marks sit on the same player, so row 1 would show both icons. The missing keeper icon
    // can then only come from its offset of 0.
    menu->captainId = 101;
    menu->wicketKeeperId = 101;
    menu->swappingColour = vec4(0, 1, 0, 1);
    // One raised skill is enough to change the role; a player with no skills set counts as an
    // all-rounder, which is cell 3.
    players[2].skills.skills[6] = 1000; // a bowler
    addPlayers(4);
    menu->beginSwap(102);
    // A fade of no length, so the single update with a time step of 0 already shows the rows.
    menu->fadeIn(0);
    menu->setActiveItem(0, 0);
    menu->update(services(), 0.0f);
    const auto frame = drawsOf("frame");
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].quad.x, 110.0f);
    EXPECT_EQ(frame[0].quad.h, 240.0f);
    EXPECT_EQ(drawsOf("edge")[0].quad.w, 40.0f) << "the edge at its texture's width";
    // Items 1 and 3 (odd) carry the tint; the highlighted item 0 its bar.
    const auto tints = drawsOf("util");
    std::vector<float> tintYs;
    // Only util quads as wide as the row, 400, are counted, which leaves out other uses of the
    // same texture.
    for (const auto& d : tints)
        if (d.quad.w == 400.0f)
            tintYs.push_back(d.quad.y);
    // A tint starts at 50 + row * 30 + evenRowTintY: row 1 gives 82 and row 3 gives 142.
    EXPECT_EQ(tintYs, (std::vector<float>{82.0f, 142.0f}));
    EXPECT_EQ(drawsOf("bar").size(), 1u);
    // The gradient's right edge meets the frame's: 100 + 10 + 400 = 510, less the texture's width
    // of 40, is 470.
    EXPECT_EQ(drawsOf("gradient")[0].quad.x, 100.0f + 10.0f + 400.0f - 40.0f);
    const auto roles = drawsOf("roles");
    // Rows 1 to 3 use the plain sheet and the highlighted row 0 uses the lit one, so roles[1]
    // belongs to row 2, the player being swapped.
    ASSERT_EQ(roles.size(), 3u);
    EXPECT_EQ(roles[1].quad.uvRect[0], 0.25f) << "item 2 is a bowler: cell 1";
    EXPECT_EQ(roles[1].quad.white[1], 1.0f);
    EXPECT_EQ(roles[1].quad.white[0], 0.0f) << "the swapping colour";
    EXPECT_EQ(roles[0].quad.white[0], 1.0f) << "others white";
    EXPECT_EQ(drawsOf("rolesLit")[0].quad.white[0], 0.0f) << "the highlighted row's icon black";
    EXPECT_EQ(drawsOf("captain").size(), 1u);
    EXPECT_EQ(drawsOf("keeper").size(), 0u) << "offset 0: not drawn";
    std::vector<std::string> numbers;
    // Names are longer than two characters, so short texts that start with a digit are the row
    // numbers.
    for (const auto& t : texts())
        if (t.text.size() <= 2 && isdigit(static_cast<unsigned char>(t.text[0])))
            numbers.push_back(t.text);
    // Row 0 is highlighted and drawn after the others, which puts "1" behind "2".
    EXPECT_EQ(numbers, (std::vector<std::string>{"2", "1"})) << "rows below showPlayerNumbers, the highlighted last";
}

TEST_F(PlayerMenu, RightAlignedRowsMirrorTheIconAndEndAtTheFrame)
{
    loadTextures();
    menu->frameW = 400;
    menu->nameOffset = 10;
    menu->roleIconOffset = 8;
    menu->rightAlign = true;
    writeFixedText(players[0].identity.firstname, "Abe");
    writeFixedText(players[0].identity.surname, "Bcdefghjk"); // "A. Bcdefghjk": 12 glyphs, 120 wide
    addPlayers(1);
    menu->fadeIn(0);
    // A highlight of -1 leaves no row highlighted, so the icon comes from the plain sheet and not
    // from the lit one.
    menu->setActiveItem(0, -1);
    menu->update(services(), 0.0f);
    const auto t = texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, "A. Bcdefghjk");
    // The name ends nameOffset short of the frame's right edge: 400 - 10 - 120 = 270 from the
    // widget's x.
    EXPECT_EQ(t[0].x, 100.0f + 270.0f);
    const auto roles = drawsOf("roles");
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].quad.x, 100.0f + 400.0f - 8.0f - 16.0f);
    EXPECT_EQ(roles[0].quad.uvRect[0], 1.0f) << "an all-rounder (no skills): cell 3, from its right edge";
    // The negative width runs from 1.0 back to 0.75, which mirrors cell 3 without another texture.
    EXPECT_EQ(roles[0].quad.uvRect[2], -0.25f);
}

TEST_F(PlayerMenu, TheNewRowAndThePlaceholderName)
{
    loadTextures();
    menu->nameOffset = 10;
    menu->roleIconOffset = 3;
    // This exact pair of names marks a player without a real name; the row draws the override text
    // in its place.
    writeFixedText(players[0].identity.firstname, "ZZ");
    writeFixedText(players[0].identity.surname, "ZZ-PLAYER");
    menu->addItem(CPlayerMenuItem(nullptr));
    addPlayers(1);
    menu->fadeIn(0);
    menu->setActiveItem(0, -1);
    menu->update(services(), 0.0f);
    const auto t = texts();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, "New");
    // The New row has no icon, so its text starts at roleIconOffset, 100 + 3, and not at
    // nameOffset.
    EXPECT_EQ(t[0].x, 103.0f);
    EXPECT_EQ(t[1].text, "DefaultPlayerNameOverride");
    EXPECT_EQ(drawsOf("roles").size(), 1u) << "the New row draws its text only";
}

TEST_F(PlayerMenu, ThroughLua)
{
    openHub();
    // run returns the script's error text, so an empty string means that every assert held. Places
    // are 1-based here, and getItem gives nil outside the list, while completeSwap, removeItem and
    // getBattingOrder raise errors. The players table keeps the script's players alive for as long
    // as the rows refer to them. Swapping 203 with 212 puts 212 in place 3.
    ASSERT_EQ(run(R"lua(
        local m = native.CPlayerMenuWidget(aide, 8)
        local players = {}
        for i = 1, 12 do
            local p = native.CPlayer()
            p.id = 200 + i
            players[i] = p
            local item = native.CPlayerMenuItem(p)
            assert(item.isFreeAgent)
            assert(item.player.id == 200 + i)
            m:addItem(item)
        end
        assert(m:getItem(0) == nil and m:getItem(13) == nil)
        assert(m:getItem(1).player.id == 201)
        local order = m:getBattingOrder()
        assert(#order == 12 and order[12] == 212)
        m:beginSwap(203)
        assert(m:getSwappingId() == 203)
        local ok, err = pcall(m.completeSwap, m, 999)
        assert(not ok and err:find("999"), err)
        m:completeSwap(214 - 2)
        assert(m:getSwappingId() == nil)
        assert(m:getItem(3).player.id == 212)
        local kept = m:getItem(1)
        m:removeItem(12)
        assert(not pcall(function() return kept.player end), "a view ends when the list changes")
        assert(not pcall(m.removeItem, m, 12), "outside the list")
        assert(not pcall(m.getBattingOrder, m), "fewer than 12")
        assert(m:getItem(1).player.id == 201)
        m.textNormalFont = test20
        assert(m.textNormalFont == test20)
        assert(not pcall(native.CPlayerMenuItem), "a player is required")
        m:clearItems()
        m:dispose()
    )lua"),
              "");
}

TEST_F(PlayerMenu, ClubListsAreBoundedAndReadThroughTheManager)
{
    uint8_t ids[250];
    // The ids repeat 0 to 6. Only their number matters: 250 is more than an item can hold, and the
    // surplus is dropped.
    for (int i = 0; i < 250; ++i)
        ids[i] = uint8_t(i % 7);
    const CPlayerMenuItem many(&players[0], ids, 250);
    EXPECT_EQ(many.clubCount(), CPlayerMenuItem::kMaxClubs) << "the list's capacity";
    EXPECT_FALSE(many.isFreeAgent());
    EXPECT_TRUE(CPlayerMenuItem(&players[0], ids, 0).isFreeAgent());
    // A negative count is taken as an empty list.
    EXPECT_TRUE(CPlayerMenuItem(&players[0], ids, -4).isFreeAgent());

    auto clubs = std::make_unique<CClubManager>();
    writeFixedText(clubs->addClub(3)->name, "Three");
    writeFixedText(clubs->addClub(5)->name, "Five");
    // No club was added under 99, so the table skips it and closes the gap: three ids give two
    // entries, in listed order and not sorted by id.
    const uint8_t listed[] = {5, 99, 3};
    CPlayerMenuItem item(&players[0], listed, 3);
    openHub();
    // Lua gets a plain pointer to this local item, so the item has to outlive the script that uses
    // it.
    luaPushObjectPointer(L, &g_CPlayerMenuItemClassInfo, &item);
    lua_setglobal(L, "item");
    luaPushObjectPointer(L, &g_CClubManagerClassInfo, clubs.get());
    lua_setglobal(L, "clubs");
    ASSERT_EQ(run(R"lua(
        local t = item:getClubsTable(clubs)
        assert(#t == 2, #t)
        assert(t[1].name == "Five" and t[1].id == 5)
        assert(t[2].name == "Three")
        t[1].name = "Changed"
        assert(item.isFreeAgent == false)
    )lua"),
              "");
    // The script renamed its own entry for club 5; the manager's club must still carry the old
    // name.
    EXPECT_EQ(readFixedText(clubs->getClub(5)->name).c_str(), std::string("Five")) << "the table holds copies";
}

TEST_F(PlayerMenu, ARowWhosePlayerEndedIsALuaError)
{
    openHub();
    loadTextures();
    // The player is created inside the call and nothing in the script holds on to it, so the
    // collections end it while its row stays listed. The row draws only once textures, icons and
    // fade are set, so the script does all of that to make update reach the ended player.
    std::string error = run(R"lua(
        local m = native.CPlayerMenuWidget(aide, 4)
        m.nameOffset = 0
        m:addItem(native.CPlayerMenuItem(native.CPlayer()))
        collectgarbage()
        collectgarbage()
        m:setActiveItem(1, 0)
        m:loadTextures(engine, "frame", "edge", "bar", "gradient")
        m:loadRoleIcons(engine, "roles", "rolesLit", 16, 0)
        m:loadAdditionalIcons(engine, "captain", "keeper")
        m:fadeIn(0)
        m:update(engine, 0)
    )lua");
    // Only the word is checked, so the rest of the message can change freely.
    EXPECT_NE(error.find("player"), std::string::npos) << error;
}

} // namespace
