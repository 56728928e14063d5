// The ambient-occlusion stage over the post-processing library on the
// recording device: which passes each settings mode runs, in which order and
// on which targets, the stencil states of the shadow volumes, the targets it
// gives back, and which render instances it marks as volume geometry.
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/marks/CAmbientOcclusionStage.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/paPostPass.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/render/game_scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::PoolBalance;
namespace gfx = plat::gfx;

// Renders the ambient-occlusion stage on a recording device and reads the recorded draws back as
// short lists of pass kinds and stencil phases. SetUp places one shadow volume before a camera,
// registers the stage with a culling stage and culls once, so that the stage's tree holds the
// volume. A test then replaces the stage's settings, restarts the trace, calls render and examines
// the draws, clears and targets. The last fixture needs no rendering: it places a model in a scene
// and looks at the layer bits of its render instances.
class AmbientOcclusion : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        camera = kit->camera("aoCamera");
        // One volume in front of the camera, filed by a cull into the stage's tree.
        PShaderGroup* volume = kit->group("player_stencilshadow");
        // The node lies three units in front of the camera, and the layer mask carries the bit for
        // volume geometry.
        volumeInstance = kit->renderInstance(kit->renderNode(kit->root(), -3.0f), kit->material(volume),
                                             renderStageMask("s_volumeLayer"));
        kit->settle();
        culling.registerTransformCache(kit->database()->getTransformCache());
        stage = new CAmbientOcclusionStage(nullptr, "", 0.0f, 2.0f, 0.0f);
        // The stage must register before the cull below, because that cull is what files the
        // volume into its tree.
        stage->registerWithCullingStage(&culling);
        culling.cull(camera, 0, nullptr);
    }
    void TearDown() override
    {
        // A test that disposes the stage itself sets the pointer to null, so it is not disposed a
        // second time here.
        if (stage)
            stage->dispose();
        PostGpuTest::TearDown();
    }

    // The library's passes and the stage's volumes by kind, repeats merged.
    static std::vector<std::string> steps(const FrameTrace& t)
    {
        std::vector<std::string> out;
        for (const FrameTrace::Draw& d : t.draws()) {
            const std::string& g = d.group;
            // The first matching name decides. A name that matches nothing is kept as "other:"
            // with the name, so an unexpected pass fails the comparison instead of going
            // unnoticed.
            std::string kind;
            if (g.find("_stencilshadow") != std::string::npos)
                kind = "volumes";
            else if (g.find("shadowapply") != std::string::npos)
                kind = "shadowMask";
            else if (g.find("ssaocheapmask") != std::string::npos || g.find("ssdomask") != std::string::npos)
                kind = "mask";
            else if (g.find("depth") != std::string::npos)
                kind = "depth";
            else if (g.find("ssaoblur") != std::string::npos)
                kind = "blur";
            else if (g.find("classify") != std::string::npos || g.find("dilate") != std::string::npos ||
                     g == "kupostprocessing_simpletexture") // the tile image's copy to float
                kind = "classify";
            else if (g.find("ssaoupsample") != std::string::npos)
                kind = "upsample";
            else if (g.find("ssaoapply") != std::string::npos)
                kind = "apply";
            else
                kind = "other:" + g;
            // Only neighbours merge. Two blur draws in a row give one "blur", but a kind that
            // returns after another one is listed again, so the order of the passes stays visible.
            if (out.empty() || out.back() != kind)
                out.push_back(kind);
        }
        return out;
    }
    // The stencil state of each draw, repeats merged: "off", the depth-fail
    // "count" (front faces increment, back faces decrement on depth fail)
    // and the "test" of the mask (front not equal to 0, back equal).
    static std::vector<std::string> stencilPhases(const FrameTrace& t)
    {
        std::vector<std::string> out;
        for (const FrameTrace::Draw& d : t.draws()) {
            // Stencil states that are switched on but fit neither pattern stay "other" and fail
            // the comparison.
            std::string phase = "other";
            if (!d.state(gfx::RenderState::StencilEnable))
                phase = "off";
            else if (d.state(gfx::RenderState::TwoSidedStencilMode) &&
                     d.state(gfx::RenderState::StencilZFail) == gfx::kStencilIncr &&
                     d.state(gfx::RenderState::CcwStencilZFail) == gfx::kStencilDecr &&
                     d.state(gfx::RenderState::StencilPass) == gfx::kStencilKeep &&
                     d.state(gfx::RenderState::StencilRef) == 1)
                phase = "count";
            else if (d.state(gfx::RenderState::TwoSidedStencilMode) &&
                     d.state(gfx::RenderState::StencilFunc) == 6 /* not equal */ &&
                     d.state(gfx::RenderState::CcwStencilFunc) == 3 /* equal */ &&
                     d.state(gfx::RenderState::StencilRef) == 0)
                phase = "test";
            if (out.empty() || out.back() != phase)
                out.push_back(phase);
        }
        return out;
    }
    static std::vector<FrameTrace::Draw> drawsOfKind(const FrameTrace& t, const std::string& part)
    {
        // The draws are copied in recorded order, so the result stays usable after the trace is
        // restarted.
        std::vector<FrameTrace::Draw> out;
        for (const FrameTrace::Draw& d : t.draws())
            if (d.group.find(part) != std::string::npos)
                out.push_back(d);
        return out;
    }

    CCullingStage culling;
    // Given up through dispose(), not delete.
    CAmbientOcclusionStage* stage = nullptr;
    PCameraNode* camera = nullptr;
    PRenderInstance* volumeInstance = nullptr;
};

