// The library's passes drawn through the Direct3D 9 back end on the
// recording device: which pass draws into which target over which
// geometry, the values each sends, and that every pass gives the pool back
// what it took.
#include "engine/core/math/random/paRandom.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/post/CSsaoParams.h"
#include "engine/sceneasset/post/CToneMapSettings.h"
#include "tests/engine/sceneasset/post_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using tvtest::render::PoolBalance;
namespace gfx = plat::gfx;

// The empty fixtures here just give each group of passes its own suite name. The pool, the
// recording trace, the library under test and helpers such as take, vec4 and texture all come from
// PostGpuTest.
class ClassifyChain : public PostGpuTest {};
class SsaoPasses : public PostGpuTest {};
class ShadowMaskPasses : public PostGpuTest {};
class BakePassOps : public PostGpuTest {};
// Shipped shader files mark "occlusionData" as the engine global it is;
// declaration-only programs take that kind from a global registered when
// they load, which the library registers only after its shaders.
class OcclusionTests : public PostGpuTest {
protected:
    // An ASSERT inside this hook leaves the hook and not the test, so a failed registration is
    // reported here and shows again as missing "occlusionData" registers in the test below.
    void beforeGroups() override { ASSERT_EQ(registerShaderGlobal(&m_standIn), kPOk); }
    void groupsBuilt() override { unregisterShaderGlobal(&m_standIn); }

private:
    // A member and not a local of the hook: the registration is given its address, which has to
    // stay valid until groupsBuilt takes it out.
    PShaderGlobal m_standIn{"occlusionData", nullptr, nullptr, 1};
};
class ToneMapPass : public PostGpuTest {};
class ScreenEffectPasses : public PostGpuTest {};
class PostProcessingPasses : public PostGpuTest {};

// Gives a texture as its base-class pointer so that the checks on texture() compare two pointers
// of one type. The conversion also adjusts the address if the base does not sit at the start of
// the object.
const paReleasable* rel(CTexture2* texture) { return texture; }

// Compares a sent vector with four expected components, to an absolute tolerance of 1e-5. A NaN
// fails too, since its distance from any number is never within the tolerance. Pass exactly four
// wanted values: the size check covers what was received, not the list it is compared with.
void expectNear4(const std::vector<float>& got, std::initializer_list<float> want, const char* what)
{
    // Stops the helper before it indexes a missing or short vector. It returns from the helper
    // alone, so the calling test carries on with its next check.
    ASSERT_EQ(got.size(), 4u) << what;
    size_t i = 0;
    // The index moves on inside the comparison, which is evaluated before the message, hence the i
    // - 1 in the text.
    for (float w : want)
        EXPECT_NEAR(got[i++], w, 1e-5f) << what << " [" << i - 1 << "]";
}

TEST_F(ClassifyChain, HalvesDownToTheTilesThenDilatesAndCopiesToFloat)
{
    CTexture2* source = take(1280, 720);
    // Gives the chain a colour and depth binding to put back. The checks at the end compare with
    // this pair, so without it they would depend on what the fixture happened to leave bound.
    library->bindColourAndDepth(source, library->depthTarget(), false);
    // Counted with the source already out, so the source does not show as a difference and has to
    // be released after the comparison.
    const PoolBalance before(*pool);
    trace->restart();
    CTexture2* result = library->classifyShadow(source, true, 1);
    const auto draws = trace->draws();
    struct Step {
        int32_t pass;
        uint32_t width, height;
        gfx::Format format;
    };
    // Each step halves the one before until that would fall below the tile image: 80x45 would give
    // 40x22, so the height stops at 30 and the last downsample lands on 40x30. Dilate and the copy
    // keep that size, and only the copy changes the format.
    const Step steps[] = {
        {kPassClassifyShadowInitial, 640, 360, gfx::Format::A8R8G8B8},
        {kPassClassifyDownsample, 320, 180, gfx::Format::A8R8G8B8},
        {kPassClassifyDownsample, 160, 90, gfx::Format::A8R8G8B8},
        {kPassClassifyDownsample, 80, 45, gfx::Format::A8R8G8B8},
        {kPassClassifyDownsample, 40, 30, gfx::Format::A8R8G8B8},
        {kPassClassifyDilate, 40, 30, gfx::Format::A8R8G8B8},
        {kPassSimpleTexture, 40, 30, gfx::Format::A32B32G32R32F},
    };
    // Fatal, because the loop below uses the draw index to read steps and would run past the table
    // if there were extra draws.
    ASSERT_EQ(draws.size(), std::size(steps));
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].material, library->pass(steps[i].pass).shader) << i << " " << draws[i].group;
        EXPECT_EQ(draws[i].colour[0].width, steps[i].width) << i;
        EXPECT_EQ(draws[i].colour[0].height, steps[i].height) << i;
        EXPECT_EQ(draws[i].colour[0].format, steps[i].format) << i;
        EXPECT_EQ(draws[i].instance, library->fullScreenInstance(1)) << i;
    }
    // The dilate pass steps by one texel of the 40x30 tile image, not of the 1280x720 source.
    expectNear4(vec4(kPassClassifyDilate, "rcpFrame"), {1.0f / 40, 1.0f / 30, 0, 0}, "rcpFrame");
    EXPECT_EQ(result->getWidth(), 40);
    EXPECT_EQ(result->getFormat(), kTexFloat32);
    EXPECT_EQ(library->boundColour(), source) << "the source is bound again";
    EXPECT_EQ(library->boundDepthTarget(), library->depthTarget()) << "with the depth bound at entry";
    // The result belongs to the caller, so it goes back before the comparison; anything still out
    // after that was leaked by the chain.
    pool->release(result);
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << "every intermediate went back";
    pool->release(source);
}

