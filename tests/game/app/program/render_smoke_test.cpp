// The test configuration "render_smoke" in-process over the packed game data:
// its state (the scripts' game.rendersmoke) builds the in-game frame
// renderer, a culling stage over a game scene holding a small model and the
// post-processing library over the application's own display pool, renders
// thirty frames while the camera moves, disposes everything and ends the
// program. The run ends by itself with exit code 0 and no Lua error; each
// frame begins by clearing the scene colour, once; after
// every frame the pool holds the same targets (the library's two depth
// targets and the adapted luminance lent), and after the dispose only the
// display's own two.
//
// The working folder is a scratch folder that links the packed game data
// and holds the pass library's shaders and the model. The display is
// 640 x 360: the frames' clears are most of a run's time.
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "game/app/options/paTestConfigurations.h"
#include "game/app/input/paKeyEventBuffer.h"
#include "platform/gfx/device.h"
#include "tests/game/app/program/app_init_support.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/pool_balance.h"
#include "tests/support/render/post_shader_programs.h"
#include "tests/support/render/post_shaders.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using apptest::AppInitFixture;
using tvtest::render::FrameTrace;
using tvtest::render::PoolBalance;

constexpr int kFrames = 30;

class RenderSmoke : public AppInitFixture, public paFrameStepSink {
protected:
    // The game data linked into the scratch folder, beside the shaders and
    // the model.
    // Shaders that draw make device draws the trace sees pass by pass.
    void makeWorkingFolder(bool withShaders, bool drawingShaders = false)
    {
        // The shaders folder is the scratch folder's own, its files linked,
        // so the test's shader file never lands in the game data.
        for (const fs::directory_entry& entry : fs::directory_iterator(TV_GAME_DATA_DIR)) {
            const fs::path here = fs::path(folder.path()) / entry.path().filename();
            if (entry.path().filename() != "shaders") {
                fs::create_symlink(entry.path(), here);
                continue;
            }
            fs::create_directories(here);
            for (const fs::directory_entry& shader : fs::directory_iterator(entry.path()))
                fs::create_symlink(shader.path(), here / shader.path().filename());
        }
        if (withShaders) {
            fs::create_directories(fs::path(folder.path()) / "shaders");
            std::ofstream(folder.path() + "/shaders/kupostprocessing.shader.pc.zada")
                << (drawingShaders ? posttest::drawingShaderDatabaseXml() : posttest::shaderDatabaseXml());
        }
        // The model under the name a load asks for and the one it parses.
        for (const char* name : {"smoke_scene.xml", "smoke_scene.gz.pc"})
            fs::copy_file(TV_TEST_SUPPORT_DIR "/../data/scene/drawables.xml", fs::path(folder.path()) / name);
    }

    // Runs the configuration to its end; false when it never ended.
    bool run(const apptest::OptionList& more = {})
    {
        applyTestConfiguration("render_smoke", *options);
        testing::internal::CaptureStderr();
        apptest::OptionList list = {
            {"workingdir", folder.path().c_str()}, {"renderscene", "smoke_scene.xml"}, {"width", "640"}};
        list.insert(list.end(), more.begin(), more.end());
        const bool initialised = initApp(list);
        bool ended = false;
        if (initialised) {
            pool = peer().getRenderTargetPool();
            trace = std::make_unique<FrameTrace>(app->getRenderer()->getBackEnd(), app->getRenderer()->getDevice());
            app->setFrameStepSink(this);
            ended = tvtest::waitUntil([&] { return !app->tick(&keys); }, std::chrono::seconds(60));
            app->setFrameStepSink(nullptr);
            trace.reset(); // before the renderer it observes goes
        }
        stderrText = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(initialised);
        return ended;
    }

    // The clears of the scene colour: the frame's half-float target of the
    // display's size, cleared to the renderer's magenta with depth and
    // stencil.
    std::vector<FrameTrace::Clear> sceneClears() const
    {
        std::vector<FrameTrace::Clear> out;
        for (const FrameTrace::Clear& c : trace->clears())
            if (c.flags == (plat::gfx::kClearTarget | plat::gfx::kClearDepth | plat::gfx::kClearStencil) &&
                c.colour == 0x00FF00FFu && c.colourTargets[0].format == plat::gfx::Format::A16B16G16R16F &&
                int32_t(c.colourTargets[0].width) == pool->getWidth() && c.depthTarget.bound())
                out.push_back(c);
        return out;
    }

