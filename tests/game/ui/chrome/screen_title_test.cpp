// The screen title: names cross-fading at a fixed 1/30 s a call, the shine
// drawn under a scissor over the name's upper band, the bar line split after
// the sub-area name (K = width at scale 1 + 28, a 16-pixel cap before K),
// the icon's zoom and settle stages, the disabled and not-loaded gates, and
// the same animation whatever dt is.
#include "tests/game/ui/ui_widget_fixture.h"
#include "engine/ui/paUiTextSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A fully configured screen title is stepped call by call, and its state, draws and texts are
// compared with hand-worked values. Quads come from the shared aide, while texts go to a probe
// sink that also notes the scissor in force and each flush. The fade and icon times are chosen so
// that at 1/30 s a call they last six or three calls, which lets the tests name the exact call on
// which something changes. Where only one call matters, the aide or the sink's entries are cleared
// before it.
constexpr float kTolerance = 1e-5f;

// Every text with the device's scissor at the time it was drawn, and flushes.
class ScissorProbeSink final : public paUiTextSink {
public:
    struct Entry {
        bool flush;
        std::string text;
        vec4 colour;
        float x, y, scale;
        CFont* font;
        plat::gfx::Rect scissor;
    };
    // Building the probe makes it the current text sink and remembers the one before. The members
    // entries and m_scissor are declared ahead of m_before, so both are ready by the time install
    // runs.
    explicit ScissorProbeSink(std::function<plat::gfx::Rect()> scissor)
        : m_scissor(std::move(scissor)), m_before(install(this))
    {
    }
    // The former sink is put back, so probes must end in the reverse order of their creation, as
    // locals in a scope do.
    ~ScissorProbeSink() override { install(m_before); }
    void drawText(CFontRenderer*, float x, float y, const char* text, const vec4& colour, CFont* font, float scale,
                  bool, float) override
    {
        // The scissor is asked for at the moment of the call, because the widget changes it
        // between one text and the next.
        entries.push_back(Entry{false, text, colour, x, y, scale, font, m_scissor()});
    }
    void drawGlyphs(CFontRenderer*, const paGlyphQuadBuffer&) override {}
    void flush(CFontRenderer*) override { entries.push_back(Entry{true, {}, {}, 0, 0, 0, nullptr, {}}); }
    // Flushes are left out, so the indexes are steady while an area name is shown: 0 is the name,
    // 1 its shine and 2 the sub-area name.
    std::vector<Entry> texts() const
    {
        std::vector<Entry> out;
        for (const Entry& e : entries)
            if (!e.flush)
                out.push_back(e);
        return out;
    }
    std::vector<Entry> entries;

private:
    std::function<plat::gfx::Rect()> m_scissor;
    paUiTextSink* m_before;
};

class ScreenTitle : public gameuitest::UiWidgetTest {
protected:
    void SetUp() override
    {
        UiWidgetTest::SetUp();
        title = make();
    }
    void TearDown() override
    {
        title->dispose();
        title.reset();
        UiWidgetTest::TearDown();
    }
    // No glow is set up here, so tests that want a glint seed and link it themselves. Titles made
    // beyond the fixture's own must be disposed by the test that made them.
    std::unique_ptr<CScreenTitleWidget> make()
    {
        auto t = std::make_unique<CScreenTitleWidget>(&aide());
        t->setX(200);
        t->setY(100);
        t->setTextures(texture("back", 32, 32), texture("bar", 600, 40), texture("line", 512, 4));
        t->setFonts(fonts->test10, fonts->test20);
        t->iconBackX = 4;
        t->iconBackY = 2;
        t->areaOfGameX = 50;
        t->areaOfGameY = 10;
        t->areaOfGameScale = 1.0f;
        t->areaOfGameShineHight = 12;
        t->areaOfGameColour = vec4(1, 0, 0, 1);
        t->areaOfGameShineColour = vec4(0, 0, 1, 0.5f);
        // At 1/30 s a call, 0.2 s is six calls in and the 0.1 s below is three calls out; the
        // loops and expected alphas count on these numbers.
        t->areaOfGameFadeInDuration = 0.2f;
        t->areaOfGameFadeOutDuration = 0.1f;
        t->iconBarX = 0;
        t->iconBarY = 60;
        t->subAreaOfGameX = 10;
        t->subAreaOfGameY = 62;
        t->subAreaOfGameScale = 1.5f;
        t->subAreaOfGameTextColour = vec4(0, 1, 0, 1);
        t->subAreaOfGameFadeInDuration = 0.2f;
        t->subAreaOfGameFadeOutDuration = 0.1f;
        t->iconX = 400;
        t->iconY = 0;
        t->iconSize = 64;
        t->iconAnimStage1Duration = 0.2f;
        t->iconAnimStage2Duration = 0.1f;
        t->iconAnimStage1StartScale = 2.0f;
        t->iconAnimStage1EndScale = 0.8f;
        return t;
    }
    // The matches are copied in draw order, so the result stays usable after the aide is cleared.
    std::vector<tvtest::ui::RecordedDraw> drawsOf(const char* name) const
    {
        std::vector<tvtest::ui::RecordedDraw> out;
        for (const auto& d : engine->aide().draws())
            if (d.texture == name)
                out.push_back(d);
        return out;
    }
    std::unique_ptr<CScreenTitleWidget> title;
};

