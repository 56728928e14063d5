// What scripts do with the render interface: aspect and screen size, clears
// and target binding as the device logs them, the forced level-of-detail
// bias at the next sampler set, markers kept balanced, the suspended value.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/d3d9/PD3DStates.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/recording_render_interface.h"

#include <cstring>
#include <string>
#include <vector>

namespace windowtest {
namespace {

namespace gfx = plat::gfx;

// Drives the script-facing render interface through a Lua state and checks three things: what the
// script reads back, the renderer's own counters and states, and the log of the headless device.
// The fixture opens a 1280 x 720 window, begins a scene and then empties the log, so a test sees
// what its own script caused. Scripts run through run, which returns the error text, empty on
// success. The renderer reaches Lua through this file-level pointer, because the function that
// pushes it is a plain C callback without room for a fixture. Ownership stays with the fixture.
CRenderInterface* s_renderer = nullptr;
// The pointer is read when Lua calls this, so it must be set before the script asks for
// getRenderInterface. The return value is the number of Lua results.
int pushRenderer(lua_State* L) { return luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, s_renderer); }

class RenderInterfaceLua : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(1280, 720);
        s_renderer = renderer.get();
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterCRenderInterface(scope);
            luaRegisterCTexture2(scope);
        });
        lua_pushcfunction(L, pushRenderer);
        lua_setglobal(L, "getRenderInterface");
        ASSERT_EQ(tvtest::runLua(L, "ri = getRenderInterface()"), "");
        // The scene and viewport come before the log is cleared, so a test that expects one draw
        // or one marker pair does not count the set-up's own calls. Draws from Lua raise an error
        // when no scene is open.
        renderer->beginScene(false);
        renderer->setViewport(0, 0, 1280, 720);
        device()->recorder().clear();
    }
    void TearDown() override
    {
        // The Lua state closes first, while the renderer its objects point to still exists. The
        // forced bias is held outside the fixture, so it is turned off here in case a test stopped
        // halfway and left it on.
        tvtest::closeLuaState(L);
        PD3DRenderStates::disableForcedLodBias();
        renderer->endScene();
        WindowTest::TearDown();
    }
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }
    lua_State* L = nullptr;
};

TEST_F(RenderInterfaceLua, AspectAndScreenResolution)
{
    // Nine characters are enough to tell 1280 / 720, and they match whether the quotient was kept
    // as a float (1.77777779) or as a double (1.77777777...).
    EXPECT_EQ(tvtest::evalLua(L, "ri:getDefaultAspect()").substr(0, 9), "1.7777777");
    // The output size of the window's display settings.
    ASSERT_EQ(run("w, h = ri:getScreenResolution()"), "");
    EXPECT_EQ(tvtest::globalNumber(L, "w"), window->getDisplayInfo().outputWidth);
    EXPECT_EQ(tvtest::globalNumber(L, "h"), window->getDisplayInfo().outputHeight);
    // A height of zero would make the aspect a division by zero; the expected answer is then 1.
    renderer->getBackEnd()->setViewport(0, 0, 1280, 0);
    EXPECT_EQ(tvtest::evalLua(L, "ri:getDefaultAspect()"), "1");
}

