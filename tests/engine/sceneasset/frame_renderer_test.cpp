// The frame renderer: its bound object, the frame update around the views,
// and both pass lists read off the recording doubles' log: which stage runs
// under which switch, in which order, and that every pass gives its targets
// back to the pool.
#include "tests/engine/sceneasset/frame_renderer_fixture.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/render/gpu/CIRenderTask.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/frame/CRendererDebugger.h"

#include <cmath>

namespace {

using namespace frametest;

// Drives a CRenderer from outside and checks it by what it leaves behind. A test sets switches on
// the graphics settings, the renderer's own fields and the linked doubles, calls frame(), and then
// reads the string log the doubles write, the pool's lent count, the shader globals and the
// renderer's last-frame accessors. The log holds the calls of the latest frame only, so each check
// belongs right after its frame. Behaviour that depends on a previous frame, such as luminance
// blending and camera cuts, needs at least two frames, and the adapted luminance stays lent until
// dispose().
float globalValue(const char* name) { return findShaderGlobal(name)->getValue().value.vector[0]; }

// ---- the object ---------------------------------------------------------------------

TEST(FrameRendererObject, ScriptsReadTheDefaultsAndMeetArgumentErrors)
{
    lua_State* L = sceneLuaState();
    CGraphicsSettings bloomGraphics(true);
    luaPushObjectPointer(L, &g_CGraphicsSettingsClassInfo, &bloomGraphics);
    lua_setglobal(L, "bloomGraphics");
    // The fish-eye inner radius is compared with a tolerance because 0.6 has no exact float value,
    // while 0.5 and 5.0 do and can be compared directly. Turning off softPunchThroughEnabled must
    // leave cutsceneQualityMode on, which shows that writing one switch does not disturb another.
    // After dispose the stages read back as nil, so a script can still query a disposed renderer.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local r = native.CRenderer()
        local c = r.clearColour
        assert(c.x == 1 and c.y == 0 and c.z == 1 and c.w == 0)
        assert(r.transparencyDistance == 5.0)
        assert(math.abs(r.fishEyeInner - 0.6) < 1e-6 and r.fishEyeOuter == 0.5)
        assert(r.softPunchThroughEnabled and r.cutsceneQualityMode and r.pitchLines)
        assert(r.antiAlias and r.allowFilmgrain and r.renderTargetScalable and r.renderTransparenciesBeforeShadows)
        assert(not r.secondUniverse and not r.restoreColour and not r.fishEyeEnabled)
        assert(r.pipTextureW == 1 and r.pipU1 == 1 and r.pipV1 == 1 and r.pipX == 0)
        assert(r.dofStage == nil and r.lighting == nil and r.pipCamera == nil)
        -- Stages are kept and read back; a cleared picture-in-picture camera reads nil.
        local bloom = native.CBloomStage(bloomGraphics)
        r:setBloomStage(bloom)
        assert(r.bloomStage == bloom)
        local lighting = native.CLighting()
        r.lighting = lighting
        assert(r.lighting == lighting)
        r.pipCamera = native.CCamera()
        assert(r.pipCamera ~= nil)
        r.pipCamera = nil
        assert(r.pipCamera == nil)
        r.softPunchThroughEnabled = false
        assert(not r.softPunchThroughEnabled and r.cutsceneQualityMode)
        r:dispose()
        assert(r.bloomStage == nil and r.lighting == nil)
    )lua"),
              "");
    struct Case {
        const char* script;
        const char* message;
    };
    // Nil and an object of another class must both fail, and the error has to name the class that
    // was expected. Only that name is searched for, so the rest of the message may change without
    // breaking the test.
    const Case cases[] = {
        {"native.CRenderer().lighting = nil", "CLighting"},
        {"native.CRenderer():setBloomStage(native.CPostZFogStage(0, 1, 0))", "CBloomStage"},
        {"native.CRenderer():setCulling(nil)", "CCullingStage"},
        {"native.CRenderer():render(nil, native.CCamera())", "CRenderInterface"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
    // The script global points at a local of this test, so it is dropped, and a full collection
    // run, while the object still exists.
    EXPECT_EQ(tvtest::runLua(L, "bloomGraphics = nil collectgarbage()"), "");
}

TEST(FrameRendererObject, ClearBuffersAndHistoryStartAsSpecified)
{
    CRenderer r;
    EXPECT_EQ(r.clearFlags, 0xBu);
    struct Case {
        bool colour, depth;
        uint32_t flags;
    };
    // One renderer goes through all four cases, so each call has to replace the flags and not add
    // to them: after the initial 0xB, colour alone must give 1. Colour contributes 1 and depth
    // contributes 0xA, and the two together give 0xB again.
    for (const Case& c : {Case{true, false, 1}, Case{false, false, 0}, Case{false, true, 0xA}, Case{true, true, 0xB}}) {
        r.setClearBuffers(c.colour, c.depth);
        EXPECT_EQ(r.clearFlags, c.flags) << c.colour << c.depth;
    }
    EXPECT_EQ(r.cameraHistoryIndex(), 0);
    // The index starts at 0, so slot 1 is the one a first frame would look back at. It already
    // holds a usable forward vector and matrix instead of zeros.
    EXPECT_EQ(r.cameraHistory(1).forward.z, 1.0f);
    EXPECT_EQ(r.cameraHistory(1).viewProjection[0], 1.0f);
    EXPECT_EQ(r.opaqueRenderList().passFilter, CullingBTree::kOpaqueOnly);
    EXPECT_EQ(r.transparentRenderList().passFilter, CullingBTree::kTranslucentOnly);
    r.dispose(); // no luminance target: only the references go
}

class FrameRenderer : public FrameRendererTest {};

TEST_F(FrameRenderer, FloorMarkerLayersAndCullingRegistrations)
{
    renderer->setFloorMarkersScene(scene, "renderstage.groundmarkers");
    EXPECT_EQ(renderer->floorMarkersRoot(), scene->getLayerRoot(1));
    renderer->setFloorMarkersScene(scene, "no.such.layer");
    EXPECT_EQ(renderer->floorMarkersRoot(), scene->getLayerRoot(0)) << "an unknown name is the environment";
    // The game scene has no third root: nothing is stored and nothing read
    // out of its two.
    renderer->setFloorMarkersScene(scene, "renderstage.crowdsprites");
    // The call before this one had stored root 0, so a null here shows that the old root does not
    // linger when the new layer has none.
    EXPECT_EQ(renderer->floorMarkersRoot(), nullptr);

    // The fixture's own setCulling already registered the opaque and the transparent list, hence
    // 2. Setting the same stage again does not remove the earlier pair, so the count goes to 4,
    // and moving to another stage must remove all four and not just the last two.
    EXPECT_EQ(culling.treeCount(), 2);
    renderer->setCulling(&culling);
    EXPECT_EQ(culling.treeCount(), 4) << "each call registers both lists again";
    CCullingStage other;
    renderer->setCulling(&other);
    EXPECT_EQ(culling.treeCount(), 0) << "a replaced stage keeps no list of a renderer that may go";
    EXPECT_EQ(other.treeCount(), 2);
    // The renderer is destroyed while the local stage is still alive, because its destructor has
    // to reach the stage to take both lists out.
    renderer.reset();
    EXPECT_EQ(other.treeCount(), 0);
}

TEST_F(FrameRenderer, ScriptsMeetErrorsForFramesThatCannotRun)
{
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, renderInterface.get());
    lua_setglobal(L, "ri");
    luaPushObjectPointer(L, &g_CCullingStageClassInfo, &culling);
    lua_setglobal(L, "culling");
    luaPushObjectPointer(L, &g_CGraphicsSettingsClassInfo, settings.get());
    lua_setglobal(L, "settings");
    struct Case {
        const char* script;
        const char* message;
    };
    // Each script supplies one more thing than the one before, so each stops at the next check:
    // first the settings, then the culling stage, then the scene. Reordering the checks in render
    // would change which message a script meets.
    const Case cases[] = {
        {"native.CRenderer():render(ri, native.CCamera())", "no graphics settings"},
        {"local r = native.CRenderer(); r.graphicsSettings = settings; r:render(ri, native.CCamera())",
         "no culling stage"},
        {"local r = native.CRenderer(); r.graphicsSettings = settings; r:setCulling(native.CCullingStage()); "
         "r:render(ri, native.CCamera())",
         "no scene"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
    // The fixture's culling stage has a scene, so the only thing still wanting is beginScene on
    // the render interface.
    const std::string outside = tvtest::runLua(L, "local r = native.CRenderer(); r.graphicsSettings = settings; "
                                                  "r:setCulling(culling); r:render(ri, native.CCamera())");
    EXPECT_NE(outside.find("outside the frame's scene"), std::string::npos) << outside;
    // With everything in place a script's frame runs (placeholder stages, and
    // a shadow stage without a pool, draw nothing).
    renderInterface->beginScene(false);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local r = native.CRenderer()
        r.graphicsSettings = settings
        r:setCulling(culling)
        r:setBloomStage(native.CBloomStage(settings))
        r:setShadows(native.CShadowStage(nil, nil, nil, 64, 64, 2, false, 1))
        r:render(ri, native.CCamera())
        r:dispose()
    )lua"),
              "");
    renderInterface->endScene();
    // The script that failed outside the frame's scene had registered its renderer with the
    // fixture's culling stage and never reached a dispose. Collecting that renderer is what
    // removes its two lists, so the count below is meaningful only after this full collection.
    // Clearing the globals also ends the scripts' hold on fixture objects.
    EXPECT_EQ(tvtest::runLua(L, "ri, culling, settings = nil, nil, nil collectgarbage()"), "");
    EXPECT_EQ(culling.treeCount(), 2) << "the script's renderer left the culling stage: the fixture's stays";
}