paString text(const char* s) { return paString::fromCString(s); }

// The area name at 30 calls a second: in over 6 calls; a new name fades the
// old one out over 3 calls and then fades in from the call the old one went.
TEST_F(ScreenTitle, CrossFade)
{
    ScissorProbeSink sink([] { return plat::gfx::Rect{}; });
    title->setAreaOfGame(texture("icon", 48, 48), text("Career"));
    struct Expect {
        const char* name;
        float alpha;
    };
    // One call adds 1/6 of alpha while fading in and takes 1/3 away while fading out.
    const float in = 1.0f / 30.0f / 0.2f, out = 1.0f / 30.0f / 0.1f;
    const Expect first[] = {{"Career", in}, {"Career", 2 * in}, {"Career", 3 * in},
                            {"Career", 4 * in}, {"Career", 5 * in}, {"Career", 1.0f}};
    for (const Expect& e : first) {
        sink.entries.clear();
        title->update(services(), 1.0f / 30.0f);
        ASSERT_GE(sink.texts().size(), 2u);
        EXPECT_EQ(sink.texts()[0].text, e.name);
        EXPECT_NEAR(sink.texts()[0].colour.w, e.alpha, kTolerance);
        EXPECT_NEAR(sink.texts()[1].colour.w, e.alpha * 0.5f, kTolerance) << "the shine, its own alpha times v";
    }
    title->setAreaOfGame(texture("icon", 48, 48), text("Options"));
    // The pending text is the outgoing name, kept so that it can still be drawn during its
    // fade-out; it is empty again once the new name has taken over.
    EXPECT_EQ(title->getPendingAreaText(), text("Career"));
    // On the third call the old alpha reaches 1 - 3/3 = 0 and the text is already the new name,
    // still at 0; its first visible step is the fourth call.
    const Expect second[] = {{"Career", 1.0f - out}, {"Career", 1.0f - 2 * out}, {"Options", 0.0f},
                             {"Options", in},        {"Options", 2 * in}};
    for (const Expect& e : second) {
        sink.entries.clear();
        title->update(services(), 1.0f / 30.0f);
        EXPECT_EQ(sink.texts()[0].text, e.name);
        EXPECT_NEAR(sink.texts()[0].colour.w, e.alpha, kTolerance);
    }
    EXPECT_EQ(title->getPendingAreaText().length(), 0);

    // The sub-area: the first name fades in from nothing; the same name again
    // changes nothing.
    title->setSubAreaOfGame(text("Teams"));
    sink.entries.clear();
    title->update(services(), 0);
    // The area name and its shine are drawn first, so the sub-area name is the third text.
    const auto sub = sink.texts()[2];
    EXPECT_EQ(sub.text, "Teams");
    // The update was given a dt of 0, yet the fade moved by a full step.
    EXPECT_NEAR(sub.colour.w, in, kTolerance);
    EXPECT_EQ(sub.x, 210.0f);
    EXPECT_EQ(sub.y, 162.0f);
    EXPECT_EQ(sub.scale, 1.5f);
    EXPECT_EQ(sub.font, fonts->test20);
    // The fader is copied so that the rate can be compared after the second call, which must not
    // start the fade again.
    const CWidgetFader before = title->subAreaFader();
    title->setSubAreaOfGame(text("Teams"));
    EXPECT_EQ(title->subAreaFader().rate, before.rate);
    EXPECT_EQ(title->getPendingSubAreaText().length(), 0);
    // Cleared: the old name fades out and then nothing is drawn for it.
    title->setSubAreaOfGame(text(""));
    // Three calls finish the 0.1 s fade-out and the fourth is to spare.
    for (int i = 0; i < 4; ++i)
        title->update(services(), 0);
    sink.entries.clear();
    title->update(services(), 0);
    // The sub-area text is still sent when it is empty, so index 2 exists and holds an empty
    // string.
    EXPECT_EQ(sink.texts()[2].text, "");
}