// Sets the five fields that choose the passes and leaves the others, such as directional and
// doubleBlur, at their defaults.
CSsaoParams mode(float strength, bool ssaoMask, bool stencil, bool halfSharp, bool stencilBlur)
{
    CSsaoParams p;
    p.strength = strength;
    p.ssaoMask = ssaoMask;
    p.stencil = stencil;
    p.halfSharpStencil = halfSharp;
    p.stencilBlur = stencilBlur;
    return p;
}

TEST_F(AmbientOcclusion, ModeTable)
{
    using V = std::vector<std::string>;
    struct Row {
        const char* what;
        CSsaoParams p;
        bool active;
        V steps;
        V stencil;
        uint32_t volumeSize; // width of the depth target the volumes count in (0: none drawn)
    };
    const V kOcclusion{"mask", "blur", "classify", "upsample", "apply"};
    // The occlusion mask needs both strength and ssaoMask, and stencil adds the volumes and the
    // shadow mask; with neither, the stage is inactive. With stencilBlur or halfSharpStencil the
    // volumes are counted at half size, before the upsample. With both off they are counted at
    // full size, after any upsample. Half sharp differs from the blurred path in leaving out the
    // blur.
    const Row rows[] = {
        {"defaults", CSsaoParams{}, true, kOcclusion, V{"off"}, 0},
        {"strength 0, no stencil", mode(0, true, false, false, true), false, V{}, V{}, 0},
        {"strength without mask or stencil", mode(0.25f, false, false, false, true), false, V{}, V{}, 0},
        {"blurred shadows only", mode(0, true, true, false, true), true,
         V{"depth", "volumes", "shadowMask", "blur", "classify", "upsample", "apply"}, V{"off", "count", "test", "off"},
         640},
        {"blurred shadows with occlusion", mode(0.25f, true, true, false, true), true,
         V{"mask", "depth", "volumes", "shadowMask", "blur", "classify", "upsample", "apply"},
         V{"off", "count", "test", "off"}, 640},
        {"half sharp with occlusion", mode(0.25f, true, true, true, true), true,
         V{"mask", "depth", "volumes", "shadowMask", "classify", "upsample", "apply"}, V{"off", "count", "test", "off"},
         640},
        {"sharp shadows only", mode(0, true, true, false, false), true,
         V{"blur", "volumes", "shadowMask", "apply"}, V{"off", "count", "test", "off"}, 1280},
        {"sharp shadows with occlusion", mode(0.25f, true, true, false, false), true,
         V{"mask", "blur", "upsample", "volumes", "shadowMask", "apply"}, V{"off", "count", "test", "off"}, 1280},
    };
    // Half of this width is 640, which gives the two sizes in the table. The name lets the apply
    // pass be checked for drawing into this very target.
    CTexture2* scene = take(1280, 720);
    trace->name(scene, "scene");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        stage->settings.replaceTop(row.p);
        EXPECT_EQ(stage->isActive(), row.active);
        // Taken before the render, so that the comparison afterwards shows each target the stage
        // took from the pool and did not give back. Inactive rows are checked as well.
        const PoolBalance before(*pool);
        trace->restart();
        EXPECT_EQ(stage->render(gpu->renderInterface(), pool.get(), camera, library, nullptr, scene, 1), scene);
        EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "");
        if (!row.active) {
            EXPECT_TRUE(trace->draws().empty());
            continue;
        }
        EXPECT_EQ(steps(*trace), row.steps);
        EXPECT_EQ(stencilPhases(*trace), row.stencil);
        // Half-size occlusion, full-size upsample, the result applied to the scene.
        for (const FrameTrace::Draw& d : drawsOfKind(*trace, "cheapmask"))
            EXPECT_EQ(d.colour[0].width, 640u);
        for (const FrameTrace::Draw& d : drawsOfKind(*trace, "ssaoupsample"))
            EXPECT_EQ(d.colour[0].width, 1280u);
        for (const FrameTrace::Draw& d : drawsOfKind(*trace, "ssaoapply"))
            EXPECT_EQ(d.colour[0].name, "scene");
        const std::vector<FrameTrace::Draw> volumes = drawsOfKind(*trace, "_stencilshadow");
        if (row.volumeSize == 0) {
            EXPECT_TRUE(volumes.empty());
            continue;
        }
        ASSERT_FALSE(volumes.empty());
        EXPECT_EQ(volumes[0].instance, volumeInstance);
        EXPECT_EQ(volumes[0].depth.width, row.volumeSize);
        // The volumes are tested against the depth of the scene but must not write to it, or one
        // face would change the result of the next. The depth test has to stay on, since its
        // failures drive the counting.
        EXPECT_EQ(volumes[0].state(gfx::RenderState::ZWriteEnable), 0u);
        EXPECT_EQ(volumes[0].state(gfx::RenderState::ZEnable), 1u);
        if (row.volumeSize == 1280) {
            EXPECT_EQ(volumes[0].viewport.width, 1280u) << "the sharp path sets full's viewport";
            // The shadow mask has a variant for each size, and it must be the one that goes with
            // the depth target the volumes used.
            EXPECT_EQ(drawsOfKind(*trace, "hiresmask").size(), 1u);
        } else {
            EXPECT_EQ(drawsOfKind(*trace, "lowresmask").size(), 1u);
        }
    }
    pool->release(scene);
}

