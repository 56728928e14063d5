// The skill comparison: how many rows two bowling kinds share, the skill
// names by bowler type and arm, the bars' fills through the embedded slider
// (the second bar better only when strictly greater), the same player twice,
// the missing second player, and a player record that ended.
#include "game/metagame/players/CPlayer.h"
#include "game/ui/players/CPlayerCompareWidget.h"
#include "tests/game/ui/front_end_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::ui::RecordedDraw;

// Builds player records in memory, hands their addresses to the comparison widget and checks what
// one update records. The fixture lays out a table with round numbers, so expected positions can
// be worked out by hand. drawnRows clears the recorders, updates the widget and returns the skill
// names; fills then picks the bar fills out of that same update, so it has to be called after
// drawnRows. The last test sets the players from Lua instead and checks the property rules there.
CPlayer comparePlayer(const char* first, const char* surname, uint8_t bowlType, bool rightArm)
{
    CPlayer p;
    strcpy(p.identity.firstname, first);
    strcpy(p.identity.surname, surname);
    p.identity.bowlType = bowlType;
    p.identity.flags = rightArm ? CPlayerIdentity::kBowlRightHanded : 0;
    return p;
}

class PlayerCompare : public frontendtest::FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        // Each image is 200 by 20, so a half-filled bar is 100 wide.
        for (const char* name : {"titlebg", "frame", "bar", "fill", "better", "other", "arrow", "roles", "noplayer",
                                 "ranks", "util"})
            engine->loadedTexture(name, 200, 20);
        widget = std::make_unique<CPlayerCompareWidget>(&aide());
        CTexture2Loads load{engine.get()};
        widget->setUtilTexture(engine->textures().getByCString("util", 0));
        widget->adoptTextures(load("titlebg"), load("frame"));
        widget->adoptFillTextures(load("fill"), load("better"), load("other"));
        widget->adoptRoleIcons(load("roles"), load("noplayer"));
        // An icon is 24 wide and a cell takes 0.2 of the image's width, so rank 4 starts at 0.8.
        widget->adoptRankIcons(load("ranks"), 24.0f, 0.2f);
        widget->slider().loadTextures(nullptr, services(), "bar", "fill", "fill", "fill", "arrow", "test");
        widget->titleTextFont.reset(fonts->test10);
        widget->playerNameFont.reset(fonts->test10);
        widget->textFont.reset(fonts->test10);
        widget->skillsFont.reset(fonts->test10);
        widget->textColour = vec4(1, 1, 1, 1);
        // The width gives the table's centre, 200, and the second player's side, where a position
        // x is mirrored to 400 - x.
        widget->frameW = 400;
        widget->frameY = 60;
        // Skill rows start one row height below frameY: the first at 60 + 25 = 85, the next at
        // 110.
        widget->rowHeight = 25;
        widget->sliderX = 150;
        widget->sliderAY = 2;
        widget->sliderBY = 12;
        widget->roleX = 30;
        widget->roleW = 20;
        widget->roleH = 20;
        widget->rankX = 60;
        // drawnRows updates with zero seconds, so a fade that took time would not advance between
        // the checks.
        widget->fadeIn(0.0f);
    }
    void TearDown() override
    {
        widget->dispose();
        widget.reset();
        FrontEndTest::TearDown();
    }
    // Shortens the loads in SetUp to load("name"). It borrows the engine pointer and does not own
    // it.
    struct CTexture2Loads {
        tvtest::ui::EngineDouble* engine;
        CTexture2* operator()(const char* name) const { return engine->textures().load(name); }
    };
    // The skill names drawn (the texts after the header's four or five).
    std::vector<std::string> drawnRows()
    {
        aide().clear();
        clearTexts();
        widget->update(services(), 0.0f);
        std::vector<std::string> rows;
        // A skill name is recognised by its x alone, so another text drawn at exactly textX would
        // be counted as a row.
        for (const auto& t : texts())
            if (t.x == widget->textX)
                rows.push_back(t.text);
        return rows;
    }
    std::vector<RecordedDraw> fills()
    {
        std::vector<RecordedDraw> out;
        // Copies the draws in recording order. The tests rely on that order to tell the first
        // player's bar from the second's, and the copies outlive the next clear.
        for (const auto& d : aide().draws())
            if (d.texture == "fill" || d.texture == "better" || d.texture == "other")
                out.push_back(d);
        return out;
    }

    std::unique_ptr<CPlayerCompareWidget> widget;
};

constexpr uint8_t kFast = 0, kSlow = 2, kWrist = 3, kFinger = 4;