// A shadow stage's actor shadow models from a script: a capacity no stage
// can have and arguments of the wrong kind are Lua errors; the mesh name is
// the script's to read and change.
TEST_F(FrameRenderer, ShadowStageActorModelsFromScripts)
{
    lua_State* L = sceneLuaState();
    // The first script fails in the constructor, and the message must quote the rejected capacity.
    // The other two use a valid capacity of 1, so their errors can come only from the argument: a
    // number or a plain table where a CModel is expected.
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"native.CShadowStage(nil, nil, nil, 64, 64, -1, false, 1)", "caster model capacity -1"},
        {"native.CShadowStage(nil, nil, nil, 64, 64, 1, false, 1):loadActorShadowModel(nil, 5)", "CModel"},
        {"native.CShadowStage(nil, nil, nil, 64, 64, 1, false, 1):detachShadowCasterModel({})", "CModel"},
    };
    for (const auto& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = native.CShadowStage(nil, nil, nil, 64, 64, 1, false, 1)
        assert(s.shadowMeshFilename == "Players/A00_Common/playerbody_shadow.gz")
        s.shadowMeshFilename = ""
        assert(s.shadowMeshFilename == "")
        s:dispose()
    )lua"),
              "");
}

// ---- the frame update ----------------------------------------------------------------