TEST_F(ClassifyChain, ASourceNearTheTileSizeRunsTwoPasses)
{
    // Half of 80x45 is already at the tile size, so the initial pass writes 40x30 directly and no
    // downsample draw comes between it and the dilate.
    CTexture2* source = take(80, 45);
    CTexture2* result = library->classifyDownsample(kPassClassifyShadowInitial, source, false, nullptr, false, 0, true);
    const auto draws = trace->draws();
    // The trace is not restarted in this test, so the count also shows that building the library
    // and taking the source drew nothing.
    ASSERT_EQ(draws.size(), 3u) << "initial, dilate, then the float copy";
    EXPECT_EQ(draws[0].material, library->pass(kPassClassifyShadowInitial).shader);
    EXPECT_EQ(draws[1].material, library->pass(kPassClassifyDilate).shader);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(draws[i].colour[0].width, 40u);
        EXPECT_EQ(draws[i].colour[0].height, 30u);
    }
    pool->release(result);
    pool->release(source);
}

TEST_F(ClassifyChain, PostClassificationSendsItsVectorsAndAPowerOfTwoCopy)
{
    CTexture2* source = take(1280, 720);
    const PoolBalance before(*pool);
    // Two floats go into a four-component parameter; the check below expects the last two to be
    // zero.
    const float zPlane[2] = {0.25f, 0.75f};
    // Chosen for a whole length: 1 + 4 + 4 + 16 = 25, whose root is 5. The weights are sent
    // divided by that length, giving 0.2, 0.4, 0.4, 0.8. Dividing by their sum of 9 would give
    // other numbers, so the test tells the two rules apart.
    const float weights[4] = {1, 2, 2, 4};
    CTexture2* square = nullptr;
    CTexture2* result = library->classifyPost(source, &square, true, zPlane, weights, 0.5f, false, 0, 0.5f, 4.5f);
    expectNear4(vec4(kPassClassifyPostInitial, "classify_zplane"), {0.25f, 0.75f, 0, 0}, "classify_zplane");
    // The range 0.5 to 4.5 is sent as its start, the reciprocal of its span and the span: 4.5 -
    // 0.5 = 4, so 0.5, 1/4, 4.
    expectNear4(vec4(kPassClassifyPostInitial, "lumRange"), {0.5f, 0.25f, 4.0f, 0}, "lumRange");
    expectNear4(vec4(kPassClassifyPostInitial, "ThresholdProduct"), {0.2f, 0.4f, 0.4f, 0.8f}, "ThresholdProduct");
    // The cutoff is a single float kept on the pass itself, so it is read from there and not
    // through vec4.
    EXPECT_EQ(library->pass(kPassClassifyPostInitial).thresholdCutoff, 0.5f);
    // The second texture comes back through the pointer argument. The check is fatal because the
    // lines after it dereference the pointer.
    ASSERT_NE(square, nullptr);
    // The 40x30 tile image is rounded up to powers of two on each axis separately: 40 goes to 64
    // and 30 to 32.
    EXPECT_EQ(square->getWidth(), 64);
    EXPECT_EQ(square->getHeight(), 32);
    EXPECT_EQ(square->getFormat(), kTexFloat16);
    EXPECT_EQ(trace->draws().back().colour[0].width, 64u) << "the copy is drawn last";
    // Both the copy and the classified image are the caller's to release, in either order, before
    // the balance is compared.
    pool->release(square);
    pool->release(result);
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "");
    pool->release(source);
}

TEST_F(SsaoPasses, UpsampleBlendsTheFadePairsByFieldOfView)
{
    CSsaoParams params;
    // The four values are two pairs, 20/25 and 75/100. The test leaves fadeHackFov at its default,
    // and the field of view decides how the two pairs are mixed.
    params.fadeHack[0] = 20;
    params.fadeHack[1] = 25;
    params.fadeHack[2] = 75;
    params.fadeHack[3] = 100;
    struct Row {
        float fov, g, h;
    };
    // fadeHackFov (5, 20): at or below 5 the z/w pair, at or above 20 x/y.
    const Row rows[] = {{2, 75, 100}, {5, 75, 100}, {12.5f, 47.5f, 62.5f}, {20, 20, 25}, {90, 20, 25}};
    // Four different sizes, so that a vector built from the wrong texture's dimensions gives wrong
    // numbers in the checks below.
    CTexture2* destination = take(640, 360);
    CTexture2* low = take(320, 180);
    CTexture2* point2 = take(1280, 720);
    CTexture2* tiles = take(40, 30, kTexFloat32);
    PCameraNode* camera = kit->camera();
    for (const Row& row : rows) {
        // The pass reads the field of view from the camera at each call, so one camera serves all
        // the rows. For 12.5 the blend is (12.5 - 5) / (20 - 5) = 0.5, giving g = 47.5 and h =
        // 62.5.
        camera->setFov(row.fov);
        library->ssaoUpsample(destination, low, point2, params, tiles, 1, camera);
        // The pair is sent as its start and the reciprocal of its width: 20 and 25 give 20 and
        // 1/5. The two ends must differ for the reciprocal to exist.
        expectNear4(vec4(kPassSsaoUpsample, "ssaoUpscaleParams2"), {row.g, 1.0f / (row.h - row.g), 0, 0}, "fade");
    }
    // The size and texel size are those of the low-resolution image being enlarged, not of the
    // 640x360 destination. The rows do not change them, so one check after the loop is enough.
    expectNear4(vec4(kPassSsaoUpsample, "ssaoUpscaleParams"), {320, 180, 1.0f / 320, 1.0f / 180}, "upscale");
    expectNear4(vec4(kPassSsaoUpsample, "ssao_params2"), {0, 0, 0, 0.01f}, "tolerance");
    EXPECT_EQ(texture(kPassSsaoUpsample, "colourTexture"), nullptr) << "cleared";
    EXPECT_EQ(trace->draws().back().instance, library->tileInstance(1)) << "over the tiles";
    for (CTexture2* t : {destination, low, point2, tiles})
        pool->release(t);
}

