// The scissor widget and the widgets' own scissor, as the device sees it:
// a virtual rectangle scaled to the viewport's device pixels (truncated),
// or the whole viewport without one. Read back from the headless device's
// record of a quad drawn after the update. Also the harness the widget
// tests share (engine double, recording aide).
#include "engine/core/base/CEngineServices.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/ui/paVirtualScissor.h"
#include "engine/ui/testing/EngineDouble.h"
#include "engine/ui/widgets/CScissorWidget.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

namespace gfx = plat::gfx;

// Opens a 1920 by 1080 window with a scene begun, so that a widget's scissor can be read back from
// a quad really drawn. The virtual screen is 1280 by 720, which makes the scale 1.5 both ways.
class ScissorWidget : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(1920, 1080);
        renderer->beginScene(false);
        // The expected rectangles are all fractions of this viewport, so it is set explicitly.
        renderer->getBackEnd()->setViewport(0, 0, 1920, 1080);
        engine = std::make_unique<tvtest::ui::EngineDouble>(renderer.get());
    }
    void TearDown() override
    {
        // The engine double was given the renderer's pointer, so it goes while the renderer is
        // still there and before the scene ends.
        engine.reset();
        renderer->endScene();
        WindowTest::TearDown();
    }
    // The scissor the device holds now, as a quad drawn here sees it.
    gfx::Rect deviceScissor()
    {
        // Emptied first, so that the last record can be no other draw than the quad below.
        device()->recorder().clear();
        paScreenTexture quad(renderer->getBackEnd());
        EXPECT_TRUE(quad.draw());
        const std::vector<gfx::DrawRecord>& draws = device()->recorder().draws();
        EXPECT_FALSE(draws.empty());
        // back() on an empty list is undefined; an empty rectangle lets the test go on after the
        // failed expectation above.
        return draws.empty() ? gfx::Rect{} : draws.back().scissor;
    }

    std::unique_ptr<tvtest::ui::EngineDouble> engine;
};

void expectRect(const gfx::Rect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom, const char* what)
{
    EXPECT_EQ(rect.left, left) << what;
    EXPECT_EQ(rect.top, top) << what;
    EXPECT_EQ(rect.right, right) << what;
    EXPECT_EQ(rect.bottom, bottom) << what;
}

// Corners are multiplied by 1.5 and cut to whole pixels: 100, 50, 300 and 650 become 150, 75, 450
// and 975. Clearing after each case shows that the whole viewport comes back and gives the next
// case a clean start.
TEST_F(ScissorWidget, DevicePixels)
{
    struct Case {
        CRectangle rect;
        gfx::Rect expected;
    };
    const Case cases[] = {
        {{{640, 360}, {1280, 720}}, {960, 540, 1920, 1080}}, // the bottom-right quarter
        {{{0, 0}, {1280, 720}}, {0, 0, 1920, 1080}},
        {{{1, 1}, {3, 3}}, {1, 1, 4, 4}}, // 1.5 and 4.5 truncate
        {{{100, 50}, {300, 650}}, {150, 75, 450, 975}},
    };
    for (const Case& c : cases) {
        CScissorWidget widget;
        widget.setRect(c.rect);
        widget.update(engine->engine(), 0.1f);
        expectRect(deviceScissor(), c.expected.left, c.expected.top, c.expected.right, c.expected.bottom, "set");
        widget.clearRect();
        widget.update(engine->engine(), 0.1f);
        expectRect(deviceScissor(), 0, 0, 1920, 1080, "cleared: the whole viewport");
    }
}

// The rectangle holds between beginScissor and endScissor; after the end, later draws see the
// whole viewport again.
TEST_F(ScissorWidget, AWidgetsOwnScissorOpensAgainAfterItsDraw)
{
    CWidget widget;
    widget.beginScissor(engine->engine());
    expectRect(deviceScissor(), 0, 0, 1920, 1080, "no rectangle: nothing set");
    widget.setScissor(CRectangle{{640, 0}, {1280, 360}});
    widget.beginScissor(engine->engine());
    // 640 and 1280 across become 960 and 1920, and 360 down becomes 540.
    expectRect(deviceScissor(), 960, 0, 1920, 540, "begin");
    widget.endScissor(engine->engine());
    expectRect(deviceScissor(), 0, 0, 1920, 1080, "end");
    CEngineServices empty; // no render interface: nothing to do, nothing breaks
    widget.beginScissor(&empty);
    // A null engine is accepted in the same way as one without a render interface.
    widget.endScissor(nullptr);
    CScissorWidget scissor;
    scissor.update(&empty, 0.1f);
}