TEST_F(PlayerCompare, Rows)
{
    // Six batting rows appear in each case; six bowling rows join them when the two bowlers are of
    // one kind, fast with slow or wrist with finger. A lone wrist or finger bowler gets the
    // bowling rows too, but a lone fast or slow one does not.
    const struct {
        uint8_t base;
        int secondType; // -1: none
        size_t rows;
    } cases[] = {
        {kFast, -1, 6},     {kSlow, -1, 6},      {kFast, kWrist, 6}, {kWrist, kFast, 6}, {kWrist, -1, 12},
        {kFinger, -1, 12},  {kFast, kSlow, 12},  {kWrist, kFinger, 12},
    };
    for (const auto& c : cases) {
        CPlayer base = comparePlayer("Ann", "Able", c.base, true);
        // With no second player the type falls back to 0, because -1 would turn into 255 as a
        // uint8_t. The record is then built but not handed over.
        CPlayer second = comparePlayer("Bo", "Baker", uint8_t(c.secondType < 0 ? 0 : c.secondType), true);
        widget->setBasePlayer(&base);
        widget->setSecondPlayer(c.secondType < 0 ? nullptr : &second);
        EXPECT_EQ(drawnRows().size(), c.rows) << int(c.base) << " beside " << c.secondType;
        // Both records live for one pass of the loop, so the widget is given null before they go
        // out of scope.
        widget->setSecondPlayer(nullptr);
        widget->setBasePlayer(nullptr);
    }
}

TEST_F(PlayerCompare, SkillNamesByBowlerTypeAndArm)
{
    const std::vector<std::string> batting = {"FrontFoot", "BackFoot", "StraightBat", "FlatBat", "OnSide", "OffSide"};
    // The second name follows the type alone: LegBreak for wrist, OffBreak for finger. The first
    // and third depend on type and arm together, so a left-arm wrist bowler shares ArmBall and
    // Doosra with a right-arm finger bowler. The last three do not change.
    const struct {
        uint8_t type;
        bool rightArm;
        std::vector<std::string> bowling;
    } cases[] = {
        {kWrist, true, {"Slider", "LegBreak", "Googly", "Drift", "Flight", "TopSpinner"}},
        {kFinger, true, {"ArmBall", "OffBreak", "Doosra", "Drift", "Flight", "TopSpinner"}},
        {kWrist, false, {"ArmBall", "LegBreak", "Doosra", "Drift", "Flight", "TopSpinner"}},
        {kFinger, false, {"Slider", "OffBreak", "Googly", "Drift", "Flight", "TopSpinner"}},
    };
    for (const auto& c : cases) {
        CPlayer base = comparePlayer("Ann", "Able", c.type, c.rightArm);
        widget->setBasePlayer(&base);
        std::vector<std::string> expected = batting;
        expected.insert(expected.end(), c.bowling.begin(), c.bowling.end());
        EXPECT_EQ(drawnRows(), expected) << int(c.type) << (c.rightArm ? " right" : " left");
    }
    // A lone fast bowler shows no bowling rows, so a second record of the same type is needed to
    // see these names. It is a copy at its own address, which keeps it a different player from the
    // first.
    CPlayer fast = comparePlayer("Ann", "Able", kFast, true), other = fast;
    widget->setBasePlayer(&fast);
    widget->setSecondPlayer(&other);
    const auto rows = drawnRows();
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 6, rows.end()),
              (std::vector<std::string>{"OutSwing", "InSwing", "SlowerBall", "StraightSeam", "LegCutter", "OffCutter"}));
    widget->setBasePlayer(nullptr);
    widget->setSecondPlayer(nullptr);
}

