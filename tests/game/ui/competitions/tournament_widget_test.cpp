// The tournament boxes: fixed anchors by kind, "?" for slots without a
// known club, eliminated clubs dimmed, the highlighted box's outline, the
// directional table, and logo slots that hold sixteen clubs and the fixed
// seventeenth.
#include "tests/game/ui/competitions/competition_fixture.h"
#include "tests/support/metagame/competition_double.h"
#include "tests/support/ui/recording_text_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Draws an ODI container of three stages through the widget and checks boxes, names, logos,
// highlight and input. The container is shared: the widget reads it at each update, so a test can
// change a stage after the widget is built and see it in the next draw. Club logos appear only
// after loadClubLogos. The boxes are drawn in the order 0, 2, 1, which decides the order of the
// recorded names and logos. Indices count from 0 in C++ and from 1 in Lua.
class TournamentWidget : public competitiontest::CompetitionTest {
protected:
    void SetUp() override
    {
        CompetitionTest::SetUp();
        odi.addClubs(6);
        odi.stages.resize(3);
        odi.stages[0].clubs = {0, 1, 2};
        odi.stages[1].clubs = {3, 4, 5};
        // The third stage mixes a real club, an id no club has, and the bye, so one box shows a
        // name, a "?" and no row at all.
        odi.stages[2].clubs = {0, 99, CCompetition::BYE_CLUB_ID};
        widget = std::make_unique<CTournamentWidget>(&aide(), &odi);
        widget->nameFont.reset(fonts->test10);
        widget->nameColourQualified = vec4(0, 1, 0, 1);
        widget->nameColourEliminated = vec4(1, 0, 0, 1);
        // Half blue is the mark by which the anchor test tells backgrounds from the odd rows'
        // stripes.
        widget->backgroundColour = vec4(0, 0, 0.5f, 1);
        widget->oddRowColour = vec4(0.3f, 0.3f, 0.3f, 1);
        widget->highlightedDropShadowColour = vec4(1, 1, 0, 1);
        CTexture2* util = texture("util", 4, 4);
        widget->setUtilTexture(util);
        util->unload();
        // The textures have to exist under the exact paths the widget builds from a club's icon
        // key.
        for (int id = 0; id < 6; ++id)
            made(("ui/textures/clubicons_cropped/icon" + std::to_string(id) + ".texture").c_str(), 40, 20);
        // The first is the logo of the fixed seventeenth slot; the second is used for a club whose
        // icon key is refused.
        made("ui/textures/clubicons_cropped/f_bermu.texture", 40, 20);
        made("ui/textures/clubicons_cropped/new.texture", 40, 20);
        widget->fadeIn(0);
    }
    void TearDown() override
    {
        // Gives the logos and the util texture back while the engine is still there.
        widget->dispose();
        widget.reset();
        CompetitionTest::TearDown();
    }
    // Declared before the widget, which keeps using it, so that it is destroyed after the widget.
    tvtest::CompetitionContainerDouble odi;
    std::unique_ptr<CTournamentWidget> widget;
};

TEST_F(TournamentWidget, AnOdiContainerDrawsThreeBoxesAtTheirAnchors)
{
    widget->loadClubLogos(&engine->textures());
    tvtest::ui::RecordingTextSink texts;
    widget->update(services(), 0.0f);
    // Background, eight outline lines, a stripe on each odd row.
    std::vector<std::pair<float, float>> backgrounds;
    // Width and colour together pick out one background per box and leave out the outline lines
    // and stripes.
    for (const auto& d : aide().draws())
        if (d.texture == "util" && d.quad.w == CTournamentWidget::kBoxWidth && d.quad.white[2] == 0.5f)
            backgrounds.push_back({d.quad.x, d.quad.y});
    EXPECT_EQ(backgrounds, (std::vector<std::pair<float, float>>{{152, 342}, {525, 330}, {898, 342}}));
    std::vector<std::string> names;
    for (const auto& t : texts.texts())
        names.push_back(t.text);
    // Three rows for stage 0, two for stage 2 and three for stage 1 make eight.
    EXPECT_EQ(names, (std::vector<std::string>{"Club0", "Club1", "Club2", "Club0", "?", "Club3", "Club4", "Club5"}))
        << "box order 0, 2, 1; an unknown id and a slot past the list show \"?\"; the bye is no row";
    // The box's x of 152 plus 2 gives 154, and the name starts 84 further on.
    EXPECT_EQ(texts.texts()[0].x, 154.0f + 84.0f);
    // The box's y of 342 plus 2, one row of 25 for the second club, and 14 down to the text.
    EXPECT_EQ(texts.texts()[1].y, 344.0f + 25.0f + 14.0f);
    EXPECT_EQ(texts.texts()[4].colour.y, 1.0f) << "\"?\" in the qualified colour";
}