    // Each frame's trace runs from its scene's beginning to the state's
    // update (the targets it names are alive then). After an update that
    // rendered, the pool's state and the frame's scene clears; at each
    // frame's end the lent count.
    void onFrameStep(const char* step) override
    {
        if (strcmp(step, "begin scene") == 0) {
            trace->restart();
        } else if (strcmp(step, "state update") == 0) {
            const std::vector<FrameTrace::Clear> clears = sceneClears();
            if (clears.empty())
                return;
            afterFrame.emplace_back(*pool);
            lentAfterFrame.push_back(pool->getLentCount());
            frames.push_back(FrameSeen{int(clears.size()), clears.front().drawsBefore, trace->groups(), trace->clears()});
        } else if (strcmp(step, "end of frame") == 0) {
            lentAtEnd.push_back(pool->getLentCount());
        }
    }

    std::map<std::string, std::string> result() const
    {
        std::map<std::string, std::string> values;
        std::ifstream in(folder.path() + "/render_result.txt");
        std::string line;
        while (std::getline(in, line))
            if (const size_t eq = line.find('='); eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        return values;
    }

    tvtest::TempDir folder{"tv_render_smoke"};
    paKeyEventBuffer keys;
    CRendertargetPool* pool = nullptr;
    std::unique_ptr<FrameTrace> trace;
    struct FrameSeen {
        int sceneClears;
        size_t drawsBefore; // the frame's draws before its scene clear
        std::vector<std::string> groups; // the shader group of each draw
        std::vector<FrameTrace::Clear> clears;
    };
    std::vector<FrameSeen> frames;
    std::vector<PoolBalance> afterFrame;
    std::vector<int32_t> lentAfterFrame;
    std::vector<int32_t> lentAtEnd;
    std::string stderrText;
};

TEST_F(RenderSmoke, ThirtyFramesBalanceThePoolAndTheRunEndsCleanly)
{
    makeWorkingFolder(true);
    ASSERT_TRUE(run()) << "the run never ended the program\n" << stderrText;
    EXPECT_EQ(app->shutdown(), 0) << stderrText;
    EXPECT_EQ(stderrText.find("Lua error"), std::string::npos) << stderrText;

    const auto values = result();
    EXPECT_EQ(values.count("frames") ? values.at("frames") : "", std::to_string(kFrames));
    EXPECT_EQ(values.count("model") ? values.at("model") : "", "1");
    EXPECT_EQ(values.count("disposed") ? values.at("disposed") : "", "1");

    // Every frame lends the same targets: the library's two depth targets
    // and the adapted luminance besides the display's two.
    ASSERT_EQ(afterFrame.size(), size_t(kFrames));
    for (int frame = 1; frame < kFrames; ++frame)
        EXPECT_EQ(afterFrame[frame].differencesFrom(afterFrame[0]), "") << "frame " << frame + 1;
    EXPECT_EQ(lentAfterFrame.front(), 2 + 3);
    ASSERT_FALSE(lentAtEnd.empty());
    EXPECT_EQ(lentAtEnd.back(), 2) << "the dispose gives every target back";

    // Each frame's first step clears the scene colour, once.
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (int frame = 0; frame < kFrames; ++frame) {
        EXPECT_EQ(frames[frame].sceneClears, 1) << "frame " << frame + 1;
        EXPECT_EQ(frames[frame].drawsBefore, 0u) << "frame " << frame + 1;
    }
}

// Where a frame's image chain draws: from the tone map on.
std::vector<std::string> chainOf(const std::vector<std::string>& groups)
{
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].rfind("kupostprocessing_tonemap", 0) == 0)
            return std::vector<std::string>(groups.begin() + std::ptrdiff_t(i), groups.end());
    return {};
}