TEST_F(PlayerCompare, BarsFillFromTheSkillsAndTheSecondIsBetterOnlyWhenGreater)
{
    CPlayer base = comparePlayer("Ann", "Able", kWrist, true);
    CPlayer second = comparePlayer("Bo", "Baker", kFinger, true);
    // A full bar stands for 1350, so 675 is exactly half. Skill index i is shown in row i.
    base.skills.skills[0] = 675;
    base.skills.skills[1] = 1350;
    second.skills.skills[0] = 675;  // equal: "other"
    second.skills.skills[1] = 1350; // equal at the top: "other"
    second.skills.skills[2] = 1;    // greater by one: "better"
    widget->setBasePlayer(&base);
    widget->setSecondPlayer(&second);
    drawnRows();
    // Row r holds the first player's bar at index 2r and the second's at 2r + 1, so bars[5] is the
    // second player in row 2. Fills are recorded even for a skill of 0, which makes 12 rows give
    // 24.
    const auto bars = fills();
    ASSERT_EQ(bars.size(), 24u) << "two bars a row";
    EXPECT_EQ(bars[0].texture, "fill");
    EXPECT_FLOAT_EQ(bars[0].quad.uvRect[2], 0.5f) << "675 fills half the bar";
    EXPECT_FLOAT_EQ(bars[0].quad.w, 100.0f);
    EXPECT_FLOAT_EQ(bars[0].quad.x, 150.0f + 10.0f) << "at sliderX, the bar's own inset after";
    // The frame's top, one header row, sliderAY and the bar's inset of 4 add up to 91; the second
    // bar sits 10 lower, at 101.
    EXPECT_FLOAT_EQ(bars[0].quad.y, 60.0f + 25.0f + 2.0f + 4.0f);
    EXPECT_EQ(bars[1].texture, "other") << "an equal skill";
    EXPECT_FLOAT_EQ(bars[1].quad.y, 60.0f + 25.0f + 12.0f + 4.0f);
    EXPECT_FLOAT_EQ(bars[2].quad.uvRect[2], 1.0f) << "1350 fills it all";
    EXPECT_EQ(bars[3].texture, "other");
    EXPECT_EQ(bars[5].texture, "better") << "greater by any amount";
    EXPECT_EQ(bars[7].texture, "other") << "0 against 0";

    // The same address in both places marks the same player; an equal copy would still get its own
    // bars.
    widget->setSecondPlayer(&base);
    drawnRows();
    EXPECT_EQ(fills().size(), 12u) << "the same player twice: no second bars";
    size_t noPlayer = 0, roles = 0;
    for (const auto& d : aide().draws()) {
        noPlayer += d.texture == "noplayer";
        roles += d.texture == "roles";
    }
    EXPECT_EQ(roles, 2u) << "but both players' icons";
    EXPECT_EQ(noPlayer, 0u);
    widget->setSecondPlayer(nullptr);
    drawnRows();
    // drawnRows has cleared the earlier draws, so the counter, still 0, counts this update alone.
    // The check after the loop fails if no such icon was drawn.
    for (const auto& d : aide().draws())
        if (d.texture == "noplayer") {
            EXPECT_FLOAT_EQ(d.quad.x, 400.0f - 30.0f - 10.0f) << "centred on the mirrored role position";
            EXPECT_FLOAT_EQ(d.quad.uvRect[2], 1.0f);
            ++noPlayer;
        }
    EXPECT_EQ(noPlayer, 1u);
    widget->setBasePlayer(nullptr);
}

TEST_F(PlayerCompare, TintsIconsAndHeader)
{
    // A batsman: all batting skills 1013 and bowling 0 is role 0, rank 4.
    CPlayer base = comparePlayer("Ann", "Able", kFinger, true);
    // The first six skills are the batting ones; the bowling skills keep their initial 0.
    for (int i = 0; i < 6; ++i)
        base.skills.skills[i] = 1013;
    widget->setBasePlayer(&base);
    widget->evenRowTintH = 20;
    widget->evenRowTintY = 3;
    const auto rows = drawnRows();
    ASSERT_EQ(rows.size(), 12u);
    std::vector<float> tintRows;
    const RecordedDraw* rank = nullptr;
    const RecordedDraw* role = nullptr;
    // rank and role point into the recorder's list, so nothing may be drawn or cleared until the
    // checks below have read them.
    for (const auto& d : aide().draws()) {
        // The tint is picked out by its full table width and its set height, which keeps other
        // uses of the same texture out.
        if (d.texture == "util" && d.quad.h == 20.0f && d.quad.w == 400.0f)
            tintRows.push_back(d.quad.y);
        if (d.texture == "ranks")
            rank = &d;
        if (d.texture == "roles" && !role)
            role = &d;
    }
    // The first tint is at 85 + 3 = 88, and skipping a row adds 50 each time.
    EXPECT_EQ(tintRows, (std::vector<float>{88, 138, 188, 238, 288, 338})) << "rows 1, 3, 5 ... carry the tint";
    ASSERT_TRUE(rank && role);
    EXPECT_FLOAT_EQ(rank->quad.uvRect[0], 4 * 0.2f) << "rank 4's cell";
    EXPECT_FLOAT_EQ(rank->quad.x, 60.0f - 12.0f);
    EXPECT_FLOAT_EQ(role->quad.uvRect[0], 0.0f) << "a batsman";
    const auto t = texts();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[1].text, "A. Able");
    // Seven characters of 10 make 70, so the name starts 35 left of the centre at 200.
    EXPECT_FLOAT_EQ(t[1].x, 200.0f - 35.0f) << "centred over the table";
    widget->setBasePlayer(nullptr);
}

TEST_F(PlayerCompare, Lua)
{
    openHub();
    // One player serves as both, then the second is cleared with nil. pcall catches the error from
    // clearing the base, so the script still reaches dispose and run returns an empty string. ok
    // is left global for the check below.
    ASSERT_EQ(run(R"(
        local w = native.CPlayerCompareWidget(aide)
        local p = native.CPlayer()
        w.basePlayer = p
        w.secondPlayer = p
        local same = w.secondPlayer == p
        w.secondPlayer = nil
        result = tostring(same) .. " " .. tostring(w.secondPlayer) .. " " .. tostring(w.basePlayer == p)
        ok, err = pcall(function() w.basePlayer = nil end)
        w:dispose()
    )"),
              "");
    EXPECT_EQ(tvtest::globalText(L, "result"), "true nil true");
    // This rule belongs to the script's setter: the C++ tests pass null to setBasePlayer freely.
    EXPECT_FALSE(tvtest::globalBoolean(L, "ok")) << "the base player setter requires a player";
}

} // namespace
