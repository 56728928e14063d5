// The option menu: its rows by kind as drawn (alphas while editing and for
// disabled rows, tints, swatches, the edited left/right row, the flushes
// before its bars), the scroll operations' skipping of disabled items, the
// arrow nudge, the left/right click rule, trimming at add time and the Lua
// forms.
#include "engine/render/text/CFont.h"
#include "engine/ui/options/COptionMenuWidget.h"
#include "engine/ui/options/COptionWidget.h"
#include "engine/ui/options/CTextInputWidget.h"
#include "tests/engine/ui/widget_fixture.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tvtest::ui::RecordedDraw;
using tvtest::ui::RecordedText;

// The positions in the tests follow from the numbers set here: the frame runs from x 100 to 500,
// row n starts at y 200 + 30 * n, and five rows are shown.
class OptionMenu : public uitest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        services()->setService("fontRenderer", fonts.renderer());
        menu = std::make_unique<COptionMenuWidget>(&aide(), 5, fonts.renderer());
        menu->setX(100);
        menu->setY(200);
        menu->rowHeight = 30;
        menu->frameW = 400;
        menu->frameH = 150;
        // The frame's own pieces would be recorded with everything else, and some tests count
        // every draw.
        menu->frameEnabled = false;
        menu->textGapFromFrame = 10;
        menu->textY = 5;
        menu->evenRowTint = vec4(1, 1, 1, 0.3f);
        // One unit down and 28 high leaves one unit free above and below the tint in a row of 30.
        menu->evenRowTintY = 1;
        menu->evenRowTintH = 28;
        menu->labelFont.reset(fonts.test10);
        menu->valueFont.reset(fonts.test10);
        // Both label colours have alpha 1, so an alpha found in the recorded texts is the menu's
        // own dimming.
        menu->labelNormalColour = vec4(1, 1, 1, 1);
        menu->labelHighlightedColour = vec4(0, 0, 0, 1);
        menu->valueNormalColour = vec4(1, 1, 1, 1);
        menu->valueHighlightedColour = vec4(0, 0, 0, 1);
        // Two textures with different names, so a recorded draw tells which of the two slots it
        // came from.
        white = engine->loadedTexture("white", 4, 4);
        white2 = engine->loadedTexture("white2", 4, 4);
        menu->setUtilTexture(white, white2);
        // Fully shown from the start, so a test may update by 0 and see the rows at full strength.
        menu->fadeIn(0);
    }
    void TearDown() override
    {
        // The menu holds counted references to textures and uses the base fixture's aide, so it
        // has to go before the base is torn down.
        menu->dispose();
        menu.reset();
        WidgetTest::TearDown();
    }
    paString text(const char* t) { return paString::fromCString(t); }
    // Gives copies in drawing order, so the result stays valid after the aide's record is cleared.
    std::vector<RecordedDraw> drawsOf(const char* texture) const
    {
        std::vector<RecordedDraw> out;
        for (const RecordedDraw& d : engine->aide().draws())
            if (d.texture == texture)
                out.push_back(d);
        return out;
    }
    // The alpha each label was drawn at, by its text.
    static float alphaOf(const tvtest::ui::RecordingTextSink& sink, const char* label)
    {
        // The first text that matches wins, so the labels within one test must differ.
        for (const RecordedText& t : sink.texts())
            if (t.text == label)
                return t.colour.w;
        // A missing label fails the test here, and the -1 makes the caller's comparison fail too
        // rather than pass by chance.
        ADD_FAILURE() << "no text " << label;
        return -1.0f;
    }
    tvtest::ui::TestFonts fonts;
    std::unique_ptr<COptionMenuWidget> menu;
    CTexture2* white = nullptr;
    CTexture2* white2 = nullptr;
};