// The script sets fog, tone map, bloom, depth of field and the lens flare
// (testing the scene's group it was named). With the graphics settings'
// "dof" and "bloom" on every frame runs the full list, each stage drawing
// at its place in the chain and the flare's overlay taken after the depth
// of field; with both off the reduced list skips them. Either way the pool
// is the same after every frame.
TEST_F(RenderSmoke, TheImageChainTakesItsPlacesInTheFullList)
{
    makeWorkingFolder(true, true);
    ASSERT_TRUE(run({{"renderframes", "4"}, {"renderdof", "1"}, {"renderbloom", "1"}, {"renderflare", "group"}}))
        << stderrText;
    EXPECT_EQ(app->shutdown(), 0) << stderrText;
    EXPECT_EQ(stderrText.find("Lua error"), std::string::npos) << stderrText;
    ASSERT_EQ(frames.size(), 4u);
    const std::vector<std::string> places = {
        "kupostprocessing_occlusiontests",        // the flare's tests
        "kupostprocessing_thesholdoverlay",       // bloom
        "kupostprocessing_applybloom",
        "kupostprocessing_smoothstepzfog",        // fog
        "kupostprocessing_smoothstepzfogtoalpha", // depth of field
        "kupostprocessing_doftiles",
        "kupostprocessing_copycolouranddepth",
    };
    for (size_t frame = 1; frame < frames.size(); ++frame) {
        EXPECT_EQ(afterFrame[frame].differencesFrom(afterFrame[0]), "") << "frame " << frame + 1;
        const std::vector<std::string>& groups = frames[frame].groups;
        EXPECT_TRUE(tvtest::render::isSubsequence(chainOf(groups), places))
            << "frame " << frame + 1 << ":\n" << ::testing::PrintToString(groups);
        // The flare's overlay: half the frame, cleared to nothing, colour
        // only, between the depth of field and the final copy.
        const auto composite = std::find(groups.begin(), groups.end(), "kupostprocessing_doftiles");
        const auto copy = std::find(groups.begin(), groups.end(), "kupostprocessing_copycolouranddepth");
        int32_t overlays = 0;
        for (const FrameTrace::Clear& c : frames[frame].clears)
            overlays += c.flags == plat::gfx::kClearTarget && c.colour == 0 && c.colourTargets[0].width == 320 &&
                                c.colourTargets[0].height == 180 &&
                                c.drawsBefore > size_t(composite - groups.begin()) &&
                                c.drawsBefore <= size_t(copy - groups.begin())
                            ? 1
                            : 0;
        EXPECT_EQ(overlays, 1) << "frame " << frame + 1;
    }
    ASSERT_FALSE(lentAtEnd.empty());
    EXPECT_EQ(lentAtEnd.back(), 2) << "the dispose gives every target back";
}

TEST_F(RenderSmoke, BothOffReduceTheListAndSkipTheChain)
{
    makeWorkingFolder(true, true);
    ASSERT_TRUE(run({{"renderframes", "4"}, {"renderdof", "0"}, {"renderbloom", "0"}, {"renderflare", "group"}}))
        << stderrText;
    EXPECT_EQ(app->shutdown(), 0) << stderrText;
    EXPECT_EQ(stderrText.find("Lua error"), std::string::npos) << stderrText;
    ASSERT_EQ(frames.size(), 4u);
    for (size_t frame = 1; frame < frames.size(); ++frame) {
        EXPECT_EQ(afterFrame[frame].differencesFrom(afterFrame[0]), "") << "frame " << frame + 1;
        const std::vector<std::string>& groups = frames[frame].groups;
        for (const char* skipped : {"kupostprocessing_occlusiontests", "kupostprocessing_thesholdoverlay",
                                    "kupostprocessing_smoothstepzfog", "kupostprocessing_doftiles"})
            EXPECT_EQ(std::count(groups.begin(), groups.end(), skipped), 0) << skipped << " in frame " << frame + 1;
        EXPECT_TRUE(tvtest::render::isSubsequence(
            groups, {"kupostprocessing_tonemap_playerthumbnail", "kupostprocessing_copycolouranddepth"}))
            << ::testing::PrintToString(groups);
    }
    ASSERT_FALSE(lentAtEnd.empty());
    EXPECT_EQ(lentAtEnd.back(), 2) << "the dispose gives every target back";
}

using RenderSmokeDeathTest = RenderSmoke;

// Without the pass library's shaders the state stops before its first
// frame with a Lua error that names the file, and the run exits with 1.
TEST_F(RenderSmokeDeathTest, WithoutTheShadersTheRunEndsWithALuaError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    makeWorkingFolder(false);
    EXPECT_EXIT(
        {
            applyTestConfiguration("render_smoke", *options);
            if (initApp({{"workingdir", folder.path().c_str()}}))
                tvtest::waitUntil([&] { return !app->tick(&keys); }, std::chrono::seconds(60));
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "Lua error: .*rendersmoke_state\\.lua\\([0-9]+\\).*kupostprocessing");
    EXPECT_FALSE(fs::exists(folder.path() + "/render_result.txt"));
}

} // namespace