class FrameUpdate : public FrameRendererTest {};
// These classes add nothing to the fixture. Googletest takes the suite name from the class, so
// separate names let a group of tests be filtered and reported by itself.
class FramePassOrder : public FrameRendererTest {};
class ReducedPassList : public FrameRendererTest {};
class LuminanceAdaptation : public FrameRendererTest {};
class CameraHistory : public FrameRendererTest {};

TEST_F(FrameUpdate, GammaGoesToBothGlobals)
{
    const struct {
        float gamma, expected;
    } cases[] = {{0.0f, 0.6f}, {0.5f, 2.2f}, {1.0f, 3.8f}};
    for (const auto& c : cases) {
        settings->gamma = c.gamma;
        frame();
        EXPECT_NEAR(globalValue("paGammaCorrection"), c.expected, 1e-6f) << c.gamma;
        EXPECT_NEAR(globalValue("paOutputGamma"), c.expected, 1e-6f) << c.gamma;
    }
    EXPECT_EQ(findShaderGlobal("CameraPos")->getValue().value.vector[1], 2.0f);
}

TEST_F(FrameUpdate, BakerIsControlledFromTheTimeOfDay)
{
    Doubles d(&log);
    linkAll(*renderer, d);
    // Still baking with a rebake asked for: the bake is aborted, the wipe
    // state copied, and the request kept until the baker is done.
    d.baker.done = false;
    d.time.rebake = true;
    d.transition.frozen = true;
    frame();
    EXPECT_TRUE(d.baker.aborted);
    EXPECT_TRUE(d.baker.wipeCovered);
    EXPECT_TRUE(d.time.rebake);
    EXPECT_FALSE(contains(log, "baker.rebake"));
    // Without a transition the wipe state stays.
    renderer->screenTransition.clear();
    d.baker.wipeCovered = true;
    frame();
    EXPECT_TRUE(d.baker.wipeCovered);
    // Done: rebaked along the sun by day, straight down at night.
    d.baker.done = true;
    // The request made before the first frame is still pending, so this frame hands it to the
    // baker and clears it. The night frame that follows therefore calls the baker with no rebake
    // asked for, although the direction is still updated.
    frame();
    EXPECT_TRUE(d.baker.lastRebake);
    EXPECT_FALSE(d.time.rebake) << "consumed once the baker is done";
    EXPECT_EQ(d.baker.lastDirection.y, d.time.sun.y);
    d.time.night = true;
    frame();
    EXPECT_EQ(d.baker.lastDirection.x, 0.0f);
    EXPECT_EQ(d.baker.lastDirection.y, -1.0f);
    EXPECT_FALSE(d.baker.lastRebake);
    // Without a time of day the lighting's lamp gives the direction.
    renderer->timeOfDay.clear();
    // The time of day still says night, but it is no longer linked, so the straight-down direction
    // must give way to the lamp's x and y.
    d.lighting.lamp = vec4(0.5f, 0.25f, 0.0f, 0.0f);
    frame();
    EXPECT_EQ(d.baker.lastDirection.x, 0.5f);
    EXPECT_EQ(d.baker.lastDirection.y, 0.25f);
}

