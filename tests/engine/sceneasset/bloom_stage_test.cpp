// The bloom stage: the threshold it sends, the chain of target sizes and
// blur passes per quality, the lens map it binds, the records and settings
// under which it draws nothing, and that every target goes back.
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/sceneasset/frame/CBloomStage.h"
#include "engine/sceneasset/frame/paFramePassLibrary.h"
#include "tests/engine/sceneasset/post_fixture.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using tvtest::render::PoolBalance;

// Tests set graphics.bloom first and then build their own CBloomStage over the shared graphics
// object, so each one starts from a fresh settings stack. The pool, the trace and the textures
// come from the base fixture.
class BloomStage : public PostGpuTest {
protected:
    void SetUp() override
    {
        // The base goes first because library, copied on the next line, belongs to it.
        PostGpuTest::SetUp();
        passes.library = library;
        graphics.bloom = 1;
    }
    paFramePassLibrary passes;
    CGraphicsSettings graphics{true};
    const float unitScale[2] = {1.0f, 1.0f};
};

TEST_F(BloomStage, ThresholdHalvesThenTwoLevelsOfBlurPerQuality)
{
    // blursPerIteration is the number of blur draws in one iteration: two at quality 1, three at
    // quality 2. Both qualities use the same blur pass.
    struct Case {
        int32_t quality;
        int32_t blursPerIteration;
        int32_t blurPass;
    };
    for (const Case& c : {Case{1, 2, kPassGaussianBlurXY}, Case{2, 3, kPassGaussianBlurXY}}) {
        graphics.bloom = c.quality;
        CBloomStage stage(&graphics);
        CTexture2* target = take(1280, 720);
        CTexture2* source = take(1280, 720);
        trace->name(target, "target");
        // The snapshot is taken while the test already holds target and source, so the comparison
        // after the render shows only what the stage itself failed to return.
        const PoolBalance before(*pool);
        trace->restart();
        EXPECT_EQ(stage.render(pool.get(), &passes, target, source, unitScale, nullptr), target);
        const auto draws = trace->draws();
        // threshold, then per level a copy and `level` iterations, then apply.
        const size_t expected = 1 + (1 + c.blursPerIteration) + (1 + 2 * c.blursPerIteration) + 1;
        // Quality 1 comes to 1 + 3 + 5 + 1 = 10 draws and quality 2 to 1 + 4 + 7 + 1 = 13. A wrong
        // count must stop the test here, since the indices below rest on it.
        ASSERT_EQ(draws.size(), expected) << "quality " << c.quality;
        EXPECT_EQ(draws.front().material, library->pass(kPassThresholdOverlay).shader);
        EXPECT_EQ(std::make_pair(draws.front().colour[0].width, draws.front().colour[0].height),
                  std::make_pair(640u, 360u));
        // Draw 0 is the threshold, so level 1 starts at 1 and level 2 follows its copy and blurs.
        // Quality 1 has level 1 at draws 1 to 3 and level 2 at 4 to 8; in quality 2 level 2 starts
        // at 5.
        const size_t level1 = 1, level2 = 2 + c.blursPerIteration;
        for (size_t i = level1; i < level2; ++i)
            EXPECT_EQ(std::make_pair(draws[i].colour[0].width, draws[i].colour[0].height), std::make_pair(320u, 180u))
                << "quality " << c.quality << " draw " << i;
        // The bound leaves out the last draw, which applies the bloom to the full-size target.
        for (size_t i = level2; i + 1 < draws.size(); ++i)
            EXPECT_EQ(std::make_pair(draws[i].colour[0].width, draws[i].colour[0].height), std::make_pair(160u, 90u))
                << "quality " << c.quality << " draw " << i;
        // Level 1 runs one iteration and level 2 two, so three in all: 6 blur draws at quality 1
        // and 9 at quality 2.
        EXPECT_EQ(drawsOf(c.blurPass), 3 * c.blursPerIteration) << "quality " << c.quality;
        EXPECT_EQ(draws.back().material, library->pass(kPassApplyBloom).shader);
        EXPECT_EQ(draws.back().colour[0].name, "target");
        const std::vector<float> product = vec4(kPassThresholdOverlay, "ThresholdProduct");
        ASSERT_EQ(product.size(), 4u);
        // 0.57735 is one over the square root of three, so the three equal weights sent to the
        // shader form a vector of length one.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(product[k], 0.57735f, 1e-5f);
        EXPECT_EQ(product[3], 0.0f);
        EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << "quality " << c.quality;
        pool->release(source);
        pool->release(target);
    }
}

