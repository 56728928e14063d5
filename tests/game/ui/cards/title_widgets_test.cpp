// The in-game banner, bottom label and drop shadow as drawn: mirrored
// pieces, the badge and the dots, the single- and double-sided texts, the
// label against its right end, and the four strips fixed where they were set.
#include "engine/render/textures/CTexture2.h"
#include "game/ui/cards/CInGameBottomLabelWidget.h"
#include "game/ui/cards/CInGameDropShadowWidget.h"
#include "game/ui/cards/CInGameTitleWidget.h"
#include "tests/game/ui/cards/card_fixture.h"

#include <gtest/gtest.h>

namespace {

using cardtest::Disposing;
using tvtest::ui::AideOp;

// A banner at (100, 40) with its atlas loaded and dots set up, but no background pieces. Each test
// adds its own, because the summed width of the pieces decides where the dots, the badge and the
// right-hand texts go.
class InGameTitle : public cardtest::CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        banner = std::make_unique<Disposing<CInGameTitleWidget>>(new CInGameTitleWidget(&aide()));
        CInGameTitleWidget& b = **banner;
        b.setX(100);
        b.setY(40);
        b.setAtlas(loaded("banner", 256, 256));
        b.titleTextX = 12;
        b.titleTextY = 6;
        for (paWidgetFont* f : {&b.titleFont, &b.middleTitleFont, &b.rightTitleFont, &b.numberFont})
            f->reset(fonts->test10);
        b.titleColour = vec4(1, 1, 1, 1);
        // Places the dots 30 below the banner's top and 4 high. The 99 appears in none of the
        // expected widths, which follow from the banner instead.
        b.setupDots(30, 99, 4, 0.0f, 0.9f, 0.5f, 1.0f);
        b.fadeIn(0);
    }
    void TearDown() override
    {
        banner.reset();
        CardTest::TearDown();
    }
    // Picks the recorded draws of one kind, so that background and badge images can be counted
    // without the tiled dots between them. The pointers lead into the recorded list, so the tests
    // gather them again after each draw.
    std::vector<const cardtest::RecordedDraw*> ofOp(AideOp op)
    {
        std::vector<const cardtest::RecordedDraw*> out;
        for (const cardtest::RecordedDraw& d : quads())
            if (d.op == op)
                out.push_back(&d);
        return out;
    }
    std::unique_ptr<Disposing<CInGameTitleWidget>> banner;
};

// Pieces are laid left to right, each starting where the one before ended. Right alignment keeps
// the banner's left edge and lays the last piece first: widths 30, 20 and 10 at 100, 130 and 150.
// Each piece is mirrored by starting at its right texture edge with a negative width, so the last
// one runs from 0.75 by -0.25.
TEST_F(InGameTitle, RightAlignLaysThePiecesReversedAndMirrored)
{
    CInGameTitleWidget& b = **banner;
    b.backgroundAdd(10, 40, 0.0f, 0.0f, 0.25f, 0.5f);
    b.backgroundAdd(20, 40, 0.25f, 0.0f, 0.5f, 0.5f);
    b.backgroundAdd(30, 40, 0.5f, 0.0f, 0.75f, 0.5f);
    draw(b);
    std::vector<const cardtest::RecordedDraw*> pieces = ofOp(AideOp::Image);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0]->quad.x, 100.0f);
    EXPECT_EQ(pieces[1]->quad.x, 110.0f);
    EXPECT_EQ(pieces[2]->quad.w, 30.0f);

    b.rightAlign = true;
    draw(b);
    pieces = ofOp(AideOp::Image);
    ASSERT_EQ(pieces.size(), 3u);
    const float xs[] = {100, 130, 150}, ws[] = {30, 20, 10}, us[] = {0.75f, 0.5f, 0.25f};
    for (int i = 0; i < 3; ++i) {
        const CUIQuad& q = pieces[size_t(i)]->quad;
        EXPECT_EQ(q.x, xs[i]) << i;
        EXPECT_EQ(q.y, 40.0f) << i;
        EXPECT_EQ(q.w, ws[i]) << i;
        EXPECT_EQ(q.uvRect[0], us[i]) << i;
        EXPECT_EQ(q.uvRect[2], -0.25f) << i;
        EXPECT_EQ(q.uvRect[3], 0.5f) << i;
        EXPECT_EQ(q.alpha, 1.0f) << i;
    }
    // Mirroring must work on a copy. If it changed the stored piece, the next draw would flip it
    // back.
    EXPECT_EQ(b.backgroundPieces()[0].uvRect[2], 0.25f) << "the stored piece is unchanged";
}