TEST_F(FrameUpdate, FlareIsAimedAtTheSunAndTheTaskBracketsTheFrame)
{
    Doubles d(&log);
    linkAll(*renderer, d);
    FakeBigscreen screen(&log, "bigScreen");
    FakeBatWear wear(&log, "batWear");
    FakeDecorator decorator(&log, "decorator");
    link<IBigscreenFrame>(renderer->bigScreen, &screen);
    link<IBatWearFrame>(renderer->batVisualDegradation, &wear);
    // The decorator is reached through a global and lives on this test's stack, so it is installed
    // for a single frame and taken out again before the checks.
    setGlobalUniformDecorator(&decorator);
    frame();
    setGlobalUniformDecorator(nullptr);
    EXPECT_TRUE(inOrder(log, {"flare.updateFlares", "bigScreen.update", "decorator.frameStep", "task.start",
                              "batWear.draw", "baker.rebake", "shadows.updateCasterBounds"}))
        << ::testing::PrintToString(log);
    // The first light follows the sun and the second has its height negated. The w of 0 makes the
    // first a direction, which a translation does not move, and not a position.
    EXPECT_EQ(d.flare.lights[0].y, d.time.sun.y);
    EXPECT_EQ(d.flare.lights[1].y, -d.time.sun.y);
    EXPECT_EQ(d.flare.lights[0].w, 0.0f);
    EXPECT_EQ(log.front(), "flare.updateFlares");
    // The order helper accepts other calls in between: the wear and baker calls matched above fall
    // between two neighbours of this list. The checks on front() and back() are the strict ones,
    // with the flare update before the task starts and nothing after it finishes.
    EXPECT_TRUE(inOrder(log, {"task.start", "shadows.updateCasterBounds", "crowd.kickVisibility", "wearTile.render",
                              "grassTile.render", "lib.beginScene", "lib.copyColourAndDepth", "task.finish"}));
    EXPECT_EQ(log.back(), "task.finish");
}

TEST_F(FrameUpdate, DofAndBloomOffSelectTheReducedList)
{
    Doubles d(&log);
    linkAll(*renderer, d);
    // Only 0 for both settings selects the reduced list; one nonzero value, 1 or 2, is enough for
    // the full one. Each list is recognised by a call the other does not make, and both calls are
    // checked in every case, so a frame that ran both lists or neither would fail.
    const struct {
        int32_t dof, bloom;
        bool reduced;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 2, false}, {2, 1, false}};
    for (const auto& c : cases) {
        settings->dof = c.dof;
        settings->bloom = c.bloom;
        frame();
        EXPECT_EQ(contains(log, "lib.classifyPost"), !c.reduced) << c.dof << c.bloom;
        EXPECT_EQ(contains(log, "lib.toneMapPlayerThumbnail"), c.reduced) << c.dof << c.bloom;
    }
}

TEST_F(FrameUpdate, TiledCaptureRendersTheViewTilesPlusTwoTimes)
{
    CScreenshotService shots;
    renderer->setScreenshot(&shots);
    // With n tiles a side the count is n * n + 2: 1 gives 3, 2 gives 6 and 3 gives 11.
    const struct {
        int32_t tiles, views;
    } cases[] = {{1, 3}, {2, 6}, {3, 11}};
    for (const auto& c : cases) {
        // Served at a key no serving point of the frame uses: only the loop runs.
        shots.tiledScreenshot(nullptr, "poster.bmp", c.tiles, 0, 99);
        frame();
        EXPECT_EQ(renderer->lastViewCount(), c.views) << c.tiles;
        EXPECT_FALSE(shots.hasTiledRenderRequest());
        // The request is used up by one frame, so the next must fall back to a single view without
        // being told to.
        frame();
        EXPECT_EQ(renderer->lastViewCount(), 1);
    }
    // The service is a local of this test, so the renderer lets go of it before it is destroyed.
    renderer->setScreenshot(nullptr);
}

class FrameUpdateFullHd : public FrameRendererTest {
protected:
    FrameUpdateFullHd()
    {
        // The constructor runs before SetUp, so the window size is in place by the time the
        // fixture is set up.
        windowWidth = 1920;
        windowHeight = 1080;
    }
};