TEST_F(SsaoPasses, DoubleBlurRunsFourPassesClearingOnlyTheFirst)
{
    CTexture2* image = take(640, 360);
    CTexture2* scratch = take(640, 360);
    for (const bool twice : {false, true}) {
        CSsaoParams params;
        params.doubleBlur = twice;
        // Starts the recording afresh, so the draws and clears counted below belong to this
        // setting alone.
        trace->restart();
        // The blur hands back the image whether it runs two passes or four, so a caller need not
        // know which of its two textures holds the result.
        EXPECT_EQ(library->ssaoBlur(image, scratch, params, nullptr, 0), image);
        const auto draws = trace->draws();
        ASSERT_EQ(draws.size(), twice ? 4u : 2u);
        // Passes alternate horizontal and vertical, so an even index is X and an odd one Y. The
        // second blur repeats the pair rather than running two of a kind in a row.
        for (size_t i = 0; i < draws.size(); ++i)
            EXPECT_EQ(draws[i].material, library->pass(i % 2 ? kPassSsaoBlurY : kPassSsaoBlurX).shader) << i;
        EXPECT_EQ(trace->clears().size(), 1u) << "only the first horizontal pass clears";
        EXPECT_EQ(trace->clears()[0].colour, 0xFFFFFFFFu);
    }
    // These come from the CSsaoParams defaults, since the test sets nothing but doubleBlur. A
    // changed default has to be changed here as well.
    expectNear4(vec4(kPassSsaoBlurX, "ssao_params1"), {0.05f, 1.0f, 0.25f, 50.0f}, "ssao_params1");
    pool->release(image);
    pool->release(scratch);
}

TEST_F(SsaoPasses, TheMaskPicksItsVariantAndGeometry)
{
    CTexture2* destination = take(640, 360);
    CTexture2* source = take(1280, 720);
    CTexture2* noise = take(80, 45);
    CTexture2* tiles = take(40, 30, kTexFloat32);
    const float direction[4] = {0, 1, 0, 0};
    CSsaoParams params;
    params.directional = true;
    // The two calls differ in both choices at once: directional with a tile image at index 0, then
    // not directional without tiles at index 1. The flag picks the material, and the tile image
    // picks the geometry.
    library->ssaoMaskPass(destination, noise, source, params, direction, tiles, 0);
    params.directional = false;
    library->ssaoMaskPass(destination, noise, source, params, direction, nullptr, 1);
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].material, library->pass(kPassSsdoMask).shader);
    EXPECT_EQ(draws[0].instance, library->tileInstance(0));
    EXPECT_EQ(draws[1].material, library->pass(kPassSsaoCheapMask).shader);
    EXPECT_EQ(draws[1].instance, library->fullScreenInstance(1));
    // The noise repeats across the destination: 640 / 80 = 8 and 360 / 45 = 8. The 1280x720 source
    // would have given 16. The value is still readable after the second call because that call
    // went through another pass.
    expectNear4(vec4(kPassSsdoMask, "noiseUVScale"), {8, 8, 0, 0}, "noiseUVScale");
    expectNear4(vec4(kPassSsdoMask, "ssdo_direction"), {0, 1, 0, 0}, "direction");
    for (CTexture2* t : {destination, source, noise, tiles})
        pool->release(t);
}

TEST_F(SsaoPasses, ApplyLeavesTheSceneDepthBound)
{
    CTexture2* destination = take(1280, 720);
    CTexture2* occlusion = take(640, 360);
    CTexture2* tiles = take(40, 30, kTexFloat32);
    // Default parameters do here, as the test looks at the bindings and the material and not at
    // the values sent. No depth is passed in, so the depth found afterwards is the library's own.
    library->ssaoApply(destination, occlusion, CSsaoParams{}, tiles, 1);
    EXPECT_EQ(library->boundDepthTarget(), library->depthTarget());
    EXPECT_EQ(library->sceneDepth(), library->depthTarget());
    EXPECT_EQ(trace->draws().back().material, library->pass(kPassSsaoApply).shader);
    for (CTexture2* t : {destination, occlusion, tiles})
        pool->release(t);
}

TEST_F(ShadowMaskPasses, TheMaskDrawsOverTilesOnlyWithATileImage)
{
    CTexture2* colour = take(1280, 720);
    CTexture2* point = take(640, 360);
    CTexture2* tiles = take(40, 30, kTexFloat32);
    // shadowApplyMask takes no destination and draws into whatever colour is bound, so the binding
    // has to come first.
    library->bindColour(colour);
    // The last argument picks the high or low resolution material, while the presence of a tile
    // image picks tile or full-screen geometry.
    library->shadowApplyMask(point, 1, tiles, true);
    library->shadowApplyMask(point, 0, nullptr, false);
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].material, library->pass(kPassShadowApplyHiresMask).shader);
    EXPECT_EQ(draws[0].instance, library->tileInstance(1));
    EXPECT_EQ(draws[1].material, library->pass(kPassShadowApplyLowresMask).shader);
    EXPECT_EQ(draws[1].instance, library->fullScreenInstance(0));
    EXPECT_EQ(texture(kPassShadowApplyLowresMask, "tileClass"), nullptr) << "none clears it";
    for (CTexture2* t : {colour, point, tiles})
        pool->release(t);
}

