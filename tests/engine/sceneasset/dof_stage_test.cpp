// The depth-of-field stage over the library and the recording device: what
// draws nothing, the radius caps, the blur directions and shaders per
// quality and step length, the motion history and its skew, the stencil
// sequence built from a copy of the mask, and that every scratch target
// goes back but the one returned.
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/sceneasset/frame/chain/CDofStage.h"
#include "engine/sceneasset/frame/paFramePassLibrary.h"
#include "tests/engine/sceneasset/post_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::PoolBalance;
namespace gfx = plat::gfx;

// Each test builds its own CDofStage over the fixture's graphics settings, runs it on one 1280 x
// 720 colour target through frame(), then reads the passes, shader constants and render states
// back from the trace. Inside this class the name vec4 finds the inherited helper that returns a
// pass's constant as floats, so the vector type is written ::vec4.
class DofStage : public PostGpuTest {
protected:
    void SetUp() override
    {
        // The base goes first: library, trace and take() used below come from it.
        PostGpuTest::SetUp();
        passes.library = library;
        // Quality 1 is the starting point. Tests that need another quality assign it before they
        // construct their stage.
        graphics.dof = 1;
        current = take(1280, 720);
        // The trace reports targets by this name, which is how the tests tell a draw into the
        // colour target from one into a scratch target.
        trace->name(current, "current");
    }
    void TearDown() override
    {
        // The target goes back while the pool is still there, so the base is torn down last.
        pool->release(current);
        PostGpuTest::TearDown();
    }
    // Fields not passed in keep the record's own defaults, which the script test at the end of
    // this file pins down: near 20, far 100, intensity 0.6.
    CDofSettings record(float blurRadius, int32_t steps, float maxMotionSkew = 2.0f) const
    {
        CDofSettings s;
        s.blurRadius = blurRadius;
        s.steps = steps;
        s.maxMotionSkew = maxMotionSkew;
        return s;
    }
    // One frame; the returned target goes back at once.
    CTexture2* frame(CDofStage& stage, ::vec4 motion = ::vec4(0, 0, 0, 0), bool cut = false,
                     CTexture2* classification = nullptr, bool noBlackMask = false, float scale = 1.0f)
    {
        // Just the horizontal scale varies between tests; the second component stays 1.
        const float tileScale[2] = {scale, 1.0f};
        CTexture2* spare = stage.render(pool.get(), &passes, current, classification, motion, cut, noBlackMask,
                                        tileScale);
        if (spare)
            pool->release(spare);
        // The target is already back in the pool here, so callers may compare the pointer, or test
        // it for null, but must not draw with it.
        return spare;
    }
    int32_t blurDraws() const
    {
        return drawsOf(kPassGaussianBlurYAlphaRejectVaryingCheap) + drawsOf(kPassGaussianBlurXYAlphaRejectVarying) +
               drawsOf(kPassGaussianBlurXYAlphaRejectVarying2);
    }
    // Reads the four floats of the 2 x 2 skew matrix that the given blur shader was sent, in the
    // order of the vectors dofSkewFor returns.
    std::vector<float> skewOf(int32_t passId) const { return vec4(passId, "dof_offset"); }

    paFramePassLibrary passes;
    CGraphicsSettings graphics{true};
    // Taken from the pool in SetUp and given back in TearDown, so it is out during the whole test
    // and cancels out of any PoolBalance comparison.
    CTexture2* current = nullptr;
};

void expectDofVec4(const std::vector<float>& got, const ::vec4& want, const std::string& what)
{
    // The assertion leaves this helper alone, not the calling test. It keeps the four index reads
    // below from running past a short or empty vector.
    ASSERT_EQ(got.size(), 4u) << what;
    EXPECT_NEAR(got[0], want.x, 1e-5f) << what;
    EXPECT_NEAR(got[1], want.y, 1e-5f) << what;
    EXPECT_NEAR(got[2], want.z, 1e-5f) << what;
    EXPECT_NEAR(got[3], want.w, 1e-5f) << what;
}

// Cosine and sine of 15 degrees as a 2 x 2 rotation (c, -s, s, c): what quality 1 sends when no
// motion skew applies.
const ::vec4 kDofRotation(0.9659258f, -0.25881904f, 0.25881904f, 0.9659258f);
// What quality 2 sends when there is no motion: the blur directions stay unturned.
const ::vec4 kDofIdentity(1, 0, 0, 1);

