// The crack renderer's script init, which hands it the match's crack shape:
// the renderer reads the shape's own cracks, keeps it alive while it does,
// lets it go at dispose, and answers misuse with Lua errors.
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/sceneasset/marks/CPitchCrackRenderer.h"
#include "engine/sceneasset/marks/IPitchCracksGeometry.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "game/app/script/paPitchCrackShapeView.h"
#include "game/rules/pitch/CPitchCracks.h"
#include "tests/game/app/app_lua_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/recording_render_interface.h"
#include "tests/support/render/headless_back_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class PitchCracksInit : public AppLuaFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        start({"app"}, TV_APP_TEST_SCRIPTS);
        gpu = std::make_unique<tvtest::render::HeadlessBackEnd>();
        assets = std::make_unique<paAssetManager>("Game", &renderer, nullptr, nullptr, nullptr, nullptr, nullptr);
        textures = std::make_unique<paTextureManager>(nullptr, nullptr, nullptr, nullptr, gpu->device());
        groups = new CMaterialGroups(&notifier, nullptr);
        shadows = new CShadowStage(nullptr, assets.get(), 64, 64, 2, false, 2);
        luaPushObjectPointer(L, &g_CAssetManagerClassInfo, assets.get());
        lua_setglobal(L, "assets");
        luaPushObjectPointer(L, &g_CTextureManagerClassInfo, textures.get());
        lua_setglobal(L, "textures");
        luaPushObjectHandle(L, groups);
        lua_setglobal(L, "groups");
        luaPushObjectHandle(L, shadows);
        lua_setglobal(L, "shadows");
    }
    void TearDown() override
    {
        ASSERT_EQ(tvtest::runLua(L, "if cracks then cracks:dispose() end; cracks = nil; assets = nil; textures = nil;"
                                    "groups = nil; shadows = nil; collectgarbage(); collectgarbage()"),
                  "");
        AppLuaFixture::TearDown();
        groups = nullptr;
        shadows = nullptr;
        textures.reset();
        assets->unloadAll(true);
        assets.reset();
        gpu.reset();
        PSceneLibrary::shutdown();
    }
    CPitchCrackRenderer* renderer_() const
    {
        lua_getglobal(L, "cracks");
        auto* r = static_cast<CPitchCrackRenderer*>(luaToVoidPointer(L, -1));
        lua_pop(L, 1);
        return r;
    }

    std::unique_ptr<tvtest::render::HeadlessBackEnd> gpu;
    tvtest::RecordingRenderInterface renderer;
    std::unique_ptr<paAssetManager> assets;
    std::unique_ptr<paTextureManager> textures;
    paAssetNotifier notifier{"scenes"};
    CMaterialGroups* groups = nullptr; // lifetime: a handle the Lua state ends
    CShadowStage* shadows = nullptr;   // lifetime: a handle the Lua state ends
};

TEST_F(PitchCracksInit, ReadsTheShapeAndKeepsItUntilDispose)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        local v = native.vec2
        local shape = native.CPitchCracksShape()
        shape:rebuildFromLua({{points = {v(0, 0), v(1, 0), v(2, 0.5)}}, {points = {v(4, 4), v(5, 4)}, opacity = 0.5}})
        cracks = native.CPitchCrackRenderer()
        cracks:init(assets, textures, shape, groups, shadows)
        weak = setmetatable({shape}, {__mode = "v"})
        shape = nil
        collectgarbage(); collectgarbage()
        assert(weak[1], "the renderer keeps the shape")
    )"),
              "");
    const IPitchCracksGeometry* view = renderer_()->shape();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometryCrackCount(), 2);
    EXPECT_EQ(view->geometryTotalPoints(), 5);
    EXPECT_EQ(view->geometryFirstPoint(1), 3);
    EXPECT_EQ(view->geometryPointCount(1), 2);
    EXPECT_EQ(view->geometryPoint(2).y, 0.5f);
    EXPECT_FLOAT_EQ(view->geometryAlpha(1), 1.0f) << "the middle of the first tent";
    EXPECT_EQ(view->geometryHalfWidth(), CPitchCracksShape::kHalfWidth);
    int32_t segments = 0;
    paCrackVertex quads[CPitchCrackRenderer::kVertexCapacity];
    EXPECT_EQ(CPitchCrackRenderer::buildQuads(*view, quads, CPitchCrackRenderer::kVertexCapacity, &segments), 12);
    EXPECT_EQ(segments, 3);
    ASSERT_EQ(tvtest::runLua(L, R"(
        cracks:dispose()
        collectgarbage(); collectgarbage()
        assert(not weak[1], "dispose lets the shape go")
    )"),
              "");
    EXPECT_EQ(renderer_()->shape(), nullptr);
}

TEST_F(PitchCracksInit, MisuseRaisesLuaErrors)
{
    struct Case {
        const char* script;
        const char* says;
    };
    const Case cases[] = {
        {"native.CPitchCrackRenderer():init(assets, textures, 5, groups, shadows)", "CPitchCracksShape"},
        {"native.CPitchCrackRenderer():init(assets, textures, native.CPitchCracksState(), groups, shadows)",
         "CPitchCracksShape"},
        {"native.CPitchCrackRenderer():init(assets, textures, native.CPitchCracksShape(), shadows, groups)",
         "CMaterialGroups"},
        {"native.CPitchCrackRenderer():render(nil, nil)", "CRenderInterface"},
        {"native.CPitchCrackRenderer():init()", "CAssetManager"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.script << ": " << error;
    }
    // Dispose and render before init, or twice, do nothing.
    EXPECT_EQ(tvtest::runLua(L, "local r = native.CPitchCrackRenderer(); r:dispose(); r:dispose()"), "");
}

// A locked-down asset manager takes no new shader database: the script is told.
TEST_F(PitchCracksInit, ALockedDownManagerRaisesInsteadOfStopping)
{
    assets->setLockdown(true);
    const std::string error =
        tvtest::runLua(L, "native.CPitchCrackRenderer():init(assets, textures, native.CPitchCracksShape(), groups, shadows)");
    assets->setLockdown(false);
    EXPECT_NE(error.find("locked down"), std::string::npos) << error;
}

} // namespace
