// The stadium screen: redirection into its pooled target, the automatic
// render (clear or mirrored background, then the batch layer), captures,
// the overlay, and what is left after dispose.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/sceneasset/frame/CRenderer.h"
#include "engine/ui/batch/CGameUIBatchLayer.h"
#include "engine/ui/testing/EngineDouble.h"
#include "game/ui/bigscreen/CBigscreen.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/game/ui/bigscreen/bigscreen_test_peer.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/ui/recording_text_sink.h"
#include "tests/support/ui/test_fonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using tvtest::render::FrameTrace;

// Renders a stadium screen into a small pooled target and reads the resulting clears, draws and
// bindings back through a frame trace. The fixture lends the screen everything it works with: the
// renderer, an engine double for textures and fonts, a pool and a batch layer. C++ tests build the
// screen by hand, while the Lua tests let a script construct it from the same pool. In both cases
// the target is on loan, so the tests also follow the pool's lent count and the screen's behaviour
// once the target has gone.
constexpr int32_t kScreenWidth = 128, kScreenHeight = 64;

// Members are torn down by hand in TearDown, because the screen, pool, fonts and engine double
// depend on one another and on the renderer's open scene.
class Bigscreen : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The window is 64 wide and the screen 128, so a viewport or scissor of 128 can't be one
        // left over from the window.
        open(64, 64);
        // The scene stays open for the whole test and is ended in TearDown, after everything that
        // uses the renderer has been released.
        renderer->beginScene(false);
        backEnd()->setViewport(0, 0, 64, 64);
        engine = std::make_unique<tvtest::ui::EngineDouble>(renderer.get());
        fonts = std::make_unique<tvtest::ui::TestFonts>(renderer.get(), &engine->textures());
        pool = std::make_unique<CRendertargetPool>(&engine->textures(), nullptr, 1280, 720);
        // Entries are declared first and createTargets then makes them. The pool ends up with one
        // target of this size, and the Lua test relies on that when it asks for a second screen.
        pool->addTargets(paRenderTargetEntry{kScreenWidth, kScreenHeight, 1, kTexA8R8G8B8, 1});
        pool->createTargets();
    }
    void TearDown() override
    {
        // Users go before what they use: the screen still has a target to give back, so it goes
        // before the pool, and the pool works with the engine double's textures, so it goes before
        // the engine.
        screen.reset();
        layer.dispose();
        pool.reset();
        fonts.reset();
        // The state goes after the textures it was handed (their handles'
        // slots are its own), and holds no screen with a target by now.
        engine.reset();
        // L stays null in the tests that do not open a Lua state.
        if (L)
            tvtest::closeLuaState(L);
        renderer->endScene();
        WindowTest::TearDown();
    }
    PD3DRenderInterface* backEnd() { return renderer->getBackEnd(); }
    void makeScreen()
    {
        // The screen receives the pool along with the target, so that it can hand the target back
        // when it is disposed.
        CTexture2* target = pool->acquire(kScreenWidth, kScreenHeight, kTexA8R8G8B8, true);
        screen = std::make_unique<CBigscreen>(pool.get(), target, kScreenWidth, kScreenHeight);
        // An update while this is false draws nothing, as the first test checks.
        screen->enabled = true;
    }
    // A layer of three labels and two quads.
    void fillLayer()
    {
        // The last two arguments make room for three labels and two quads, exactly the slots
        // filled below.
        layer.initialise(&engine->textures(), fonts->renderer(), &engine->aide(), 64, 3, 2);
        const vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
        layer.setLabel(0, "ab", 1.0f, 1.0f, 0.1f, 0.3f, white, 0.0f);
        layer.setLabel(1, "cd", 1.0f, 1.0f, 0.1f, 0.5f, white, 0.0f);
        layer.setLabel(2, "ef", 1.0f, 1.0f, 0.1f, 0.7f, white, 0.0f);
        layer.setQuad(0, vec4(0.0f, 0.0f, 0.5f, 0.5f), white);
        layer.setQuad(1, vec4(0.5f, 0.5f, 1.0f, 1.0f), white);
    }
    // Gives the texture bound as colour target 0. Comparing it before and after an update shows
    // whether the screen put the earlier binding back.
    PTexture* boundColour()
    {
        PBoundTarget bound{nullptr, 0, 0};
        backEnd()->getRenderTarget(0, &bound);
        return bound.texture;
    }

    std::unique_ptr<tvtest::ui::EngineDouble> engine;
    std::unique_ptr<tvtest::ui::TestFonts> fonts;
    std::unique_ptr<CRendertargetPool> pool;
    std::unique_ptr<CBigscreen> screen;
    CGameUIBatchLayer layer;
    lua_State* L = nullptr;
};