TEST_F(OptionMenu, ScrollingSkipsDisabledItems)
{
    menu->addValue(true, text("A"), text("1"));
    menu->addValue(false, text("B"), text("2"));
    menu->addValue(true, text("C"), text("3"));
    // Picks the first enabled item when nothing is selected yet.
    menu->scrollEnsureValid();
    EXPECT_EQ(menu->getActiveItemIndex(), 0);
    // One step from item 0 lands on the disabled item 1, and the search goes on in the same
    // direction to item 2.
    menu->scrollBy(1);
    EXPECT_EQ(menu->getActiveItemIndex(), 2) << "past the disabled second item";
    menu->scrollBy(1);
    EXPECT_EQ(menu->getActiveItemIndex(), 0) << "wrapping round";
    menu->scrollBy(-1);
    EXPECT_EQ(menu->getActiveItemIndex(), 2);
    // Backwards from item 2 the disabled item 1 is passed in the same way.
    menu->scrollBy(-1);
    EXPECT_EQ(menu->getActiveItemIndex(), 0) << "backwards past the disabled item";

    // Headers and blank rows are stored disabled; a list of nothing else loses its highlight.
    menu->clearItems();
    EXPECT_EQ(menu->getActiveItemIndex(), 0) << "clearing keeps the selection";
    menu->addCategoryHeader(text("General"));
    menu->addBlankRow();
    // All three items are now disabled, so the next step finds nowhere to land and has to end
    // without a highlight rather than search for ever.
    menu->addValue(false, text("D"), text("4"));
    menu->scrollBy(1);
    EXPECT_EQ(menu->getHighlightIndex(), -1);
    menu->scrollBy(1);
    EXPECT_EQ(menu->getHighlightIndex(), -1) << "nothing without an active item";
    menu->addValue(true, text("E"), text("5"));
    // scrollBy doesn't get out of the state without a highlight; scrollEnsureValid does, and finds
    // item 3, the only enabled one.
    menu->scrollEnsureValid();
    EXPECT_EQ(menu->getActiveItemIndex(), 3);
    menu->clearItems();
    menu->scrollEnsureValid();
    EXPECT_EQ(menu->getHighlightIndex(), -1) << "an empty list has no highlight";
    // An index outside the list is simply not enabled. Both ends are asked, and index 0 is outside
    // too while the list is empty.
    EXPECT_FALSE(menu->getItemIsEnabled(0));
    EXPECT_FALSE(menu->getItemIsEnabled(-1));
}

TEST_F(OptionMenu, OtherRowsDimWhileEditingAndDisabledRowsHalve)
{
    menu->addValue(true, text("A"), text("1"));
    menu->addValue(true, text("B"), text("2"));
    menu->addValue(false, text("C"), text("3"));
    menu->addCategoryHeader(text("H"));
    menu->categoryHeaderTextColour = vec4(1, 1, 1, 1);
    menu->scrollEnsureValid();
    // Being disabled halves the alpha, and so does not being the edited row while another is
    // edited: C gets 0.5 * 0.5 = 0.25. A is highlighted, so it is the edited row and stays at 1.
    // The header stays at 1 although it is stored disabled.
    const struct {
        bool editing;
        float a, b, c, header;
    } cases[] = {{false, 1.0f, 1.0f, 0.5f, 1.0f}, {true, 1.0f, 0.5f, 0.25f, 1.0f}};
    for (const auto& c : cases) {
        menu->setActiveItemBeingEdited(c.editing, false);
        // A new sink for each pass; otherwise alphaOf would find the texts of the first pass
        // again.
        tvtest::ui::RecordingTextSink sink;
        menu->update(services(), 0.0f);
        EXPECT_FLOAT_EQ(alphaOf(sink, "A"), c.a);
        EXPECT_FLOAT_EQ(alphaOf(sink, "B"), c.b);
        EXPECT_FLOAT_EQ(alphaOf(sink, "C"), c.c);
        EXPECT_FLOAT_EQ(alphaOf(sink, "H"), c.header) << "headers are never dimmed";
    }
}