TEST_F(FrameUpdateFullHd, PictureInPictureScalesFromTheLayoutSpace)
{
    Doubles d(&log);
    link<IPipModelFrame>(renderer->strikerModel, &d.striker);
    CTexture2* texture = pool->acquire(4, 4, kTexA8R8G8B8, false);
    renderer->pipTexture.reset(texture);
    CCamera pip;
    pip.farPlane = 50.0f;
    pip.nearPlane = 1.0f;
    renderer->setPipCamera(&pip);
    // The rectangle is given in a 1280 x 720 layout and scaled to the window: 1920 / 1280 = 1.5,
    // so x 640 becomes 960, y 360 becomes 540, and the 320 x 180 size becomes 480 x 270.
    renderer->pipX = 640;
    renderer->pipY = 360;
    renderer->pipW = 320;
    renderer->pipH = 180;
    frame();
    ASSERT_TRUE(contains(log, "striker.draw"));
    EXPECT_EQ(d.striker.viewport.x, 960);
    EXPECT_EQ(d.striker.viewport.y, 540);
    EXPECT_EQ(d.striker.viewport.width, 480);
    EXPECT_EQ(d.striker.viewport.height, 270);
    // The model is drawn with planes of 200 and 3000 whatever the camera says; the values 1 and 50
    // were picked to differ from them. The camera's own far plane must return after the draw, and
    // so must the full-window viewport.
    EXPECT_EQ(d.striker.farPlane, 3000.0f);
    EXPECT_EQ(d.striker.nearPlane, 200.0f);
    EXPECT_EQ(renderer->pipCameraValue()->farPlane, 50.0f) << "the planes are put back";
    EXPECT_EQ(renderInterface->getViewport().width, 1920);
    // Without a model the view is skipped.
    renderer->strikerModel.clear();
    frame();
    EXPECT_FALSE(contains(log, "striker.draw"));
    // The test acquired this texture itself, so no frame gives it back and the test has to.
    pool->release(texture);
}

// ---- the pass lists ---------------------------------------------------------------------

// The image-chain and scene stages whose presence a switch decides.
const std::initializer_list<const char*> kSwitched = {
    "fog.", "flare.render", "flare.runOcclusionTests", "dof.", "bloom.", "rain.", "ao.", "hotSpot.",
    "lib.fxaa", "lib.classifyPost", "lib.blendTexture", "lib.bindColour", "lib.blendTexturePremultiplied"};

