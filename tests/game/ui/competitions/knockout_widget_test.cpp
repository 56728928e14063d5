// The knockout bracket: draw order by round (the final first), frames by
// state and turned for a mirrored home side, names right-aligned against
// the frame's right edge when mirrored, cut or shrunk when too wide, the
// loser tinted, and every texture reference given back.
#include "tests/game/ui/competitions/competition_fixture.h"
#include "engine/ui/paUiTextures.h"
#include "tests/support/ui/recording_text_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a bracket of four round styles at (100, 50), fills it with items and compares what one
// update draws with positions worked out by hand. A test makes items with match(), hands them over
// with add(), then calls draw() while a text sink of its own is alive. Quads are read back from
// the aide's list, names from the sink. Since each style has its own frame names, a recorded
// texture tells both the round and the state that drew it. Item positions are relative to the
// bracket, so an item at x 10 is drawn at 110.
class KnockoutWidget : public competitiontest::CompetitionTest {
protected:
    void SetUp() override
    {
        // The base goes first: the aide, the engine's textures and the fonts used below come from
        // it.
        CompetitionTest::SetUp();
        bracket = std::make_unique<CKnockoutWidget>(&aide());
        bracket->setX(100);
        bracket->setY(50);
        // A fade of no length makes the bracket fully visible at once. The later updates pass 0
        // seconds, so a fade that needed time would never advance and the alpha checks would fail.
        bracket->fadeIn(0);
        for (int s = 0; s < 4; ++s) {
            CKnockoutRoundStyle& style = *bracket->getRoundStyle(s);
            // Gives names such as "r0normal" or "r3selected". The order test picks out frames by
            // the leading 'r', so no other texture drawn here may start with that letter.
            const std::string prefix = "r" + std::to_string(s);
            setFrame(style.frameNormal, (prefix + "normal").c_str());
            setFrame(style.frameNormalWithResult, (prefix + "result").c_str());
            setFrame(style.frameSelected, (prefix + "selected").c_str());
            style.nameFont.reset(fonts->test10);
            // The drawn logo size comes from the style: the logo textures are 32 by 32, yet the
            // quads are expected at 20 by 16.
            style.logoW = 20.0f;
            style.logoH = 16.0f;
            // The home and away offsets all differ, so a value taken from the wrong side shows up
            // as a wrong x or y.
            style.homeLogoX = 4.0f;
            style.homeLogoY = 2.0f;
            style.awayLogoX = 6.0f;
            style.awayLogoY = 30.0f;
            style.homeNameX = 30.0f;
            style.homeNameY = 3.0f;
            style.awayNameX = 32.0f;
            style.awayNameY = 31.0f;
            // The name's offset when no logo stands beside it. A shrunk home name uses it too: 100
            // + 8 = 108 instead of 100 + 30 = 130.
            style.homeNameNoLogoX = 8.0f;
            style.awayNameNoLogoX = 9.0f;
            style.nameMaxWidth = 100.0f;
            style.nameLoserTintAlpha = 0.5f;
            // The blue parts are 1, 0.5 and 0, so reading that one channel is enough to tell which
            // of the three colours a name was drawn in.
            style.nameColourNormal = vec4(1, 1, 1, 1);
            style.nameColourDisabled = vec4(0.5f, 0.5f, 0.5f, 1);
            style.nameColourHighlighted = vec4(1, 1, 0, 0.8f);
        }
        made("logoA", 32, 32);
        made("logoB", 32, 32);
    }
    void TearDown() override
    {
        // The frames and logos belong to the engine's textures, so the bracket must give its
        // references back before the base takes the engine down.
        bracket->dispose();
        bracket.reset();
        CompetitionTest::TearDown();
    }
    // Leaves the slot as the frame's one holder: the new texture comes with a reference for its
    // maker, holdUiTexture adds the slot's, and unload drops the maker's. ReferencesBalance relies
    // on this when it expects a count of 1. The slot is passed by reference because the style's
    // own pointer has to change.
    void setFrame(CTexture2*& slot, const char* name)
    {
        CTexture2* frame = texture(name, 180, 60);
        holdUiTexture(slot, frame);
        frame->unload();
    }
    // A match between "Home" and "Away" with both logos, in round style s.
    CKnockoutItem match(int s, float x = 0.0f, float y = 0.0f)
    {
        CKnockoutItem item;
        item.setHomeClub(3, paString::fromCString("Home"));
        item.setAwayClub(4, paString::fromCString("Away"));
        // Each load takes a reference that the returned item carries. An item from match()
        // therefore has to go through add(), which gives both back.
        item.homeLogo = engine->textures().load("logoA");
        item.awayLogo = engine->textures().load("logoB");
        // There are styles 0 to 3 only. Any higher s gives an item without a style instead of
        // asking for one out of range.
        item.style = s < 4 ? bracket->getRoundStyle(s) : nullptr;
        item.x = x;
        item.y = y;
        return item;
    }
    // Adds the record; the bracket keeps references of its own.
    void add(CKnockoutItem item)
    {
        bracket->addItem(item);
        // These are the references match() took. Without the two releases, the counts in
        // ReferencesBalance would be one too high for each item added.
        releaseUiTexture(item.homeLogo);
        releaseUiTexture(item.awayLogo);
    }
    // The sink is not used here, but asking for it makes the caller have one alive during the
    // update, which is when names are recorded.
    void draw(tvtest::ui::RecordingTextSink& texts)
    {
        (void)texts;
        // Clearing first keeps quads of an earlier draw() out of the checks, which matters where a
        // test draws once per case.
        aide().clear();
        bracket->update(services(), 0.0f);
    }
    // Finds the first quad of that texture, or null if it was not drawn. The pointer leads into
    // the aide's list, so use it before the next draw() clears that list.
    const tvtest::ui::RecordedDraw* drawOf(const char* name)
    {
        for (const auto& d : aide().draws())
            if (d.texture == name)
                return &d;
        return nullptr;
    }
    std::unique_ptr<CKnockoutWidget> bracket;
};