TEST_F(OptionMenu, OddRowsAreTintedUnlessHighlighted)
{
    for (const char* label : {"A", "B", "C", "D"})
        menu->addValue(true, text(label), text("v"));
    menu->scrollEnsureValid();
    // Moves the highlight to row 1, one of the two odd rows counted from 0, which must then lose
    // its tint.
    menu->scrollBy(1);
    menu->update(services(), 0.0f);
    const std::vector<RecordedDraw> tints = drawsOf("white");
    ASSERT_EQ(tints.size(), 1u) << "the second row is highlighted, so only the fourth";
    // Row 3 starts at 200 + 90 and its tint one lower, at 291.
    EXPECT_EQ(tints[0].quad.y, 200.0f + 3 * 30.0f + 1.0f);
    EXPECT_EQ(tints[0].quad.h, 28.0f);
    EXPECT_EQ(tints[0].quad.w, 400.0f);
    EXPECT_EQ(tints[0].quad.white[3], 0.3f);
}

TEST_F(OptionMenu, ColourSwatchOverlayOnlyAboveHalf)
{
    menu->addColour(true, text("Kit"), vec4(1, 0, 0, 1), vec4(0, 0, 1, 1));
    menu->scrollEnsureValid();
    // The second colour's alpha is twice what the fader has above one half: 0.6 gives 0.2, 1 gives
    // 1. At exactly 0.5 nothing is left of it and it isn't drawn at all.
    const struct {
        float fader;
        std::vector<float> alphas;
    } cases[] = {{0.6f, {0.6f, 0.2f}}, {0.5f, {0.5f}}, {1.0f, {1.0f, 1.0f}}};
    for (const auto& c : cases) {
        // Back to 0 and then up over one second, so an update by c.fader puts the fader at exactly
        // that value in every pass.
        menu->fadeOut(0);
        menu->fadeIn(1);
        // The aide goes on recording, so the draws of the pass before are dropped first.
        aide().clear();
        menu->update(services(), c.fader);
        std::vector<float> alphas;
        for (const RecordedDraw& d : aide().draws())
            alphas.push_back(d.quad.alpha);
        ASSERT_EQ(alphas.size(), c.alphas.size()) << c.fader;
        for (size_t i = 0; i < alphas.size(); ++i)
            EXPECT_NEAR(alphas[i], c.alphas[i], 1e-6f) << c.fader;
        const CUIQuad& swatch = aide().draws()[0].quad;
        // From the frame's right edge at 500 the text gap of 10 and the swatch's width of 21 are
        // taken off: 469.
        EXPECT_EQ(swatch.x, 100.0f + 400.0f - 10.0f - 21.0f);
        // Half of what the row's 30 leaves beside 21 is 4.5.
        EXPECT_EQ(swatch.y, 200.0f + 4.5f);
        EXPECT_EQ(swatch.w, 21.0f);
        // Colour A is pure red and colour B pure blue, so one channel is enough to tell them
        // apart.
        EXPECT_EQ(swatch.white[0], 1.0f) << "colour A first";
        if (alphas.size() == 2) {
            EXPECT_EQ(aide().draws()[1].texture, "white2");
            EXPECT_EQ(aide().draws()[1].quad.white[2], 1.0f) << "colour B over it";
        }
    }
}

TEST_F(OptionMenu, SliderNumbers)
{
    // A plus goes only before a number above zero, and only when asked for; a negative number
    // brings its own sign. Without a number the text stays empty whatever value was passed.
    const struct {
        bool hasNumber;
        int32_t number;
        bool showPlus;
        const char* text;
    } cases[] = {{true, 5, true, "+5"}, {true, 0, true, "0"}, {true, -3, true, "-3"}, {true, 5, false, "5"},
                 {false, 7, true, ""}};
    int32_t index = 0;
    for (const auto& c : cases) {
        menu->addSlider(true, text("Volume"), 0.5f, false, false, c.hasNumber, c.number, c.showPlus);
        // Each add appends one item, so the index runs along with the cases.
        EXPECT_STREQ(menu->item(index++).numberText.c_str(), c.text);
    }
}