TEST_F(DofStage, NothingIsDrawnWhenOffWithoutIntensityOrWithoutSteps)
{
    // Each row breaks one condition and leaves the others good, so a failure points at the check
    // that was lost.
    struct Case {
        const char* what;
        int32_t quality;
        float intensity;
        int32_t steps;
        bool emptied;
    };
    const Case cases[] = {
        {"quality 0", 0, 0.6f, 3, false},
        {"intensity 0 with steps and radius", 1, 0.0f, 3, false},
        {"negative intensity", 2, -1.0f, 1, false},
        {"no steps", 1, 0.6f, 0, false},
        {"negative steps", 2, 0.6f, -2, false},
        {"emptied stack", 1, 0.6f, 1, true},
    };
    // A new stage per row starts with a fresh settings stack, so the emptied one cannot leak into
    // another case.
    for (const Case& c : cases) {
        graphics.dof = c.quality;
        CDofStage stage(&graphics);
        CDofSettings s = record(2.0f, c.steps);
        s.intensity = c.intensity;
        // This overwrites the entry named "default", the one the emptied case removes next. That
        // case has quality 1, intensity 0.6 and one step, so nothing but the empty stack can stop
        // it from drawing.
        stage.settings.replaceTop(s);
        if (c.emptied)
            stage.settings.remove(paString::fromCString("default"));
        // Counted after the setup took the colour target, so a difference later means the stage
        // took a scratch target and kept it.
        const PoolBalance before(*pool);
        trace->restart();
        // Null tells the caller there is nothing to give back. A target returned here without any
        // draw would be one the caller has to release for nothing.
        EXPECT_EQ(frame(stage), nullptr) << c.what;
        EXPECT_EQ(trace->draws().size(), 0u) << c.what;
        EXPECT_EQ(trace->clears().size(), 0u) << c.what;
        EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << c.what;
    }
}

// Two limits act in turn. The record's radius is cut to 4.8 and written back to the stack; the
// step is then radius times horizontal tile scale, cut to 2.5. With 6.0 the record becomes 4.8 and
// the step 2.5; with 1.5 at scale 2 the product 3.0 becomes 2.5 while the record keeps 1.5.
TEST_F(DofStage, RadiusCapsInTheRecordAndOnTheStep)
{
    struct Case {
        float blurRadius;
        float scale;
        float storedAfter; // in the top entry after one frame
        float step;        // texels of the first (horizontal) blur
    };
    // 4.8 sits exactly on the first limit and must stay as it is. 2.0 at scale 0.75 gives 1.5,
    // which shows the scale reaching the step but not the stored radius.
    const Case cases[] = {
        {6.0f, 1.0f, 4.8f, 2.5f}, {4.8f, 1.0f, 4.8f, 2.5f}, {4.0f, 1.0f, 4.0f, 2.5f},
        {2.0f, 1.0f, 2.0f, 2.0f}, {2.0f, 0.75f, 2.0f, 1.5f}, {1.5f, 2.0f, 1.5f, 2.5f},
    };
    for (const Case& c : cases) {
        CDofStage stage(&graphics);
        stage.settings.replaceTop(record(c.blurRadius, 1));
        frame(stage, ::vec4(0, 0, 0, 0), false, nullptr, false, c.scale);
        // The stage changes the caller's entry in place, so a radius above the limit reads back
        // lower after one frame.
        EXPECT_FLOAT_EQ(stage.settings.top()->blurRadius, c.storedAfter) << "blurRadius " << c.blurRadius;
        const int32_t wide = kPassGaussianBlurXYAlphaRejectVarying;
        // The step after scaling, not the radius in the record, chooses the shader: above 1 texel
        // takes the wide one.
        const int32_t passId = c.step > 1.0f ? wide : kPassGaussianBlurYAlphaRejectVaryingCheap;
        // The last blur is the vertical one: (0, step / 720).
        const std::vector<float> offset = vec4(passId, "tcGaussianOffset");
        ASSERT_EQ(offset.size(), 4u);
        EXPECT_FLOAT_EQ(offset[0], 0.0f) << "blurRadius " << c.blurRadius;
        // The horizontal tile scale shortens the vertical step as well: radius 2 at scale 0.75
        // gives 1.5 / 720, although the second scale component is 1.
        EXPECT_NEAR(offset[1], c.step / 720.0f, 1e-7f) << "blurRadius " << c.blurRadius << " scale " << c.scale;
    }
}