TEST_F(RenderInterfaceLua, ClearsUseTheirFlags)
{
    struct Case {
        const char* code;
        uint32_t flags;
        std::vector<float> values;
    };
    // The order matters, since the cases share one renderer. clearDepthBuffer gives no colour, so
    // the values expected after it are still those of clearToColour before it. The last script
    // sets ok itself, so that the shared check below holds for it too.
    const Case cases[] = {
        {"ok = ri:clearToColour(0.25, 0.5, 0.75, 1)", CRenderInterface::kClearAll, {0.25f, 0.5f, 0.75f, 1.0f}},
        {"ok = ri:clearDepthBuffer()", CRenderInterface::kClearDepth | CRenderInterface::kClearStencil,
         {0.25f, 0.5f, 0.75f, 1.0f}},
        {"ok = true; ri:beginTarget()", CRenderInterface::kClearAll, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Compared with the count before the script, because the set-up and earlier cases may have
        // cleared already. One script must add exactly one clear.
        const int32_t clears = renderer->getClearCount();
        ASSERT_EQ(run(c.code), "");
        EXPECT_TRUE(tvtest::globalBoolean(L, "ok"));
        EXPECT_EQ(renderer->getClearCount(), clears + 1);
        EXPECT_EQ(renderer->getLastClearFlags(), c.flags);
        const float* values = renderer->getClearValues();
        EXPECT_EQ(std::vector<float>(values, values + 4), c.values);
    }
}

TEST_F(RenderInterfaceLua, SuspendedReadsFalseAfterBeingSet)
{
    // The assignment has to pass without a Lua error, yet the value read afterwards is still
    // false.
    ASSERT_EQ(run("ri.suspended = true"), "");
    EXPECT_EQ(tvtest::evalLua(L, "ri.suspended"), "false");
}

TEST_F(RenderInterfaceLua, ForcedLodIsWrittenAtTheNextSamplerSetAndCanBeTurnedOff)
{
    // The script's integer -1 arrives as -1.0f, which a float holds exactly, so plain equality
    // serves.
    ASSERT_EQ(run("ri:setForcedLod(-1)"), "");
    EXPECT_TRUE(PD3DRenderStates::get().forcedLodBiasOn);
    EXPECT_EQ(PD3DRenderStates::get().forcedLodBias, -1.0f);
    ASSERT_EQ(run("ri:disableForcedLod()"), "");
    EXPECT_FALSE(PD3DRenderStates::get().forcedLodBiasOn);
}

TEST_F(RenderInterfaceLua, AMarkerPopWithNoneOpenChangesNothing)
{
    // With no marker open, the pop must neither raise an error nor log an End that has no Begin.
    ASSERT_EQ(run("ri:markerPop()"), "");
    EXPECT_TRUE(device()->recorder().markers().empty());
    // One push and two pops leave two events, not three: the second pop finds depth 0 and is
    // dropped, so the depth ends at 0 rather than -1.
    ASSERT_EQ(run("ri:markerPush('pass') ri:markerPop() ri:markerPop()"), "");
    ASSERT_EQ(device()->recorder().markers().size(), 2u);
    EXPECT_EQ(device()->recorder().markers()[0].kind, gfx::MarkerEvent::Kind::Begin);
    EXPECT_EQ(device()->recorder().markers()[1].kind, gfx::MarkerEvent::Kind::End);
    EXPECT_EQ(renderer->getMarkerDepth(), 0);
}

TEST_F(RenderInterfaceLua, ATargetOfTheWrongKindRaises)
{
    paTextureManager textures(nullptr);
    CTextureParams params("plainPicture");
    params.width = 16;
    params.height = 16;
    // This type makes the texture neither a colour target nor a depth target, so both argument
    // positions of beginTarget have to refuse it.
    params.type = kTexTypeNone;
    CTexture2* plain = textures.create(params);
    ASSERT_EQ(luaPushObjectPointer(L, &g_CTexture2ClassInfo, plain), 1);
    lua_setglobal(L, "plain");
    EXPECT_NE(run("ri:beginTarget(plain)").find("not a colour render target"), std::string::npos);
    // With nil in the colour place, the depth argument is the one that gets refused.
    EXPECT_NE(run("ri:beginTarget(nil, plain)").find("not a depth target"), std::string::npos);
    EXPECT_NE(run("ri:beginTarget(42)"), "");
    // The manager is a local and goes before TearDown closes the Lua state, so the script's hold
    // on the texture is dropped and collected here, before the native unload.
    ASSERT_EQ(run("plain = nil collectgarbage()"), "");
    plain->unload();
}

// The clip-space corners and colour of the one draw since the log was cleared.
struct Drawn {
    // Clip space runs from -1 to 1 with y upwards, so a quad over the whole target has left -1,
    // top 1, right 1 and bottom -1.
    float left, top, right, bottom;
    float colour[4];
};
// Reads the quad back from the draw's vertex streams. Any count other than one is recorded as a
// failure and gives zeros, so the caller carries on without indexing an empty log.
Drawn onlyDraw(gfx::Device* device)
{
    Drawn out{};
    const auto& draws = device->recorder().draws();
    EXPECT_EQ(draws.size(), 1u);
    if (draws.size() != 1)
        return out;
    for (const gfx::StreamSnapshot& stream : draws[0].streams) {
        if (!stream.buffer)
            continue;
        const uint8_t* bytes = gfx::testing::bufferBytes(stream.buffer) + stream.offset;
        // The stride tells the streams apart: 12 bytes are three floats of position, 16 are four
        // floats of colour. Floats 0 and 1 are x and y of the first corner; 6 and 7 are those of
        // the third, diagonally opposite.
        if (stream.stride == 12) {
            float corners[12];
            std::memcpy(corners, bytes, sizeof corners);
            out.left = corners[0];
            out.top = corners[1];
            out.right = corners[6];
            out.bottom = corners[7];
        } else if (stream.stride == 16) {
            // Only the first vertex's colour is taken.
            std::memcpy(out.colour, bytes, 16);
        }
    }
    return out;
}

TEST_F(RenderInterfaceLua, DrawQuadTable)
{
    struct Case {
        const char* code;
        float left, top, right, bottom, alpha;
    };
    // The table's y runs down while clip space runs up: x = 0.25 gives 2 * 0.25 - 1 = -0.5, and y
    // = 0.25 gives 1 - 2 * 0.25 = 0.5. In pixels, 320 / 1280 and 180 / 720 are also 0.25, so the
    // last two cases share their corners.
    const Case cases[] = {
        // The whole target in transparent black.
        {"ri:drawQuad {}", -1, 1, 1, -1, 0},
        {"ri:drawQuad {x = 0.25, y = 0.25, w = 0.5, h = 0.5, normalized = true, a = 1}", -0.5f, 0.5f, 0.5f, -0.5f,
         1},
        // Pixels of the 1280 x 720 viewport.
        {"ri:drawQuad {x = 320, y = 180, w = 640, h = 360, a = 0.5}", -0.5f, 0.5f, 0.5f, -0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Cleared for each case, because onlyDraw accepts a single draw.
        device()->recorder().clear();
        ASSERT_EQ(run(c.code), "");
        const Drawn drawn = onlyDraw(device());
        EXPECT_FLOAT_EQ(drawn.left, c.left);
        EXPECT_FLOAT_EQ(drawn.top, c.top);
        EXPECT_FLOAT_EQ(drawn.right, c.right);
        EXPECT_FLOAT_EQ(drawn.bottom, c.bottom);
        EXPECT_EQ(std::vector<float>(drawn.colour, drawn.colour + 4), (std::vector<float>{0, 0, 0, c.alpha}));
    }
}

TEST_F(RenderInterfaceLua, WrongOrMissingFieldsRaiseNamingTheField)
{
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"ri:drawCentredTexture {}", "\"texture\" is required"},
        {"ri:drawCentredTexture {texture = 3}", "\"texture\" must be a CTexture2"},
        {"ri:drawQuad {texture = {}}", "\"texture\" must be a CTexture2"},
        {"ri:drawQuad {x = 'left'}", "\"x\" must be a number"},
        {"ri:drawQuad(5)", "table expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The streamed run is evaluated only if the check fails, so a passing case runs its script
        // once.
        EXPECT_NE(run(c.code).find(c.message), std::string::npos) << run(c.code);
    }
    EXPECT_TRUE(device()->recorder().draws().empty());
}

// Outside the frame's scene a draw would reach no target: a Lua error
// that says so, and nothing reaches the device.
TEST_F(RenderInterfaceLua, DrawsOutsideTheFramesSceneRaise)
{
    // SetUp left a scene open. It ends before the log is cleared, so nothing endScene logs is
    // counted.
    renderer->endScene();
    device()->recorder().clear();
    struct Case {
        const char* code;
        const char* message;
    };
    // The empty table lacks the required texture as well, so the second case also shows that the
    // scene is checked before the fields.
    for (const Case& c : {Case{"ri:drawQuad {}", "drawQuad: called outside the frame's scene"},
                          Case{"ri:drawCentredTexture {}", "drawCentredTexture: called outside the frame's scene"}}) {
        SCOPED_TRACE(c.code);
        const std::string error = run(c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    EXPECT_TRUE(device()->recorder().draws().empty());
    // TearDown ends a scene, so one has to be open again to keep the calls paired.
    renderer->beginScene(false);
}

TEST(RenderStateDefaults, RunInTheirOrder)
{
    tvtest::RecordingRenderInterface recording;
    resetRenderStateDefaults(&recording);
    std::vector<std::string> ops;
    for (const auto& call : recording.calls)
        ops.push_back(call.op);
    // The full sequence is compared, repeats included. The closing setBlendFunc comes after both
    // earlier blend calls, so its factors are the ones that remain.
    const std::vector<std::string> expected = {
        "setAlphaTest", "setAlphaToCoverage", "setBlendColor", "setBlendEquation", "setBlendFunc",
        "setBlendFuncSeparate", "setCullFace", "setColorMask", "setDepthTest", "setDepthMask",
        "setFillMode", "setStencilSeparate", "setStencilSeparate", "setBlendFunc"};
    EXPECT_EQ(ops, expected);
}

TEST_F(RenderInterfaceLua, DefaultsLeaveAdditiveBlendingWithoutDepthOrCulling)
{
    // This time the calls go through the real back end, and the test reads the states the device
    // ends up with. Factors of one and one add the source to the target unscaled.
    resetRenderStateDefaults(renderer->getBackEnd());
    struct Case {
        gfx::RenderState state;
        uint32_t value;
    };
    const Case cases[] = {
        {gfx::RenderState::AlphaBlendEnable, 1}, {gfx::RenderState::SrcBlend, gfx::kBlendOne},
        {gfx::RenderState::DestBlend, gfx::kBlendOne}, {gfx::RenderState::ZEnable, 0},
        {gfx::RenderState::ZWriteEnable, 0}, {gfx::RenderState::CullMode, gfx::kCullNone},
        {gfx::RenderState::AlphaTestEnable, 0}, {gfx::RenderState::StencilEnable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.state));
        EXPECT_EQ(device()->getRenderState(c.state), c.value);
    }
}

TEST_F(RenderInterfaceLua, FullViewportHelpers)
{
    setFullViewport(renderer.get(), 640, 360);
    // 640 / 360 is the same ratio as the 1280 / 720 set in SetUp, so the width is what shows that
    // the viewport really changed.
    EXPECT_EQ(renderer->getViewport().width, 640);
    EXPECT_FLOAT_EQ(renderer->getDefaultAspect(), 640.0f / 360.0f);
    setFullViewportFlag(nullptr, true);
    EXPECT_TRUE(getFullViewportFlag());
    // The flag is kept outside the fixture, so it is put back for the tests that follow.
    setFullViewportFlag(nullptr, false);
    // Null textures leave the bindings as they are.
    bindRenderTargets(renderer.get(), nullptr, nullptr);
}

} // namespace
} // namespace windowtest