TEST_F(ShadowMaskPasses, TiledBlursRunOverTheTiles)
{
    CTexture2* destination = take(640, 360);
    CTexture2* source = take(1280, 720);
    CTexture2* tiles = take(40, 30, kTexFloat32);
    library->gaussianBlurXTiled(destination, source, 4, tiles, 0);
    library->gaussianBlurYTiled(destination, source, 6, tiles, 1);
    // The offsets are pixels divided by the source's size, 4 / 1280 across and 6 / 720 down.
    // Dividing by the 640x360 destination would double both. Each pass leaves the other axis at
    // zero.
    expectNear4(vec4(kPassGaussianBlurXTiled, "tcGaussianOffset"), {4.0f / 1280, 0, 0, 0}, "x");
    expectNear4(vec4(kPassGaussianBlurYTiled, "tcGaussianOffset"), {0, 6.0f / 720, 0, 0}, "y");
    EXPECT_EQ(trace->draws().back().instance, library->tileInstance(1));
    for (CTexture2* t : {destination, source, tiles})
        pool->release(t);
}

TEST_F(BakePassOps, BakePassesSendTheirOffsets)
{
    CTexture2* target = take(640, 360);
    CTexture2* source = take(320, 180);
    // The three calls below are given a source but no destination, so this one binding decides
    // where they all draw.
    library->bindColour(target);
    library->copyBlurry(source, 0);
    library->finalLightmap(source, 1);
    library->dilateLightmap(source, 0.25f, 0.5f, 2.0f, 3.0f, 0);
    // One whole source texel on each axis, where the two lightmap passes below shift by half of
    // one.
    expectNear4(vec4(kPassCopyBlurry, "tcGaussianOffset"), {1.0f / 320, 1.0f / 180, 0, 0}, "copyBlurry");
    // The scale stays at one and the offset is half a source texel, the shift that lines pixels up
    // with texels in Direct3D 9.
    expectNear4(vec4(kPassFinalLightmap, "tc0ScaleOffset"), {1, 1, 0.5f / 320, 0.5f / 180}, "final");
    // The third and fourth arguments are used twice, as the scale here and, divided by the source
    // size, as the step below. The first two arguments fill the last two components of the step
    // unchanged.
    expectNear4(vec4(kPassDilateLightmap, "tc0ScaleOffset"), {2, 3, 0.5f / 320, 0.5f / 180}, "dilate scale");
    expectNear4(vec4(kPassDilateLightmap, "tcGaussianOffset"), {2.0f / 320, 3.0f / 180, 0.25f, 0.5f}, "dilate step");
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 3u);
    for (const auto& d : draws)
        EXPECT_EQ(d.colour[0].width, 640u) << "into the bound target";
    pool->release(target);
    pool->release(source);
}

TEST_F(OcclusionTests, AtMostSixteenRecordsAreWritten)
{
    CTexture2* target = take(40, 30, kTexFloat32);
    CTexture2* reference = take(1280, 720);
    // Twenty tests against a limit of sixteen. Each has its own x and its own third value, so a
    // record written to the wrong slot is noticed.
    std::vector<paPostProcessing::OcclusionTest> tests;
    for (int i = 0; i < 20; ++i)
        tests.push_back({0.05f * i, 0.5f, float(i), 1.0f});
    library->occlusionTests(target, reference, 8, tests.data(), 20);
    // A test covers 8 pixels of the reference image, so its size in texture coordinates is 8 /
    // 1280 = 0.00625 by 8 / 720.
    const float su = 8.0f / 1280, sv = 8.0f / 720;
    for (int i = 0; i < paPostProcessing::kOcclusionRecords; ++i) {
        const float* r = library->occlusionRecords() + i * 4;
        // A record holds the corner of the square and not its centre, so half the size is taken
        // off. For i = 4 that is 0.2 - 0.003125 = 0.196875.
        EXPECT_FLOAT_EQ(r[0], 0.05f * i - su / 2) << i;
        EXPECT_FLOAT_EQ(r[1], 0.5f - sv / 2) << i;
        EXPECT_EQ(r[2], float(i));
        // The array is sent one element at a time, each under a parameter name that carries its
        // index.
        const std::string name = "occlusionData2[" + std::to_string(i) + "]";
        expectNear4(vec4(kPassOcclusionTests, name.c_str()), {r[0], r[1], r[2], r[3]}, name.c_str());
    }
    expectNear4(vec4(kPassOcclusionTests, "occlusionUvScale"), {su, sv, 0, 0}, "uv scale");
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].instance, library->quadsInstance()) << "test i in strip i";
    // The "occlusionData" global reaches the draw through the program's
    // registers, as many as the shader declares (one here), and no further.
    int programsWithData = 0;
    // Follows the global from the shader to the device: find the parameter in each program's code
    // block, ask the Direct3D 9 program which register it was given, then read that register from
    // the constants recorded with the draw.
    const PShaderGroupPass& groupPass = library->pass(kPassOcclusionTests).shader->getShaderGroup()->getPass(0);
    for (const PShaderProgram* program : {groupPass.vertexProgram, groupPass.fragmentProgram}) {
        const PShaderProgramCode& block = program->getCodeBlock(0);
        // The platform program is looked up by the renderer's id. The cast holds because this
        // suite draws through the Direct3D 9 back end.
        auto* d3d = static_cast<PD3DProgram*>(block.findPlatformProgram(gpu->renderInterface()->getId()));
        ASSERT_NE(d3d, nullptr);
        for (uint32_t p = 0; p < block.parameterCount; ++p) {
            // The null test comes first because strcmp may not be given a null name.
            if (!block.parameters[p].name || std::strcmp(block.parameters[p].name, "occlusionData") != 0)
                continue;
            const uint32_t r = d3d->registerOf(p);
            // A parameter without a register reports kNoRegister, which would index far outside
            // the recorded constants, so the test stops here.
            ASSERT_LT(r, PD3DProgram::kNoRegister);
            // Vertex and pixel registers are numbered separately, so the constants must come from
            // the same stage as the program being looked at.
            const std::vector<float>& constants = program == groupPass.vertexProgram
                                                      ? draws[0].record->vertexConstants
                                                      : draws[0].record->pixelConstants;
            // Register r covers floats 4r to 4r + 3, so the recording must hold at least (r + 1) *
            // 4 of them: register 2 needs 12.
            ASSERT_GE(constants.size(), size_t(r + 1) * 4);
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(constants[size_t(r) * 4 + size_t(i)], library->occlusionRecords()[i]) << i;
            ++programsWithData;
        }
    }
    // Without this count the loops would pass in silence if neither program declared the
    // parameter.
    EXPECT_GT(programsWithData, 0);
    EXPECT_EQ(library->boundDepthTarget(), nullptr);
    pool->release(target);
    pool->release(reference);
}