TEST_F(FramePassOrder, SwitchTable)
{
    // The defaults describe a frame with everything on except the hot spot, so a case sets only
    // what it is about. The integer fields are settings values, where 0 means off, and the
    // booleans are the presence or activity of a stage or a switch on the renderer or library.
    struct Case {
        const char* name = "";
        bool hotSpot = false, fog = true, flare = true;
        int32_t dof = 1, bloom = 1;
        bool readableDepth = true, antiAlias = true;
        int32_t antialiasing = 1;
        bool rain = true, ao = true, tilePass = false;
        Log expected; // the switched calls of the second frame, in order
    };
    // The full order, kept in one place: cases that lose a single call copy it and erase that
    // call, so a deliberate change of order is made here. Cases that lose several calls or swap
    // one spell out their own list and need the same change.
    const Log all = {"lib.classifyPost",   "lib.blendTexture", "ao.render",    "flare.runOcclusionTests",
                     "bloom.render",       "lib.fxaa",         "fog.render",   "dof.render",
                     "rain.render",        "flare.render",     "lib.blendTexturePremultiplied"};
    std::vector<Case> cases;
    cases.push_back(Case{});
    cases.back().name = "everything on";
    cases.back().expected = all;
    {
        Case c;
        c.name = "hot spot";
        c.hotSpot = true;
        // The hot spot filter takes the place of ambient occlusion, bloom, fog, depth of field,
        // rain and flare together. Luminance adaptation and FXAA still run around it.
        c.expected = {"lib.classifyPost", "lib.blendTexture", "hotSpot.render", "lib.fxaa"};
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "depth not readable";
        c.readableDepth = false;
        // Fog, depth of field and both flare calls need to read the depth, so they go. Rain does
        // not, and since it draws into the overlay, the premultiplied blend at the end stays.
        c.expected = {"lib.classifyPost", "lib.blendTexture", "ao.render",   "bloom.render",
                      "lib.fxaa",         "rain.render",      "lib.blendTexturePremultiplied"};
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "depth not readable, no rain";
        c.readableDepth = false;
        c.rain = false;
        // With the rain gone as well nothing draws into the overlay, so there is neither a clear
        // nor a final blend.
        c.expected = {"lib.classifyPost", "lib.blendTexture", "ao.render", "bloom.render", "lib.fxaa"};
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "no rain: the overlay is cleared for the flare";
        c.rain = false;
        // When rain runs, no separate clear is expected. Without it, lib.bindColour appears in its
        // place ahead of the flare, so the flare does not draw over old contents of the overlay.
        c.expected = {"lib.classifyPost", "lib.blendTexture", "ao.render",   "flare.runOcclusionTests",
                      "bloom.render",     "lib.fxaa",         "fog.render",  "dof.render",
                      "lib.bindColour",   "flare.render",     "lib.blendTexturePremultiplied"};
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "no rain, no flare: no overlay";
        c.rain = false;
        c.flare = false;
        c.expected = {"lib.classifyPost", "lib.blendTexture", "ao.render",  "bloom.render",
                      "lib.fxaa",         "fog.render",       "dof.render"};
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "dof and bloom values 0 but one on";
        c.dof = 0;
        // Bloom at 2 keeps the frame on the full list although dof is 0, so the only difference is
        // that dof.render is missing. Setting bloom to 0 as well would switch to the reduced list
        // and test something else.
        c.bloom = 2;
        c.expected = all;
        // The name must match an entry of the full list exactly: when find returns end(), erasing
        // it is undefined behaviour. The same holds for the cases below.
        c.expected.erase(std::find(c.expected.begin(), c.expected.end(), "dof.render"));
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "bloom value 0";
        c.bloom = 0;
        c.expected = all;
        c.expected.erase(std::find(c.expected.begin(), c.expected.end(), "bloom.render"));
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "antiAlias off";
        // FXAA needs both this renderer switch and a nonzero antialiasing setting. This case and
        // the next turn off one each, so neither can stand in for the other.
        c.antiAlias = false;
        c.expected = all;
        c.expected.erase(std::find(c.expected.begin(), c.expected.end(), "lib.fxaa"));
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "antialiasing setting 0";
        c.antialiasing = 0;
        c.expected = all;
        c.expected.erase(std::find(c.expected.begin(), c.expected.end(), "lib.fxaa"));
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "ambient occlusion inactive";
        c.ao = false;
        c.expected = all;
        c.expected.erase(std::find(c.expected.begin(), c.expected.end(), "ao.render"));
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "no fog stage";
        c.fog = false;
        c.expected = all;
        c.expected.erase(std::find(c.expected.begin(), c.expected.end(), "fog.render"));
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new renderer so that no adapted luminance or camera history carries
        // over; otherwise the check that the first frame blends nothing would fail from the second
        // case on. A new renderer has none of the fixture's wiring, so culling, settings, pool and
        // library are connected again.
        renderer = std::make_unique<CRenderer>();
        renderer->setCulling(&culling);
        renderer->setGraphicsSettings(settings.get());
        renderer->setRenderTargetPool(pool.get());
        link<IFramePassLibrary>(renderer->postProcessing, library.get());
        Doubles d(&log);
        linkAll(*renderer, d);
        FakeHotSpot hotSpot(&log, "hotSpot");
        hotSpot.enabled = c.hotSpot;
        link<IHotSpotFilterFrame>(renderer->hotSpotFilter, &hotSpot);
        // Stages are removed only after linkAll, which would otherwise put them back.
        if (!c.fog)
            renderer->postZFogStage.clear();
        if (!c.flare)
            renderer->pizazzStage.clear();
        settings->dof = c.dof;
        settings->bloom = c.bloom;
        settings->antialiasing = c.antialiasing;
        renderer->antiAlias = c.antiAlias;
        library->readableDepth = c.readableDepth;
        d.rain.active = c.rain;
        d.occlusion.active = c.ao;
        frame(); // the first frame keeps its luminance target: nothing blends
        EXPECT_FALSE(contains(log, "lib.blendTexture"));
        frame();
        // A filter entry ending in a dot covers all calls of that double, so an unexpected extra
        // call fails the comparison too, as does a wrong order.
        EXPECT_EQ(only(log, kSwitched), c.expected);
        EXPECT_EQ(d.shadows.hotSpot, c.hotSpot);
        // Hot spot also skips the floor markers; the rest of the list stays.
        EXPECT_TRUE(inOrder(log, {"markings.render", "shadowMap.render", "shadows.render", "crowd.renderPass",
                                  "cloth.simulate", "lib.beginScene", "farOpaque.draw", "cracks.render",
                                  "softPunch.renderSoft", "shadows.releaseFrameTarget", "markings.endFrame",
                                  "lib.releaseSceneColour", "lib.toneMap", "lib.releaseSceneDepth",
                                  "hudLines.draw", "trails.render", "lib.copyColourAndDepth", "transition.capture",
                                  "shadowMap.drawDebugQuad"}))
            << ::testing::PrintToString(log);
        // Disposing here returns this case's luminance target before the next case replaces the
        // renderer, so each case starts with nothing lent.
        renderer->dispose();
        EXPECT_EQ(lent(), 0) << "every target went back";
    }
}

TEST_F(FramePassOrder, EveryFrameGivesBackAllButTheAdaptedLuminance)
{
    Doubles d(&log);
    linkAll(*renderer, d);
    FakeDebugger debugger(&log, "debugger");
    link<IRendererDebuggerFrame>(renderer->rendererDebugger, &debugger);
    renderer->fishEyeEnabled = true;
    for (int i = 0; i < 4; ++i) {
        // The camera moves every frame so that the balance is checked for changing views and not
        // just a still one.
        camera.pos.x += 1.0f;
        frame();
        EXPECT_EQ(lent(), 1) << "frame " << i;
        // The pool's own count is 2 at this point: the adapted luminance and one more target that
        // lent() leaves out.
        EXPECT_EQ(pool->getLentCount() - 1, 1);
    }
    EXPECT_TRUE(inOrder(log, {"debugger.captureStep opaque", "debugger.capture Classify", "lib.fisheye"}));
    renderer->dispose();
    EXPECT_EQ(lent(), 0) << "dispose gives the adapted luminance back";
}

