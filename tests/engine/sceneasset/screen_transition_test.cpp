// The screen transition on the recording device: which frames it captures
// as freezes come and go (its red clear is the evidence in the target's
// bytes, since draws leave memory alone there), the copy's targets and the
// ones bound again after it, the texture-coordinate mapping, the target's
// lifetime, scripts' misuse, and the frame renderer driving it.
#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/frame/chain/CScreenTransition.h"
#include "engine/sceneasset/frame/paFramePassLibrary.h"
#include "tests/engine/sceneasset/frame_renderer_fixture.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tvtest::render::PoolBalance;

// Drives CScreenTransition frame by frame and tells from its target's middle pixel, its flags and
// the recorded clears and draws whether a frame was captured. The fixture borrows a scene colour
// and depth target, and frame() binds them before it calls capture, so what is bound afterwards
// can be checked too. A skipped capture leaves the target as it was, so a test that looks for one
// clears the target first. Pool balances taken around a transition's life show that its target
// goes back. The last test links a transition into the frame renderer instead of calling capture
// itself.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kCleared = 0x00000000u;

class ScreenTransition : public PostGpuTest {
protected:
    void SetUp() override
    {
        // The base goes first: the library and the pool used below are its members.
        PostGpuTest::SetUp();
        // The capture looks up its copy pass through this, so without it there is nothing to draw
        // the scene with.
        frameLibrary.library = library;
        scene = take(1280, 720);
        sceneDepth = take(1280, 720, kTexDepth24);
    }
    void TearDown() override
    {
        // Both targets go back while the base's pool is still there, so this has to come before
        // the base's tear-down.
        pool->release(scene);
        pool->release(sceneDepth);
        PostGpuTest::TearDown();
    }
    // One frame's end as the frame renderer makes it: the scene's targets
    // bound, then the capture.
    void frame(CScreenTransition& t)
    {
        PRenderInterface* ri = gpu->renderInterface();
        // These two bindings are what the capture has to restore once it has drawn into its own
        // target.
        ri->setRenderTarget(0, scene, 0, 0);
        ri->setDepthTarget(sceneDepth, 0, 0);
        t.capture(ri, &frameLibrary, scene);
    }
    // What the target holds at its middle: red after a capture here, 0
    // after a clear.
    uint32_t held(const CScreenTransition& t) const
    {
        // This is null after dispose(), and the next lines read through it, so held() is for live
        // transitions.
        const CTexture2* target = t.capturedFrame();
        return tvtest::render::readTarget(gpu->device(), target)
            .argbAt(uint32_t(target->getWidth() / 2), uint32_t(target->getHeight() / 2));
    }
    // Small targets keep the byte checks quick.
    static constexpr int32_t kSmallW = 320, kSmallH = 180;

    paFramePassLibrary frameLibrary;
    CTexture2* scene = nullptr;
    CTexture2* sceneDepth = nullptr;
};

