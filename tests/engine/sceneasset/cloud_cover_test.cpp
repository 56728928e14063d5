// The cloud cover: the stored forms behind its properties (reciprocals and
// one minus the coverage) and their round trips, the layers' scrolling, the
// cloud shadow and weather database references it holds, and what scripts
// see.
#include "engine/sceneasset/weather/CPostZCloudCover.h"
#include "tests/engine/sceneasset/post_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Adds a weather shader database to the post-processing fixture, for the tests that count the
// references a cover takes on it. The value tests further down use plain TEST, because they need
// neither a device nor a manager.
class CloudCover : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        weather = new CDatabase(CDatabase::kLoadBind);
        weather->adoptDatabase(PDatabase::create("shaders/kuweathershaders.shader.pc.zada", nullptr));
        // Registered as already loaded under this exact key, which is how a cover built on this
        // manager comes to hold this very object. The manager owns it, so the fixture never
        // releases it.
        manager->addReadyAsset("shaders/kuweathershaders.shader.pc.zada#Database", weather);
    }
    CDatabase* weather = nullptr; // the manager's
};

// The tolerance is 1e-4 for values up to 1 and grows with the expected value above that, so 200
// may be off by 0.02. Values that pass through a reciprocal twice need this room for rounding.
void expectVec2(const vec2& got, float x, float y, const char* what)
{
    EXPECT_NEAR(got.x, x, 1e-4f * std::fmax(1.0f, std::fabs(x))) << what;
    EXPECT_NEAR(got.y, y, 1e-4f * std::fmax(1.0f, std::fabs(y))) << what;
}

TEST(CloudCoverValues, DefaultsReadBackAndAreStoredAsTheShadersTakeThem)
{
    // Null managers are enough here, since the properties are plain numbers.
    const CPostZCloudCover c(nullptr, nullptr, nullptr);
    expectVec2(c.getCloudScale1(), 100, 100, "scale 1");
    expectVec2(c.getCloudScale2(), 150, 200, "scale 2");
    expectVec2(c.getCloudScrollSpeed1(), 80, 50, "speed 1");
    expectVec2(c.getCloudScrollSpeed2(), 40, 30, "speed 2");
    expectVec2(c.getCloudCoverage(), 1, 1, "coverage");
    EXPECT_EQ(c.cloudIntensity, 0.0f);
    EXPECT_NEAR(c.getCloudFalloff(), 100.0f, 1e-3f);
    struct Stored {
        const char* what;
        vec4 got, want;
    };
    // The layer parameters hold 1 / scale in x and y and the scroll offset in z and w. The rates
    // hold 1 / speed in z and w and leave x and y zero. For layer 2, 1 / 150 = 0.0066667 and 1 /
    // 200 = 0.005; its rates are 1 / 40 = 0.025 and 1 / 30 = 0.0333333.
    const Stored stored[] = {
        {"layer 1", c.layerParams1(), vec4(0.01f, 0.01f, 0, 0)},
        {"layer 2", c.layerParams2(), vec4(0.0066667f, 0.005f, 0, 0)},
        {"rates 1", c.layerRates1(), vec4(0, 0, 0.0125f, 0.02f)},
        {"rates 2", c.layerRates2(), vec4(0, 0, 0.025f, 0.0333333f)},
    };
    for (const Stored& s : stored) {
        EXPECT_NEAR(s.got.x, s.want.x, 1e-6f) << s.what;
        EXPECT_NEAR(s.got.y, s.want.y, 1e-6f) << s.what;
        EXPECT_NEAR(s.got.z, s.want.z, 1e-6f) << s.what;
        EXPECT_NEAR(s.got.w, s.want.w, 1e-6f) << s.what;
    }
    // Full coverage is stored as 1 - 1 = 0.
    expectVec2(c.inverseCoverage(), 0, 0, "inverse coverage");
    EXPECT_NEAR(c.inverseFalloff(), 0.01f, 1e-7f);
}