TEST_F(BloomStage, QualityThreeDirectionsRunDiagonalsThenAcross)
{
    graphics.bloom = 2;
    CBloomStage stage(&graphics);
    CBloomSettings s;
    s.radius = 2.0f;
    stage.settings.replaceTop(s);
    CTexture2* target = take(1280, 720);
    CTexture2* source = take(1280, 720);
    // The two scales differ so that a mix-up shows: radius 2 times 1.5 gives the expected 3
    // texels, while the y scale would give 2.
    const float scale[2] = {1.5f, 1.0f};
    stage.render(pool.get(), &passes, target, source, scale, nullptr);
    // The last blur is the horizontal one at 160 x 90: (3 / 160, 0).
    const std::vector<float> offset = vec4(kPassGaussianBlurXY, "tcGaussianOffset");
    ASSERT_EQ(offset.size(), 4u);
    EXPECT_NEAR(offset[0], 3.0f / 160.0f, 1e-6f);
    EXPECT_EQ(offset[1], 0.0f);
    pool->release(source);
    pool->release(target);
}

TEST_F(BloomStage, NothingIsDrawnWhenOffOrWithoutIntensity)
{
    struct Case {
        const char* what;
        int32_t quality;
        float intensity;
        bool emptied;
    };
    const Case cases[] = {
        {"quality 0", 0, 0.7f, false},
        {"intensity 0", 1, 0.0f, false},
        {"negative intensity", 2, -0.5f, false},
        {"emptied stack", 1, 0.7f, true},
    };
    // One pair of textures serves all the rows, as a render that draws nothing leaves them
    // untouched.
    CTexture2* target = take(1280, 720);
    CTexture2* source = take(1280, 720);
    for (const Case& c : cases) {
        graphics.bloom = c.quality;
        CBloomStage stage(&graphics);
        CBloomSettings s;
        s.intensity = c.intensity;
        stage.settings.replaceTop(s);
        // The record just replaced still answers to the name "default", so removing that name
        // leaves the stack with no record at all.
        if (c.emptied)
            stage.settings.remove(paString::fromCString("default"));
        trace->restart();
        // Even with nothing to draw the caller gets its target back, so it can go on using the
        // result without a check.
        EXPECT_EQ(stage.render(pool.get(), &passes, target, source, unitScale, nullptr), target) << c.what;
        EXPECT_EQ(trace->draws().size(), 0u) << c.what;
    }
    pool->release(source);
    pool->release(target);
}

TEST_F(BloomStage, TheLensMapStaysBoundWhenNoneIsGiven)
{
    CTexture2* target = take(1280, 720);
    CTexture2* source = take(1280, 720);
    CTexture2* lens = take(64, 32);
    const int32_t references = lens->getRefCount();
    int32_t held = 0;
    {
        CBloomStage withLens(&graphics);
        withLens.setLenseTexture(lens);
        EXPECT_EQ(lens->getRefCount(), references + 1) << "the stage holds its own reference";
        withLens.render(pool.get(), &passes, target, source, unitScale, nullptr);
        EXPECT_EQ(texture(kPassApplyBloom, "lense_map"), static_cast<const paReleasable*>(lens));
        // The count is read again after the render, because binding the map may have changed it.
        // The destructor is then judged by its own single reference.
        held = lens->getRefCount();
    }
    EXPECT_EQ(lens->getRefCount(), held - 1) << "and gives it back";
    // This stage never receives a lens map. The check below finds the first stage's texture still
    // bound, so a render without one does not clear the parameter.
    CBloomStage without(&graphics);
    without.render(pool.get(), &passes, target, source, unitScale, nullptr);
    EXPECT_EQ(texture(kPassApplyBloom, "lense_map"), static_cast<const paReleasable*>(lens));
    EXPECT_EQ(texture(kPassApplyBloom, "colourTexture"), nullptr) << "applyBloom samples only the blurred image";
    pool->release(lens);
    pool->release(source);
    pool->release(target);
}

TEST_F(BloomStage, ScriptsSeeTheRecordAndTheLensProperty)
{
    lua_State* L = sceneLuaState();
    // Lua gets a pointer to the fixture's own graphics member, which the script's stage takes as
    // its constructor argument.
    luaPushObjectPointer(L, &g_CGraphicsSettingsClassInfo, &graphics);
    lua_setglobal(L, "graphics");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local r = native.CBloomSettings()
        assert(r.product.x == 1 and r.product.w == 0 and math.abs(r.threshold - 0.7) < 1e-6 and r.radius == 1)
        local s = native.CBloomStage(graphics)
        assert(s.lenseTexture == nil)
        s.lenseTexture = nil
        r.radius = 3
        s:pushSettings(r, "bright")
        assert(s.currentSettings.radius == 3)
        s:dispose()
        assert(s.currentSettings.radius == 3)
    )lua"),
              "");
    // A non-empty result is an error message: a number is refused as a lens texture, and so is a
    // constructor call without graphics settings.
    EXPECT_NE(tvtest::runLua(L, "native.CBloomStage(graphics).lenseTexture = 5"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CBloomStage()"), "");
    // Dropping the global and collecting now keeps Lua from holding wrappers of graphics after the
    // fixture member is destroyed.
    EXPECT_EQ(tvtest::runLua(L, "graphics = nil collectgarbage()"), "");
}

} // namespace