TEST_F(ScreenTransition, FreezesCaptureTheFramesTheySay)
{
    // The two flags say which of the two frames after the call reach the target, and frozen is the
    // state once both are over.
    struct Case {
        const char* name;
        void (*before)(CScreenTransition&); // between the warm-up frame and the two frames
        bool captured[2];
        bool frozen;
    };
    // A freeze of the next frame lets frame 0 through and stops frame 1, while a freeze of the
    // previous frame stops both. An unfreeze before the first frame cancels either request, so
    // both frames are captured again. Asking twice for the next frame still lets a single frame
    // through.
    const Case cases[] = {
        {"live", [](CScreenTransition&) {}, {true, true}, false},
        {"freezeNextFrame", [](CScreenTransition& t) { t.freezeNextFrame(); }, {true, false}, true},
        {"freezeNextFrame, unfreezeFrame",
         [](CScreenTransition& t) {
             t.freezeNextFrame();
             t.unfreezeFrame();
         },
         {true, true}, false},
        {"freezePreviousFrame", [](CScreenTransition& t) { t.freezePreviousFrame(); }, {false, false}, true},
        {"freezePreviousFrame, unfreezeFrame",
         [](CScreenTransition& t) {
             t.freezePreviousFrame();
             t.unfreezeFrame();
         },
         {true, true}, false},
        {"freezeNextFrame twice", [](CScreenTransition& t) {
             t.freezeNextFrame();
             t.freezeNextFrame();
         }, {true, false}, true},
    };
    for (const Case& c : cases) {
        // A new transition for each case, so no freeze carries over from the one before.
        CScreenTransition t(pool.get(), kSmallW, kSmallH);
        frame(t); // what the target held before
        c.before(t);
        for (int i = 0; i < 2; ++i) {
            // The clear has to work on a frozen transition as well: after freezeNextFrame, frame 0
            // leaves red behind and freezes, and the assert below still wants 0 before frame 1.
            t.clearCaptureTarget(gpu->renderInterface());
            // Reset by hand, so a true after the frame can only come from that frame's capture.
            t.hasRendered = false;
            ASSERT_EQ(held(t), kCleared) << c.name;
            frame(t);
            EXPECT_EQ(held(t), c.captured[i] ? kRed : kCleared) << c.name << ", frame " << i;
            EXPECT_EQ(t.hasRendered, c.captured[i]) << c.name << ", frame " << i;
        }
        EXPECT_EQ(t.isFrozen(), c.frozen) << c.name;
        // By now a request has either turned into a freeze or been cancelled, so none may be left
        // waiting.
        EXPECT_FALSE(t.isFreezePending()) << c.name;
    }
}

TEST_F(ScreenTransition, FreezePreviousFrameKeepsWhatTheTargetHeld)
{
    CScreenTransition t(pool.get(), kSmallW, kSmallH);
    frame(t);
    ASSERT_EQ(held(t), kRed);
    t.freezePreviousFrame();
    // There is no clear between the two frames, so the target still shows the first one. That the
    // second is not captured at all is shown by the table test above, where the target was cleared
    // first.
    frame(t);
    EXPECT_EQ(held(t), kRed) << "the last capture stays";
    EXPECT_TRUE(t.isFrozen());
}

TEST_F(ScreenTransition, CopiesWithoutDepthAndBindsTheSceneTargetsAgain)
{
    CScreenTransition t(pool.get(), 1280, 720);
    trace->name(t.capturedFrame(), "captured");
    trace->name(scene, "scene");
    // Drops what was recorded so far, so the counts of one below belong to this frame alone.
    trace->restart();
    frame(t);
    const std::vector<tvtest::render::FrameTrace::Clear> clears = trace->clears();
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].flags & 7u, 1u) << "colour only";
    EXPECT_EQ(clears[0].colour, kRed);
    EXPECT_EQ(clears[0].colourTargets[0].name, "captured");
    EXPECT_FALSE(clears[0].depthTarget.bound());
    const std::vector<tvtest::render::FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].material, library->pass(kPassSimpleTexture2).shader) << "the library's scene copy";
    EXPECT_EQ(draws[0].colour[0].name, "captured");
    EXPECT_FALSE(draws[0].depth.bound());
    EXPECT_EQ(texture(kPassSimpleTexture2, "colourTexture"), static_cast<const paReleasable*>(scene));

    // Whatever draws after the capture expects to go on into the scene, so both targets must be
    // bound as they were before it.
    PBoundTarget colour{}, depth{};
    ASSERT_EQ(gpu->renderInterface()->getRenderTarget(0, &colour), kPOk);
    ASSERT_EQ(gpu->renderInterface()->getDepthTarget(&depth), kPOk);
    EXPECT_EQ(colour.texture, scene);
    EXPECT_EQ(depth.texture, sceneDepth);
}

