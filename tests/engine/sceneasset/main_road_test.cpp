// The main road, headless: a script makes a game scene, places an XML model
// in it, hangs a second model on the first one's joint, drives the scene's
// camera from a sequencer clip, and draws the frame through the Direct3D 9
// back end over the headless device. The recorded frame (draws,
// declarations, the models' modelviewproj registers) must equal
// tests/golden/scene/main_road.dump, printed as scenedraw --dump prints.
#include "engine/asset/paAssetManager.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/scene/CNode.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/traversal/PRenderTraversal.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/CGameScene.h"
#include "platform/gfx/device.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/cwd.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_run.h"
#include "tests/support/temp_dir.h"
#include "tools/scenedraw/scenedump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace gfx = plat::gfx;

// Reads in binary so that the bytes arrive unchanged, with no newline conversion. A file that
// can't be opened gives an empty string and no error, so callers check for that or compare the
// contents.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the whole chain a frame needs, from the scene library and headless device up to the Lua
// state. The script reaches the C++ side through two static hooks, and drawFrame leaves its text
// in frame for the test to compare.
class MainRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        device = gfx::createHeadlessDevice(&system, gfx::DeviceDesc{nullptr, 64, 64, gfx::Format::Unknown});
        ASSERT_NE(device, nullptr);
        textures = new scenedump::DrawToolTextures(device);
        // Installed before any model loads, so that textures are made on the headless device and
        // the dump can name them.
        setSceneTextureSource(textures);
        record = PD3DDeviceRecord{nullptr, device, 0};
        ASSERT_EQ(renderer->initialise(&record), kPOk);
        // A model file is read under its name and its compressed name.
        for (const char* model : {"pitch", "bat"}) {
            const std::string fixture = std::string(TV_SEQUENCER_FIXTURE_SOURCE) + "/road_" + model + ".xml";
            std::filesystem::copy_file(fixture, folder.path() + "/" + model + ".xml");
            // The compressed name gets the same plain XML. Both names are needed: the script asks
            // for pitch.xml, while drawFrame finds the loaded database as pitch.gz.pc.
            std::filesystem::copy_file(fixture, folder.path() + "/" + model + ".gz.pc");
        }
        const std::string road = readAll(std::string(TV_SEQUENCER_FIXTURES) + "/road.seq");
        // Stops a missing clip file here, with a clear cause, before it turns into a failed load
        // deep in the script.
        ASSERT_FALSE(road.empty());
        blobs.add("anim/road.seq", {std::vector<uint8_t>(road.begin(), road.end()), {}, 0});
        manager = new paAssetManager("Game", renderer, nullptr, nullptr, &blobs, &notifier, nullptr);
        jobs = newSceneJobManager();
        // Lua calls the hooks as plain functions without an object, so they find the running
        // fixture through this pointer.
        s_drawing = this;
        L = sceneScriptState(manager, &notifier, jobs);
        lua_register(L, "sceneCamera", &sceneCamera);
        lua_register(L, "drawFrame", &drawFrame);
    }
    void TearDown() override
    {
        // Goes first: the collection releases what the script still holds while the manager, the
        // jobs and the renderer are alive to take it back. Everything after it is taken down
        // roughly in the reverse order of SetUp.
        EXPECT_EQ(tvtest::runLua(L, "manager, notifier, jobs, sceneCamera, drawFrame = nil collectgarbage()"), "");
        manager->unloadAll(true);
        delete manager;
        delete jobs;
        s_drawing = nullptr;
        // The databases go after the manager has unloaded its assets, and before the renderer and
        // the scene library they were used with.
        PDatabase::destroyAll();
        delete renderer;
        PSceneLibrary::shutdown();
        setSceneTextureSource(nullptr);
        // The source is already uninstalled, so nothing can ask it for a texture any more. Its
        // device textures must be dropped before the device is released.
        textures->dropDeviceTextures();
        delete textures;
        device->release();
    }

    // Test hooks the script calls (the game's frame loop draws natively).
    // sceneCamera(scene): the scene's camera node as a CNode.
    static int sceneCamera(lua_State* L)
    {
        auto* scene = static_cast<CGameScene*>(luaCheckClassArgument(L, &g_CGameSceneClassInfo, 1));
        return luaPushNode(L, scene->getCamera());
    }
    // drawFrame(scene): the scene drawn from its camera, its frame kept.
    static int drawFrame(lua_State* L)
    {
        auto* scene = static_cast<CGameScene*>(luaCheckClassArgument(L, &g_CGameSceneClassInfo, 1));
        MainRoad& self = *s_drawing;
        // Clears what the device recorded while models and textures were loading, so that the dump
        // holds this frame alone.
        self.device->recorder().clear();
        self.renderer->setViewport(0, 0, 64, 64);
        self.renderer->beginScene(PRenderInterface::kClearColour);
        const PResult result = renderSceneFromCamera(self.renderer, scene->getSceneAsset()->getRootNode(),
                                                     scene->getCamera(), ~0u, nullptr);
        // The scene is closed before the result is looked at. luaL_error doesn't return, so an
        // endScene placed after it would be skipped on failure and leave the frame open.
        self.renderer->endScene();
        if (result != kPOk)
            return luaL_error(L, "drawFrame: %s", PResultText(result));
        // Three databases are given to the dump: the two models under their compressed names and
        // the library's internal one.
        self.frame = "main road\n" + scenedump::dumpFrame(self.device, *self.textures,
                                                          {PDatabase::findByName("pitch.gz.pc"),
                                                           PDatabase::findByName("bat.gz.pc"),
                                                           PDatabase::find(PDatabase::internalHandle())},
                                                          self.renderer->getId());
        return 0;
    }

    // Valid from SetUp to TearDown; outside that span the hooks have no fixture to work on.
    static inline MainRoad* s_drawing = nullptr;
    // Must stand before inFolder, which takes its path. Members are destroyed in reverse order, so
    // inFolder goes first and the folder after it.
    tvtest::TempDir folder{"tv_main_road"};
    tvtest::ScopedCurrentDirectory inFolder{folder.path()};
    gfx::System system;
    gfx::Device* device = nullptr;
    scenedump::DrawToolTextures* textures = nullptr;
    PD3DDeviceRecord record{};
    // Created along with the fixture but unusable until SetUp has a device to initialise it with.
    PD3DRenderInterface* renderer = new PD3DRenderInterface();
    tvtest::FakeBlobSource blobs;
    paAssetNotifier notifier{"road"};
    paAssetManager* manager = nullptr;
    CJobManager* jobs = nullptr;
    lua_State* L = nullptr;
    std::string frame;
};