// The script keeps its widget in the global "s", so the later chunks work on the same object. A
// new rectangle reaches the device with the next update, which is why an update comes before each
// reading.
TEST_F(ScissorWidget, ScriptsSetAndClearTheRectangle)
{
    tvtest::LuaState L(luaRegisterVec2, luaRegisterCRectangle, luaRegisterCScissorWidget);
    // Leaves the engine on the Lua stack, from where lua_setglobal takes it off and names it.
    engine->push(L);
    lua_setglobal(L, "engine");
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        s = native.CScissorWidget()
        s:setRect(native.CRectangle(native.vec2(640, 360), native.vec2(1280, 720)))
        s:update(engine, 0)
    )lua"),
              "");
    expectRect(deviceScissor(), 960, 540, 1920, 1080, "set from a script");
    ASSERT_EQ(tvtest::runLua(L, "s:setRect(nil); s:update(engine, 0)"), "");
    expectRect(deviceScissor(), 0, 0, 1920, 1080, "nil clears");
    // No update runs between the two calls, so the small rectangle never reaches the device and
    // the clear has to win over it.
    ASSERT_EQ(tvtest::runLua(L, "s:setRect(native.CRectangle(native.vec2(0, 0), native.vec2(1, 1))); s:setRect()"),
              "");
    ASSERT_EQ(tvtest::runLua(L, "s:update(engine, 0)"), "");
    expectRect(deviceScissor(), 0, 0, 1920, 1080, "no argument clears");
    // A rectangle far outside the screen or turned inside out reaches the
    // device as something it takes.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        s:setRect(native.CRectangle(native.vec2(-1e30, 1e30), native.vec2(0/0, -1e30)))
        s:update(engine, 0)
        s:setRect(native.CRectangle(native.vec2(900, 700), native.vec2(100, 10)))
        s:update(engine, 0)
    )lua"),
              "");
    // A value that is no rectangle raises a script error and is not taken for a clear.
    EXPECT_NE(tvtest::runLua(L, "s:setRect(5)"), "");
    L.close();
}

// Checks the recording aide itself, since the other widget tests rely on its record of operation,
// shader, texture and order.
TEST_F(ScissorWidget, TheHarnessRecordsDrawsAndHoldsTexturesBack)
{
    CTexture2* shown = engine->loadedTexture("ui/shown.texture", 8, 4);
    CTexture2* pending = engine->heldTexture("ui/pending.texture");
    EXPECT_TRUE(shown->isLoaded());
    EXPECT_FALSE(pending->isLoaded());
    CEngineServices* services = engine->engine();
    EXPECT_EQ(services->findService("renderInterface"), renderer.get());
    EXPECT_NE(services->findService("fontRenderer"), nullptr);
    auto* aide = static_cast<CTextureDrawAide*>(services->findService("uiRenderAide"));
    ASSERT_EQ(aide, &engine->aide());
    CUIQuad quad;
    quad.x = 3.0f;
    aide->drawImageCell(shown, aide->cellShader(), quad);
    aide->drawNineSliceCell(shown, aide->gradientShader(), quad);
    // A texture still held back is recorded like any other, so a widget that must not draw while
    // loading cannot pass by luck.
    aide->drawTiledCell(pending, quad);
    const auto& draws = engine->aide().draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].op, tvtest::ui::AideOp::Image);
    EXPECT_EQ(draws[0].shader, tvtest::ui::ShaderKind::Cell);
    EXPECT_EQ(draws[0].texture, "ui/shown.texture");
    EXPECT_EQ(draws[0].quad.x, 3.0f);
    EXPECT_EQ(draws[1].shader, tvtest::ui::ShaderKind::Gradient);
    EXPECT_EQ(draws[2].op, tvtest::ui::AideOp::Tiled);
    // The sequence number rises by one for each draw, so the third lies two after the first.
    EXPECT_EQ(draws[2].sequence, draws[0].sequence + 2);
    // Drawing without a texture is reported as a test failure, caught here on purpose, and leaves
    // no record: the count below is still three.
    EXPECT_NONFATAL_FAILURE(aide->drawImageCell(nullptr, aide->cellShader(), quad), "no texture");
    EXPECT_EQ(draws.size(), 3u);
}

} // namespace
