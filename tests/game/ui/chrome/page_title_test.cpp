// The page title bar: the pieces of both styles laid out from the widths
// (the worked example: fill 430, cap at 430, strip 320 at 470, end at 790,
// bar to 820), the title's place, no clamping of a negative fill, nothing
// for another style, and the loading and enabled gates.
#include "tests/game/ui/ui_widget_fixture.h"
#include "engine/ui/CUIShader.h"
#include "game/ui/paGameUIWidgets.h"
#include "tests/support/ui/recording_text_sink.h"

#include <gtest/gtest.h>

namespace {

// Draws and texts of the page title bar are recorded and compared with positions worked out by
// hand. The fixture fixes the widths, the title and a finished fade but sets no textures, so each
// test decides whether the bar is loaded. Expected pieces are listed in draw order as texture, x,
// width and height, while y and alpha are the same for all of them. A last test runs the class
// registrations and looks the chrome classes up by name from a script.
struct Piece {
    const char* texture;
    float x, w, h;
};

class PageTitle : public gameuitest::UiWidgetTest {
protected:
    void SetUp() override
    {
        UiWidgetTest::SetUp();
        title = std::make_unique<CPageTitleWidget>(&aide());
        title->setX(100);
        title->setY(50);
        // The fill is what the other pieces leave: 800 - 40 (cap) - 30 (end) - 300 (title) = 430.
        // The strip is the title width plus the padding, 320, which is why the bar ends 20 past
        // the total width.
        title->totalWidth = 800;
        title->titleWidth = 300;
        title->rightImagePadding = 20;
        title->textY = 6;
        title->textColour = vec4(1, 1, 1, 0.5f);
        title->pageTitle = paString::fromCString("Options"); // 65 wide in test10 ('i' is 5)
        title->setTextFont(fonts->test10);
        // A fade of zero length shows the bar in full at once; expectPieces relies on it when it
        // asks for alpha 1.
        title->fadeIn(0);
    }
    void TearDown() override
    {
        title->dispose();
        title.reset();
        UiWidgetTest::TearDown();
    }
    void loadAll()
    {
        title->setTextures(texture("fill", 8, 30), texture("cap", 40, 32), texture("strip", 16, 32),
                           texture("rightEnd", 30, 32), texture("middleEnd", 30, 32));
    }
    void expectPieces(const std::vector<Piece>& pieces)
    {
        // The count is asserted first because the loop below indexes the draws by piece number.
        ASSERT_EQ(aide().draws().size(), pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            const tvtest::ui::RecordedDraw& d = aide().draws()[i];
            EXPECT_EQ(d.texture, pieces[i].texture) << i;
            EXPECT_EQ(d.shader, tvtest::ui::ShaderKind::Cell) << i;
            EXPECT_FLOAT_EQ(d.quad.x, pieces[i].x) << i;
            EXPECT_FLOAT_EQ(d.quad.w, pieces[i].w) << i;
            EXPECT_FLOAT_EQ(d.quad.h, pieces[i].h) << i;
            EXPECT_EQ(d.quad.y, 50.0f) << i;
            EXPECT_EQ(d.quad.alpha, 1.0f) << i;
        }
    }
    std::unique_ptr<CPageTitleWidget> title;
};

TEST_F(PageTitle, SpecExample)
{
    loadAll();
    tvtest::ui::RecordingTextSink texts;
    title->style = RightEdgeOfArea;
    title->update(services(), 0);
    // Each piece starts where the one before ends: 100 + 430 = 530, + 40 = 570, + 320 = 890, and
    // the end closes at 920.
    expectPieces({{"fill", 100, 430, 30}, {"cap", 530, 40, 32}, {"strip", 570, 320, 32}, {"rightEnd", 890, 30, 32}});
    const CUIQuad& end = aide().draws().back().quad;
    EXPECT_EQ(end.x + end.w, 100.0f + 820.0f) << "the bar outruns totalWidth by the padding";
    ASSERT_EQ(texts.texts().size(), 1u);
    EXPECT_EQ(texts.texts()[0].text, "Options");
    EXPECT_EQ(texts.texts()[0].x, 570.0f) << "left-aligned on the strip";
    EXPECT_EQ(texts.texts()[0].y, 56.0f);
    EXPECT_EQ(texts.texts()[0].font, fonts->test10);
    EXPECT_FALSE(texts.texts()[0].shadow);

    aide().clear();
    title->style = Middle;
    title->update(services(), 0);
    // The same 430 of fill is halved into 215 on each side, so the last piece still ends at 705 +
    // 215 = 920.
    expectPieces({{"fill", 100, 215, 30},
                  {"cap", 315, 40, 32},
                  {"strip", 355, 320, 32},
                  {"middleEnd", 675, 30, 32},
                  {"fill", 705, 215, 30}});
    ASSERT_EQ(texts.texts().size(), 2u);
    // The centre is taken from the 800 of totalWidth without the padding, less half of the 65-wide
    // title: 467.5.
    EXPECT_EQ(texts.texts()[1].x, 100.0f + 400.0f - 32.5f) << "centred over the total width";

    aide().clear();
    title->style = 2;
    title->update(services(), 0);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_EQ(texts.texts().size(), 2u) << "another style draws no title either";
}

TEST_F(PageTitle, ANegativeFillIsNotClampedAndTheTitleFollowsEachFrame)
{
    loadAll();
    tvtest::ui::RecordingTextSink texts;
    title->totalWidth = 300;
    // No style is set here, so the test also relies on the default being the right-edge layout;
    // the middle one would halve the fill to -35.
    title->update(services(), 0);
    EXPECT_FLOAT_EQ(aide().draws()[0].quad.w, 300.0f - 40.0f - 30.0f - 300.0f);
    EXPECT_FLOAT_EQ(aide().draws()[1].quad.x, 100.0f - 70.0f) << "the cap follows the negative fill";
    title->pageTitle = paString::fromCString("Teams");
    title->update(services(), 0);
    EXPECT_EQ(texts.texts().back().text, "Teams");
}

TEST_F(PageTitle, NothingWhileLoadingOrDisabledAndTheFadeWaits)
{
    tvtest::ui::RecordingTextSink texts;
    // A held texture stays unfinished, so one missing piece out of five is enough to keep the
    // whole bar back.
    engine->heldTexture("slowStrip");
    title->setTextures(texture("fill", 8, 30), texture("cap", 40, 32), engine->textures().load("slowStrip"),
                       texture("rightEnd", 30, 32), texture("middleEnd", 30, 32));
    // SetUp left the bar fully shown, so it is first dropped to zero; only then does the
    // one-second fade-in start from nothing.
    title->fadeOut(0);
    title->fadeIn(1);
    // Half of the fade's second is offered here; progress must stay at 0 because the bar is not
    // loaded.
    title->update(services(), 0.5f);
    EXPECT_FALSE(title->isLoaded());
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_EQ(title->getFaderProgress(), 0.0f);
    loadAll();
    title->setEnabled(false);
    title->update(services(), 0.5f);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_TRUE(texts.texts().empty());
    title->setEnabled(true);
    title->update(services(), 0.25f);
    ASSERT_FALSE(aide().draws().empty());
    // Both alphas carry the same fade and the text has a further 0.5 of its own: at a fade of 0.25
    // a piece has 0.25 and the text 0.125. Only this ratio is checked, not how far the fade has
    // come.
    EXPECT_FLOAT_EQ(aide().draws()[0].quad.alpha, texts.texts()[0].colour.w * 2.0f) << "text alpha 0.5 x fade";
}

TEST_F(PageTitle, LuaLoadsStylesAndProperties)
{
    openLua();
    texture("fill", 8, 30);
    texture("cap", 40, 32);
    texture("strip", 16, 32);
    texture("rightEnd", 30, 32);
    texture("middleEnd", 30, 32);
    EXPECT_EQ(run(R"(
        t = CPageTitleWidget(aide)
        t:loadTextures(engine, "fill", "cap", "strip", "rightEnd", "middleEnd")
        t.totalWidth = 800 t.titleWidth = 300 t.rightImagePadding = 20
        t.style = PageTitleStyle.Middle
        assert(t.style == PageTitleStyle.Middle)
        t.pageTitle = "Awards"
        t.textColour = vec4(1, 0, 0, 1)
        t:fadeIn(0)
        t:update(engine, 0)
        assert(t:isLoaded())
        t:dispose()
        assert(not t:isLoaded())
    )"),
              "");
    // The recorded draws outlive the script's dispose. Five is the middle style's count, with the
    // fill drawn on both sides.
    EXPECT_EQ(aide().draws().size(), 5u);
    EXPECT_NE(run("CPageTitleWidget(aide).nonsense = 1").find("isn't a property"), std::string::npos);
}

} // namespace

namespace {

// The hub's rows bring the page and screen titles; the start-up list the
// glow, the quick-match panel and the awards classes.
TEST(ChromeRegistration, EveryClassReachesScripts)
{
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRegisterVec2(scope);
        luaRegisterCUIShader(scope);
        luaRunAllClassRegistrations(scope);
        registerGameWidgetClasses(scope);
    });
    // Each name is also the assert's message, so a class that was not registered is named in the
    // text compared with the empty string.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, name in ipairs({"CPageTitleWidget", "PageTitleStyle", "CScreenTitleWidget", "CBarGlowWidget",
                               "CQuickMatchWidget", "CAwardsMenuItem", "CAwardsMenuWidget", "CAwardsUnlockWidget"}) do
            assert(native[name], name)
        end
        assert(native.PageTitleStyle.RightEdgeOfArea ~= native.PageTitleStyle.Middle)
    )lua"),
              "");
}

} // namespace
