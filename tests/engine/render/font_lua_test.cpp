// The font renderer and its fonts as scripts see them: fonts by name, the
// glyph table's two metrics (a Lua error before it has arrived), widths and
// heights in virtual pixels, trimming, and text laid out from virtual pixels.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFont.h"
#include "engine/render/text/CFontRenderer.h"
#include "tests/engine/render/font_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// Scripts reach the test's own renderer through the global "fonts". "Body" is the only font that
// loads here, which makes it the default that a call without a font gets.
class FontLua : public ::testing::Test {
protected:
    void SetUp() override
    {
        fonttest::addFont(blobs, "fixture", fonttest::fixtureFnt());
        font = fonts.loadFontAs("fixture", "Body", 1.0f);
        absent = fonts.loadFontAs("absent", "Absent", 1.0f);
        fonts.updatePendingLoads();
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec4(scope);
            luaRegisterCFontRenderer(scope);
        });
        luaPushObjectPointer(L, &g_CFontRendererClassInfo, &fonts);
        lua_setglobal(L, "fonts");
    }
    void TearDown() override
    {
        // The state closes first, so no script value that refers to a font is left when the fonts
        // are unloaded.
        tvtest::closeLuaState(L);
        fonts.unloadFont(font);
        fonts.unloadFont(absent);
    }
    // An empty string means that the code ran without a Lua error, so a test for a refusal expects
    // anything else.
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }

    tvtest::FakeBlobSource blobs;
    CFontRenderer fonts{nullptr, &blobs, nullptr, nullptr, 256};
    CFont* font = nullptr;
    CFont* absent = nullptr;
    lua_State* L = nullptr;
};

TEST_F(FontLua, MetricsNeedTheGlyphTable)
{
    // The script sets each value back, as C++ reads the same font below. Touching a metric of the
    // unloaded font raises an error, although the native getLineHeight returns 0 there; find gets
    // `true` so that the message is matched as plain text.
    EXPECT_EQ(run(R"lua(
        local font = fonts:getFont("Body")
        assert(font.lineHeight == 40 and font.baseLine == 30)
        font.lineHeight = 50
        assert(font.lineHeight == 50)
        font.lineHeight = 40
        font.defaultScale = 2
        assert(font.defaultScale == 2)
        font.defaultScale = 1
        assert(fonts:getFont("Nothing") == nil)
        local missing = fonts:getFont("Absent")
        for _, read in ipairs({function() return missing.lineHeight end, function() return missing.baseLine end,
                               function() missing.baseLine = 3 end}) do
            local ok, err = pcall(read)
            assert(not ok and err:find("font 'Absent' is not loaded", 1, true), tostring(err))
        end
    )lua"),
              "");
    EXPECT_FLOAT_EQ(font->getLineHeight(), 40.0f);
}

TEST_F(FontLua, WidthsHeightsAndTrimmingInVirtualPixels)
{
    // Results are pixels on a 1280 by 720 screen, not fractions: "AB" is 20 + 22 = 42, and 84 at
    // scale 2. near() allows for rounding in the conversion.
    EXPECT_EQ(run(R"lua(
        local font = fonts:getFont("Body")
        local function near(a, b) return math.abs(a - b) < 1e-3 end
        assert(near(fonts:getWidth("AB\nW", font), 42), fonts:getWidth("AB\nW", font))
        assert(near(fonts:getHeight("A\n", font), 80))
        assert(near(fonts:getWidth("AB", font, 2), 84))
        assert(near(fonts:getWidth("AB", fonts:getFont("Absent")), 0))
        assert(fonts:trimString("ABWa", 50, font, 1, true) == "A...")
        assert(fonts:trimString("ABWa", 500, font, 1, true) == "ABWa")
    )lua"),
              "");
}

TEST_F(FontLua, RenderTextTakesVirtualPixels)
{
    // 128 / 1280 is 0.1, and A's own offset adds 1 / 1280, so the left edge lands at 0.10078125.
    ASSERT_EQ(run(R"lua(fonts:renderText("A", 128, 72, 1, 1, 0, native.vec4(0.5, 0.5, 0.5, 1), fonts:getFont("Body")))lua"),
              "");
    ASSERT_EQ(fonts.getBuffer().getCount(), 1);
    EXPECT_FLOAT_EQ(fonts.getBuffer()[0].x0, 0.1f + 1.0f / 1280.0f);
    EXPECT_FLOAT_EQ(fonts.getBuffer()[0].colour[0], 0.5f);
    ASSERT_EQ(run(R"lua(fonts:renderText("A", 0, 0, 1, 1, 0, native.vec4(1, 1, 1, 1)))lua"), "")
        << "no font: the default";
    EXPECT_EQ(fonts.getBuffer().getCount(), 2);
    // Leaving the font out selects the default, but passing something else in its place is an
    // error rather than a fallback.
    EXPECT_NE(run(R"lua(fonts:renderText("A", 0, 0, 1, 1, 0, native.vec4(1, 1, 1, 1), 42))lua"), "")
        << "a font argument that is no font";
    ASSERT_EQ(run("fonts:flushBufferedQuads()"), "");
    EXPECT_EQ(fonts.getBuffer().getCount(), 0);
}

} // namespace
