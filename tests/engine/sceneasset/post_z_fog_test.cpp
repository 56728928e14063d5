// The post z-fog stage: the direction it keeps, the values its one pass
// sends from the top fog record, and the records under which it draws
// nothing.
#include "engine/sceneasset/frame/CPostZFogStage.h"
#include "engine/sceneasset/frame/paFramePassLibrary.h"
#include "tests/engine/sceneasset/post_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tvtest::render::PoolBalance;

class PostZFog : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        // The library exists only after the base set-up has run, so the link has to be made
        // second; the stage finds its pass and full-screen instance through this struct.
        passes.library = library;
    }
    paFramePassLibrary passes;
};

TEST(PostZFogStage, DirectionIsNormalisedOnce)
{
    struct Case {
        float x, y, z;
        float want[3];
    };
    // The second row has length 5, so 3 and -4 become 0.6 and -0.8. The zero row must skip the
    // division by its length, which would give NaN.
    const Case cases[] = {
        {0, 2, 0, {0, 1, 0}},
        {3, 0, -4, {0.6f, 0, -0.8f}},
        {0, 0, 0, {0, 0, 0}}, // no direction: a flat band, not NaN
    };
    for (const Case& c : cases) {
        const CPostZFogStage stage(c.x, c.y, c.z);
        EXPECT_NEAR(stage.direction().x, c.want[0], 1e-6f) << c.x << "," << c.y << "," << c.z;
        EXPECT_NEAR(stage.direction().y, c.want[1], 1e-6f) << c.x << "," << c.y << "," << c.z;
        EXPECT_NEAR(stage.direction().z, c.want[2], 1e-6f) << c.x << "," << c.y << "," << c.z;
        // The fourth component is compared exactly, as it is a fixed 0 and not the result of a
        // division.
        EXPECT_EQ(stage.direction().w, 0.0f);
    }
}

TEST(PostZFogStage, ScriptsSeeTheRecordDefaultsAndArgumentErrors)
{
    lua_State* L = sceneLuaState();
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local f = native.CFogSettings()
        assert(f.near == 20 and f.far == 350 and f.intensity == 0.5 and f.floor == 0 and f.ceiling == 50)
        assert(math.abs(f.colour.y - 0.7) < 1e-6 and f.colour2.z == 1 and f.colour.w == 0)
        f.near = 5
        assert(f.near == 5)
        local s = native.CPostZFogStage(0, 3, 0)
        assert(s.currentSettings.near == 20)
        s:dispose()
        assert(s.currentSettings.near == 20, "dispose leaves the stack")
        assert(s.active == nil and s.peekSettings == nil, "the fog stage has neither")
    )lua"),
              "");
    EXPECT_NE(tvtest::runLua(L, "native.CPostZFogStage()"), "");
    // pushSettings needs a name beside the record, because entries are later poked and removed by
    // name; leaving it out is an error.
    EXPECT_NE(tvtest::runLua(L, "native.CPostZFogStage(0, 1, 0):pushSettings(native.CFogSettings())"), "");
    EXPECT_EQ(tvtest::runLua(L, "collectgarbage()"), "");
}

TEST_F(PostZFog, DefaultsSendTheirRangeAndIntensityInOneFullScreenDraw)
{
    CPostZFogStage stage(0, 2, 0);
    CTexture2* target = take(1280, 720);
    trace->name(target, "scene");
    // The balance is taken after the target leaves the pool, so a difference can come only from
    // render itself.
    const PoolBalance before(*pool);
    trace->restart();
    EXPECT_EQ(stage.render(pool.get(), &passes, target), target);
    // The first row is near, far, their difference and its reciprocal: 350 - 20 = 330 and 1 / 330.
    // The direction given as 0, 2, 0 arrives with length 1, and the last row ends in half a texel
    // of the 1280 by 720 target.
    const float expected[][4] = {
        {20, 350, 330, 1.0f / 330}, {0.5f, 0, 0, 50}, {0, 1, 0, 0}, {0.5f, 0.7f, 1, 0}, {0.5f, 0.7f, 1, 0},
        {1, 1, 0.5f / 1280, 0.5f / 720},
    };
    const char* const names[] = {"fogRange", "fogIntensityParam", "fogDirection", "castColour", "castColour2",
                                 "tc0ScaleOffset"};
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::vector<float> got = vec4(kPassSmoothstepZFog, names[i]);
        // The size is asserted first because the loop below indexes four elements, and a missing
        // value may come back as an empty vector.
        ASSERT_EQ(got.size(), 4u) << names[i];
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], expected[i][k], 1e-6f) << names[i] << "[" << k << "]";
    }
    const auto draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].material, library->pass(kPassSmoothstepZFog).shader);
    EXPECT_EQ(draws[0].instance, library->fullScreenInstance(0));
    EXPECT_EQ(draws[0].colour[0].name, "scene");
    EXPECT_EQ(texture(kPassSmoothstepZFog, "depthTexture"), static_cast<const paReleasable*>(library->depthTarget()));
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << "no temporary target";
    pool->release(target);
}

TEST_F(PostZFog, DrawsOnlyWhileTheTopRecordHasIntensity)
{
    CFogSettings off;
    off.intensity = 0.0f;
    CFogSettings on;
    on.intensity = 0.25f;
    on.nearDistance = 10.0f;
    CFogSettings negative;
    negative.intensity = -1.0f;
    struct Case {
        const char* what;
        // A plain function pointer can hold only lambdas without captures, so the three records
        // are passed in as arguments.
        void (*apply)(CPostZFogStage&, const CFogSettings& off, const CFogSettings& on, const CFogSettings& negative);
        size_t draws;
        float nearSent; // when it draws
    };
    const Case cases[] = {
        {"default poked off", [](auto& s, auto& o, auto&, auto&) { s.settings.poke(o, paString::fromCString("default")); }, 0, 0},
        {"pushed on over default off",
         [](auto& s, auto& o, auto& n, auto&) {
             // Poking rewrites the default entry where it stands, and the push then covers it. The
             // top record alone decides, so the stage draws and sends 10 as its near distance, not
             // the default 20.
             s.settings.poke(o, paString::fromCString("default"));
             s.settings.push(n, paString::fromCString("replay"));
         },
         1, 10},
        {"on removed again",
         [](auto& s, auto& o, auto& n, auto&) {
             s.settings.poke(o, paString::fromCString("default"));
             s.settings.push(n, paString::fromCString("replay"));
             // Removing the upper entry uncovers the default, which was poked to zero intensity,
             // so drawing stops again.
             s.settings.remove(paString::fromCString("replay"));
         },
         0, 0},
        {"negative intensity", [](auto& s, auto&, auto&, auto& g) { s.settings.replaceTop(g); }, 0, 0},
        {"empty stack", [](auto& s, auto&, auto&, auto&) { s.settings.remove(paString::fromCString("default")); }, 0, 0},
    };
    CTexture2* target = take(1280, 720);
    for (const Case& c : cases) {
        CPostZFogStage stage(0, 1, 0);
        c.apply(stage, off, on, negative);
        trace->restart();
        // The target comes back even when nothing is drawn, so a caller can chain the result
        // without checking whether there was fog.
        EXPECT_EQ(stage.render(pool.get(), &passes, target), target) << c.what;
        EXPECT_EQ(trace->draws().size(), c.draws) << c.what;
        if (c.draws)
            EXPECT_EQ(vec4(kPassSmoothstepZFog, "fogRange")[0], c.nearSent) << c.what;
    }
    pool->release(target);
}

} // namespace