TEST(CloudCoverValues, WrittenValuesRoundTripThroughTheirStoredForms)
{
    CPostZCloudCover c(nullptr, nullptr, nullptr);
    c.setCloudScale1(vec2(50, 25));
    expectVec2(c.getCloudScale1(), 50, 25, "scale 1");
    // Checks the stored form as well as the getter, because a setter and getter that both skipped
    // the reciprocal would still round trip: 1 / 50 = 0.02 and 1 / 25 = 0.04.
    EXPECT_NEAR(c.layerParams1().x, 0.02f, 1e-7f);
    EXPECT_NEAR(c.layerParams1().y, 0.04f, 1e-7f);
    c.setCloudScale2(vec2(4, 8));
    EXPECT_NEAR(c.layerParams2().x, 0.25f, 1e-7f);
    c.setCloudScrollSpeed1(vec2(10, 20));
    expectVec2(c.getCloudScrollSpeed1(), 10, 20, "speed 1");
    EXPECT_NEAR(c.layerRates1().z, 0.1f, 1e-7f);
    c.setCloudScrollSpeed2(vec2(5, 2));
    EXPECT_NEAR(c.layerRates2().w, 0.5f, 1e-7f);
    // Coverage is stored as a difference and not a reciprocal: 1 - 0.25 = 0.75 and 1 - 1 = 0.
    c.setCloudCoverage(vec2(0.25f, 1.0f));
    expectVec2(c.inverseCoverage(), 0.75f, 0.0f, "inverse coverage");
    expectVec2(c.getCloudCoverage(), 0.25f, 1.0f, "coverage");
    c.setCloudFalloff(4.0f);
    // Exact comparison works because 4 and 1 / 4 are powers of two, which floats hold without
    // rounding.
    EXPECT_EQ(c.inverseFalloff(), 0.25f);
    EXPECT_EQ(c.getCloudFalloff(), 4.0f);
}

// Zero needs no special case in floating point: 1 / 0 gives infinity, and 1 / infinity gives 0
// again on reading.
TEST(CloudCoverValues, ZeroIsStoredInfiniteAndReadsBackZero)
{
    CPostZCloudCover c(nullptr, nullptr, nullptr);
    c.setCloudScale1(vec2(0, 0));
    // The components are independent: x becomes infinite while y is stored as 1 / 5 and reads back
    // as 5.
    c.setCloudScrollSpeed2(vec2(0, 5));
    c.setCloudFalloff(0.0f);
    EXPECT_TRUE(std::isinf(c.layerParams1().x));
    EXPECT_TRUE(std::isinf(c.layerRates2().z));
    EXPECT_TRUE(std::isinf(c.inverseFalloff()));
    expectVec2(c.getCloudScale1(), 0, 0, "scale 1");
    expectVec2(c.getCloudScrollSpeed2(), 0, 5, "speed 2");
    EXPECT_EQ(c.getCloudFalloff(), 0.0f);
}

TEST(CloudCoverValues, UpdateScrollsEachLayerByTimeOverItsSpeed)
{
    CPostZCloudCover c(nullptr, nullptr, nullptr);
    // The offsets start at zero and grow by time / speed: 2 / 80 = 0.025 and 2 / 50 = 0.04 for
    // layer 1, 2 / 40 = 0.05 and 2 / 30 = 0.0666667 for layer 2.
    c.update(2.0f);
    EXPECT_NEAR(c.layerParams1().z, 0.025f, 1e-7f);
    EXPECT_NEAR(c.layerParams1().w, 0.04f, 1e-7f);
    EXPECT_NEAR(c.layerParams2().z, 0.05f, 1e-7f);
    EXPECT_NEAR(c.layerParams2().w, 0.0666667f, 1e-6f);
    EXPECT_NEAR(c.layerParams1().x, 0.01f, 1e-7f) << "the scales stay";
    c.update(-2.0f);
    EXPECT_NEAR(c.layerParams1().z, 0.0f, 1e-7f) << "a negative time scrolls back";
}

TEST_F(CloudCover, HoldsTheWeatherDatabaseAndOneCloudShadowUntilDispose)
{
    // Taken before any cover exists, as the count to which dispose and the destructor must return.
    const int32_t databaseRefs = weather->getRefCount();
    {
        // The inner scope makes the destructor run before the last check of the count.
        CPostZCloudCover c(textures, manager, handle);
        EXPECT_EQ(c.weatherDatabase(), weather);
        EXPECT_EQ(weather->getRefCount(), databaseRefs + 1);
        EXPECT_EQ(c.postProcessing(), handle);
        ASSERT_TRUE(c.loadCloudShadow("textures/clouds/a.texture"));
        CTexture2* first = c.cloudShadowTexture();
        ASSERT_NE(first, nullptr);
        // The test's own reference keeps the first shadow alive after the cover lets it go, so
        // that its count can still be read below.
        first->addRef();
        const int32_t firstRefs = first->getRefCount();
        ASSERT_TRUE(c.loadCloudShadow("textures/clouds/b.texture"));
        EXPECT_NE(c.cloudShadowTexture(), first);
        EXPECT_EQ(first->getRefCount(), firstRefs - 1) << "the first shadow went back";
        // Pairs with the addRef above and ends the test's hold on the texture.
        first->unload();
        c.dispose();
        EXPECT_EQ(c.cloudShadowTexture(), nullptr);
        EXPECT_EQ(c.weatherDatabase(), nullptr);
        EXPECT_EQ(weather->getRefCount(), databaseRefs);
        EXPECT_FALSE(c.loadCloudShadow("textures/clouds/a.texture")) << "a disposed cover loads nothing";
        // A second dispose, and the destructor after it, find nothing left to release. A second
        // release would show as a count below databaseRefs.
        c.dispose();
    }
    EXPECT_EQ(weather->getRefCount(), databaseRefs) << "the destructor gives back nothing twice";
}