TEST_F(AmbientOcclusion, TheDepthCopyBindsHalfAOnlyWithoutTheMask)
{
    CTexture2* scene = take(1280, 720);
    for (const bool mask : {false, true}) {
        // Strength 0 drops the occlusion mask, while the blurred stencil path stays on in both
        // rounds.
        stage->settings.replaceTop(mode(mask ? 0.25f : 0.0f, true, true, false, true));
        trace->restart();
        stage->render(gpu->renderInterface(), pool.get(), camera, library, nullptr, scene, 1);
        const std::vector<FrameTrace::Draw> copies = drawsOfKind(*trace, "depth");
        ASSERT_EQ(copies.size(), 1u);
        // Without the occlusion mask the pass writes linear depth to a colour target along with
        // the depth; with it the depth alone is copied.
        EXPECT_EQ(copies[0].group, mask ? "kupostprocessing_copydepth" : "kupostprocessing_lineardepth_withdepth");
        EXPECT_EQ(copies[0].depth.width, 640u) << "the half-size depth target";
        if (!mask)
            EXPECT_EQ(copies[0].colour[0].width, 640u) << "halfA is the colour target";
    }
    pool->release(scene);
}

TEST_F(AmbientOcclusion, TheSharpPathWithoutTheMaskClearsFullToWhite)
{
    CTexture2* scene = take(1280, 720);
    // In this mode the table above has no upsample pass, so the full-size target gets its starting
    // contents from a clear.
    stage->settings.replaceTop(mode(0, true, true, false, false));
    trace->restart();
    stage->render(gpu->renderInterface(), pool.get(), camera, library, nullptr, scene, 1);
    // A frame may record several clears, so one that matches is enough. The flags are compared for
    // equality, which rules out a clear that also touches depth or stencil.
    bool white = false;
    for (const FrameTrace::Clear& c : trace->clears())
        white |= c.colour == 0xFFFFFFFFu && c.colourTargets[0].width == 1280 &&
                 c.flags == PRenderInterface::kClearColour;
    EXPECT_TRUE(white) << "full cleared to white, colour only";
    pool->release(scene);
}

