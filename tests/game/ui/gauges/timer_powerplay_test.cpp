// The countdown's number and image, and the powerplay list: which
// restrictions it lists for a side, what counts as used, how the highlight
// passes over what cannot be taken, and the rows as drawn.
#include "game/rules/format/CMatchProgressionEntity.h"
#include "game/rules/format/CMatchType.h"
#include "game/ui/gauges/CInGameTimerWidget.h"
#include "game/ui/gauges/CPowerplayMenuWidget.h"
#include "tests/game/ui/gauges/gauge_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using gaugetest::expectRect;

// Each test gets a fresh widget from the base fixture. The atlas is split so that a drawn quad
// tells by its UVs which of the two images was chosen.
class InGameTimer : public gaugetest::GaugeTest<CInGameTimerWidget> {
protected:
    CInGameTimerWidget& timer()
    {
        // The black image takes the left half of the atlas and the red one the right half, both 40
        // by 30. A quad's uvRect[0] is therefore 0 for black and 0.5 for red.
        CInGameTimerWidget& t = placed(600, 20, "timer");
        t.setBlackTimer(40, 30, 0.0f, 0.0f, 0.5f, 0.5f);
        t.setRedTimer(40, 30, 0.5f, 0.0f, 1.0f, 0.5f);
        return t;
    }
};

TEST_F(InGameTimer, ShowsWholeSecondsOverBlackThenRed)
{
    struct Case {
        float time;
        const char* text;
        bool red;
        float after;
    };
    // 3e9 does not fit a signed 32-bit integer. The expected text 2147483520 is 2^31 - 128, the
    // largest float below 2^31, so the shown number is limited before it is converted.
    const float huge = 3.0e9f;
    // The pair 5.0 and 4.99 fixes the change to red as strictly below 5. The fraction is cut off
    // rather than rounded, so 4.99 shows 4. NaN shows 0 on the black image, unlike a real 0, which
    // is red.
    const Case cases[] = {
        {5.0f, "5", false, 5.0f},  {4.99f, "4", true, 4.99f}, {-2.0f, "0", true, 0.0f},
        {12.7f, "12", false, 12.7f}, {0.0f, "0", true, 0.0f},   {huge, "2147483520", false, huge},
        {std::numeric_limits<float>::quiet_NaN(), "0", false, 0.0f},
    };
    CInGameTimerWidget& t = timer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        t.time = c.time;
        draw(t);
        ASSERT_EQ(quads().size(), 1u);
        EXPECT_EQ(quads()[0].quad.uvRect[0], c.red ? 0.5f : 0.0f);
        expectRect(quads()[0].quad, 600, 20, 40, 30);
        const std::vector<cardtest::RecordedText> shown = texts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_FALSE(shown[0].shadow);
        EXPECT_EQ(shown[0].colour.x, 1.0f);
        EXPECT_EQ(shown[0].colour.w, 1.0f);
        // The NaN row's last value is only a filler: NaN equals nothing, itself included, so the
        // written-back time cannot be compared there.
        if (!std::isnan(c.time))
            EXPECT_EQ(t.time, c.after) << "only a negative time is written back";
    }
    // The number is centred on the image: the middle is 600 + 40 / 2 = 620, and half of the 20
    // wide text puts its left at 610. In test20 the same two characters are 40 wide and start at
    // 600.
    t.time = 12.7f;
    draw(t);
    EXPECT_FLOAT_EQ(texts()[0].x, 600 + 20 - 10); // "12" is 20 wide in the default font
    EXPECT_FLOAT_EQ(texts()[0].y, 20 + 15 + 3);
    EXPECT_EQ(texts()[0].font, nullptr) << "no font set: the renderer's default";
    t.font.reset(fonts->test20);
    draw(t);
    EXPECT_FLOAT_EQ(texts()[0].x, 600 + 20 - 20);
    EXPECT_EQ(texts()[0].font, fonts->test20);
}

TEST_F(InGameTimer, NothingHappensUntilTheAtlasLoads)
{
    CInGameTimerWidget& t = gauge();
    // The texture stays pending, so the update of 0.5 s would otherwise have moved the one second
    // fade and raised the negative time to 0.
    engine->heldTexture("pendingTimer");
    t.setAtlas(engine->textures().load("pendingTimer"));
    t.time = -3.0f;
    t.fadeIn(1.0f);
    draw(t, 0.5f);
    EXPECT_TRUE(quads().empty());
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(t.getFaderProgress(), 0.0f);
    EXPECT_EQ(t.time, -3.0f) << "nothing at all: the time is left as it is";
}