TEST_F(ToneMapPass, TheSlotFollowsTypeNoiseAndScreenshot)
{
    struct Row {
        int32_t type;
        bool noise, screenshot;
        int32_t slot;
    };
    // Type -1 takes slot 0 whatever the flags. Types 0 and 1 take type + 1 when plain, + 3 with
    // noise and + 5 for a screenshot, which wins over noise: type 0 with both set gives 5, not 3.
    // Types outside that range, including the copying type -2, give -1 and have no slot.
    const Row rows[] = {{-1, false, false, 0}, {-1, true, false, 0}, {-1, true, true, 0}, {0, false, false, 1},
                        {1, false, false, 2},  {0, true, false, 3},  {1, true, false, 4}, {0, true, true, 5},
                        {1, false, true, 6},   {-2, false, false, -1}, {7, false, false, -1}};
    for (const Row& r : rows)
        EXPECT_EQ(paPostProcessing::toneMapSlot(r.type, r.noise, r.screenshot), r.slot)
            << r.type << " " << r.noise << " " << r.screenshot;
}

TEST_F(ToneMapPass, TheFilmicExampleGivesItsCurveVectors)
{
    CTexture2* target = take(1280, 720);
    CTexture2* source = take(1280, 720, kTexFloat16);
    CTexture2* luminance = take(40, 30, kTexFloat32);
    CToneMapSettings s;
    // The six curve values are combined before sending: B * C = 0.03, D * F = 0.06, D * (E - F) =
    // 0.2 * -0.29 = -0.058, and E / F - 1 = -0.96667. F must not be zero for the last one.
    s.A = 0.22f;
    s.B = 0.3f;
    s.C = 0.1f;
    s.D = 0.2f;
    s.E = 0.01f;
    s.F = 0.3f;
    s.white = 11.2f;
    library->toneMap(target, source, luminance, nullptr, s, 1, false, nullptr);
    // The default type without noise lands in slot 2, so the second index from kPassToneMapA is
    // the pass to read.
    expectNear4(vec4(kPassToneMapA + 2, "ToneMapParams2"), {0.03f, 0.06f, -0.058f, -0.96667f}, "params2");
    // Set B receives the same values although a single draw from set A is made below. Set B is
    // drawn when debugDraw is on.
    expectNear4(vec4(kPassToneMapB + 2, "ToneMapParams2"), {0.03f, 0.06f, -0.058f, -0.96667f}, "set B too");
    // The first component is the reciprocal of the curve at the white point, the factor that
    // brings that input to exactly one.
    expectNear4(vec4(kPassToneMapA + 2, "ToneMapParams1"), {1.0f / s.filmicCurve(11.2f), 0.22f, 0.3f, 11.2f}, "params1");
    // The test leaves the luminance range at its default, 0 to 8, sent in the same layout as for
    // classification: start, 1 / span, span.
    expectNear4(vec4(kPassToneMapA + 2, "lumRange"), {0, 1.0f / 8, 8, 0}, "lumRange");
    expectNear4(vec4(kPassToneMapA + 2, "VignetteParams"), {0.7f, 0.8f, 0.7f, 0.9f}, "vignette");
    EXPECT_EQ(texture(kPassToneMapA + 2, "blurredTexture"), rel(luminance));
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].material, library->pass(kPassToneMapA + 2).shader);
    EXPECT_EQ(draws[0].viewport.width, 1280u);
    for (CTexture2* t : {target, source, luminance})
        pool->release(t);
}