// Quality 1 blurs in two directions per iteration and quality 2 in three, so the draw count is
// directions times steps: 2 x 2 = 4 for the second row, 3 x 3 = 9 for the last. Quality also
// decides the matrix sent without motion, rotation or identity.
TEST_F(DofStage, DirectionsShadersAndSkewPerQuality)
{
    struct Case {
        int32_t quality;
        float radius;
        int32_t steps;
        // One of the two is zero in each row, because all directions of a row use the same shader.
        // The skew check below relies on that to pick the shader it reads.
        int32_t cheap, wide; // draws of each blur shader
        ::vec4 skew;
    };
    const Case cases[] = {
        // (r, 0) then (0, r) per iteration.
        {1, 1.0f, 1, 2, 0, kDofRotation},
        {1, 2.0f, 2, 0, 4, kDofRotation},
        // (r, r), (-r, r), (r, 0): a negative dx is cheap only while dy is at most 1.
        {2, 1.0f, 1, 3, 0, kDofIdentity},
        {2, 2.0f, 3, 0, 9, kDofIdentity},
    };
    for (const Case& c : cases) {
        graphics.dof = c.quality;
        CDofStage stage(&graphics);
        stage.settings.replaceTop(record(c.radius, c.steps));
        // Forgets the draws of the previous row, so the counts below belong to this frame.
        trace->restart();
        const PoolBalance before(*pool);
        CTexture2* spare = frame(stage);
        const std::string what = "quality " + std::to_string(c.quality) + " radius " + std::to_string(c.radius);
        ASSERT_NE(spare, nullptr) << what;
        // The caller releases what it gets back, so this has to be a scratch target and never the
        // colour target it still owns.
        EXPECT_NE(spare, current) << what;
        // frame() has already given the returned target back, so an even balance means the stage
        // released its other scratch targets itself.
        EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << what;
        EXPECT_EQ(drawsOf(kPassGaussianBlurYAlphaRejectVaryingCheap), c.cheap) << what;
        EXPECT_EQ(drawsOf(kPassGaussianBlurXYAlphaRejectVarying), c.wide) << what;
        expectDofVec4(skewOf(c.cheap ? kPassGaussianBlurYAlphaRejectVaryingCheap : kPassGaussianBlurXYAlphaRejectVarying),
                   c.skew, what);
        // Mask first, composite last, into the colour target.
        const auto draws = trace->draws();
        // At least the mask, one blur and the composite; front() and back() need a list that is
        // not empty.
        ASSERT_GE(draws.size(), 3u) << what;
        EXPECT_EQ(draws.front().material, library->pass(kPassSmoothstepZFogToAlpha).shader) << what;
        EXPECT_EQ(draws.front().colour[0].name, "current") << what;
        EXPECT_EQ(draws.back().material, library->pass(kPassDofTiles).shader) << what;
        EXPECT_EQ(draws.back().colour[0].name, "current") << what;
        // The composite goes over the same target that holds the mask, with the alpha test
        // switched on.
        EXPECT_EQ(draws.back().state(gfx::RenderState::AlphaTestEnable), 1u) << what;
        // The target handed back is the one the composite sampled, so it holds the final blur
        // result.
        EXPECT_EQ(texture(kPassDofTiles, "colourTexture"), static_cast<const paReleasable*>(spare)) << what;
    }
}

TEST_F(DofStage, MaskSendsTheDistanceRangeAndAFullAmount)
{
    CDofStage stage(&graphics);
    CDofSettings s = record(1.0f, 1);
    s.nearDistance = 10.0f;
    s.farDistance = 50.0f;
    stage.settings.replaceTop(s);
    frame(stage);
    // The range goes out as near, far, their difference and its reciprocal: 10, 50, 50 - 10 = 40
    // and 1 / 40.
    expectDofVec4(vec4(kPassSmoothstepZFogToAlpha, "fogRange"), ::vec4(10, 50, 40, 1.0f / 40), "fogRange");
    // The amount sent is 1 although the record's intensity is the default 0.6: the mask is always
    // built in full strength.
    expectDofVec4(vec4(kPassSmoothstepZFogToAlpha, "fogIntensityParam"), ::vec4(1, 100, 1, 100), "intensity");
    expectDofVec4(vec4(kPassSmoothstepZFogToAlpha, "fogDirection"), ::vec4(0, 1, 0, 0), "direction");
    EXPECT_FLOAT_EQ(stage.nearDistance(), 10.0f);
    EXPECT_FLOAT_EQ(stage.farDistance(), 50.0f);
}