TEST_F(ScreenTitle, TheShineIsClippedToTheNamesUpperBand)
{
    ScissorProbeSink sink([this] { return deviceScissor(); });
    title->setAreaOfGame(texture("icon", 48, 48), text("Career"));
    title->update(services(), 0);
    // Batched text is drawn with the scissor in force when it is flushed. The name is therefore
    // flushed before the scissor closes and the shine before it opens again; without the first
    // flush the name would be cut as well.
    ASSERT_EQ(sink.entries.size(), 5u) << "name, flush, shine, flush, sub-area name";
    EXPECT_FALSE(sink.entries[0].flush);
    EXPECT_TRUE(sink.entries[1].flush);
    EXPECT_TRUE(sink.entries[3].flush);
    const plat::gfx::Rect whole{0, 0, 1280, 720};
    // Only the bottom edge moves, to the widget's y 100 plus the name's 10 plus the shine's 12,
    // which is 122. The rest of the screen rectangle stays as it was.
    const plat::gfx::Rect band{0, 0, 1280, 100 + 10 + 12};
    const auto same = [](const plat::gfx::Rect& a, const plat::gfx::Rect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_TRUE(same(sink.entries[0].scissor, whole)) << "the name itself is not clipped";
    EXPECT_TRUE(same(sink.entries[2].scissor, band)) << sink.entries[2].scissor.bottom;
    // The shine is the same text at the same x, so it falls exactly over the name.
    EXPECT_EQ(sink.entries[2].x, sink.entries[0].x);
    EXPECT_EQ(sink.entries[2].colour.z, 1.0f) << "the shine colour";
    EXPECT_TRUE(same(sink.entries[4].scissor, whole)) << "opened again after the shine";
}

// "Teams" is 100 wide in test20 at scale 1 (drawn at 1.5): K = 128.
TEST_F(ScreenTitle, TheBarLineSplitsAfterTheSubAreaName)
{
    title->update(services(), 0);
    auto lines = drawsOf("line");
    ASSERT_EQ(lines.size(), 1u) << "no sub-area name: the whole line";
    EXPECT_EQ(lines[0].quad.x, 200.0f);
    EXPECT_EQ(lines[0].quad.y, 160.0f);
    EXPECT_EQ(lines[0].quad.w, 512.0f);
    EXPECT_EQ(lines[0].quad.uvRect[2], 1.0f);

    title->setSubAreaOfGame(text("Teams"));
    aide().clear();
    title->update(services(), 0);
    lines = drawsOf("line");
    ASSERT_EQ(lines.size(), 2u);
    const CUIQuad& right = lines[0].quad;
    EXPECT_EQ(right.x, 200.0f + 128.0f);
    EXPECT_EQ(right.w, 512.0f - 128.0f);
    // The third value of uvRect is a width and not a right edge: the part starts at 128 / 512 =
    // 0.25 and spans the remaining 0.75. A slip here would stretch or squeeze the line's image.
    EXPECT_EQ(right.uvRect[0], 128.0f / 512.0f);
    EXPECT_EQ(right.uvRect[2], 1.0f - 128.0f / 512.0f);
    // The cap takes the first 16 pixels of the line's image and places them from 312 to 328, so it
    // meets the right part without a gap.
    const CUIQuad& cap = lines[1].quad;
    EXPECT_EQ(cap.x, 200.0f + 128.0f - 16.0f);
    EXPECT_EQ(cap.w, 16.0f);
    EXPECT_EQ(cap.uvRect[0], 0.0f);
    EXPECT_EQ(cap.uvRect[2], 16.0f / 512.0f);
    // The draw order: back icon, bar, line, (glow), icon last.
    EXPECT_EQ(aide().draws()[0].texture, "back");
    EXPECT_EQ(aide().draws()[0].quad.x, 204.0f);
    EXPECT_EQ(aide().draws()[1].texture, "bar");
    EXPECT_EQ(aide().draws()[1].quad.w, 600.0f);

    // The old name's split holds while it fades out, then the line is whole.
    title->setSubAreaOfGame(text(""));
    // Three calls complete the sub-area's 0.1 s fade-out. Clearing on each pass leaves only the
    // third call's draws to look at.
    for (int i = 0; i < 3; ++i) {
        aide().clear();
        title->update(services(), 0);
    }
    lines = drawsOf("line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].quad.uvRect[0], 0.0f);
    EXPECT_EQ(lines[0].quad.w, 512.0f);
}

// Stage 0 over 6 calls zooms from scale 2 to 0.8 with alpha t; stage 1 over
// 3 calls settles to 1; then at rest. Scaled about the icon's centre.
TEST_F(ScreenTitle, IconStagesFollowTheirDurations)
{
    title->setAreaOfGame(texture("icon", 48, 48), text("Career"));
    std::vector<int32_t> stages;
    std::vector<float> widths, alphas;
    // Six calls of stage 0, three of stage 1 and two more to see that the icon rests.
    for (int i = 0; i < 11; ++i) {
        aide().clear();
        title->update(services(), 1.0f / 30.0f);
        const auto icon = drawsOf("icon");
        ASSERT_EQ(icon.size(), 1u);
        EXPECT_EQ(aide().draws().back().texture, "icon") << "drawn last";
        const CUIQuad& q = icon[0].quad;
        // The centre must stay at (632, 132) whatever the scale, so the position has to shift as
        // the size changes.
        EXPECT_NEAR(q.x + q.w * 0.5f, 200.0f + 400.0f + 32.0f, 1e-3f) << "centred";
        EXPECT_NEAR(q.y + q.h * 0.5f, 100.0f + 32.0f, 1e-3f);
        stages.push_back(title->getIconStage());
        widths.push_back(q.w);
        alphas.push_back(q.alpha);
    }
    // The stage is read after the update, so the call that completes a stage already reports the
    // next: the sixth shows 1 while its width is still the end scale of stage 0.
    EXPECT_EQ(stages, (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2}));
    const float t1 = 1.0f / 6.0f;
    // One sixth of the way from 2 to 0.8 is a scale of 1.8, so the first icon is 115.2 wide.
    EXPECT_NEAR(widths[0], ((0.8f - 2.0f) * t1 + 2.0f) * 64.0f, 1e-3f);
    EXPECT_NEAR(alphas[0], t1, kTolerance);
    EXPECT_NEAR(widths[5], 0.8f * 64.0f, 1e-3f) << "the end scale as stage 0 ends";
    // One third of the way from 0.8 back to 1 is about 0.867, or roughly 55.5 pixels.
    EXPECT_NEAR(widths[6], ((1.0f - 0.8f) / 3.0f + 0.8f) * 64.0f, 1e-3f);
    EXPECT_EQ(alphas[6], 1.0f);
    EXPECT_EQ(widths[9], 64.0f);
    EXPECT_EQ(widths[10], 64.0f);
}

TEST_F(ScreenTitle, AnIconWithoutDurationShowsAtOnceAndStaysInStageZero)
{
    // With no duration there is no progress to measure: the icon takes stage 0's end scale, 0.8 x
    // 64 = 51.2, at full alpha, and never goes on to settle at 64.
    title->iconAnimStage1Duration = 0.0f;
    title->setAreaOfGame(texture("icon", 48, 48), text("Career"));
    for (int i = 0; i < 5; ++i) {
        aide().clear();
        title->update(services(), 0);
        const CUIQuad q = drawsOf("icon")[0].quad;
        EXPECT_NEAR(q.w, 0.8f * 64.0f, 1e-3f);
        EXPECT_EQ(q.alpha, 1.0f);
        EXPECT_EQ(title->getIconStage(), 0);
    }
}

TEST_F(ScreenTitle, DisabledOrUnloadedNothingAdvances)
{
    engine->heldTexture("slowIcon");
    title->setAreaOfGame(engine->textures().load("slowIcon"), text("Career"));
    title->update(services(), 0);
    EXPECT_TRUE(drawsOf("slowIcon").empty());
    EXPECT_EQ(title->iconFader().value, 0.0f) << "the icon waits for its texture";
    EXPECT_GT(title->areaFader().value, 0.0f) << "the name does not";

    // The value is taken after one step, so an unchanged reading shows that the fade is frozen
    // where it was and not reset.
    const float area = title->areaFader().value;
    title->setEnabled(false);
    aide().clear();
    for (int i = 0; i < 5; ++i)
        title->update(services(), 0);
    EXPECT_TRUE(aide().draws().empty());
    EXPECT_EQ(title->areaFader().value, area);
}

// At 60 calls a second everything runs twice as fast: the same calls give
// the same draws whatever dt is.
TEST_F(ScreenTitle, StepsAreFixedWhateverDt)
{
    std::unique_ptr<CScreenTitleWidget> titles[2] = {make(), make()};
    for (auto& t : titles) {
        // Both glows get the same seed; with different ones the glints would differ for a reason
        // that has nothing to do with dt.
        t->glow().seed(9);
        t->glow().setGlow(texture("glow", 40, 20));
        t->glow().setupLink(t.get(), 0, 60, 512);
        t->setAreaOfGame(texture("icon", 48, 48), text("Career"));
        t->setSubAreaOfGame(text("Teams"));
    }
    const float dts[2] = {1.0f / 30.0f, 1.0f / 60.0f};
    for (int call = 0; call < 90; ++call) {
        // Both titles change their name on the same call, so the cross-fade and the restarted icon
        // animation are compared too.
        if (call == 40)
            for (auto& t : titles)
                t->setAreaOfGame(texture("icon", 48, 48), text("Options"));
        std::vector<std::vector<float>> seen[2];
        for (int k = 0; k < 2; ++k) {
            // The two titles draw to the same aide, so it is emptied before each one to keep their
            // quads apart.
            aide().clear();
            titles[k]->update(services(), dts[k]);
            for (const auto& d : aide().draws())
                seen[k].push_back({d.quad.x, d.quad.y, d.quad.w, d.quad.h, d.quad.alpha});
        }
        // The comparison is exact because both titles must do the same arithmetic; a tolerance
        // could hide a small influence of dt.
        ASSERT_EQ(seen[0], seen[1]) << "call " << call;
    }
    for (auto& t : titles)
        t->dispose();
}

TEST_F(ScreenTitle, LuaBuildsTheBlock)
{
    openLua();
    texture("back", 32, 32);
    texture("bar", 600, 40);
    texture("line", 512, 4);
    texture("glow", 40, 20);
    texture("icon", 48, 48);
    EXPECT_EQ(run(R"(
        t = CScreenTitleWidget(aide)
        t:loadTextures(engine, "back", "bar", "line")
        t:setFonts(engine, "test10", "test20")
        t:setupGlow(engine, "glow", t, 0, 60, 512)
        t.iconSize = 64 t.iconAnimStage1Duration = 0.2 t.areaOfGameColour = vec4(1, 1, 1, 1)
        t:setAreaOfGame(engine, "icon", "Career")
        t:setSubAreaOfGame("Teams")
        t:update(engine, 0)
        assert(t.iconSize == 64)
        t:dispose()
    )"),
              "");
    EXPECT_FALSE(drawsOf("icon").empty());
    // A single update is enough to see the glow, since the first glint starts on the first call.
    EXPECT_FALSE(drawsOf("glow").empty());
}

} // namespace