TEST_F(Bigscreen, FrameDrawsTheLayerIntoItsTargetAndRestores)
{
    tvtest::ui::RecordingTextSink sink;
    makeScreen();
    fillLayer();
    screen->setUiLayer(&layer);
    PTexture* before = boundColour();
    // The trace starts once the layer is filled, so its counts cover what the updates do and not
    // the set-up.
    FrameTrace trace(backEnd(), device());
    // Without a name the trace could not tell the pooled target from the window's in the checks
    // below.
    trace.name(screen->target(), "bigscreen");
    screen->update(renderer.get());

    const std::vector<FrameTrace::Clear> clears = trace.clears();
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].colourTargets[0].name, "bigscreen");
    EXPECT_FALSE(clears[0].depthTarget.bound()) << "no depth buffer";
    EXPECT_EQ(clears[0].colour, 0u) << "transparent black";
    EXPECT_EQ(clears[0].viewport.width, uint32_t(kScreenWidth));
    EXPECT_EQ(clears[0].viewport.height, uint32_t(kScreenHeight));
    const std::vector<FrameTrace::Draw> draws = trace.draws();
    ASSERT_EQ(draws.size(), 1u) << "one batch for both quads";
    EXPECT_EQ(draws[0].colour[0].name, "bigscreen");
    EXPECT_EQ(draws[0].scissor.right, kScreenWidth);
    ASSERT_EQ(sink.entries.size(), 1u) << "one glyph draw for the three labels";
    // Three labels of two letters each make six glyphs.
    EXPECT_EQ(sink.entries[0].glyphs.size(), 6u);
    EXPECT_EQ(boundColour(), before) << "the previous target is bound again";

    // Every frame while enabled, none while not.
    screen->update(renderer.get());
    // The trace adds up over its lifetime, so 2 means one further clear for the second update. The
    // same total after the disabled update means that one added none.
    EXPECT_EQ(trace.clears().size(), 2u);
    screen->enabled = false;
    screen->setBackground(nullptr);
    screen->update(renderer.get());
    EXPECT_EQ(trace.clears().size(), 2u);
}

TEST_F(Bigscreen, BackgroundIsDrawnMirroredTopToBottom)
{
    makeScreen();
    CTexture2* picture = engine->loadedTexture("picture", 8, 8);
    screen->setBackground(picture);
    FrameTrace trace(backEnd(), device());
    screen->update(renderer.get());
    EXPECT_TRUE(trace.clears().empty()) << "the picture covers the target";
    ASSERT_EQ(trace.draws().size(), 1u);
    // This is the screen's own quad, not a copy. The overlay below reuses the same object, which
    // is why the pointer is read again afterwards without being fetched again.
    const paScreenTexture* quad = CBigscreenTestPeer::lastQuad(*screen);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->texture, picture);
    EXPECT_EQ(quad->s[0], 0.0f);
    // Texture t runs from 1 down to 0 here, while s keeps its usual 0 to 1, so the picture is
    // flipped in one direction only.
    EXPECT_EQ(quad->t[0], 1.0f) << "its top row at the texture's bottom";
    EXPECT_EQ(quad->s[1], 1.0f) << "left and right stay";
    EXPECT_EQ(quad->t[1], 0.0f);
    EXPECT_FALSE(quad->halfTexel);

    // The overlay goes the other way: the screen's target is now the source, drawn upright, with
    // the given 0.5 as its alpha.
    screen->overlayAlphaBlended(renderer.get(), 0.5f);
    EXPECT_EQ(quad->texture, screen->target());
    EXPECT_EQ(quad->colour[3], 0.5f);
    EXPECT_EQ(quad->t[0], 0.0f);
    EXPECT_TRUE(quad->halfTexel);
}

TEST_F(Bigscreen, DisposeGivesTheTargetBackAndLeavesNothingToDraw)
{
    makeScreen();
    CRenderer frameRenderer;
    // The frame renderer holds the screen through a handle; dispose has to empty that handle, or
    // the renderer would go on using a screen without a target.
    frameRenderer.bigScreen.set(screen.get(), screen.get());
    EXPECT_EQ(pool->getLentCount(), 1);
    screen->dispose();
    EXPECT_EQ(pool->getLentCount(), 0);
    EXPECT_EQ(screen->target(), nullptr);
    EXPECT_EQ(frameRenderer.bigScreen.get(), nullptr) << "the renderer no longer draws it";
    // Started after dispose, so every clear or draw it records would come from the calls below.
    FrameTrace trace(backEnd(), device());
    screen->update(renderer.get());
    screen->overlayAlphaBlended(renderer.get(), 1.0f);
    // An inactive capture tells the caller that nothing was redirected, so the frame's own target
    // must not be drawn over in its place.
    EXPECT_FALSE(screen->beginCapture(renderer.get()).active);
    EXPECT_TRUE(trace.clears().empty()) << "the frame's own target is never cleared";
    EXPECT_TRUE(trace.draws().empty());
    // The loan was already returned, so a second dispose must leave the count at 0 and not return
    // it twice.
    screen->dispose();
    EXPECT_EQ(pool->getLentCount(), 0);
}