TEST_F(KnockoutWidget, TheFinalIsDrawnFirst)
{
    // The items get indices 0 to 5 in the order added, with styles 0, 0, 3, 1, none and 2.
    add(match(0));
    add(match(0));
    add(match(3));
    add(match(1));
    add(match(4)); // no style of the four
    add(match(2));
    std::vector<int> order;
    for (const auto& entry : bracket->drawOrder())
        order.push_back(entry.itemIndex);
    // The order is ready before any update. Item 4, without a style, sorts ahead of the final;
    // then come item 2 (style 3), item 5 (style 2) and item 3 (style 1). Items 0 and 1 share style
    // 0 and keep the order they were added in.
    EXPECT_EQ(order, (std::vector<int>{4, 2, 5, 3, 0, 1}));
    tvtest::ui::RecordingTextSink texts;
    draw(texts);
    std::vector<std::string> frames;
    for (const auto& d : aide().draws())
        if (d.texture[0] == 'r')
            frames.push_back(d.texture);
    EXPECT_EQ(frames, (std::vector<std::string>{"r3normal", "r2normal", "r1normal", "r0normal", "r0normal"}))
        << "an item of no style draws nothing";
}

TEST_F(KnockoutWidget, FramesByStateAndMirroring)
{
    // Drawn at x 100 + 10 = 110 and y 50 + 20 = 70. All three items share that y.
    CKnockoutItem plain = match(0, 10.0f, 20.0f);
    add(plain);
    CKnockoutItem played = match(1, 200.0f, 20.0f);
    // False means the home side did not win, so its name is the one tinted below. Having a result
    // also switches the frame to the "result" one.
    played.setResult(false);
    played.homeMirrored = true;
    played.awayMirrored = true;
    add(played);
    CKnockoutItem final = match(3, 400.0f, 20.0f);
    final.awayMirrored = true;
    final.disabled = true;
    add(final);
    // The index is zero-based and counts items as added, not as drawn: 2 is the final, which was
    // added last but is drawn first.
    bracket->activeItemIndex = 2;
    tvtest::ui::RecordingTextSink texts;
    draw(texts);
    // The three frames must exist before the lines below follow the pointers; ASSERT stops the
    // test where EXPECT would go on into a null.
    ASSERT_NE(drawOf("r0normal"), nullptr);
    ASSERT_NE(drawOf("r1result"), nullptr);
    ASSERT_NE(drawOf("r3selected"), nullptr) << "the active item is selected even when disabled";
    EXPECT_EQ(drawOf("r0normal")->quad.rotation, 0.0f);
    EXPECT_EQ(drawOf("r1result")->quad.rotation, 180.0f) << "a mirrored home side turns the frame";
    EXPECT_EQ(drawOf("r3selected")->quad.rotation, 0.0f) << "the final mirrors its away side only";
    // Turning the frame by 180 degrees leaves its recorded corner alone: 100 + 200 = 300.
    EXPECT_EQ(drawOf("r1result")->quad.x, 300.0f);
    EXPECT_EQ(drawOf("r1result")->quad.y, 70.0f);

    // Logos: left-based, or right-aligned against x + 180 when mirrored.
    std::vector<float> logoX;
    // Each item draws its home logo before its away logo, so six x values come out in pairs, one
    // pair per item.
    for (const auto& d : aide().draws())
        if (d.texture == "logoA" || d.texture == "logoB") {
            logoX.push_back(d.quad.x);
            EXPECT_EQ(d.quad.w, 20.0f);
            EXPECT_EQ(d.quad.h, 16.0f);
        }
    // Draw order: the final (400), the played quarter-final (200), the first round (10).
    EXPECT_EQ(logoX, (std::vector<float>{500.0f + 4.0f, 500.0f + 180.0f - 20.0f - 6.0f, 300.0f + 180.0f - 20.0f - 4.0f,
                                         300.0f + 180.0f - 20.0f - 6.0f, 110.0f + 4.0f, 110.0f + 6.0f}));
    // Names: "Home" and "Away" are 40 wide.
    const auto& t = texts.texts();
    // Three items with two names each, in the same order as the logos: t[0] and t[1] are the
    // final's, t[2] and t[3] the played match's, t[4] and t[5] the first round's.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].x, 500.0f + 30.0f);
    // A mirrored name ends at its offset from the right edge: 500 + 180 - 32 = 648, less the 40 of
    // "Away", starts it at 608.
    EXPECT_EQ(t[1].x, 500.0f + 180.0f - 32.0f - 40.0f);
    // Zero blue belongs to the highlight colour alone. The final is disabled as well, and the
    // disabled colour would give 0.5 here.
    EXPECT_EQ(t[0].colour.z, 0.0f) << "the active item's names are highlighted";
    EXPECT_EQ(t[2].x, 300.0f + 180.0f - 30.0f - 40.0f);
    EXPECT_EQ(t[2].y, 70.0f + 3.0f);
    EXPECT_FLOAT_EQ(t[2].colour.w, 0.5f) << "the home side lost: tinted";
    EXPECT_FLOAT_EQ(t[3].colour.w, 1.0f);
    EXPECT_EQ(t[4].x, 110.0f + 30.0f);
    EXPECT_EQ(t[5].y, 70.0f + 31.0f);
}