TEST_F(FramePassOrder, SecondUniverseDrawsTheOpaqueListAlone)
{
    Doubles d(&log);
    linkAll(*renderer, d);
    renderer->secondUniverse = 1;
    frame();
    // The whole log is compared, not a filtered one, so any further call from a linked double
    // fails the test. The view count of 0 shows that the normal view loop was not entered.
    EXPECT_EQ(log, (Log{"flare.updateFlares"})) << "no clear, post-processing or background task";
    EXPECT_EQ(renderer->lastViewCount(), 0);
}

TEST_F(ReducedPassList, OrderAndWhatItLeavesOut)
{
    Doubles d(&log);
    linkAll(*renderer, d);
    FakeDebugger debugger(&log, "debugger");
    link<IRendererDebuggerFrame>(renderer->rendererDebugger, &debugger);
    settings->dof = 0;
    settings->bloom = 0;
    frame();
    // The tail differs from the full list: the transition is captured before the colour and depth
    // copy, and both come ahead of the HUD lines and trails. In the full list the lines and trails
    // come first, then the copy, then the capture. The HUD lines are also drawn flipped here.
    EXPECT_TRUE(inOrder(log, {"markings.render", "shadowMap.render", "shadows.render", "crowd.renderPass",
                              "cloth.simulate", "lib.beginScene", "farOpaque.draw", "cracks.render",
                              "softPunch.renderSoft", "lib.toneMapPlayerThumbnail", "transition.capture",
                              "lib.copyColourAndDepth", "hudLines.draw flipped", "trails.render"}))
        << ::testing::PrintToString(log);
    EXPECT_EQ(only(log, {"debugger.", "lib.classifyPost", "ao.", "bloom.", "dof.", "fog.", "rain.", "flare.render",
                         "lib.fxaa", "shadows.releaseFrameTarget", "markings.endFrame", "shadowMap.drawDebugQuad"}),
              Log{});
    EXPECT_FALSE(d.shadows.hotSpot);
    // Nothing at all stays lent, unlike after a full-list frame, because this list keeps no
    // adapted luminance.
    EXPECT_EQ(lent(), 0);
    // Clearing this bit does not drop the soft punch-through pass but changes which of its two
    // draw calls is made.
    renderer->flags &= ~CRenderer::kSoftPunchThroughEnabled;
    frame();
    EXPECT_TRUE(contains(log, "softPunch.renderBlended"));
}

// ---- luminance adaptation and the camera history ----------------------------------------

TEST_F(LuminanceAdaptation, FirstFrameKeepsThenBlendsByMovement)
{
    Doubles d(&log);
    linkAll(*renderer, d);
    d.toneMap.settings.delay = 4.0f;
    frame();
    ASSERT_NE(renderer->previousLuminance(), nullptr);
    EXPECT_TRUE(library->rates.empty());
    EXPECT_TRUE(library->inputs.firstFrame);
    CTexture2* kept = renderer->previousLuminance();
    struct Step {
        vec3 move;
        float rate;
    };
    // The rate is 1 / delay, here 1 / 4 = 0.25, unless the camera moved far since the last frame.
    // A step of 6 adapts at once and a step of 4 does not, so the limit lies between them. The
    // step after the jump is back at 0.25, so distance is measured per frame and not summed.
    const Step steps[] = {{vec3(0.0f, 0.0f, 0.0f), 0.25f},
                          {vec3(6.0f, 0.0f, 0.0f), 1.0f},
                          {vec3(0.0f, 0.0f, 4.0f), 0.25f},
                          {vec3(0.0f, 0.0f, 0.0f), 0.25f}};
    for (const Step& s : steps) {
        camera.pos.x += s.move.x;
        camera.pos.z += s.move.z;
        frame();
        ASSERT_FALSE(library->rates.empty());
        EXPECT_FLOAT_EQ(library->rates.back(), s.rate) << s.move.x << " " << s.move.z;
        EXPECT_FALSE(library->inputs.firstFrame);
    }
    // The blend ends up in the same target each time. The pointer kept after the first frame stays
    // valid, and the library is given that same target.
    EXPECT_EQ(renderer->previousLuminance(), kept);
    EXPECT_EQ(library->adaptedLuminance, kept);
    // A turn of the view adapts at once; a negative delay blends nothing.
    camera.dir = vec3(1.0f, 0.0f, 0.0f);
    frame();
    EXPECT_FLOAT_EQ(library->rates.back(), 1.0f);
    d.toneMap.settings.delay = -1.0f;
    // A negative delay records no rate at all, so the count is compared and not the last value,
    // which would still be the 1.0 of the turn.
    const size_t blends = library->rates.size();
    frame();
    EXPECT_EQ(library->rates.size(), blends);
    d.toneMap.settings.delay = 0.5f;
    // The plain quotient would be 1 / 0.5 = 2, so the rate has to be held at 1.
    frame();
    EXPECT_FLOAT_EQ(library->rates.back(), 1.0f) << "a delay of 1 or less adapts at once";
}