TEST_F(OptionMenu, TheEditedSliderShowsArrowsAndTheActiveValue)
{
    engine->loadedTexture("frame", 8, 8);
    // The sizes count: the places expected below depend on the widths of the bar and the arrow.
    engine->loadedTexture("bar", 134, 21);
    engine->loadedTexture("arrow", 16, 16);
    openLua();
    // Loading works with the Lua state, so it runs under protection: a Lua error outside a
    // protected call would end the whole test program.
    EXPECT_EQ(tvtest::runProtected(L,
                                   [&] {
                                       // The names go by position: the seventh to tenth are the
                                       // slider's bar pieces and the eleventh is the arrow.
                                       const char* const names[11] = {"frame", "frame", "frame", "frame",
                                                                      "frame", "frame", "bar",   "bar",
                                                                      "bar",   "bar",   "arrow"};
                                       menu->loadTextures(L, services(), names);
                                   }),
              "");
    menu->addSlider(true, text("Volume"), 0.25f, false, false, true, 5, true);
    menu->addSlider(true, text("Music"), 0.75f, false, false, false, 0, false);
    menu->scrollEnsureValid();
    menu->setActiveItemBeingEdited(true, false);
    // The value being edited is kept apart from the item: Volume still stores 0.25, and the 0.5
    // set here is what its row has to show.
    menu->setActiveSliderValue(0.5f, false, false);
    tvtest::ui::RecordingTextSink sink;
    menu->update(services(), 0.0f);
    std::vector<float> fills;
    int32_t arrows = 0;
    for (const RecordedDraw& d : aide().draws()) {
        // A fill is cut to its value through the texture width, so a width below 1 picks out the
        // fills and leaves the whole bars behind. Music comes first because the highlighted row is
        // drawn last.
        if (d.texture == "bar" && d.quad.uvRect[2] < 1.0f)
            fills.push_back(d.quad.uvRect[2]);
        arrows += d.texture == "arrow";
    }
    EXPECT_EQ(fills, (std::vector<float>{0.75f, 0.5f})) << "the other row its own value; the edited the active";
    EXPECT_EQ(arrows, 2) << "only the edited slider has arrows";
    // 500 - 168 = 332, which puts the number's text at 314, to the left of the bar.
    const float barX = 100.0f + 400.0f - (16.0f + 148.0f + 4.0f);
    for (const RecordedText& t : sink.texts())
        if (t.text == "+5") {
            EXPECT_EQ(t.x, barX - 20.0f + 2.0f);
            EXPECT_FLOAT_EQ(t.colour.w, 0.8f);
        }
    // The second flag hides the arrows while the row is still being edited.
    menu->setActiveItemBeingEdited(true, true);
    aide().clear();
    menu->update(services(), 0.0f);
    EXPECT_TRUE(drawsOf("arrow").empty()) << "arrows hidden on request";
}