TEST_F(AmbientOcclusion, DirectionalAndDoubleBlur)
{
    CTexture2* scene = take(1280, 720);
    CSsaoParams p;
    p.directional = true;
    p.doubleBlur = true;
    stage->settings.replaceTop(p);
    trace->restart();
    stage->render(gpu->renderInterface(), pool.get(), camera, library, nullptr, scene, 1);
    // The directional setting replaces the cheap mask of the other modes with this pass.
    EXPECT_EQ(drawsOfKind(*trace, "ssdomask").size(), 1u);
    // The draws are counted here because steps() would merge the four blurs into one.
    EXPECT_EQ(drawsOfKind(*trace, "ssaoblur").size(), 4u);
    EXPECT_EQ(vec4(kPassSsdoMask, "ssdo_direction"), (std::vector<float>{0, 1, 0, 0}))
        << "the normalised direction";
    pool->release(scene);
}

TEST_F(AmbientOcclusion, DisposedOrEmptiedStagesStayOutOfTheFrame)
{
    // Without its only settings entry the stage is inactive, and pushing an entry under another
    // name brings it back.
    stage->settings.remove(paString::fromCString("default"));
    EXPECT_FALSE(stage->isActive());
    stage->settings.push(CSsaoParams{}, paString::fromCString("back"));
    EXPECT_TRUE(stage->isActive());
    // Disposing frees the tree and takes it out of the culling stage first.
    const int32_t trees = culling.treeCount();
    stage->registerWithCullingStage(&culling);
    EXPECT_EQ(culling.treeCount(), trees) << "a second registration replaces the first tree";
    stage->dispose();
    // Keeps TearDown from disposing the stage again.
    stage = nullptr;
    EXPECT_EQ(culling.treeCount(), trees - 1);
    culling.cull(camera, 0, nullptr); // nothing files into a freed tree
}

// The volumes' stencil states in full: both faces always pass with
// reference 1 and full masks while counting; then front not equal to 0 and
// back equal, every operation keeping; then the stencil is off.
class ShadowVolumes : public AmbientOcclusion {};