TEST_F(ToneMapPass, CopyGammaAndDebugDraws)
{
    CTexture2* target = take(1280, 720);
    CTexture2* source = take(1280, 720, kTexFloat16);
    CTexture2* luminance = take(40, 30, kTexFloat32);
    CTexture2* noise = take(80, 45);
    CToneMapSettings s;
    s.filmic = CToneMapSettings::kCopy;
    // A noise image is given on purpose: the copy goes ahead of the slot choice and does not use
    // it.
    library->toneMap(target, source, luminance, noise, s, 0, false, nullptr);
    ASSERT_EQ(trace->draws().size(), 1u);
    EXPECT_EQ(trace->draws()[0].material, library->pass(kPassSimpleTexture2).shader) << "type -2 copies";
    EXPECT_EQ(texture(kPassSimpleTexture2, "colourTexture"), rel(source));
    for (const bool withNoise : {false, true}) {
        // Each turn needs a fresh recording, since the check reads the first draw and expects it
        // to be alone.
        trace->restart();
        s.filmic = CToneMapSettings::kGammaOnly;
        library->toneMap(target, source, luminance, withNoise ? noise : nullptr, s, 0, false, nullptr);
        ASSERT_EQ(trace->draws().size(), 1u);
        EXPECT_EQ(trace->draws()[0].material, library->pass(kPassToneMapA).shader) << "slot 0 either way";
    }
    trace->restart();
    s.filmic = CToneMapSettings::kReinhard;
    s.debugDraw = true;
    // debugDraw makes two draws of one slot, the first from set A without depth and the second
    // from set B. Type 0 without noise is slot 1 in both.
    library->toneMap(target, source, luminance, nullptr, s, 1, false, nullptr);
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].material, library->pass(kPassToneMapA + 1).shader);
    EXPECT_FALSE(draws[0].depth.bound());
    EXPECT_EQ(draws[1].material, library->pass(kPassToneMapB + 1).shader) << "set B after set A";
    EXPECT_TRUE(draws[1].depth.bound()) << "with the depth target bound";
    expectNear4(vec4(kPassToneMapA + 1, "ToneMapParams1"), {0, 1, 0, 2}, "Reinhard");
    for (CTexture2* t : {target, source, luminance, noise})
        pool->release(t);
}

TEST_F(ToneMapPass, FilmGrainTurnsBySeededAngles)
{
    CTexture2* target = take(1280, 720);
    CTexture2* source = take(1280, 720, kTexFloat16);
    CTexture2* luminance = take(40, 30, kTexFloat32);
    CTexture2* noise = take(80, 45);
    // The generator is static and so shared by all library objects. It is seeded right before the
    // loop, as any grain drawn in between would put it out of step with the model.
    paPostProcessing::seedFilmGrain(1234);
    // A second generator with the same seed predicts the angles. It must be advanced exactly once
    // per frame, as toneMap does, or each later frame is compared with the wrong angle.
    Random model(1234);
    for (int frame = 0; frame < 3; ++frame) {
        library->toneMap(target, source, luminance, noise, CToneMapSettings{}, 0, false, nullptr);
        // The angle is a whole number of degrees from 0 to 359, turned into radians. It is sent as
        // sine, cosine, cosine, minus sine, so 90 degrees gives about 1, 0, 0, -1.
        const float a = float(model.nextInt31() % 360) / 360.0f * 3.1415927f;
        expectNear4(vec4(kPassToneMapA + 4, "tcGaussianOffset"), {std::sin(a), std::cos(a), std::cos(a), -std::sin(a)},
                    "grain");
    }
    expectNear4(vec4(kPassToneMapA + 4, "noiseUVScale"), {3.0f / 80, 3.0f / 45, 0, 0}, "noise scale");
    // The saturation is a plain float on the pass, in this case slot 4, the default type with
    // noise.
    EXPECT_FLOAT_EQ(library->pass(kPassToneMapA + 4).saturation, 0.175f);
    for (CTexture2* t : {target, source, luminance, noise})
        pool->release(t);
}

TEST_F(ScreenEffectPasses, FisheyeSwapsTheTargetAndNormalisesItsAxis)
{
    CTexture2* source = take(1280, 720);
    const PoolBalance before(*pool);
    // The call takes over the source and hands back another target, so the caller must not use or
    // release the old pointer afterwards.
    CTexture2* result = library->fisheye(source, 1.0f, 0.6f, 0.5f, 0);
    // The axis is divided by its length: 1 + 0.36 + 0.25 = 1.61, whose root is 1.26886, so 1.0
    // becomes 0.78811, 0.6 becomes 0.47287 and 0.5 becomes 0.39406.
    expectNear4(vec4(kPassFisheye, "ThresholdProduct"), {0.78811f, 0.47287f, 0.39406f, 0}, "axis");
    EXPECT_NE(result, source);
    EXPECT_EQ(trace->draws().back().material, library->pass(kPassFisheye).shader);
    pool->release(result);
    // The result was taken from the pool and given back, which cancels out. The source was still
    // out when the first count was made, so its return accounts for the one extra free target.
    EXPECT_EQ(PoolBalance(*pool).freeOf(1280, 720, kTexA8R8G8B8), before.freeOf(1280, 720, kTexA8R8G8B8) + 1)
        << "the source went back and the new target is the caller's";
    source = take(1280, 720);
    pool->release(source);
}

TEST_F(ScreenEffectPasses, BlurS5EndsInTheFinalDestinationAfterSixDraws)
{
    CTexture2* destination = take(1280, 720);
    CTexture2* image = take(640, 360);
    CTexture2* scratch = take(640, 360);
    CTexture2* depth = library->depthTarget(true);
    // Draw records carry the target's name, so naming the three textures lets the order below be
    // written and reported as words.
    trace->name(destination, "final");
    trace->name(image, "image");
    trace->name(scratch, "scratch");
    library->blurS5(destination, image, scratch, depth, 0.3f, 2.0f, 0);
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 6u);
    // Three pairs of passes go back and forth between scratch and image, since a pass cannot read
    // the texture it is writing. The last one writes to the destination in place of image.
    const char* order[6] = {"scratch", "image", "scratch", "image", "scratch", "final"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(draws[i].colour[0].name, order[i]) << i;
    // The step is divided by the image's aspect ratio, 640 / 360 = 1.7778, giving 1.125. Each pass
    // overwrites the same parameter, so this is the value left by the sixth draw.
    expectNear4(vec4(kPassS5, "tcGaussianOffset"), {2.0f / (640.0f / 360.0f), 0, 0, 0}, "last step");
    expectNear4(vec4(kPassS5, "ThresholdProduct"), {0, 0, 0, 0}, "no NaN is sent");
    for (CTexture2* t : {destination, image, scratch})
        pool->release(t);
}