TEST_F(Bigscreen, LuaCaptureAndMistakes)
{
    L = tvtest::openLuaState([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CRendertargetPoolRegistration);
        luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
        luaRegisterCBigscreen(scope);
    });
    luaPushObjectPointer(L, &g_CRendertargetPoolClassInfo, pool.get());
    lua_setglobal(L, "pool");
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, renderer.get());
    lua_setglobal(L, "ri");
    FrameTrace trace(backEnd(), device());
    // The pool has one target, so borrowing it, naming it and giving it back means that the screen
    // the script builds next receives the same, already named, texture.
    CTexture2* target = pool->acquire(kScreenWidth, kScreenHeight, kTexA8R8G8B8, true);
    trace.name(target, "bigscreen");
    pool->release(target);
    // The function records that it ran and then raises an error. The empty result shows that the
    // error does not reach the script, and the capture must still end properly so that the old
    // target is bound again for the overlay.
    EXPECT_EQ(tvtest::runLua(L, "screen = native.CBigscreen(pool, 128, 64)\n"
                                "inside = nil\n"
                                "screen:captureLuaRender(ri, function() inside = true; error('drawn badly') end, true)\n"),
              "");
    EXPECT_TRUE(tvtest::globalBoolean(L, "inside")) << "an error in the function ends only the function";
    {
        // Read while the screen's quad, and the shader it drew with, still exist.
        const std::vector<FrameTrace::Draw> draws = trace.draws();
        ASSERT_EQ(draws.size(), 1u) << "the capture shown over the restored target";
        EXPECT_NE(draws[0].colour[0].name, "bigscreen");
    }
    // The second construction is attempted while the first screen still holds the pool's one
    // target, so it fails with a message naming the size. The screen is then disposed and must
    // report no texture.
    EXPECT_EQ(tvtest::runLua(L, "hasTexture = screen.texture ~= nil\n"
                                "second = select(2, pcall(native.CBigscreen, pool, 128, 64))\n"
                                "screen:dispose()\n"
                                "afterDispose = screen.texture == nil\n"
                                "screen:captureLuaRender(ri, function() error('not run') end, false)\n"),
              "");
    EXPECT_TRUE(tvtest::globalBoolean(L, "hasTexture"));
    EXPECT_TRUE(tvtest::globalBoolean(L, "afterDispose"));
    EXPECT_NE(tvtest::globalText(L, "second").find("no 128 x 64 target"), std::string::npos)
        << tvtest::globalText(L, "second");
    // The disposed screen gave its target back, and the construction that failed left nothing on
    // loan.
    EXPECT_EQ(pool->getLentCount(), 0);
}

// Unlike the dispose test, the pool is the first to go here. The screen must drop its target by
// itself, and its later capture and dispose must manage without the pool.
TEST_F(Bigscreen, APoolThatEndedTakesItsTargetWithIt)
{
    L = tvtest::openLuaState([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CRendertargetPoolRegistration);
        luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
        luaRegisterCBigscreen(scope);
    });
    luaPushObjectPointer(L, &g_CRendertargetPoolClassInfo, pool.get());
    lua_setglobal(L, "pool");
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, renderer.get());
    lua_setglobal(L, "ri");
    EXPECT_EQ(tvtest::runLua(L, "screen = native.CBigscreen(pool, 128, 64)\n"
                                "assert(screen.texture ~= nil)\n"),
              "");
    // What the bridge does when the pool ends: its targets go with it.
    luaForgetObjectPointer(&g_CRendertargetPoolClassInfo, pool.get());
    // Begun after the pool has been forgotten, so it covers just the capture and dispose that
    // follow.
    FrameTrace trace(backEnd(), device());
    EXPECT_EQ(tvtest::runLua(L, "assert(screen.texture == nil)\n"
                                "screen:captureLuaRender(ri, function() error('not run') end, true)\n"
                                "screen:dispose()\n"),
              "");
    EXPECT_TRUE(trace.draws().empty());
}

} // namespace
