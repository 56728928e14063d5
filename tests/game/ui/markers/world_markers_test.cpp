// World markers: distance scaling, hanging and standing images, the clip
// test, edge pinning, and the two script functions' texts and errors.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/text/CTextManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "game/ui/markers/paWorldMarkers.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Marker sizes are in pixels of this viewport, while the placed quad is in fractions of it: 40
// pixels of width become 0.2.
constexpr float kW = 200.0f, kH = 100.0f;

// Keeps a scene open around each test, with a camera at the origin looking along +z, so that a
// point on the axis has its z as its distance. Most checks read the quad that placeImageMarker
// fills in rather than drawn pixels.
class WorldMarkers : public windowtest::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(64, 64);
        renderer->beginScene(false);
        // The viewport gets the size used in the calculations, not the 64 by 64 of the window, and
        // the camera's aspect of 2 matches it.
        renderer->getBackEnd()->setViewport(0, 0, int32_t(kW), int32_t(kH));
        camera.set(vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f));
        camera.fov = 60.0f;
        camera.nearPlane = 0.1f;
        camera.farPlane = 100.0f;
        camera.aspect = kW / kH;
        quad = std::make_unique<paScreenTexture>(renderer->getBackEnd());
    }
    void TearDown() override
    {
        // The order matters: Lua holds pointers to the renderer, the texts and the camera, so it
        // closes first. The quad was made from the back end and goes while that still exists, and
        // the scene ends before the base closes the window.
        if (L)
            tvtest::closeLuaState(L);
        quad.reset();
        renderer->endScene();
        WindowTest::TearDown();
    }
    paImageMarker worldMarker(const vec3& pos)
    {
        // The near and far scales keep their defaults, which the distance test expects to be 2 and
        // 0.5. Both positions are set alike, so pinning follows the same point.
        paImageMarker m;
        m.camera = &camera;
        m.pos = m.offscreenPos = pos;
        m.width = m.alignWidth = 40.0f;
        m.height = 20.0f;
        m.nearDist = 5.0f;
        m.farDist = 25.0f;
        return m;
    }
    void openMarkersLua()
    {
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRegisterVec3(scope);
            luaRunClassRegistration(scope, g_CCameraRegistration);
            luaRunClassRegistration(scope, g_CTextManagerRegistration);
            luaRunClassRegistration(scope, g_CRenderInterfaceRegistration);
            luaRegisterWorldMarkers(scope);
        });
        // The classes are registered before these objects are pushed by their class infos. The
        // fixture owns all three objects; the script globals only point to them.
        luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, renderer.get());
        lua_setglobal(L, "ri");
        luaPushObjectPointer(L, &g_CTextManagerClassInfo, &texts);
        lua_setglobal(L, "texts");
        luaPushObjectPointer(L, &g_CCameraClassInfo, &camera);
        lua_setglobal(L, "camera");
    }

    CCamera camera;
    CTextManager texts;
    std::unique_ptr<paScreenTexture> quad;
    lua_State* L = nullptr;
};

TEST_F(WorldMarkers, SizeScalesWithDistance)
{
    // The scale runs linearly between the two distances. At 15 the way is (15 - 5) / (25 - 5) =
    // 0.5, which gives 2 - 0.5 * 1.5 = 1.25 and a width of 1.25 * 40 / 200 = 0.25.
    const struct {
        float distance, scale;
    } cases[] = {
        {2.0f, 2.0f},   // nearer than nearDist: nearScale
        {5.0f, 2.0f},   // at nearDist
        {15.0f, 1.25f}, // halfway: the mean
        {25.0f, 0.5f},  // at farDist
        {60.0f, 0.5f},  // beyond
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(placeImageMarker(worldMarker(vec3(0.0f, 0.0f, c.distance)), kW, kH, *quad)) << c.distance;
        EXPECT_NEAR(quad->x[1] - quad->x[0], c.scale * 40.0f / kW, 1e-5f) << c.distance;
        EXPECT_NEAR(quad->y[1] - quad->y[0], c.scale * 20.0f / kH, 1e-5f) << c.distance;
        EXPECT_NEAR((quad->x[0] + quad->x[1]) * 0.5f, 0.5f, 1e-5f) << "centred on the point";
    }
}

TEST_F(WorldMarkers, PivotHangsOrStands)
{
    // At distance 5 the scale is 2, so the image is 40 pixels or 0.4 high. The pivots must move it
    // by that scaled height to keep an edge on the point.
    paImageMarker m = worldMarker(vec3(0.0f, 0.0f, 5.0f));
    ASSERT_TRUE(placeImageMarker(m, kW, kH, *quad));
    const float centre = (quad->y[0] + quad->y[1]) * 0.5f;
    m.pivot = 1;
    ASSERT_TRUE(placeImageMarker(m, kW, kH, *quad));
    EXPECT_NEAR(quad->y[0], centre, 1e-5f) << "top: hangs below the point";
    m.pivot = 2;
    ASSERT_TRUE(placeImageMarker(m, kW, kH, *quad));
    EXPECT_NEAR(quad->y[1], centre, 1e-5f) << "bottom: stands on it";
}