TEST_F(CloudCover, ALockedDownManagerLendsOnlyTheDatabaseItHas)
{
    manager->setLockdown(true);
    {
        const CPostZCloudCover held(textures, manager, nullptr);
        EXPECT_EQ(held.weatherDatabase(), weather) << "the loaded one is found";
    }
    manager->setLockdown(false);
    // A second manager that was never given the weather database. Under lockdown the cover is
    // still constructed, with a null database.
    paAssetManager empty("Empty", gpu->renderInterface(), nullptr, nullptr, nullptr, notifier, nullptr);
    empty.setLockdown(true);
    {
        const CPostZCloudCover none(textures, &empty, nullptr);
        EXPECT_EQ(none.weatherDatabase(), nullptr) << "nothing is added, and nothing stops";
    }
    empty.setLockdown(false);
    // This manager is local to the test, so it is emptied here, after the cover using it has gone
    // and the lockdown is lifted.
    empty.unloadAll(true);
}

TEST_F(CloudCover, ScriptsSeeThePropertiesAndErrors)
{
    const int32_t databaseRefs = weather->getRefCount();
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CTextureManagerClassInfo, textures);
    lua_setglobal(L, "textures");
    luaPushObjectPointer(L, &g_CAssetManagerClassInfo, manager);
    lua_setglobal(L, "assets");
    luaPushObjectPointer(L, &g_CPostProcessingClassInfo, handle);
    lua_setglobal(L, "post");
    // The cover is a global on purpose: later chunks use it again for the error checks. The
    // assertion is fatal because without it those chunks would fail for the wrong reason.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        cover = native.CPostZCloudCover(textures, assets, post)
        local function near(a, b) return math.abs(a - b) < 1e-3 end
        assert(near(cover.cloudScale1.x, 100) and near(cover.cloudScale2.y, 200))
        assert(near(cover.cloudScrollSpeed1.x, 80) and near(cover.cloudScrollSpeed2.y, 30))
        assert(cover.cloudCoverage.x == 1 and cover.cloudIntensity == 0 and near(cover.cloudFalloff, 100))
        cover.cloudScale1 = native.vec2(50, 25)
        assert(near(cover.cloudScale1.x, 50) and near(cover.cloudScale1.y, 25))
        cover.cloudCoverage = native.vec2(0.5, 0.25)
        assert(cover.cloudCoverage.x == 0.5 and cover.cloudCoverage.y == 0.25)
        cover.cloudIntensity = 0.75
        assert(cover.cloudIntensity == 0.75)
        cover.cloudFalloff = 0
        assert(cover.cloudFalloff == 0)
        assert(cover:loadCloudShadow("textures/clouds/a.texture") == true)
        cover:update(0.5)
        cover:dispose()
        cover:dispose()
    )lua"),
              "");
    // The script disposed the cover twice, yet exactly the one reference it took has been given
    // back.
    EXPECT_EQ(weather->getRefCount(), databaseRefs);
    EXPECT_NE(tvtest::runLua(L, "native.CPostZCloudCover(1, 2, 3)"), "");
    // A number is refused where a vec2 is wanted, and below a string where a number is wanted.
    // Each has to raise a script error, seen here as a text that is not empty.
    EXPECT_NE(tvtest::runLua(L, "cover.cloudScale1 = 4"), "");
    EXPECT_NE(tvtest::runLua(L, "cover:update('later')"), "");
    // This cover is never disposed by the script, so its reference can come back only through
    // collection. The local is cleared first, since it would keep the object reachable until the
    // chunk ends. In Lua an object with a finalizer is finalized in one cycle and its memory freed
    // in a later one, hence two collections.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local dropped = native.CPostZCloudCover(textures, assets, post)
        dropped = nil cover = nil textures = nil assets = nil post = nil
        collectgarbage() collectgarbage()
    )lua"),
              "");
    EXPECT_EQ(weather->getRefCount(), databaseRefs) << "collection disposes";
}

} // namespace