TEST_F(OptionMenu, TheEditedLeftRightRowAndTheStatusBarFlushFirst)
{
    engine->loadedTexture("arrow", 16, 16);
    engine->loadedTexture("plain", 8, 8);
    openLua();
    EXPECT_EQ(tvtest::runProtected(L,
                                   [&] {
                                       // Only the arrow has a part in this test; the other ten
                                       // places share one texture so that drawsOf can tell them
                                       // apart.
                                       const char* const names[11] = {"plain", "plain", "plain", "plain",
                                                                      "plain", "plain", "plain", "plain",
                                                                      "plain", "plain", "arrow"};
                                       menu->loadTextures(L, services(), names);
                                   }),
              "");
    menu->frameEnabled = false;
    menu->addLeftRight(true, text("Diff"), text("Hard"));
    menu->addValue(true, text("B"), text("b"));
    menu->addStatusHeader(text("S"));
    menu->statusHeaderTextColour = vec4(1, 1, 1, 1);
    menu->statusHeaderBgColour = vec4(0, 1, 0, 1);
    menu->scrollEnsureValid();
    menu->setActiveItemBeingEdited(true, false);
    // The fader is brought to one half, so a text drawn at alpha 1 can't owe it to a full fader.
    menu->fadeOut(0);
    menu->fadeIn(1);
    tvtest::ui::RecordingTextSink sink;
    menu->update(services(), 0.5f);
    std::vector<std::string> order;
    // Flushes are recorded in the same list as the texts, so their place among them can be
    // checked. A flush has to come before a bar, so that text still waiting from other rows is put
    // out first and the bar's own text comes after it.
    for (const RecordedText& e : sink.entries)
        order.push_back(e.flush ? "|" : e.text);
    // Rows B and S first, the highlighted row last.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "b", "|", "S", "Diff", "|", "Hard"}));
    const RecordedText shown = sink.texts().back();
    EXPECT_EQ(shown.colour.w, 1.0f) << "white at full alpha whatever the fader";
    // The middle of the frame is 300, and 20 is half the width of "Hard".
    EXPECT_EQ(shown.x, 100.0f + 200.0f - 20.0f) << "centred in the frame";
    const std::vector<RecordedDraw> bars = drawsOf("white");
    ASSERT_EQ(bars.size(), 3u) << "the second row's tint, the status bar, the edited row's bar";
    EXPECT_EQ(bars[1].quad.white[1], 1.0f) << "the status bar in its colour";
    EXPECT_EQ(bars[1].quad.h, 32.0f);
    EXPECT_EQ(bars[2].quad.white[0], 0.0f) << "the edited row's bar in black";
    // One unit above the row's top at 200.
    EXPECT_EQ(bars[2].quad.y, 199.0f);
    const std::vector<RecordedDraw> arrows = drawsOf("arrow");
    ASSERT_EQ(arrows.size(), 2u);
    // The right arrow ends at the frame's edge, 500 - 16 = 484, and the left one starts at 100.
    // One texture serves both, turned by 180 degrees for the left.
    EXPECT_EQ(arrows[0].quad.x, 484.0f);
    EXPECT_EQ(arrows[1].quad.x, 100.0f);
    EXPECT_EQ(arrows[1].quad.rotation, 180.0f);

    // The active value replaces the stored one, trimmed like a label.
    menu->setActiveLeftRightValue(text("Easy"));
    tvtest::ui::RecordingTextSink again;
    menu->update(services(), 0.0f);
    // The edited row is highlighted and so drawn last, which makes its value the last text.
    EXPECT_EQ(again.texts().back().text, "Easy");
}

TEST_F(OptionMenu, ChangingTheHighlightRestartsTheArrowNudge)
{
    engine->loadedTexture("sub", 12, 12);
    engine->loadedTexture("subHi", 12, 12);
    openLua();
    EXPECT_EQ(tvtest::runProtected(L,
                                   [&] {
                                       // Only the sixth place gets a texture of its own, the arrow
                                       // of the highlighted row, so it can be picked out of the
                                       // draws by name.
                                       const char* const names[11] = {"sub", "sub", "sub", "sub", "sub", "subHi",
                                                                      "sub", "sub", "sub", "sub", "sub"};
                                       menu->loadTextures(L, services(), names);
                                   }),
              "");
    // After a change of highlight the nudge doesn't wait for this delay. One second is far longer
    // than the update of 0.05 below, so an arrow that did wait would still be at rest there.
    menu->subMenuArrowBumpDelay = 1.0f;
    menu->subMenuArrowBumpDuration = 0.1f;
    menu->subMenuArrowBumpDistance = 5.0f;
    menu->subMenuArrowX = -20.0f;
    menu->addItem(true, text("Audio"));
    menu->addItem(true, text("Video"));
    menu->scrollEnsureValid();
    // Runs one second so that the timer is above 0 and no nudge is under way. The zero after
    // scrollBy can then only come from the change of highlight.
    for (int i = 0; i < 4; ++i)
        menu->update(services(), 0.25f);
    EXPECT_FALSE(menu->subMenuArrowBump().active) << "both nudges over";
    EXPECT_GT(menu->arrowNudgeTimer(), 0.0f);
    menu->scrollBy(1);
    EXPECT_EQ(menu->arrowNudgeTimer(), 0.0f);
    EXPECT_FALSE(menu->subMenuArrowBump().active);
    aide().clear();
    menu->update(services(), 0.05f);
    const std::vector<RecordedDraw> highlighted = drawsOf("subHi");
    ASSERT_EQ(highlighted.size(), 1u);
    // 0.05 is half of the nudge's 0.1 seconds, so the arrow is half of 5 away from its resting
    // place at 480.
    EXPECT_FLOAT_EQ(highlighted[0].quad.x, 100.0f + 400.0f - 20.0f + 2.5f) << "nudging at once";
    EXPECT_EQ(highlighted[0].quad.y, 230.0f);
}