// The skew a frame with the averaged motion (ax, ay) gives at 1280 x 720.
::vec4 dofSkewFor(float ax, float ay, float blurRadius, float maxSkew, bool cut)
{
    // Half the target size turns the motion into pixels: (0.02, -0.05) becomes 12.8 and -18, a
    // length of about 22.1.
    const float px = 1280.0f * ax * 0.5f, py = 720.0f * ay * 0.5f;
    const float length = std::sqrt(px * px + py * py);
    // The stretch grows by 1 for every five blur radii of motion and stops at the maximum. A
    // length of 22.1 at radius 1 gives 22.1 / 5 + 1, about 5.4.
    const float k = std::fmin(length / (5.0f * blurRadius) + 1.0f, maxSkew);
    // A cut replaces the direction with (1, 1), which is not of unit length, but k still comes
    // from the frame's own motion. Without a cut the motion must not be zero, or this divides by
    // zero.
    const float ux = cut ? 1.0f : px / length, uy = cut ? 1.0f : py / length;
    // The first row stretches by k along the motion, the second shrinks by k across it, so a unit
    // direction leaves the area unchanged.
    return ::vec4(k * ux, k * uy, -uy / k, ux / k);
}

TEST_F(DofStage, MotionHistoryAveragesAndACutEmptiesIt)
{
    CDofStage stage(&graphics);
    // A maximum of 100 keeps the stretch uncapped, so the matrix shows the length of the averaged
    // motion and not just its direction.
    stage.settings.replaceTop(record(1.0f, 1, 100.0f));
    // Radius 1 gives a step of exactly 1 texel, which is still the cheap shader.
    const int32_t cheap = kPassGaussianBlurYAlphaRejectVaryingCheap;

    frame(stage, ::vec4(0.02f, -0.05f, 0, 0));
    expectDofVec4(skewOf(cheap), dofSkewFor(0.02f, -0.05f, 1.0f, 100.0f, false), "first frame");
    // The mean of both frames: (0.02 + 0.06) / 2 = 0.04 and (-0.05 + 0.03) / 2 = -0.01.
    frame(stage, ::vec4(0.06f, 0.03f, 0, 0));
    expectDofVec4(skewOf(cheap), dofSkewFor(0.04f, -0.01f, 1.0f, 100.0f, false), "mean of two");
    frame(stage, ::vec4(0.04f, 0.02f, 0, 0), true);
    expectDofVec4(skewOf(cheap), dofSkewFor(0.04f, 0.02f, 1.0f, 100.0f, true), "a cut: its own motion, direction (1, 1)");
    // The motion of the cut frame must not stay in the history either. If it did, the mean here
    // would be (0.05, 0.025), with a smaller stretch.
    frame(stage, ::vec4(0.06f, 0.03f, 0, 0));
    expectDofVec4(skewOf(cheap), dofSkewFor(0.06f, 0.03f, 1.0f, 100.0f, false), "after the cut: that frame alone");

    // The history holds sixteen frames: the seventeenth pushes out the first.
    CDofStage ring(&graphics);
    ring.settings.replaceTop(record(1.0f, 1, 100.0f));
    // A large first motion makes a history that is too long easy to see: seventeen slots would
    // average to about 0.039 in x instead of 0.01.
    frame(ring, ::vec4(0.5f, 0.5f, 0, 0));
    for (int i = 0; i < 16; ++i)
        frame(ring, ::vec4(0.01f, 0.02f, 0, 0));
    expectDofVec4(skewOf(cheap), dofSkewFor(0.01f, 0.02f, 1.0f, 100.0f, false), "sixteen slots");
}