TEST_F(ShadowVolumes, CountThenTestThenOff)
{
    namespace g = plat::gfx;
    CTexture2* scene = take(1280, 720);
    // Both halfSharpStencil and stencilBlur are on, so the counting takes place in the half-size
    // depth target.
    stage->settings.replaceTop(mode(0, true, true, true, true));
    trace->restart();
    stage->render(gpu->renderInterface(), pool.get(), camera, library, nullptr, scene, 1);
    const std::vector<FrameTrace::Draw> volumes = drawsOfKind(*trace, "_stencilshadow");
    const std::vector<FrameTrace::Draw> masks = drawsOfKind(*trace, "shadowapply");
    ASSERT_FALSE(volumes.empty());
    ASSERT_EQ(masks.size(), 1u);
    const FrameTrace::Draw& v = volumes[0];
    EXPECT_EQ(v.state(g::RenderState::StencilFunc), 8u) << "always";
    EXPECT_EQ(v.state(g::RenderState::CcwStencilFunc), 8u);
    EXPECT_EQ(v.state(g::RenderState::StencilMask), 0xFFFFFFFFu);
    EXPECT_EQ(v.state(g::RenderState::StencilWriteMask), 0xFFFFFFFFu);
    EXPECT_EQ(v.state(g::RenderState::StencilFail), g::kStencilKeep);
    EXPECT_EQ(v.state(g::RenderState::CcwStencilFail), g::kStencilKeep);
    EXPECT_EQ(v.state(g::RenderState::CcwStencilPass), g::kStencilKeep);
    EXPECT_EQ(v.state(g::RenderState::ZFunc), 2u) << "less";
    const FrameTrace::Draw& m = masks[0];
    EXPECT_EQ(m.state(g::RenderState::StencilEnable), 1u);
    // The mask pass only reads the counts, so none of the six operations may change them.
    for (g::RenderState op : {g::RenderState::StencilFail, g::RenderState::StencilZFail, g::RenderState::StencilPass,
                              g::RenderState::CcwStencilFail, g::RenderState::CcwStencilZFail,
                              g::RenderState::CcwStencilPass})
        EXPECT_EQ(m.state(op), g::kStencilKeep);
    EXPECT_EQ(m.depth.width, 640u) << "the half-size depth holds the counts";
    // Without a culling stage's tree no volume is drawn; the mask still runs.
    auto* loose = new CAmbientOcclusionStage(nullptr, "", 0, 1, 0);
    loose->settings.replaceTop(mode(0, true, true, true, true));
    trace->restart();
    loose->render(gpu->renderInterface(), pool.get(), camera, library, nullptr, scene, 1);
    EXPECT_TRUE(drawsOfKind(*trace, "_stencilshadow").empty());
    EXPECT_EQ(drawsOfKind(*trace, "shadowapply").size(), 1u);
    loose->dispose();
    pool->release(scene);
}

// Marking goes by the shader group's name, case-sensitively.
class AmbientOcclusionMarking : public SceneAssetTest {};

TEST_F(AmbientOcclusionMarking, OnlyStencilShadowGroupsGetTheVolumeBit)
{
    // The model is built in one kit and placed in the scene of the other.
    tvtest::render::SceneKit source("aoSource");
    tvtest::render::GameSceneKit world(manager);
    struct Case {
        const char* group;
        bool marked;
    };
    // The text may stand anywhere in the name, at its end, before a suffix or alone, but a single
    // capital letter is enough to miss it.
    const Case cases[] = {
        {"batsman_stencilshadow", true}, {"x_stencilshadow_lod1", true}, {"_stencilshadow", true},
        {"batsman_STENCILSHADOW", false}, {"batsman_stencilShadow", false}, {"batsman", false},
    };
    PVisibleRenderNode* node = source.renderNode(source.root(), -2.0f, 0.5f, "parts");
    for (const Case& c : cases)
        source.renderInstance(node, source.material(source.group(c.group)));
    auto* stage = new CAmbientOcclusionStage(nullptr, "", 0, 1, 0);
    // The stage has to be registered before the model is placed, since nothing after the placing
    // asks it to mark the instances.
    stage->registerWithScene(world.scene());
    CModel* model = world.placeModel("player", source.database());
    ASSERT_NE(model, nullptr);
    const uint64_t bit = renderStageMask("s_volumeLayer");
    // The callback takes a plain user pointer, and the function passed captures nothing, so the
    // bit and both lists travel in this struct.
    struct Seen {
        std::vector<std::string> marked, plain;
        uint64_t bit;
    } seen{{}, {}, bit};
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* instance, void* user) {
        auto* s = static_cast<Seen*>(user);
        const std::string name = instance->getShaderInstance()->getShaderGroup()->getId();
        (instance->getLayerMask() & s->bit ? s->marked : s->plain).push_back(name);
    }, &seen);
    for (const Case& c : cases) {
        // Each group is looked up in the list it belongs to, so a wrong mark fails and so does an
        // instance that got lost when the model was placed.
        const auto& list = c.marked ? seen.marked : seen.plain;
        EXPECT_NE(std::find(list.begin(), list.end(), c.group), list.end()) << c.group;
    }
    stage->dispose();
}

} // namespace