TEST_F(OptionMenu, ADisabledMenuStandsStill)
{
    menu->addValue(true, text("A"), text("1"));
    menu->scrollEnsureValid();
    // Starts a fade that half a second would bring to 0.5. The fader must stay at 1, as a disabled
    // menu doesn't advance it.
    menu->fadeOut(1);
    // Without this, switching the menu off could start a fade of its own and blur what is being
    // tested.
    menu->setAutoFadeOnEnabledToggle(-1);
    menu->setEnabled(false);
    tvtest::ui::RecordingTextSink sink;
    menu->update(services(), 0.5f);
    EXPECT_EQ(menu->getFaderProgress(), 1.0f);
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_TRUE(aide().draws().empty());
}

// Menu at (100, 200), rows 30 high, frame 400 wide, arrow 16 wide; the
// highlight on the second row (y 230 to 260).
TEST_F(OptionMenu, LeftRightClicks)
{
    engine->loadedTexture("arrow", 16, 16);
    openLua();
    EXPECT_EQ(tvtest::runProtected(L,
                                   [&] {
                                       const char* const names[11] = {"arrow", "arrow", "arrow", "arrow",
                                                                      "arrow", "arrow", "arrow", "arrow",
                                                                      "arrow", "arrow", "arrow"};
                                       menu->loadTextures(L, services(), names);
                                   }),
              "");
    menu->addLeftRight(true, text("A"), text("1"));
    menu->addLeftRight(true, text("B"), text("2"));
    menu->scrollEnsureValid();
    menu->scrollBy(1);
    // Each arrow takes clicks up to 8 units beyond its sides: the left one, at 100 to 116, from 92
    // to 124, and the right one, at 484 to 500, from 476 to 508. The row's edges at y 230 and 260
    // count as inside. The space between the arrows, such as x 300, counts as outside.
    const struct {
        float x, y;
        bool outside, left, right;
    } cases[] = {
        {92, 240, false, true, false},   {124, 230, false, true, false}, {91.5f, 240, true, false, false},
        {476, 260, false, false, true},  {508, 240, false, false, true}, {508.5f, 240, true, false, false},
        {300, 240, true, false, false},  {300, 229.5f, true, false, false},
    };
    for (const auto& c : cases) {
        // A click needs two calls, the press and then the release at the same place. Only the
        // second one's answer is checked, since the hit is reported on release.
        menu->leftRightGetMouseStatus(c.x, c.y, true, false);
        const paArrowClicks s = menu->leftRightGetMouseStatus(c.x, c.y, false, true);
        EXPECT_EQ(s.outside, c.outside) << c.x << "," << c.y;
        EXPECT_EQ(s.leftHit, c.left) << c.x << "," << c.y;
        EXPECT_EQ(s.rightHit, c.right) << c.x << "," << c.y;
    }
    // The release in the loop used up its press, so this one has none before it. Although x 100
    // lies on the left arrow, nothing may be reported, not even a click outside.
    const paArrowClicks none = menu->leftRightGetMouseStatus(100, 240, false, true);
    EXPECT_FALSE(none.outside || none.leftHit || none.rightHit) << "a release without a press";
}