// Covers both ways of fitting a name into 100 units. Cutting keeps the size, the logo and the
// normal offset; shrinking keeps the whole text but drops the home logo and moves the name to the
// no-logo offset.
TEST_F(KnockoutWidget, WideNamesAreCutOrShrunk)
{
    // The case's name goes to the home side only. The last field tells whether the home logo is
    // still drawn; x and scale are those of the home name.
    struct Case {
        const char* name;
        bool truncate;
        bool mirrored;
        const char* shown;
        float x, scale;
        bool homeLogo;
    };
    // "Lions v Tigers" is 130 wide; "Lions v Tig" 100 (exactly the limit);
    // the cut counts characters that fit 96, less one.
    const Case cases[] = {
        {"Lions v Tig", false, false, "Lions v Tig", 100.0f + 30.0f, 1.0f, true},
        {"Lions v Tigers", true, false, "Lions v T.", 100.0f + 30.0f, 1.0f, true},
        {"Lions v Tigers", true, true, "Lions v T.", 100.0f + 180.0f - 30.0f - 130.0f, 1.0f, true},
        {"Lions v Tigers", false, false, "Lions v Tigers", 100.0f + 8.0f, 0.8f, false},
        {"Lions v Tigers", false, true, "Lions v Tigers", 100.0f + 8.0f, 0.8f, false},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true, false,
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.", 100.0f + 30.0f, 1.0f, true}, // whole characters
    };
    // In the cut case "Lions v Ti" is 90 wide and the next letter would make 100, over 96. Ten
    // characters fit, less one leaves "Lions v T", and the full stop is added. The accented
    // letters take two bytes each in UTF-8, so a cut by bytes could split one; nine fit and eight
    // stay.
    for (const Case& c : cases) {
        bracket->clearItems();
        CKnockoutItem item = match(0);
        item.setHomeClub(3, paString::fromCString(c.name));
        item.homeMirrored = c.mirrored;
        add(item);
        // Set after the item was added and still obeyed, so names are fitted when drawn, not when
        // added.
        bracket->canTruncateNames = c.truncate;
        tvtest::ui::RecordingTextSink texts;
        draw(texts);
        // The checks below index both names, so a missing one has to stop the test here.
        ASSERT_EQ(texts.texts().size(), 2u) << c.name;
        EXPECT_EQ(texts.texts()[0].text, c.shown) << c.name;
        EXPECT_EQ(texts.texts()[0].x, c.x) << c.name;
        EXPECT_EQ(texts.texts()[0].scale, c.scale) << c.name;
        EXPECT_EQ(texts.texts()[1].scale, 1.0f) << "the away side is unaffected";
        EXPECT_EQ(drawOf("logoA") != nullptr, c.homeLogo) << c.name;
        EXPECT_NE(drawOf("logoB"), nullptr) << c.name;
    }
}