TEST_F(TournamentWidget, EliminatedClubsAreDimmed)
{
    widget->loadClubLogos(&engine->textures());
    // Only this stage is complete, so the clubs of stage 1 are not out yet although none of them
    // is in the final.
    odi.stages[0].complete = true; // club 0 goes on to the final; 1 and 2 are out
    tvtest::ui::RecordingTextSink texts;
    widget->update(services(), 0.0f);
    std::vector<float> logoAlphas;
    for (const auto& d : aide().draws())
        if (d.texture.find("clubicons_cropped") != std::string::npos)
            logoAlphas.push_back(d.quad.alpha);
    // Seven logos for eight rows, since "?" has none. The second and third are clubs 1 and 2; the
    // fourth is club 0 again, in the final.
    EXPECT_EQ(logoAlphas, (std::vector<float>{1.0f, 0.4f, 0.4f, 1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(texts.texts()[1].colour.x, 1.0f) << "an eliminated name in its colour";
    EXPECT_EQ(texts.texts()[0].colour.x, 0.0f);
}

TEST_F(TournamentWidget, TheHighlightedBoxIsOutlinedInItsColour)
{
    // Index 2 is the final, the middle box of the three.
    widget->highlightCompetitionIndex(2);
    widget->update(services(), 0.0f);
    size_t yellow = 0, black = 0;
    for (const auto& d : aide().draws()) {
        // Backgrounds and stripes are as wide as the box, so skipping that width leaves the
        // outline lines.
        if (d.texture != "util" || d.quad.w == CTournamentWidget::kBoxWidth)
            continue;
        if (d.quad.white[0] == 1.0f && d.quad.white[1] == 1.0f)
            ++yellow;
        else if (d.quad.white[0] == 0.0f && d.quad.white[3] == 1.0f)
            ++black;
    }
    // Eight lines to a box: the highlighted one is all yellow, and the other two make 16 black
    // lines.
    EXPECT_EQ(yellow, 8u);
    EXPECT_EQ(black, 16u);
}

TEST_F(TournamentWidget, DirectionalInput)
{
    // A container type, the box to start from, the four directions pressed, and the box expected
    // afterwards.
    struct Case {
        uint8_t type;
        int from;
        bool up, down, left, right;
        int to;
    };
    // The moves depend on the type: left from box 0 leads to 1 in an ODI container, and from box 1
    // to 4 in a T20 one. A direction with no move keeps the box, as up does from T20 box 4, and a
    // league has no move at all. Several directions at once still make one move.
    const Case cases[] = {
        {CompTournamentODI, 0, true, false, false, false, 0},  {CompTournamentODI, 0, false, false, true, false, 1},
        {CompTournamentODI, 1, false, false, false, true, 0},  {CompTournamentODI, 2, false, false, true, false, 0},
        {CompTournamentT20, 0, false, true, false, false, 1},  {CompTournamentT20, 1, false, false, true, false, 4},
        {CompTournamentT20, 2, true, false, false, false, 3},  {CompTournamentT20, 3, false, false, true, false, 0},
        {CompTournamentT20, 4, true, false, false, false, 4},  {CompTournamentT20, 4, false, false, false, true, 1},
        {CompTournamentT20, 0, true, false, true, true, 1},    {CompLeague, 0, false, false, true, false, 0},
    };
    // The T20 cases go up to box 4, so five stages are needed for each starting index to be valid.
    odi.stages.resize(5);
    for (const Case& c : cases) {
        odi.compType = c.type;
        widget->highlightCompetitionIndex(c.from);
        // The result tells whether the highlight moved, not whether a direction was pressed.
        EXPECT_EQ(widget->processDirectionalInput(c.up, c.down, c.left, c.right), c.to != c.from)
            << int(c.type) << " from " << c.from;
        EXPECT_EQ(widget->getHighlightedIndex(), c.to) << int(c.type) << " from " << c.from;
    }
}

TEST_F(TournamentWidget, LogoSlotsHoldSixteenAndTheFixedOne)
{
    tvtest::CompetitionContainerDouble big;
    big.addClubs(20);
    for (int id = 0; id < 20; ++id)
        made(("ui/textures/clubicons_cropped/icon" + std::to_string(id) + ".texture").c_str(), 40, 20);
    // A key with characters such as dots and slashes is not put into a path; the club gets the
    // "new" texture instead.
    big.clubs[7].icon = "../../secret";
    big.clubs[8].icon = "Icon8"; // upper case goes lower
    CTournamentWidget many(&aide(), &big);
    many.loadClubLogos(&engine->textures());
    // Twenty clubs, but only the first sixteen get a slot: icon15 is loaded and icon16 is not.
    EXPECT_EQ(many.logoCount(), 16);
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/icon15.texture"), 1);
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/icon16.texture"), 0);
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/new.texture"), 1) << "a key that may not reach a path";
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/icon8.texture"), 1);
    EXPECT_EQ(many.logoOf(16), many.logoOf(16));
    // Slot 16, the seventeenth, is filled whatever clubs there are. Beyond it logoOf gives null,
    // so a caller has to check.
    ASSERT_NE(many.logoOf(16), nullptr);
    EXPECT_EQ(many.logoOf(17), nullptr);
    EXPECT_EQ(many.logoOf(255), nullptr);
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/f_bermu.texture"), 1);
    // The first set must be given back on the way, or each count would rise to 2.
    many.loadClubLogos(&engine->textures());
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/icon0.texture"), 1) << "a second load replaces the first";
    many.dispose();
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/icon0.texture"), 0);
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/f_bermu.texture"), 0);
}

TEST_F(TournamentWidget, LuaInterface)
{
    openCompetitionLua();
    // The cast makes the pointer one to the base class that the class info describes; the script
    // reads it back as that type.
    luaPushObjectPointer(L, &g_CCompetitionContainerClassInfo, static_cast<CCompetitionContainer*>(&odi));
    lua_setglobal(L, "odi");
    odi.stages[0].complete = true;
    // With stage 0 complete the highlight starts at 2, and right leads from there to 1, as in the
    // ODI table above. An index outside 1 to 3 does not stay where it was, at 3, but goes back to
    // the first stage not complete. Without a container the highlight is 1, no direction moves it,
    // and an update is allowed.
    EXPECT_EQ(run(R"(
        t = CTournamentWidget(aide, odi)
        assert(t:getHighlightedCompetitionIndex() == 2, "the first not complete")
        assert(t:processDirectionalInput(false, false, false, true) == true)
        assert(t:getHighlightedCompetitionIndex() == 1)
        t:highlightCompetitionIndex(3)
        assert(t:getHighlightedCompetitionIndex() == 3)
        for _, i in ipairs({0, 4, -1, 1e12}) do
            t:highlightCompetitionIndex(i)
            assert(t:getHighlightedCompetitionIndex() == 2, i)
        end
        t:loadClubLogos(engine)
        t.nameFont = test10 t:fadeIn(0) t:update(engine, 0)
        none = CTournamentWidget(aide)
        assert(none:getHighlightedCompetitionIndex() == 1)
        assert(none:processDirectionalInput(false, false, true, false) == false)
        none:update(engine, 0)
    )"),
              "");
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/icon0.texture"), 1);
    EXPECT_EQ(run("t:dispose()"), "");
    EXPECT_EQ(refsOf("ui/textures/clubicons_cropped/icon0.texture"), 0);
}

TEST_F(TournamentWidget, AContainerThatEndedIsALuaError)
{
    openCompetitionLua();
    // A container of its own, so that it can end while the script still holds the widget.
    auto gone = std::make_unique<tvtest::CompetitionContainerDouble>();
    gone->stages.resize(3);
    luaPushObjectPointer(L, &g_CCompetitionContainerClassInfo, static_cast<CCompetitionContainer*>(gone.get()));
    lua_setglobal(L, "gone");
    // The same update first runs without an error, so the failure further down comes from the
    // container's end.
    EXPECT_EQ(run("t = CTournamentWidget(aide, gone) t:fadeIn(0) t:update(engine, 0)"), "");
    gone.reset();
    const std::string error = run("t:update(engine, 0)");
    EXPECT_NE(error.find("container"), std::string::npos) << error;
}

} // namespace