TEST_F(MainRoad, AScriptPlacesModelsDrivesTheCameraAndDrawsTheFrame)
{
    // The joint's place is read after updateMatrixManager, since it comes from the scene's
    // matrices: with the pitch moved to y -1 the hand is expected at (1.5, -0.5, 0). The 30 long
    // clip is sampled at 15. It has no x channel, so getTransform gives nil for x and the camera's
    // own x stays 0, while y and z become 1.5 and 6.5. updateNodes is the step that moves the
    // camera, so it comes before drawFrame. At the end the output goes before its sequencer, and
    // the models before their scene.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local function loaded(model) return settle(model):isReadyForUse() end
        local function near(a, b) return math.abs(a - b) < 1e-5 end
        local vec3 = native.vec3

        -- 1. The game scene.
        local world = manager:createScene(notifier, jobs, "road")

        -- 2. An XML model placed in it.
        local pitch = manager:loadModel("pitch.xml", true, world)
        assert(loaded(pitch), "the pitch loads")
        pitch:setPosition(vec3(0, -1, 0))

        -- 3. A second model on its joint, and the joint's place once the
        -- scene's matrices are up to date.
        local bat = manager:loadModel("bat.xml", true, world)
        assert(loaded(bat), "the bat loads")
        local hand = pitch:getJoint("Hand")
        assert(hand ~= nil)
        bat:attachToJoint(hand, true)
        local camera = sceneCamera(world) -- made on first use
        world:updateMatrixManager()
        local at = pitch:getJointPosition("Hand")
        assert(near(at.x, 1.5) and near(at.y, -0.5) and near(at.z, 0), at.x .. " " .. at.y .. " " .. at.z)

        -- 4. The camera driven by a sequencer clip.
        local sequencer = manager:loadSequencerBinary("anim/road.seq")
        local clip = sequencer:getClipByName("drive")
        assert(clip ~= nil and clip.length == 30)
        local output = sequencer:createOutput()
        output:registerNode(camera, "camera")
        clip:output(15, output)
        output:updateNodes()
        local x, y, z = output:getTransform("camera")
        assert(x == nil and near(y, 1.5) and near(z, 6.5))
        local placed = camera.position
        assert(near(placed.x, 0) and near(placed.y, 1.5) and near(placed.z, 6.5))

        -- 5. The frame through the headless Direct3D 9 interface.
        drawFrame(world)

        -- No material of these models is named for an animated object
        -- ("<object>-fx"). (The scene's fill makes its stage roots.)
        local parameters = {}
        sequencer:populateShaderParametersTableFromScene(world, parameters)
        sequencer:populateShaderParametersTableFromModel(pitch, parameters)
        assert(next(parameters) == nil)

        sequencer:destroyOutput(output)
        sequencer:unloadSequencer()
        bat:dispose()
        pitch:dispose()
        world:unloadScene()
    )lua"),
              "");
    const std::string golden = readAll(std::string(TV_GOLDEN_DIR) + "/scene/main_road.dump");
    // The whole text is compared at once. On a difference the new frame is written to a file,
    // because the two dumps are far easier to compare side by side than in a failure message.
    if (frame != golden) {
        const std::string actual = ::testing::TempDir() + "main_road.dump";
        std::ofstream(actual) << frame;
        ADD_FAILURE() << "the frame differs from tests/golden/scene/main_road.dump; it is in " << actual;
    }
    // Still runs after a mismatch, since ADD_FAILURE doesn't end the test. It also keeps a
    // replaced golden file from passing without the matrix, whose four rows take registers c0 to
    // c3.
    EXPECT_NE(frame.find("worldViewProj=c0-c3"), std::string::npos);
}

} // namespace