// The width is rounded down to whole steps of 7 once the margin is taken off. Rounding goes
// towards minus infinity and not towards zero, so with no pieces -16 becomes -21 where cutting the
// fraction off would give -14. The negative width is still handed to the aide.
TEST_F(InGameTitle, TheDotsAreWholeStepsAcrossTheBannerLessItsMargin)
{
    const struct {
        const char* what;
        float piece; // one background piece of this width, or none at 0
        bool doubleSided, rightAlign;
        float width, x;
    } cases[] = {
        {"single: margin 12 + 4", 60, false, false, 42, 112},  // floor(44 / 7) * 7
        {"double: margin 24", 60, true, false, 35, 112},        // floor(36 / 7) * 7
        {"right-aligned from x + 4", 60, false, true, 42, 104},
        {"no pieces: negative", 0, false, false, -21, 112},      // floor(-16 / 7) * 7
    };
    for (const auto& c : cases) {
        // A fresh banner for each case, since backgroundAdd adds to the pieces already there.
        Disposing<CInGameTitleWidget> t(new CInGameTitleWidget(&aide()));
        t->setX(100);
        t->setY(40);
        t->setAtlas(engine->textures().load("banner"));
        t->titleTextX = 12;
        t->doubleSided = c.doubleSided;
        t->rightAlign = c.rightAlign;
        t->setupDots(30, 99, 4, 0.0f, 0.9f, 0.5f, 1.0f);
        if (c.piece > 0)
            t->backgroundAdd(c.piece, 40, 0, 0, 1, 1);
        t->fadeIn(0);
        draw(*t);
        const std::vector<const cardtest::RecordedDraw*> dots = ofOp(AideOp::Tiled);
        ASSERT_EQ(dots.size(), 1u) << c.what;
        EXPECT_EQ(dots[0]->quad.w, c.width) << c.what;
        EXPECT_EQ(dots[0]->quad.x, c.x) << c.what;
        EXPECT_EQ(dots[0]->quad.y, 70.0f) << c.what;
        EXPECT_EQ(dots[0]->quad.h, 4.0f) << c.what;
        // The quad holds a texture origin and an extent, so the range 0.9 to 1.0 arrives as a
        // height of 0.1.
        EXPECT_FLOAT_EQ(dots[0]->quad.uvRect[3], 0.1f) << c.what;
    }
}

// The badge is 8 + 16 + 8 = 32 wide and ends 8 pixels before the banner's right end. With fewer
// than three pieces neither the badge nor its number may appear, even though showNumber was
// called.
TEST_F(InGameTitle, TheBadgeNeedsThreePiecesAndCentresTheNumberOnTheSecond)
{
    CInGameTitleWidget& b = **banner;
    b.backgroundAdd(200, 40, 0, 0, 1, 1);
    b.showNumber(7);
    b.numberAdd(8, 20, 0, 0, 0.1f, 0.1f);
    b.numberAdd(16, 20, 0.1f, 0, 0.2f, 0.1f);
    draw(b);
    EXPECT_EQ(ofOp(AideOp::Image).size(), 1u) << "two pieces: no badge";
    for (const cardtest::RecordedText& t : texts())
        EXPECT_NE(t.text, "7");

    b.numberAdd(8, 20, 0.2f, 0, 0.3f, 0.1f);
    draw(b);
    const std::vector<const cardtest::RecordedDraw*> images = ofOp(AideOp::Image);
    // The background piece is image 0, so the badge pieces are images 1 to 3, each starting where
    // the previous one ends.
    ASSERT_EQ(images.size(), 4u);
    // x0 = 100 + 200 - 32 - 8.
    EXPECT_EQ(images[1]->quad.x, 260.0f);
    EXPECT_EQ(images[1]->quad.y, 47.0f);
    EXPECT_EQ(images[2]->quad.x, 268.0f);
    EXPECT_EQ(images[3]->quad.x, 284.0f);
    bool seen = false;
    for (const cardtest::RecordedText& t : texts())
        if (t.text == "7") {
            seen = true;
            EXPECT_EQ(t.x, 271.0f) << "260 + 8 + 8 - 5";
            EXPECT_EQ(t.y, 46.0f);
        }
    EXPECT_TRUE(seen);
    b.hideNumber();
    draw(b);
    EXPECT_EQ(ofOp(AideOp::Image).size(), 1u);
}