TEST_F(DofStage, NoSkewWithoutMotionOrWithMaxSkewOne)
{
    struct Case {
        const char* what;
        ::vec4 motion;
        float maxSkew;
    };
    // Motion along x alone counts as none, and a maximum of 1 or less leaves no room to stretch.
    // In all four rows quality 1 falls back to its plain rotation.
    const Case cases[] = {
        {"no motion", ::vec4(0, 0, 0, 0), 2.0f},
        {"horizontal motion only", ::vec4(0.1f, 0, 0, 0), 2.0f},
        {"max skew 1", ::vec4(0.1f, 0.1f, 0, 0), 1.0f},
        {"max skew below 1", ::vec4(0.1f, 0.1f, 0, 0), 0.5f},
    };
    for (const Case& c : cases) {
        CDofStage stage(&graphics);
        stage.settings.replaceTop(record(1.0f, 1, c.maxSkew));
        frame(stage, c.motion);
        expectDofVec4(skewOf(kPassGaussianBlurYAlphaRejectVaryingCheap), kDofRotation, c.what);
    }
    // With motion the stretch is capped at the maximum.
    CDofStage stage(&graphics);
    // The same motion as the last two rows, now with room to stretch: 64 and 36 pixels make a
    // length of about 73.4, so k would be 15.7 and is held at 2.
    stage.settings.replaceTop(record(1.0f, 1, 2.0f));
    frame(stage, ::vec4(0.1f, 0.1f, 0, 0));
    expectDofVec4(skewOf(kPassGaussianBlurYAlphaRejectVaryingCheap), dofSkewFor(0.1f, 0.1f, 1.0f, 2.0f, false), "capped");
}

TEST_F(DofStage, StencilOnlyFromTwoStepsAndBuiltFromACopyOfTheMask)
{
    // One iteration draws without stencil work; from two on, the mask is put into the stencil once
    // and the blurs run with the stencil test enabled.
    for (int32_t steps : {1, 2}) {
        CDofStage stage(&graphics);
        stage.settings.replaceTop(record(1.0f, steps));
        trace->restart();
        CTexture2* spare = frame(stage);
        const auto draws = trace->draws();
        const std::string what = "steps " + std::to_string(steps);
        int32_t stencilled = 0;
        for (const FrameTrace::Draw& d : draws)
            stencilled += d.state(gfx::RenderState::StencilEnable) ? 1 : 0;
        // A clear counts once if either of the two flag bits is set, so one call that carries both
        // is not counted twice.
        int32_t stencilClears = 0;
        for (const FrameTrace::Clear& c : trace->clears())
            stencilClears += (c.flags & 0x4u) || (c.flags & 0x8u) ? 1 : 0;
        if (steps == 1) {
            EXPECT_EQ(stencilled, 0) << what;
            EXPECT_EQ(stencilClears, 0) << what;
            EXPECT_EQ(drawsOf(kPassAlphaToStencil), 0) << what;
            // The checks below index draws that exist with two steps and not with one.
            continue;
        }
        // mask, copy, stencil, 2 x 2 blurs, composite.
        ASSERT_EQ(draws.size(), 8u) << what;
        EXPECT_EQ(draws[1].material, library->pass(kPassSimpleTexture).shader) << what;
        // Kept to prove below that the surface the copy was drawn into belongs to the texture the
        // stencil pass reads.
        const plat::gfx::Surface* copy = draws[1].colour[0].surface;
        EXPECT_EQ(draws[2].material, library->pass(kPassAlphaToStencil).shader) << what;
        EXPECT_EQ(draws[2].colour[0].name, "current") << what;
        // The stencil pass has the colour target bound. With colour writes off, the mask stored
        // there survives for the composite.
        EXPECT_EQ(draws[2].state(gfx::RenderState::ColourWriteEnable), 0u) << "no colour written";
        EXPECT_EQ(draws[2].state(gfx::RenderState::StencilPass), 3u) << "D3D replace";
        EXPECT_EQ(draws[2].state(gfx::RenderState::StencilRef), 255u);
        // The stencil reads the copy (in the scratch target that ends with the
        // result at two directions), never the target it is drawn into.
        ASSERT_NE(spare, nullptr);
        EXPECT_EQ(texture(kPassAlphaToStencil, "colourTexture"), static_cast<const paReleasable*>(spare));
        EXPECT_EQ(copy->container(), spare->getDeviceTexture());
        EXPECT_EQ(texture(kPassSimpleTexture, "colourTexture"), static_cast<const paReleasable*>(current));
        // Draws 3 to 6 are the four blurs, two directions in each of two iterations.
        for (size_t i = 3; i < 7; ++i) {
            EXPECT_EQ(draws[i].state(gfx::RenderState::StencilEnable), 1u) << "blur " << i;
            EXPECT_EQ(draws[i].state(gfx::RenderState::StencilRef), 128u) << "blur " << i;
            // The blurs have to bind the depth surface the stencil pass wrote to, otherwise they
            // would test against contents that were never prepared.
            EXPECT_EQ(draws[i].depth.surface, draws[2].depth.surface) << "blur " << i;
        }
        EXPECT_EQ(draws[7].state(gfx::RenderState::StencilEnable), 0u) << "the composite runs without it";
        ASSERT_EQ(stencilClears, 1) << what;
    }
}