TEST_F(InGameTimer, ScriptsSetItsFontByName)
{
    loaded("hud/timer", 64, 64)->unload();
    openLua();
    // The first update draws with test20 and writes -2 back as 0. Setting an unknown font name
    // then clears the font instead of keeping the last one, so the second update's text uses the
    // default.
    EXPECT_EQ(run(R"(
        local t = native.CInGameTimerWidget(aide)
        t:loadAtlas(engine, "hud/timer")
        t:setBlackTimer(40, 30, 0, 0, 0.5, 0.5)
        t:setFont(engine, "test20")
        t.time = -2
        t:fadeIn(0)
        t:update(engine, 0)
        assert(t.time == 0)
        t:setFont(engine, "no such font")
        t.time = 7.5
        t:update(engine, 0)
        t:dispose()
        assert(not t:isLoaded())
    )"), "");
    // Both updates inside the script have been recorded, so the two texts stand in the order of
    // the updates.
    const std::vector<cardtest::RecordedText> shown = texts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].font, fonts->test20);
    EXPECT_EQ(shown[1].text, "7");
    EXPECT_EQ(shown[1].font, nullptr);
}

// ---- Powerplay menu ------------------------------------------------------------

CFieldingRestriction restriction(uint16_t overStart, uint16_t duration, bool forBatting)
{
    // Overs count from 1 here: a start of 1 and a duration of 10 covers overs 1 to 10. The side is
    // stored as 1 for batting and 0 for fielding.
    CFieldingRestriction r;
    r.overStart = overStart;
    r.duration = duration;
    r.powerPlayIsForBattingTeam = forBatting ? 1 : 0;
    return r;
}

// A mandatory powerplay over 1-10, then two the batting side takes and one
// the fielding side takes.
CMatchType oneDayType()
{
    CMatchType type;
    type.havePowerplays = 1;
    type.haveMandatoryPowerplay = 1;
    type.numFieldingRestrictions = 4;
    // The mandatory powerplay must be the first entry. It is marked as the fielding side's, yet
    // both sides' lists are expected to hold it.
    type.restrictions[0] = restriction(1, 10, false);
    type.restrictions[1] = restriction(20, 5, true);
    type.restrictions[2] = restriction(30, 5, true);
    type.restrictions[3] = restriction(35, 5, false);
    return type;
}

// The match progression is a member, so a powerplay activated in a test stays taken for every
// later setupItems in that test, and a new test starts with none.
class PowerplayMenu : public gaugetest::GaugeTest<CPowerplayMenuWidget> {
protected:
    // A row's position and its restriction differ once a side's entries are filtered out: the
    // fielding side's row 1 stands for restriction 3.
    std::vector<int> restrictionsListed(const CPowerplayMenuWidget& menu)
    {
        std::vector<int> out;
        for (int32_t i = 0; i < menu.itemCount(); ++i)
            out.push_back(menu.item(i).restrictionIndex);
        return out;
    }
    CMatchProgressionEntity progression;
};