// The banner spans 100 to 400. A title that is too wide is cut and given dots, and a middle text
// halves the room to 139, which still holds the 110 of "Batting side". In the right-aligned case
// 278 is a position, 400 - 12 - 110, and only happens to equal the room.
TEST_F(InGameTitle, SingleSidedTextsTrimTheTitleToTheRoomLeft)
{
    CInGameTitleWidget& b = **banner;
    for (int i = 0; i < 3; ++i)
        b.backgroundAdd(100, 40, 0, 0, 1, 1);
    b.rightTitleText = paString::fromCString("245/6");
    const struct {
        const char* what;
        const char* title;
        const char* middle;
        bool rightAlign;
        const char* drawn;
        float x;
    } cases[] = {
        {"fits the 278 left", "Batting side", "", false, "Batting side", 112},
        {"halved by a middle text, still fits", "Batting side", "v", false, "Batting side", 112},
        // The 28th character reaches 278: the 27 before it, less one.
        {"cut to 278", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", "", false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ...", 112},
        {"right-aligned: ends titleTextX before the end", "Batting side", "", true, "Batting side", 278},
    };
    for (const auto& c : cases) {
        b.titleText = paString::fromCString(c.title);
        b.middleTitleText = paString::fromCString(c.middle);
        b.rightAlign = c.rightAlign;
        draw(b);
        const std::vector<cardtest::RecordedText> t = texts();
        // An empty middle text is not recorded at all, so the right-hand title is reached with
        // back() whatever the count.
        ASSERT_EQ(t.size(), *c.middle ? 3u : 2u) << c.what;
        EXPECT_EQ(t[0].text, c.drawn) << c.what;
        EXPECT_EQ(t[0].x, c.x) << c.what;
        EXPECT_EQ(t[0].y, 46.0f) << c.what;
        if (*c.middle)
            EXPECT_EQ(t[1].x, c.x + 110.0f + 15.0f) << c.what; // "Batting side" is 110 wide
        EXPECT_EQ(t.back().text, "245/6");
        // The right-hand title, 50 wide, keeps this place in all the cases, right-aligned or not.
        EXPECT_EQ(t.back().x, 332.0f) << "100 + 300 - 50 - 18";
    }
}

// The middle text is centred on the banner, the left title ends 15 before the centre and the right
// one starts 15 after it. "Home" is 40 wide, so it starts at 250 - 15 - 40 = 195. Here the middle
// text is recorded first, unlike in the single-sided layout.
TEST_F(InGameTitle, DoubleSidedTextsSitAboutTheCentre)
{
    CInGameTitleWidget& b = **banner;
    for (int i = 0; i < 3; ++i)
        b.backgroundAdd(100, 40, 0, 0, 1, 1);
    b.doubleSided = true;
    b.titleText = paString::fromCString("Home");
    b.middleTitleText = paString::fromCString("v");
    b.rightTitleText = paString::fromCString("Away");
    draw(b);
    const std::vector<cardtest::RecordedText> t = texts();
    ASSERT_EQ(t.size(), 3u);
    // Centre 250, J = 10: the gaps are 15.
    EXPECT_EQ(t[0].text, "v");
    EXPECT_EQ(t[0].x, 245.0f);
    EXPECT_EQ(t[1].text, "Home");
    EXPECT_EQ(t[1].x, 195.0f);
    EXPECT_EQ(t[2].text, "Away");
    EXPECT_EQ(t[2].x, 265.0f);
    // Room left: 150 - 12 - 15 = 123.
    b.titleText = paString::fromCString("A very long home side name");
    draw(b);
    // The 13th character reaches 130, past the room of 123. Of the 12 before it one more is
    // dropped, leaving the 11 of "A very long" and the dots.
    EXPECT_EQ(texts()[1].text, "A very long...");
}

