// A batter dressed by a script through the bound class, streamed through
// the real manager, pool and texture manager until it is loaded, run
// through the per-frame calls, and drawn; and the script's mistakes that
// are Lua errors.
#include "engine/render/camera/CCamera.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "tests/game/charrender/character_visual_fixture.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"

#include <gtest/gtest.h>

namespace {

using tvtest::VisualFixture;
using V = CBrenvaskCharacterVisual;

// Runs the visual through its script binding: objects the C++ side owns are published as Lua
// globals, a script builds and drives the visual with them, and C++ then inspects the result. The
// published objects have to outlive the script's use of them, so a script lets go of its visual
// before the test ends.
class CharVisualScript : public VisualFixture {
protected:
    // Publishes a bare pointer with its class information. The object may be a local, like the
    // culling stage below, so Lua must not be left to use it after the test.
    void setGlobal(const char* name, const paLuaClassInfo* info, void* object)
    {
        luaPushObjectPointer(L, info, object);
        lua_setglobal(L, name);
    }
};

TEST_F(CharVisualScript, ABatterStreamsInIsDrivenEachFrameAndDraws)
{
    // Needed for the draw at the end, and made before anything loads so that it is there while the
    // head streams in.
    tvtest::render::HeadlessBackEnd gpu(64, 64);
    const tvtest::ComponentFiles head = tvtest::makeComponent(1, {tvtest::material("maya-cloth", "opaque")});
    // The head's description and its index and vertex data go in under the catalogue's base head
    // path. That makes component 0 the one the test can expect to load and draw.
    blobs.add("characters/heads/base/base.modelcomponent", {head.description, {}, 2});
    blobs.add("characters/heads/base/base.vbo", {charpack::writeIndexPart(head.indices), head.vertices, 2});
    CCullingStage culling;
    setGlobal("manager", &g_CCharacterManagerClassInfo, manager.get());
    setGlobal("catalogue", &g_CCricketCharacterAssetMapClassInfo, &catalogue);
    setGlobal("skeleton", &g_CCharacterSkeletonClassInfo, &skeleton);
    setGlobal("jobs", &g_CJobManagerClassInfo, jobs.get());
    setGlobal("culling", &g_CCullingStageClassInfo, &culling);
    // Publishes the updateTextures() the script calls in its loop, so it has to come before the
    // script.
    publishUpdateTextures();
    // Builds the visual, checks that it starts empty, then configures it and asks for loading.
    // Each turn updates the visual first, then the manager and the textures, so requests made in a
    // turn can advance in the same turn. The skinning, body-shape and job calls run from the first
    // frame, so they must cope with a visual that is still streaming. The limit of 100 turns makes
    // a stuck load fail instead of hanging. batRotation is set only after loading, as binding
    // would overwrite an earlier value.
    ASSERT_EQ(tvtest::runLua(L, R"(
        visual = CBrenvaskCharacterVisual(manager, catalogue, skeleton, CLighting())
        assert(not visual:isDisposed() and not visual.wantLoaded and visual.characterModel == nil)
        assert(visual.rootNode == nil and visual.batRootNode == nil and visual.hatJoint == nil)
        local config = CCricketCharacterVisualConfig()
        visual:setConfig(config, CCricketUniformVisualConfig(), "Batter", CCricketPlayerExtraConfig(), true,
                         CCricketUniformTeamIdentityConfig(), false, 3)
        visual:registerWithCullingStage(culling)
        visual:setWantLoaded(true)
        assert(visual.wantLoaded)
        visual.lookAt = vec3(0, 1.5, 4)
        visual.lookAtTurnRateScale = 2
        CBrenvaskCharacterVisual.setBobbleHead(0)
        CBrenvaskCharacterVisual.setHeadScaleInfluence(0.5)
        CBrenvaskCharacterVisual.testFaceMode(false)
        frames = 0
        while not visual:isLoaded() and frames < 100 do
            visual:update(bodyRules, springSettings, locators, springs)
            manager:update()
            updateTextures()
            visual:beginUpdateSkinning(jobs)
            visual:updateSkinning()
            visual:endUpdateSkinning()
            visual:updateBodyShapeLocal()
            visual:updateBodyShapeWorld(CCricketHeadLookAtConfig())
            visual:kickJob(jobs, 1 / 60, true, false, false, "batter")
            visual:waitJob(jobs)
            frames = frames + 1
        end
        assert(visual:isLoaded(), "loaded within the bound")
        assert(visual.characterModel ~= nil, "model")
        assert(visual.rootNode ~= nil, "root")
        assert(visual.hatJoint ~= nil and visual.eyewearJoint ~= nil, "bound")
        assert(visual.batRotation == 0 and visual.lookAt.z == 4 and visual.lookAtTurnRateScale == 2)
        visual.batRotation = 0.5 -- once bound: binding sets the bat joint's angle
        assert(visual.batRotation == 0.5)
        assert(type(visual.isFaceProtected) == "boolean")
        -- The decorator set lives as long as the visual holds it.
        visual.uniformDecorator = CUniformDecorator()
        collectgarbage()
        collectgarbage()
        visual.uniformDecorator:endEdit()
    )"),
              "");
    // Shows that loading took several polls, so the loop really ran the per-frame calls on an
    // unfinished visual.
    EXPECT_GT(tvtest::globalNumber(L, "frames"), 2) << "the head's reads take polls";
    lua_getglobal(L, "visual");
    V* visual = luaCheckArgument<V*>(L, lua_gettop(L));
    // The match state takes the visual as the player's bat-state link.
    EXPECT_EQ(luaCheckArgument<CBatStateLink*>(L, lua_gettop(L)), static_cast<CBatStateLink*>(visual));
    // The pointer stays good after the pop because the Lua global still holds the visual. The last
    // script clears that global, so the pointer must not be used after it.
    lua_pop(L, 1);
    ASSERT_NE(visual, nullptr);
    ASSERT_TRUE(visual->characterModel()->isComponentLoaded(0));

    CCamera camera;
    // Ten units back from the origin and looking along +z, so a figure near the origin lies
    // between the near plane at 0.1 and the far plane at 1000.
    camera.set(vec3(0, 0, -10), vec3(0, 0, 1), vec3(0, 1, 0));
    camera.setNear(0.1f);
    camera.setFar(1000.0f);
    // Set up before the scene begins, so the visual's draws are recorded.
    tvtest::render::FrameTrace trace(gpu.renderInterface(), gpu.device());
    ASSERT_TRUE(gpu.beginScene());
    visual->draw(gpu.renderInterface(), camera);
    ASSERT_TRUE(gpu.endScene());
    // Fatal on purpose: with no draws the loop below would check nothing and pass.
    ASSERT_FALSE(trace.draws().empty()) << "the head's submesh draws";
    for (const tvtest::render::FrameTrace::Draw& draw : trace.draws())
        EXPECT_NE(draw.record, nullptr);

    // Undoes everything in order. The visual leaves the culling stage while that local still
    // exists, the update after setWantLoaded(false) gives the model back, and dispose() comes
    // before the last reference is dropped. Collecting here frees the visual while the manager and
    // skeleton are still alive.
    ASSERT_EQ(tvtest::runLua(L, R"(
        visual:deregisterWithCullingStage(culling)
        visual:setWantLoaded(false)
        visual:update(bodyRules, springSettings, locators, springs)
        assert(visual.characterModel == nil)
        visual:dispose()
        assert(visual:isDisposed())
        visual = nil
        collectgarbage()
    )"),
              "");
}

TEST_F(CharVisualScript, MistakesAreLuaErrors)
{
    setGlobal("manager", &g_CCharacterManagerClassInfo, manager.get());
    setGlobal("catalogue", &g_CCricketCharacterAssetMapClassInfo, &catalogue);
    setGlobal("skeleton", &g_CCharacterSkeletonClassInfo, &skeleton);
    // Each wrong call is made through pcall, which hands the error back as a value. Methods are
    // passed as v.setConfig with v as first argument, since pcall takes a plain function. The
    // messages must name the culprit: the unknown category, or defaultMaxSpringDist when the
    // tables are empty. The true given to find() makes it search for plain text instead of a
    // pattern.
    ASSERT_EQ(tvtest::runLua(L, R"(
        assert(not pcall(CBrenvaskCharacterVisual), "no arguments")
        assert(not pcall(CBrenvaskCharacterVisual, manager, catalogue, skeleton), "no lighting")
        assert(not pcall(CBrenvaskCharacterVisual, catalogue, catalogue, skeleton, CLighting()), "no manager")
        local v = CBrenvaskCharacterVisual(manager, catalogue, skeleton, CLighting())
        local ok, err = pcall(v.setConfig, v, CCricketCharacterVisualConfig(), CCricketUniformVisualConfig(),
                              "wicketkeeper", CCricketPlayerExtraConfig(), true, CCricketUniformTeamIdentityConfig(),
                              false)
        assert(not ok and err:find("wicketkeeper", 1, true), tostring(err))
        ok, err = pcall(v.update, v, {}, {}, {}, {})
        assert(not ok and err:find("defaultMaxSpringDist", 1, true), tostring(err))
        assert(not pcall(v.update, v, 1, 2, 3, 4), "tables, not numbers")
        v:dispose()
    )"),
              "");
}

} // namespace