TEST_F(CameraHistory, TurnsAndJumpsAreCutsForDepthOfField)
{
    Doubles d(&log);
    linkAll(*renderer, d);
    settings->antialiasing = 0;
    frame();
    frame();
    EXPECT_FALSE(d.dof.cameraCut) << "a still camera";
    EXPECT_FALSE(d.dof.fxaaApplied);
    EXPECT_EQ(renderer->lastMotionSkew().x, 0.0f);
    struct Case {
        float turnDegrees;
        float jump;
        bool cut;
    };
    // The pairs close in on the limits from both sides: 59 degrees is no cut and 61 is, a jump of
    // 9 is none and 11 is. The -90 case shows that the direction of the turn does not matter.
    const Case cases[] = {{30.0f, 0.0f, false}, {59.0f, 0.0f, false}, {61.0f, 0.0f, true},
                          {0.0f, 9.0f, false},  {0.0f, 11.0f, true},   {-90.0f, 0.0f, true}};
    for (const Case& c : cases) {
        // Each case first draws a frame from the same base pose, so the cut is measured against
        // that pose and not against where the previous case left the camera. That first frame may
        // be a cut itself, which is why it is not checked.
        camera.set(vec3(0.0f, 2.0f, -10.0f), vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f));
        frame();
        const float a = c.turnDegrees * 3.14159265f / 180.0f;
        // An angle of 0 looks along +z like the base pose, and a growing angle turns towards +x:
        // 61 degrees gives about (0.87, 0, 0.48).
        camera.set(vec3(c.jump, 2.0f, -10.0f), vec3(std::sin(a), 0.0f, std::cos(a)), vec3(0.0f, 1.0f, 0.0f));
        frame();
        EXPECT_EQ(d.dof.cameraCut, c.cut) << c.turnDegrees << " " << c.jump;
        EXPECT_EQ(renderer->lastCameraCut(), c.cut);
    }
    // The history holds the two last frames' cameras.
    const CRenderer::CameraHistorySlot& last = renderer->cameraHistory(renderer->cameraHistoryIndex() ^ 1);
    EXPECT_FLOAT_EQ(last.position.x, 0.0f);
    EXPECT_NEAR(last.forward.x, -camera.dir.x, 1e-6f) << "the third row of the camera's world matrix";
    EXPECT_NEAR(last.forward.z, -camera.dir.z, 1e-6f);
    // Turning slightly moves the focus point on screen.
    camera.set(vec3(0.0f, 2.0f, -10.0f), vec3(0.1f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f));
    frame();
    EXPECT_NE(renderer->lastMotionSkew().x, 0.0f);
    // FXAA applied reaches depth of field only when FXAA drew.
    settings->antialiasing = 1;
    frame();
    EXPECT_TRUE(d.dof.fxaaApplied);
    renderer->antiAlias = 0;
    frame();
    EXPECT_FALSE(d.dof.fxaaApplied);
}

TEST_F(FrameRenderer, ShadowMapStageWithoutLightingIsSkipped)
{
    Doubles d(&log);
    link<IShadowMapStageFrame>(renderer->shadowMapStage, &d.shadowMap);
    link<IShadowStageFrame>(renderer->shadows, &d.shadows);
    frame();
    EXPECT_FALSE(contains(log, "shadowMap.render"));
    EXPECT_TRUE(contains(log, "shadowMap.drawDebugQuad"));
    // The stage needs a lighting only for its render call; its debug quad is drawn either way. The
    // shadow stage still gets usable time masks, with x at 1, when no lighting is linked.
    EXPECT_EQ(d.shadows.timeMasks.x, 1.0f) << "time masks without a lighting";
    link<ILightingFrame>(renderer->lighting, &d.lighting);
    frame();
    EXPECT_TRUE(contains(log, "shadowMap.render"));
    EXPECT_EQ(d.shadows.timeMasks.y, 0.5f);
}

TEST_F(FrameRenderer, AStageThatEndedReadsAsUnset)
{
    // Made on the heap so that the test can end the stage between two frames while the renderer
    // still refers to it. The object has to be forgotten before it is deleted, so that the next
    // frame finds a null stage and skips the pass instead of calling into freed memory.
    auto* fog = new FakeFog(&log, "fog");
    renderer->postZFogStage.set(fog, fog);
    frame();
    EXPECT_TRUE(contains(log, "fog.render"));
    paLuaWatchedPointer::forget(fog); // what the bridge does when a stage is disposed or destroyed
    delete fog;
    EXPECT_EQ(renderer->postZFogStage.get(), nullptr);
    frame();
    EXPECT_FALSE(contains(log, "fog.render"));
}

} // namespace