TEST_F(WorldMarkers, OutOfViewIsSkippedOrPinnedToTheEdge)
{
    float vp[16];
    camera.getViewProjectionMatrix(vp);
    // The point at 10 lies between the near plane at 0.1 and the far plane at 100. The other two
    // are on the view axis, so depth alone puts them outside.
    EXPECT_FALSE(isOutsideClip(vec3(0.0f, 0.0f, 10.0f), vp, 0.98f, 0.98f, 1.0f));
    EXPECT_TRUE(isOutsideClip(vec3(0.0f, 0.0f, -10.0f), vp, 0.98f, 0.98f, 1.0f)) << "behind the camera";
    EXPECT_TRUE(isOutsideClip(vec3(0.0f, 0.0f, 200.0f), vp, 0.98f, 0.98f, 1.0f)) << "beyond the far plane";

    paImageMarker m = worldMarker(vec3(0.0f, 0.0f, -10.0f));
    EXPECT_FALSE(placeImageMarker(m, kW, kH, *quad)) << "nothing without drawOffscreen";
    m.drawOffscreen = true;
    // Points far to either side of the view land on opposite edges, 2 % in.
    int32_t pinnedLeft = 0, pinnedRight = 0;
    // The test does not assume which side of the screen +x falls on. It sorts each result by where
    // it landed, and the counters then demand one on each edge.
    for (const vec3& point : {vec3(-1000.0f, 0.0f, 20.0f), vec3(1000.0f, 0.0f, 20.0f)}) {
        m.pos = m.offscreenPos = point;
        ASSERT_TRUE(placeImageMarker(m, kW, kH, *quad));
        if (quad->x[0] < 0.5f) {
            EXPECT_NEAR(quad->x[0], 0.02f, 1e-6f) << "2 % in from the left edge";
            ++pinnedLeft;
        } else {
            EXPECT_NEAR(quad->x[1], 0.98f, 1e-6f) << "2 % in from the right edge";
            ++pinnedRight;
        }
        // The unscaled width is 40 / 200 = 0.2. At about 1000 away the distance scale would have
        // been 0.5 and the width 0.1.
        EXPECT_NEAR(quad->x[1] - quad->x[0], 40.0f / kW, 1e-6f) << "no distance scaling";
        EXPECT_GE(quad->y[0], 0.02f - 1e-6f);
        EXPECT_LE(quad->y[1], 0.98f + 1e-6f);
        EXPECT_EQ(quad->depth, -1.0f);
    }
    EXPECT_EQ(pinnedLeft, 1);
    EXPECT_EQ(pinnedRight, 1);
}

TEST_F(WorldMarkers, ScreenPositionWithoutCamera)
{
    paImageMarker m;
    // Without a camera the position is in pixels and marks the top left corner: 20 / 200 and 10 /
    // 100 are both 0.1. The image may run past the screen, here to 1.1.
    m.pos = vec3(20.0f, 10.0f, 0.0f);
    m.width = kW;
    m.height = kH;
    m.scale = 3.0f; // not applied on the screen
    ASSERT_TRUE(placeImageMarker(m, kW, kH, *quad));
    EXPECT_FLOAT_EQ(quad->x[0], 0.1f);
    EXPECT_FLOAT_EQ(quad->x[1], 1.1f);
    EXPECT_FLOAT_EQ(quad->y[0], 0.1f);
    EXPECT_FLOAT_EQ(quad->y[1], 1.1f);
}

TEST_F(WorldMarkers, ScriptTextsAndMistakes)
{
    openMarkersLua();
    // runLua answers the error text, so an empty string means that the script ran through.
    EXPECT_EQ(tvtest::runLua(L, "native.showText({renderInterface = ri, textmanager = texts, text = 'Six'})"), "");
    EXPECT_EQ(texts.getCount(), 2) << "the shadow and the text";
    // The manager keeps its entries between calls, so each count needs an empty start.
    texts.clear();
    EXPECT_EQ(tvtest::runLua(L, "native.showText({renderInterface = ri, textmanager = texts, text = 'Six', shadow = false})"),
              "");
    EXPECT_EQ(texts.getCount(), 1);
    texts.clear();
    // This point is far outside the view, and the text must still be added rather than skipped.
    EXPECT_EQ(tvtest::runLua(L, "native.showText({renderInterface = ri, textmanager = texts, text = 'Far', "
                                "camera = camera, pos = native.vec3(-1000, 0, 20), shadow = false})"),
              "");
    ASSERT_EQ(texts.getCount(), 1);
    // Neither a camera nor a texture is given, and the call must still pass without an error.
    EXPECT_EQ(tvtest::runLua(L, "native.showImage({renderInterface = ri, pos = native.vec3(0, 0, 0), width = 4, "
                                "height = 4})"),
              "");
    // Each entry leaves out one required field or gives one of the wrong type. A camera is
    // required for a text only once a position is given, as the earlier calls without either
    // succeed.
    const struct {
        const char* code;
        const char* error;
    } mistakes[] = {
        {"native.showImage({renderInterface = ri})", "the field \"pos\" is required"},
        {"native.showImage({pos = native.vec3(0, 0, 0)})", "the field \"renderInterface\" is required"},
        {"native.showText({renderInterface = ri, text = 'x'})", "the field \"textmanager\" is required"},
        {"native.showText({renderInterface = ri, textmanager = texts})", "the field \"text\" is required"},
        {"native.showText({renderInterface = ri, textmanager = texts, text = 'x', pos = native.vec3(0, 0, 1)})",
         "the field \"camera\" is required"},
        {"native.showImage({renderInterface = ri, pos = native.vec3(0, 0, 0), alpha = 'x'})", "not a number"},
        {"native.showImage({renderInterface = texts, pos = native.vec3(0, 0, 0)})", "not a live CRenderInterface"},
    };
    for (const auto& mistake : mistakes) {
        // The expected words are searched for within the result, so other text around them in the
        // message does not matter.
        const std::string result = tvtest::runLua(L, mistake.code);
        EXPECT_NE(result.find(mistake.error), std::string::npos) << mistake.code << "\n" << result;
    }
}

} // namespace