TEST_F(ScreenEffectPasses, FxaaDrawsTheRestOfTheTilesUnlessOnlyFxaaIsAsked)
{
    CTexture2* destination = take(1280, 720);
    CTexture2* source = take(1280, 720);
    CTexture2* tiles = take(40, 30, kTexFloat32);
    // The three calls make 2 + 1 + 1 draws: with tiles the FXAA tiles and then the remaining ones,
    // with the flag set the FXAA tiles alone, and without a tile image one full-screen draw.
    library->fxaa(destination, source, false, tiles, 1);
    library->fxaa(destination, source, true, tiles, 1);
    library->fxaa(destination, source, false, nullptr, 0);
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].material, library->pass(kPassFxaaTiled).shader);
    EXPECT_EQ(draws[1].material, library->pass(kPassNonFxaaTiled).shader);
    EXPECT_EQ(draws[1].instance, library->tileInstance(1));
    EXPECT_EQ(draws[2].material, library->pass(kPassFxaaTiled).shader);
    EXPECT_EQ(draws[3].material, library->pass(kPassFxaa).shader);
    EXPECT_EQ(draws[3].instance, library->fullScreenInstance(0));
    expectNear4(vec4(kPassFxaa, "rcpFrameOpt"), {2.0f / 1280, 2.0f / 720, 0.5f / 1280, 0.5f / 720}, "rcpFrameOpt");
    for (CTexture2* t : {destination, source, tiles})
        pool->release(t);
}

TEST_F(ScreenEffectPasses, HotSpotDilateAndCrowdComposite)
{
    CTexture2* target = take(1280, 720);
    CTexture2* source = take(1280, 720);
    CTexture2* small = take(640, 360);
    float points[8][4];
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            points[i][k] = float(i * 4 + k);
    library->hotSpot(target, source, library->depthTarget(), points, 1, 0.75f);
    // Parameter names count from 1 and the array from 0, so hotspotPoint8 is points[7], which
    // starts at 7 * 4 = 28.
    expectNear4(vec4(kPassHotSpot, "hotspotPoint8"), {28, 29, 30, 31}, "point 8");
    EXPECT_EQ(library->boundColour(), target);
    // Takes no orientation argument, unlike the composite below, so the geometry it uses is fixed
    // inside the pass.
    library->dilate(small, source);
    EXPECT_EQ(texture(kPassDilate, "pointTexture"), nullptr) << "set back to none";
    EXPECT_EQ(trace->clears().back().colour, 0u);
    library->compositeCrowd(target, source, small, 0);
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].material, library->pass(kPassHotSpot).shader);
    EXPECT_EQ(draws[1].instance, library->fullScreenInstance(1)) << "dilate draws orientation 1";
    EXPECT_EQ(draws[2].material, library->pass(kPassCompositeCrowd).shader);
    for (CTexture2* t : {target, source, small})
        pool->release(t);
}

TEST_F(PostProcessingPasses, OperationsBalanceThePool)
{
    // Each operation that takes targets, with what it hands back to the
    // caller (released before the balance is compared).
    using Op = std::function<std::vector<CTexture2*>(paPostProcessing&, CTexture2* source)>;
    struct Row {
        const char* name;
        Op run;
    };
    // The lambdas capture these and the camera by reference, which works because the table is run
    // within this same scope.
    const float zPlane[2] = {0, 1}, weights[4] = {1, 1, 1, 1};
    const float viewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    PCameraNode* camera = kit->camera();
    const Row rows[] = {
        {"beginScene", [&](paPostProcessing& l, CTexture2*) {
             return std::vector<CTexture2*>{l.beginScene(camera, viewProjection, false, kTexA8R8G8B8)};
         }},
        {"classifyShadow", [](paPostProcessing& l, CTexture2* s) {
             return std::vector<CTexture2*>{l.classifyShadow(s, true, 1)};
         }},
        {"classifyPost", [&](paPostProcessing& l, CTexture2* s) {
             CTexture2* square = nullptr;
             CTexture2* result = l.classifyPost(s, &square, false, zPlane, weights, 0.5f, true, 0, 0, 8);
             return std::vector<CTexture2*>{result, square};
         }},
        {"classifyDownsample", [](paPostProcessing& l, CTexture2* s) {
             return std::vector<CTexture2*>{
                 l.classifyDownsample(kPassClassifyShadowInitial, s, false, nullptr, false, 0, false)};
         }},
        {"fisheye", [](paPostProcessing& l, CTexture2* s) {
             // It takes its source: the source goes back and its result stands in.
             return std::vector<CTexture2*>{l.fisheye(s, 1, 0, 0, 0), nullptr};
         }},
    };
    for (const Row& row : rows) {
        // A fresh source for each row, taken before the count so that both counts see it as being
        // out.
        CTexture2* source = take(1280, 720);
        const PoolBalance before(*pool);
        std::vector<CTexture2*> handed = row.run(*library, source);
        // The null second entry alone would not be enough to mark a taken source, as classifyPost
        // also returns two entries and its second could be null on failure. The name settles it.
        const bool consumed = handed.size() == 2 && handed[1] == nullptr && std::string(row.name) == "fisheye";
        for (CTexture2* t : handed)
            if (t)
                pool->release(t);
        // Fisheye has already given the source back, so another of the same size is taken to
        // restore the state in which the first count was made. It has to happen before the
        // comparison, and it also gives the release below something to return.
        if (consumed)
            source = take(1280, 720);
        EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << row.name;
        pool->release(source);
    }
}