TEST_F(KnockoutWidget, TextsReplaceClubNamesAndEmptySidesDrawNothing)
{
    CKnockoutItem item = match(0);
    // match() has already set the club "Home"; the text wins over it, and only one of the two is
    // drawn.
    item.hasHomeText = true;
    item.homeText = paString::fromCString("Bye");
    // A side with no club and an empty name records no text at all, not an empty one, hence the
    // count of 1 below.
    item.setAwayClub(CKnockoutItem::kNoClub, paString());
    add(item);
    tvtest::ui::RecordingTextSink texts;
    draw(texts);
    ASSERT_EQ(texts.texts().size(), 1u);
    EXPECT_EQ(texts.texts()[0].text, "Bye");
}

TEST_F(KnockoutWidget, ReferencesBalance)
{
    add(match(0));
    add(match(1));
    // Each item holds its own reference to the shared logo, so two items make 2. The frames are
    // held by the styles, and their count does not grow with the items.
    EXPECT_EQ(refsOf("logoA"), 2);
    EXPECT_EQ(refsOf("r0normal"), 1);
    // Clearing gives back what the items hold and leaves the styles' frames in place.
    bracket->clearItems();
    EXPECT_EQ(refsOf("logoA"), 0);
    add(match(0));
    // Gives back items and styles together. TearDown calls dispose() again on the same bracket, so
    // a second call must not release anything twice.
    bracket->dispose();
    EXPECT_EQ(refsOf("logoA"), 0);
    EXPECT_EQ(refsOf("r0normal"), 0);
    EXPECT_EQ(refsOf("r3selected"), 0);
}