TEST_F(DofStage, TilesDrawTheBlackMaskAndTheWideKernelInTwoHalves)
{
    // Stands in for a tile classification: the test looks at which passes bind it, not at its
    // pixels.
    CTexture2* tiles = take(40, 30, kTexA8R8G8B8);
    struct Case {
        bool noBlackMask;
        float radius;
        int32_t black, wide2;
    };
    // With tiles, a radius above 1 adds one draw of the second wide shader per direction, two in
    // all at quality 1. Radius 1 stays on the cheap shader and adds none. The black mask is drawn
    // once unless the caller asks to leave it out.
    for (const Case& c : {Case{false, 2.0f, 1, 2}, Case{true, 2.0f, 0, 2}, Case{false, 1.0f, 1, 0}}) {
        CDofStage stage(&graphics);
        stage.settings.replaceTop(record(c.radius, 1));
        trace->restart();
        frame(stage, ::vec4(0, 0, 0, 0), false, tiles, c.noBlackMask);
        const std::string what = std::string(c.noBlackMask ? "no black mask" : "black mask") + " radius " +
                                 std::to_string(c.radius);
        EXPECT_EQ(drawsOf(kPassBlackToAlpha), c.black) << what;
        EXPECT_EQ(drawsOf(kPassGaussianBlurXYAlphaRejectVarying2), c.wide2) << what;
        // The mask and the composite both need the tile texture the caller passed in.
        EXPECT_EQ(texture(kPassDofTiles, "tileClass"), static_cast<const paReleasable*>(tiles)) << what;
        EXPECT_EQ(texture(kPassSmoothstepZFogToAlpha, "tileClass"), static_cast<const paReleasable*>(tiles)) << what;
        // Every blur of the first iteration clears its target when tiled.
        int32_t colourClears = 0;
        for (const FrameTrace::Clear& cl : trace->clears())
            colourClears += (cl.flags & 0x1u) ? 1 : 0;
        EXPECT_EQ(colourClears, 2) << what;
    }
    pool->release(tiles);
}

TEST_F(DofStage, ScriptsSeeTheRecordAndTheStack)
{
    lua_State* L = sceneLuaState();
    // The script gets a pointer to the fixture's own settings object, which is why the global is
    // cleared and collected at the end of the test.
    luaPushObjectPointer(L, &g_CGraphicsSettingsClassInfo, &graphics);
    lua_setglobal(L, "graphics");
    // A pushed record becomes the active one and leaves "default" below it untouched. Looking up
    // an absent name gives nil rather than an error, and disposing the stage leaves its settings
    // stack readable.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local r = native.CDofSettings()
        assert(r.near == 20 and r.far == 100 and math.abs(r.intensity - 0.6) < 1e-6)
        assert(r.blurRadius == 1 and r.steps == 1 and r.maxMotionSkew == 2)
        local s = native.CDofStage(graphics)
        assert(s.active == "default")
        r.blurRadius = 6
        r.steps = 3
        s:pushSettings(r, "replay")
        assert(s.active == "replay" and s.currentSettings.steps == 3)
        assert(s:peekSettings("default").blurRadius == 1)
        assert(s:peekSettings("absent") == nil)
        s:dispose()
        assert(s.active == "replay")
    )lua"),
              "");
    // runLua returns the error text, empty on success. A stage without graphics settings, or a
    // step count that is not a number, has to raise a script error.
    EXPECT_NE(tvtest::runLua(L, "native.CDofStage()"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CDofSettings().steps = 'many'"), "");
    EXPECT_EQ(tvtest::runLua(L, "graphics = nil collectgarbage()"), "");
}

} // namespace