TEST_F(PostProcessingPasses, ContractLoaded)
{
    for (int32_t id = 0; id < kPostPassCount; ++id) {
        const paPostPass& pass = library->pass(id);
        // Both checks on the pass are fatal: the lines after them rely on a loaded pass and on a
        // contract row that is not null.
        ASSERT_TRUE(pass.drawable()) << kPostPassNames[id];
        const tvtest::render::ContractGroup* row = tvtest::render::shaderContract().find(kPostPassNames[id]);
        ASSERT_NE(row, nullptr) << kPostPassNames[id];
        for (int32_t p = 0; p < kPostParamCount; ++p)
            if (row->parameter(kPostParamNames[p]))
                EXPECT_NE(pass.index[p], -1) << kPostPassNames[id] << " " << kPostParamNames[p];
        // After loading, each pass starts with a scale of one and no offset, so one that never
        // sets this parameter samples its texture unshifted.
        expectNear4(vec4(id, "tc0ScaleOffset"), {1, 1, 0, 0}, kPostPassNames[id]);
    }
}

TEST_F(PostProcessingPasses, GeneralPassesDrawWhereTheySay)
{
    CTexture2* destination = take(640, 360);
    CTexture2* source = take(1280, 720);
    trace->name(destination, "destination");
    library->copyTexture(destination, source, 1, false);
    library->blendTexture(destination, source, 0.25f, 0);
    // Takes no destination and binds the default targets, so the two draws before it and the one
    // after it need their colour target named in the call.
    library->copyColourAndDepth(source);
    library->copyDepth(library->depthTarget(true), library->depthTarget(), destination, 0);
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0].material, library->pass(kPassSimpleTexture).shader);
    EXPECT_EQ(draws[0].colour[0].name, "destination");
    EXPECT_EQ(draws[1].material, library->pass(kPassBlendTexture).shader);
    EXPECT_EQ(draws[2].material, library->pass(kPassCopyColourAndDepth).shader);
    EXPECT_NE(draws[2].colour[0].name, "destination") << "into the default targets";
    EXPECT_EQ(draws[3].material, library->pass(kPassLinearDepthWithDepth).shader);
    EXPECT_TRUE(draws[3].depth.bound());
    // Half a texel of the 1280x720 depth image, although the colour target bound beside it is
    // 640x360.
    expectNear4(vec4(kPassLinearDepthWithDepth, "tcGaussianOffset"), {0.5f / 1280, 0.5f / 720, 0, 0}, "depth step");
    // The default targets bound by the third call have been replaced by the colour given to
    // copyDepth, which stays bound afterwards.
    EXPECT_EQ(library->boundColour(), destination);
    pool->release(destination);
    pool->release(source);
}

TEST_F(PostProcessingPasses, FogCoreSendsItsRangeAndDrawsWithoutDepth)
{
    CTexture2* destination = take(1280, 720);
    const float direction[4] = {0, 0, 1, 0}, colour[4] = {1, 0.5f, 0.25f, 1}, colour2[4] = {0, 0, 0, 1};
    // The four values after the range are all different because the pass packs them in another
    // order: 0.1, 0.8, 0.9, 0.3 go out as 0.8, 0.1, 0.3, 0.9.
    library->drawZFog(kPassSmoothstepZFog, destination, direction, colour, colour2, 10, 50, 0.1f, 0.8f, 0.9f, 0.3f, 1,
                      library->depthTarget(), true);
    // The range is sent with its span and the reciprocal of it, 50 - 10 = 40 and 1/40, so the two
    // ends must differ.
    expectNear4(vec4(kPassSmoothstepZFog, "fogRange"), {10, 50, 40, 1.0f / 40}, "fogRange");
    expectNear4(vec4(kPassSmoothstepZFog, "fogIntensityParam"), {0.8f, 0.1f, 0.3f, 0.9f}, "intensity");
    expectNear4(vec4(kPassSmoothstepZFog, "castColour"), {1, 0.5f, 0.25f, 1}, "colour");
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].instance, library->tileInstance(1));
    EXPECT_EQ(draws[0].state(gfx::RenderState::ZEnable), 0u) << "the pass's own depth test is off";
    EXPECT_EQ(draws[0].state(gfx::RenderState::ZWriteEnable), 0u);
    // The depth target stays bound even though the draw neither tests nor writes depth.
    EXPECT_EQ(library->boundDepthTarget(), library->depthTarget());
    pool->release(destination);
}

TEST_F(PostProcessingPasses, FitCopyDrawsAQuadOfTheSourcesAspect)
{
    CTexture2* destination = take(1280, 720);
    CTexture2* source = take(1024, 1024);
    trace->name(destination, "destination");
    // The last argument asks for a fitted copy. A square source cannot fill a 16:9 target without
    // stretching, so the full-screen geometry of the ordinary copy does not serve and a quad is
    // drawn instead.
    library->copyTexture(destination, source, 1, true);
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].colour[0].name, "destination");
    EXPECT_NE(draws[0].material, library->pass(kPassSimpleTexture).shader) << "a screen quad, not the pass";
    // Blending is off, so the source's alpha does not mix the copy with what the target held
    // before.
    EXPECT_EQ(draws[0].state(gfx::RenderState::AlphaBlendEnable), 0u);
    pool->release(destination);
    pool->release(source);
}

} // namespace