TEST_F(ScreenTransition, ClearCaptureTargetClearsAndUnbinds)
{
    CScreenTransition t(pool.get(), kSmallW, kSmallH);
    frame(t);
    trace->restart();
    t.clearCaptureTarget(gpu->renderInterface());
    // Reading the target back adds no clear to the trace, so the single clear counted next is the
    // call's own.
    EXPECT_EQ(held(t), kCleared);
    ASSERT_EQ(trace->clears().size(), 1u);
    EXPECT_EQ(trace->clears()[0].flags & 7u, 1u);
    PBoundTarget colour{}, depth{};
    gpu->renderInterface()->getRenderTarget(0, &colour);
    gpu->renderInterface()->getDepthTarget(&depth);
    // The test asks that the scene is gone from the colour slot, not that the slot is empty; the
    // depth slot does have to be empty.
    EXPECT_NE(colour.texture, scene) << "the scene target is no longer bound";
    EXPECT_EQ(depth.texture, nullptr);
}

TEST_F(ScreenTransition, TexcoordScaleOffsetFlipsAndAddsHalfATexel)
{
    // The offset is half a texel, plus one in v for the flip. For 1280 x 720 that is 0.5 / 1280 =
    // 0.000390625 and 1 + 0.5 / 720 = 1.000694, so v = 0 maps to 1.000694 and v = 1 to 0.000694.
    const struct {
        int32_t width, height;
        ::vec4 expected;
    } rows[] = {
        {1280, 720, ::vec4(1.0f, -1.0f, 0.000390625f, 1.000694f)},
        {640, 360, ::vec4(1.0f, -1.0f, 0.00078125f, 1.0013889f)},
        {320, 180, ::vec4(1.0f, -1.0f, 0.0015625f, 1.0027778f)},
    };
    for (const auto& row : rows) {
        CScreenTransition t(pool.get(), row.width, row.height);
        const ::vec4& v = t.texcoordScaleOffset();
        EXPECT_EQ(v.x, row.expected.x);
        EXPECT_EQ(v.y, row.expected.y);
        EXPECT_EQ(v.z, row.expected.z) << row.width;
        // The expected w values are rounded decimals, hence the tolerance; the others are compared
        // exactly.
        EXPECT_NEAR(v.w, row.expected.w, 1e-6f) << row.height;
        EXPECT_EQ(t.capturedFrame()->getWidth(), row.width);
        EXPECT_EQ(t.capturedFrame()->getFormat(), kTexA8R8G8B8);
    }
}

TEST_F(ScreenTransition, DisposeGivesTheTargetBackAndEndsFrameWork)
{
    // Taken before the transition exists, so an empty difference later means its target is back in
    // the pool.
    const PoolBalance before(*pool);
    CScreenTransition t(pool.get(), 1280, 720);
    EXPECT_NE(PoolBalance(*pool).differencesFrom(before), "") << "held while live";
    t.dispose();
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "");
    EXPECT_EQ(t.capturedFrame(), nullptr);
    trace->restart();
    // A disposed transition has no target, so both calls must return without a clear or a draw;
    // frame() still binds the scene's targets.
    t.clearCaptureTarget(gpu->renderInterface());
    frame(t);
    EXPECT_TRUE(trace->clears().empty());
    EXPECT_TRUE(trace->draws().empty());
    EXPECT_FALSE(t.hasRendered);
    t.dispose(); // twice is harmless
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "");
    {
        // This one is never disposed by hand, which leaves the destructor to return the target.
        CScreenTransition scoped(pool.get(), 1280, 720);
        frame(scoped);
    }
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << "its end gives the target back too";
}

TEST_F(ScreenTransition, AFrameWithoutAPictureLeavesAFreezePending)
{
    CScreenTransition t(pool.get(), kSmallW, kSmallH);
    // The target's first contents are not known, so it is cleared to give the 0 checked below a
    // meaning.
    t.clearCaptureTarget(gpu->renderInterface());
    t.freezeNextFrame();
    // One call lacks the scene and the other the library. Neither can make a picture, so neither
    // may use up the request; the full frame further down does.
    t.capture(gpu->renderInterface(), &frameLibrary, nullptr);
    t.capture(gpu->renderInterface(), nullptr, scene);
    EXPECT_FALSE(t.isFrozen());
    EXPECT_TRUE(t.isFreezePending());
    EXPECT_FALSE(t.hasRendered);
    EXPECT_EQ(held(t), kCleared);
    frame(t);
    EXPECT_TRUE(t.isFrozen());
    EXPECT_EQ(held(t), kRed);
}