TEST_F(KnockoutWidget, LuaInterface)
{
    openCompetitionLua();
    made("frame", 180, 60);
    EXPECT_EQ(run("k = CKnockoutWidget(aide)"), "");
    // Counting from here keeps the checks independent of the references the texture already has
    // from being made.
    const int32_t before = refsOf("frame");
    // A frame set from Lua is back at its starting count after dispose.
    CTexture2* frame = engine->textures().load("frame");
    luaPushObjectPointer(L, &g_CTexture2ClassInfo, frame);
    lua_setglobal(L, "frame");
    // Assigning the same frame twice must still leave one reference in the style. With the one
    // from the load above, the count ends at before + 2.
    EXPECT_EQ(run(R"(
        local style = k:getRoundStyle(2)
        style.frameSelected = frame
        style.frameSelected = frame
        style.nameMaxWidth = 90
        assert(k:getRoundStyle(2).nameMaxWidth == 90)
        assert(k.itemCount == 0 and k.activeItemIndex == 0)
        k.activeItemIndex = 3
        assert(k.activeItemIndex == 3)
        k.activeItemIndex = 0
        assert(k.activeItemIndex == 0)
        -- The ends of 32 bits select nothing and read back within them.
        k.activeItemIndex = -2147483648
        assert(k.activeItemIndex == 0)
        k.activeItemIndex = 2147483647
        assert(k.activeItemIndex == 2147483647)
        k.canTruncateNames = true
    )"),
              "");
    EXPECT_EQ(refsOf("frame"), before + 2);
    EXPECT_EQ(run("k:dispose()"), "");
    EXPECT_EQ(refsOf("frame"), before + 1) << "only the script's own reference is left";
    // Drops the reference taken by the load above, which neither the style nor dispose() owns.
    frame->unload();
    // Lua counts from 1, so the styles are 1 to 4 and both 0 and 5 are refused. getItem(1) is
    // refused because this bracket has no items.
    for (const char* call : {"k:getRoundStyle(0)", "k:getRoundStyle(5)", "k:getItem(1)"}) {
        const std::string error = run(call);
        EXPECT_NE(error.find("is not 1 to"), std::string::npos) << call << ": " << error;
    }
}

TEST_F(KnockoutWidget, ItemViewsEndWhenTheItemsChange)
{
    openCompetitionLua();
    EXPECT_EQ(run("k = CKnockoutWidget(aide)"), "");
    lua_getglobal(L, "k");
    // Fetches the C++ object behind the script's k so that items can be added directly. The
    // pointer stays good after the pop because the global k still keeps the object.
    auto* widget = static_cast<CKnockoutWidget*>(luaCheckClassArgument(L, &g_CKnockoutWidgetClassInfo, -1));
    lua_pop(L, 1);
    CKnockoutItem item;
    item.style = widget->getRoundStyle(2);
    // Zero-based here, so the script reads it as 2. In the same way an untouched match index reads
    // as 1.
    item.roundIndex = 1;
    widget->addItem(item);
    EXPECT_EQ(run(R"(
        item = k:getItem(1)
        assert(item.roundIndex == 2 and item.matchIndex == 1 and item.hasResult == false)
    )"),
              "");
    // Item 1 still exists after this, yet the view taken before it ends: any change to the items
    // ends old views, and a script must call getItem again.
    widget->addItem(item);
    EXPECT_NE(run("return item.roundIndex"), "") << "a stale view is a Lua error";
    EXPECT_EQ(run("assert(k:getItem(2).roundIndex == 2)"), "");
    widget->clearItems();
    EXPECT_NE(run("return item.roundIndex"), "");
}

} // namespace