TEST_F(PowerplayMenu, MatchTypes)
{
    CPowerplayMenuWidget& menu = gauge();
    const CMatchType type = oneDayType();
    menu.setupItems(type, progression, true);
    EXPECT_EQ(restrictionsListed(menu), (std::vector<int>{0, 1, 2})) << "the mandatory one first";
    EXPECT_FALSE(menu.item(0).isPowerplay);
    EXPECT_TRUE(menu.item(0).used) << "over 1 has begun before the first ball";
    EXPECT_TRUE(menu.item(1).isPowerplay);
    EXPECT_TRUE(menu.isPowerplayMode());
    menu.setupItems(type, progression, false);
    EXPECT_EQ(restrictionsListed(menu), (std::vector<int>{0, 3})) << "only the fielding side's";

    // The highlight never stops on the mandatory powerplay.
    menu.setupItems(type, progression, true);
    // This puts the highlight on row 1, the first that can be taken, as the starting point for the
    // steps below.
    menu.setActiveItem(0, 1);
    // A step moves by the full count, wraps over the three rows, and then goes on in the same
    // direction if it lands on used row 0. From row 1, 5 reaches row 0 and goes on to 1, while -7
    // also reaches row 0 but goes back to 2.
    const struct {
        int32_t n, highlight;
    } steps[] = {{1, 2}, {1, 1}, {-1, 2}, {-1, 1}, {0, 1}, {5, 1}, {-7, 2}};
    for (const auto& s : steps) {
        menu.scrollBy(s.n);
        EXPECT_EQ(menu.getHighlightIndex(), s.highlight) << s.n;
        EXPECT_EQ(menu.getSelectedRestrictionIndex(), s.highlight);
    }
    // setActiveItem does not itself avoid a used row, so the highlight can stand on row 0 until
    // the next scroll.
    menu.setActiveItem(0, 0);
    menu.scrollBy(0);
    EXPECT_EQ(menu.getHighlightIndex(), 1) << "on an unusable item, 0 moves forwards";

    // Every powerplay of the side taken: no highlight, nothing selected.
    progression.activatePowerPlay(1, 21);
    progression.activatePowerPlay(2, 33);
    // The used flags are checked after the list is built again from the changed progression.
    // Restriction indices are 0-based in C++, so 1 and 2 are the batting side's pair.
    menu.setupItems(type, progression, true);
    EXPECT_TRUE(menu.item(1).used && menu.item(2).used);
    menu.scrollBy(1);
    EXPECT_EQ(menu.getHighlightIndex(), -1);
    EXPECT_EQ(menu.getSelectedRestrictionIndex(), -1);
    menu.scrollBy(1);
    EXPECT_EQ(menu.getHighlightIndex(), -1) << "no highlight: nothing to move";

    // Without powerplays every restriction is listed, used once begun.
    CMatchType plain;
    plain.numFieldingRestrictions = 2;
    plain.restrictions[0] = restriction(1, 10, true);
    plain.restrictions[1] = restriction(11, 5, false);
    CMatchProgressionEntity overs;
    // The over in play is one more than those completed. With 9 completed that is over 10, so a
    // restriction from over 11 is still open; with 10 completed it has begun.
    overs.oversCompleted = 9;
    // The side passed makes no difference in this mode: the second restriction is the fielding
    // side's and is still listed for the batting side.
    menu.setupItems(plain, overs, true);
    EXPECT_EQ(restrictionsListed(menu), (std::vector<int>{0, 1}));
    EXPECT_FALSE(menu.isPowerplayMode());
    EXPECT_FALSE(menu.item(1).used) << "over 11 has not begun after 9";
    overs.oversCompleted = 10;
    menu.setupItems(plain, overs, true);
    EXPECT_TRUE(menu.item(1).used) << "over 11 counts as used after 10 overs";
    EXPECT_FALSE(menu.item(1).isPowerplay);

    // A match type claiming more restrictions than it holds lists at most four.
    CMatchType claims = plain;
    claims.numFieldingRestrictions = 6;
    menu.setupItems(claims, overs, true);
    EXPECT_EQ(menu.itemCount(), 4);
    claims.numFieldingRestrictions = 0;
    menu.setupItems(claims, overs, true);
    EXPECT_EQ(menu.itemCount(), 0);
    EXPECT_FALSE(menu.isPowerplayMode()) << "no restrictions: the mode is left as it was";
}