TEST_F(ScreenTransition, ScriptsDriveItAndMeetErrors)
{
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CRendertargetPoolClassInfo, pool.get());
    lua_setglobal(L, "pool");
    const PoolBalance before(*pool);
    const char* script = R"(
        local t = native.CScreenTransition(pool, 1280, 720)
        local v = t.texcoordScaleOffset
        assert(v.x == 1 and v.y == -1 and math.abs(v.z - 0.000390625) < 1e-9, "mapping")
        assert(t.capturedFrame ~= nil)
        assert(t.hasRendered == false)
        t.hasRendered = true
        assert(t.hasRendered == true)
        t:freezeNextFrame()
        t:unfreezeFrame()
        t:freezePreviousFrame()
        assert(not pcall(function() t.capturedFrame = nil end), "read only")
        assert(not pcall(function() t.texcoordScaleOffset = native.vec4(0, 0, 0, 0) end), "read only")
        t:dispose()
        assert(t.capturedFrame == nil)
        t:dispose()
        assert(not pcall(function() t:clearCaptureTarget(nil) end), "a render interface is needed")
    )";
    EXPECT_EQ(tvtest::runLua(L, script), "");
    // Checked before any forced collection, so it is the script's own dispose() that gave the
    // target back.
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "");
    struct Case {
        const char* script;
        const char* message;
    };
    // The last script keeps its transitions in a table, so the collector cannot return their
    // targets and the pool has to run out before the 64th.
    const Case cases[] = {
        {"native.CScreenTransition(pool, 1000, 700)", "no 1000 x 700 target"},
        {"native.CScreenTransition(pool, 0, 720)", "0 x 720 is not a target size"},
        {"native.CScreenTransition(nil, 1280, 720)", "CRendertargetPool"},
        {"native.CScreenTransition(pool)", ""},
        {"local keep = {} for i = 1, 64 do keep[i] = native.CScreenTransition(pool, 1280, 720) end",
         "no 1280 x 720 target"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error, "") << c.script;
        // An empty message is found at position 0 of any string, so that case asks for no more
        // than some error.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
    // The transitions made before the pool ran out go back when they are finalised, so a full
    // collection has to come before the balance is compared.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << "collected transitions gave their targets back";
}

// The renderer hands it the finished picture once a frame.
class ScreenTransitionFrames : public frametest::FrameRendererTest {};

TEST_F(ScreenTransitionFrames, TheRendererCapturesUntilFrozen)
{
    CScreenTransition t(pool.get(), kWidth, kHeight);
    frametest::link<IScreenTransitionFrame>(renderer->screenTransition, &t);
    // The log covers the latest frame, not the whole test: two captured frames in a row still
    // count 1.
    auto copies = [&] { return std::count(log.begin(), log.end(), "lib.drawTextureToScene"); };
    frame();
    EXPECT_EQ(copies(), 1);
    // Past the first frame the renderer holds its adapted luminance too.
    const int32_t lentWithIt = lent();
    EXPECT_TRUE(t.hasRendered);
    t.freezeNextFrame();
    frame();
    EXPECT_EQ(copies(), 1) << "the frame that freezes is still captured";
    EXPECT_TRUE(t.isFrozen());
    frame();
    EXPECT_EQ(copies(), 0);
    t.unfreezeFrame();
    frame();
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(lent(), lentWithIt) << "frames give back all but the transition's own target";
    t.dispose();
    frame();
    EXPECT_EQ(copies(), 0) << "a disposed transition is skipped";
    // Exactly one target fewer is out on loan, the transition's own.
    EXPECT_EQ(lent(), lentWithIt - 1);
    // The transition is a local and dies before the renderer, so the link has to be cut first.
    frametest::link<IScreenTransitionFrame>(renderer->screenTransition, nullptr);
}

} // namespace