TEST_F(InGameTitle, NothingBeforeItsAtlasLoadsOrWhileDisabled)
{
    CInGameTitleWidget& b = **banner;
    b.backgroundAdd(100, 40, 0, 0, 1, 1);
    b.setAutoFadeOnEnabledToggle(-1);
    b.setEnabled(false);
    draw(b);
    EXPECT_TRUE(quads().empty());
    // Enabled again so that the atlas is the only thing in the way. Replacing a loaded atlas with
    // one still loading must stop the drawing.
    b.setEnabled(true);
    engine->heldTexture("slow");
    b.setAtlas(engine->textures().load("slow"));
    draw(b);
    EXPECT_TRUE(quads().empty());
    EXPECT_TRUE(texts().empty());
}

TEST_F(InGameTitle, ScriptsBuildTheBanner)
{
    openLua();
    EXPECT_EQ(run(R"lua(
        local t = native.CInGameTitleWidget(aide)
        t:loadAtlas(engine, "banner")
        t:backgroundAdd(10, 40, 0, 0, 0.25, 0.5)
        t:numberAdd(8, 20, 0, 0, 0.1, 0.1)
        t:setupDots(30, 99, 4, 0, 0.9, 0.5, 1)
        t:showNumber(3)
        t:hideNumber()
        t.titleText, t.rightAlign, t.titleFont = "Home", true, test10
        assert(t.titleText == "Home" and t.rightAlign and t.titleFont == test10)
        t:dispose()
    )lua"),
              "");
}

// ---- bottom label

TEST_F(InGameTitle, BottomLabelLaysItsPiecesAndEndsItsLabelAtItsX)
{
    Disposing<CInGameBottomLabelWidget> label(new CInGameBottomLabelWidget(&aide()));
    CInGameBottomLabelWidget& l = *label;
    l.setX(50);
    l.setY(600);
    l.labelRightX = 70;
    l.labelY = 8;
    l.label = paString::fromCString("Hi");
    l.labelFont.reset(fonts->test10);
    l.labelColour = vec4(1, 1, 0, 0.5f);
    l.fadeIn(0);
    draw(l);
    EXPECT_TRUE(quads().empty()) << "no atlas yet";
    EXPECT_TRUE(texts().empty());

    l.setAtlas(engine->textures().load("banner"));
    draw(l);
    std::vector<cardtest::RecordedText> t = texts();
    ASSERT_EQ(t.size(), 1u) << "no pieces: the label alone";
    EXPECT_EQ(t[0].x, 105.0f) << "50 + 70 - 15 ('i' is 5 wide)";
    EXPECT_EQ(t[0].y, 608.0f);
    EXPECT_EQ(t[0].colour.w, 0.5f);

    l.backgroundAdd(30, 20, 0, 0, 0.5f, 0.5f);
    l.backgroundAdd(50, 20, 0.5f, 0, 1, 0.5f);
    draw(l);
    ASSERT_EQ(quads().size(), 2u);
    EXPECT_EQ(quads()[0].quad.x, 50.0f);
    EXPECT_EQ(quads()[1].quad.x, 80.0f);
    EXPECT_EQ(quads()[1].quad.y, 600.0f);
    EXPECT_EQ(quads()[1].quad.uvRect[0], 0.5f);
    EXPECT_EQ(texts()[0].x, 105.0f) << "the strip does not move the label";
}

// ---- drop shadow

class InGameDropShadow : public cardtest::CardTest {};