TEST_F(PowerplayMenu, RowsShowLengthsRangesAndUse)
{
    CPowerplayMenuWidget& menu = gauge();
    menu.setX(100);
    menu.setY(50);
    // The width of 300 splits into two panes of 150. The height comes from four displayed rows of
    // 30, which is 120 even though only three rows are listed.
    menu.w = 300;
    menu.rowHeight = 30;
    menu.setUtilTexture(loaded("FE_Util", 16, 16));
    menu.font.reset(fonts->test10);
    menu.leftPaneColour = vec4(0.1f, 0.1f, 0.1f, 1);
    menu.rightPaneColour = vec4(0.2f, 0.2f, 0.2f, 1);
    menu.highlightColour = vec4(0, 0, 1, 1);
    menu.leftTextColour = vec4(1, 1, 1, 1);
    // No text in this test gets this colour: the right texts of rows 0 and 2 are used and so
    // inactive, and row 1 has the highlight's colour.
    menu.rightTextColour = vec4(0, 1, 0, 1);
    menu.rightInactiveTextColour = vec4(0.5f, 0.5f, 0.5f, 1);
    menu.highlightTextColour = vec4(1, 1, 0, 1);
    // Restriction 2 is the batting side's last row, which must then read "Used". The mandatory row
    // keeps its range of overs although it counts as used too.
    progression.activatePowerPlay(2, 31);
    menu.setupItems(oneDayType(), progression, true);
    menu.setActiveItem(0, 1);
    menu.fadeIn(0);
    draw(menu, 0.5f);
    ASSERT_EQ(quads().size(), 3u);
    expectRect(quads()[0].quad, 100, 50, 150, 120);
    EXPECT_EQ(quads()[0].quad.white[0], 0.1f);
    expectRect(quads()[1].quad, 250, 50, 150, 120);
    expectRect(quads()[2].quad, 100, 80, 300, 30); // the highlight bar on row 1
    EXPECT_EQ(quads()[2].quad.white[2], 1.0f);
    EXPECT_EQ(menu.getH(), 120.0f);

    const std::vector<cardtest::RecordedText> t = texts();
    // Left texts start 10 in from the left edge at 100. Right texts end 10 before the right edge
    // at 400, so "5 Overs", seven characters of 10, starts at 400 - 10 - 70 = 320.
    struct Row {
        const char* text;
        float x, y;
        vec4 colour;
    };
    // Rows 0 and 2 first, the highlighted row last; texts 15 below each
    // row's top (row height less the text's 20, plus 5).
    const Row rows[] = {
        {"Powerplay 1", 110, 65, vec4(1, 1, 1, 1)},
        {"Overs 1-10", 400 - 10 - 100, 65, vec4(0.5f, 0.5f, 0.5f, 1)},
        {"Powerplay 3", 110, 125, vec4(1, 1, 1, 1)},
        {"Used", 400 - 10 - 40, 125, vec4(0.5f, 0.5f, 0.5f, 1)},
        {"Powerplay 2", 110, 95, vec4(1, 1, 0, 1)},
        {"5 Overs", 400 - 10 - 70, 95, vec4(1, 1, 0, 1)},
    };
    ASSERT_EQ(t.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(t[i].text, rows[i].text);
        EXPECT_NEAR(t[i].x, rows[i].x, 1e-3f);
        EXPECT_NEAR(t[i].y, rows[i].y, 1e-3f);
        // Red and blue are enough to tell the three expected colours apart: white is 1 and 1, grey
        // 0.5 and 0.5, yellow 1 and 0.
        EXPECT_EQ(t[i].colour.x, rows[i].colour.x);
        EXPECT_EQ(t[i].colour.z, rows[i].colour.z);
    }

    // With this set to -1 the panes are still drawn after disabling, so what disappears is just
    // the highlight bar and the texts.
    menu.setAutoFadeOnEnabledToggle(-1.0f);
    menu.setEnabled(false);
    draw(menu);
    EXPECT_EQ(quads().size(), 2u) << "the panes show while disabled";
    EXPECT_TRUE(texts().empty());
}

TEST_F(PowerplayMenu, ScriptsSeeOneBasedRestrictions)
{
    openLua();
    // Scripts count rows and restrictions from 1 and get nil where C++ gets -1. Only the second
    // restriction is the batting side's, so row 1 must answer 2, not 1. The height of 100 is four
    // displayed rows of 25, though one row is listed.
    EXPECT_EQ(run(R"(
        local menu = native.CPowerplayMenuWidget(aide)
        assert(menu.displayCount == 4)
        local t = native.CMatchType()
        t.havePowerplays = true
        t.numFieldingRestrictions = 2
        t:getFieldingRestriction(2).powerPlayIsForBattingTeam = true
        local p = native.CMatchProgressionEntity()
        menu:setupItems(t, p, true)
        assert(menu.itemCount == 1)
        assert(menu:getSelectedRestrictionIndex() == nil, "no highlight yet")
        menu:setActiveItem(1, 1)
        assert(menu:getSelectedRestrictionIndex() == 2, "the match type's second restriction")
        p:activatePowerPlay(2, 5)
        menu:setupItems(t, p, true)
        menu:scrollBy(1)
        assert(menu:getSelectedRestrictionIndex() == nil)
        menu.rowHeight = 25
        assert(menu.h == 100)
        assert(not menu:isLoaded())
        menu.font = test10
        menu.leftTextColour = native.vec4(1, 0, 0, 1)
        assert(menu.leftTextColour.x == 1)
    )"), "");
}

} // namespace