TEST_F(OptionMenu, TextsAreTrimmedWhenAdded)
{
    // Narrow enough that the 26 letters don't fit and have to be cut.
    menu->frameW = 200;
    const paString longText = text("abcdefghijklmnopqrstuvwxyz");
    menu->addItem(true, longText);
    menu->addValue(true, text("Name"), longText);
    menu->addTextInput(true, longText, text("x"));
    // Trimmed with the room the Part gives, not another.
    const auto trimmed = [&](float width) { return trimTextVirtual(fonts.renderer(), longText, width, fonts.test10, 1); };
    // The label may take 200 - 10 - 42 = 148. The check against a width 10 larger shows that the
    // two widths do give different texts, so the first check can't pass by accident.
    EXPECT_TRUE(menu->item(0).label == trimmed(200.0f - 10.0f - 42.0f));
    EXPECT_FALSE(menu->item(0).label == trimmed(200.0f - 10.0f - 32.0f));
    EXPECT_TRUE(menu->item(0).label.endsWith("..."));
    // The room is 180 less 46, the label's 40 and a space of 6, which leaves 134.
    EXPECT_TRUE(menu->item(1).valueText == trimmed(200.0f - 20.0f - 46.0f)) << "less the label and 6";
    EXPECT_FALSE(menu->item(1).valueText == trimmed(200.0f - 20.0f - 36.0f));
    // Trimming is done while an item is added, so the flag has to be set before the add it is
    // meant for.
    menu->valueOnOwnLine = true;
    menu->addValue(true, text("Name"), longText);
    EXPECT_TRUE(menu->item(3).valueText == trimmed(200.0f - 20.0f)) << "on its own line: the whole width";
    EXPECT_TRUE(menu->item(2).label == longText) << "other labels whole";
}

TEST_F(OptionMenu, TheEditedTextInputRowDrawsTheEditor)
{
    // The stored text differs from the one given to the editor below, so the text drawn shows
    // which of the two the row used.
    menu->addTextInput(true, text("Name"), text("Bob"));
    menu->scrollEnsureValid();
    menu->textInput().setActiveTextInput("Robert", 10, false, false, false, false, false);
    menu->setActiveItemBeingEdited(true, false);
    tvtest::ui::RecordingTextSink sink;
    menu->update(services(), 0.0f);
    ASSERT_FALSE(sink.texts().empty());
    const RecordedText shown = sink.texts().back();
    EXPECT_EQ(shown.text, "Robert");
    EXPECT_EQ(shown.x, 120.0f);
    EXPECT_EQ(shown.y, 218.0f);
    // Drawing the row also sizes the editor, to the frame's width and the row's height.
    EXPECT_EQ(menu->textInput().w, 400.0f);
    EXPECT_EQ(menu->textInput().h, 30.0f);
}

// A widget a script drops without dispose still gives its references back
// (a sweep that made many ran the texture manager out of memory).
TEST_F(OptionMenu, WidgetsGoneWithoutDisposeGiveTheirTexturesBack)
{
    // The fixture's own menu already holds this texture, so only the difference from here on
    // counts.
    const int32_t before = white->getRefCount();
    auto dropped = std::make_unique<COptionMenuWidget>(&aide(), 3, fonts.renderer());
    // The same texture in both slots: references are counted per holder, so one texture gains
    // four.
    dropped->setUtilTexture(white, white);
    EXPECT_EQ(white->getRefCount(), before + 4) << "two slots, the shadow and the text input";
    // Destroys the widget without a dispose before it, so the destructor alone has to give back
    // all four references.
    dropped.reset();
    EXPECT_EQ(white->getRefCount(), before);

    // The same rule for two other kinds of widget, each holding one reference for its background.
    auto option = std::make_unique<COptionWidget>(&aide());
    option->setBackgroundTexture(white);
    auto input = std::make_unique<CTextInputWidget>(&aide());
    input->setBackgroundTexture(white);
    EXPECT_EQ(white->getRefCount(), before + 2);
    option.reset();
    input.reset();
    EXPECT_EQ(white->getRefCount(), before);
}