// The side strips are 5 wide and the top and bottom ones 6 high, all lying outside the rectangle
// from (200, 100) to (300, 150). Each runs one pixel past both ends of its side, hence lengths of
// 102 and 52 starting at 199 and 99. The left strip reuses the right one's texture range mirrored.
TEST_F(InGameDropShadow, StripsFrameTheRectangleWhereTheyWereSet)
{
    Disposing<CInGameDropShadowWidget> shadow(new CInGameDropShadowWidget(&aide()));
    CInGameDropShadowWidget& s = *shadow;
    s.setX(200);
    s.setY(100);
    s.w = 100;
    s.h = 50;
    // The strips are worked out from x, y, w and h at the moment of these two calls, so those must
    // be set first. The 99s show in no expected size, as the length comes from the rectangle.
    s.setTopInfo(99, 6, 0.1f, 0.2f, 0.3f, 0.4f);
    s.setRightInfo(5, 99, 0.2f, 0.1f, 0.4f, 0.3f);
    s.fadeIn(0);
    draw(s);
    EXPECT_TRUE(quads().empty()) << "no atlas: nothing handed to the aide";

    s.setAtlas(loaded("shadow", 64, 64));
    // Moving and widening the widget now must leave the strips alone. Had they followed, the right
    // strip would start at 500 + 300 = 800 and not at 300.
    s.setX(500);
    s.w = 300;
    draw(s);
    ASSERT_EQ(quads().size(), 4u);
    const struct {
        const char* what;
        float x, y, w, h, u, du;
    } want[] = {{"right", 300, 99, 5, 52, 0.2f, 0.2f},
                {"left, mirrored", 195, 99, 5, 52, 0.4f, -0.2f},
                {"bottom", 199, 150, 102, 6, 0.1f, 0.2f},
                {"top", 199, 94, 102, 6, 0.1f, 0.2f}};
    for (size_t i = 0; i < 4; ++i) {
        const CUIQuad& q = quads()[i].quad;
        EXPECT_EQ(q.x, want[i].x) << want[i].what;
        EXPECT_EQ(q.y, want[i].y) << want[i].what;
        EXPECT_EQ(q.w, want[i].w) << want[i].what;
        EXPECT_EQ(q.h, want[i].h) << want[i].what;
        EXPECT_FLOAT_EQ(q.uvRect[0], want[i].u) << want[i].what;
        EXPECT_FLOAT_EQ(q.uvRect[2], want[i].du) << want[i].what;
        EXPECT_EQ(q.alpha, 1.0f) << want[i].what;
    }
    EXPECT_FLOAT_EQ(quads()[0].quad.uvRect[1], 0.1f);
    EXPECT_FLOAT_EQ(quads()[0].quad.uvRect[3], 0.2f);

    s.setAutoFadeOnEnabledToggle(-1);
    s.setEnabled(false);
    draw(s);
    EXPECT_TRUE(quads().empty());
    // Enabled again before dispose, so that the empty draw after it can only come from the lost
    // atlas.
    s.setEnabled(true);
    s.dispose();
    draw(s);
    EXPECT_TRUE(quads().empty()) << "after dispose no atlas";
}

// Runs both widgets through their script methods, disposing each at the end. A number in place of
// the aide must raise an error that names the expected type.
TEST_F(InGameDropShadow, ScriptsSetItUp)
{
    openLua();
    EXPECT_EQ(run(R"lua(
        local s = native.CInGameDropShadowWidget(aide)
        s.w, s.h = 100, 50
        s:setTopInfo(0, 6, 0.1, 0.2, 0.3, 0.4)
        s:setRightInfo(5, 0, 0.2, 0.1, 0.4, 0.3)
        s:loadAtlas(engine, "shadow")
        s:update(engine, 0)
        s:dispose()
        local l = native.CInGameBottomLabelWidget(aide)
        l.label, l.labelRightX = "x", 3
        l:backgroundAdd(1, 2, 0, 0, 1, 1)
        l:loadAtlas(engine, "shadow")
        l:dispose()
        expectError(function() native.CInGameDropShadowWidget(3) end, "CTextureDrawAide")
    )lua"),
              "");
}

} // namespace