TEST_F(OptionMenu, LuaForms)
{
    openLua();
    luaPushObjectPointer(L, &g_CFontRendererClassInfo, fonts.renderer());
    lua_setglobal(L, "fonts");
    luaPushObjectPointer(L, &g_CTexture2ClassInfo, white);
    lua_setglobal(L, "white");
    // Items count from 1, so the step from item 1 passes the disabled 2 and lands on 3. The result
    // of scrollBy is no sign of movement here: it is false although the selection moved. The first
    // slider leaves out its optional arguments and the status header takes nil for its first. Item
    // 13 is the text input, the last one added.
    EXPECT_EQ(run(R"(
        local m = native.COptionMenuWidget(aide, 4, fonts)
        m.labelFont = fonts:getFont("test10")
        assert(m.labelFont == fonts:getFont("test10"))
        m.valueFont = fonts:getFont("test20")
        m.frameW = 300
        m:setUtilTexture(white, white)
        m:addValue(true, "A", "1")
        m:addValue(false, "B", "2")
        m:addValue(true, "C", "3")
        m:addSlider(true, "S", 0.5)
        m:addSlider(true, "S", 0.5, true, false, 5, true)
        m:addColour(true, "K", { native.vec4(1, 0, 0, 1), native.vec4(0, 0, 1, 1) })
        m:addCheckBox(true, "T", true, false)
        m:addCategoryHeader(true, "H")
        m:addStatusHeader(nil, "S")
        m:addBlankRow()
        m:addItem(true, "I")
        m:addLeftRightUsingLabel(true, "L")
        m:addTextInput(true, "N", "Bob")
        assert(m.itemCount == 13)
        m:scrollEnsureValid()
        assert(m.activeItemIndex == 1)
        assert(m:scrollBy(1) == false)
        assert(m.activeItemIndex == 3)
        assert(m:scrollPageBy(1) == false)
        assert(m:getItemIsEnabled(2) == false and m:getItemIsEnabled(99) == false)
        m:scrollToHighlightItemIndex(13)
        assert(m.activeItemIndex == 13)
        m:setActiveItemBeingEdited(true)
        assert(m:getActiveItemBeingEdited() == true)
        m:setActiveSliderValue(0.3, true, false)
        m:setActiveLeftRightValue("x", true, true)
        m:setActiveTextInput("ab", 4, true, false, false, false, false)
        local seen, changed, text = m:updateTextInput(engine)
        assert(seen == false and text == "ab")
        m:activeItemBumpLeft(); m:activeItemBumpRight()
        assert(select('#', m:sliderGetMouseStatus(false)) <= 1)
        assert(select('#', m:leftRightGetMouseStatus()) == 0)
        local first, l, r = m:sliderGetMouseStatus(true, 5, 5, false, true)
        assert(first == true and l == false and r == false)
        local outside = m:leftRightGetMouseStatus(1, 2, true, false)
        assert(outside == false)
        m:update(engine, 0.1)
        m:clearItems()
        assert(m.itemCount == 0)
        m:dispose()
    )"),
              "");
    const struct {
        const char* code;
        const char* error;
    } errors[] = {
        {"native.COptionMenuWidget(aide, 0, fonts)", "display count"},
        {"native.COptionMenuWidget(aide, 5, fonts):addColour(true, 'K', { native.vec4(1, 1, 1, 1) })", "[2]"},
        {"native.COptionMenuWidget(aide, 5, fonts):scrollToHighlightItemIndex(2)", "outside 0"},
        {"native.COptionMenuWidget(aide, 5, fonts):scrollToHighlightItemIndex(-1)", "outside 0"},
        {"native.COptionMenuWidget(aide, 5, fonts).nothing = 1", "isn't a property"},
    };
    // Each chunk builds a menu of its own, so running it once more for the failure message gives
    // the same error again.
    for (const auto& e : errors)
        EXPECT_NE(run(e.code).find(e.error), std::string::npos) << e.code << ": " << run(e.code);
}

} // namespace
