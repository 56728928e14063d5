// The rain stage: how update moves the pattern (time, camera motion, jumps,
// field of view), the one pass render sends from the top rain record, the
// wind and interval edge values, what it does without a shader or a rain
// amount, the references it holds, and what scripts see.
#include "engine/core/math/paMatrix.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/sceneasset/frame/paFramePassLibrary.h"
#include "engine/sceneasset/weather/CRainStage.h"
#include "tests/engine/sceneasset/post_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tvtest::render::PoolBalance;
using tvtest::render::SceneKit;

constexpr const char* kWeatherKey = "shaders/kuweathershaders.shader.pc.zada#Database";

class RainStage : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        passes.library = library;
        weather = new CDatabase(CDatabase::kLoadBind);
        // The adopted database starts without the rain group. Tests that need the shader add the
        // group themselves, which leaves the case of a missing group testable.
        weather->adoptDatabase(PDatabase::create("shaders/kuweathershaders.shader.pc.zada", nullptr));
        manager->addReadyAsset(kWeatherKey, weather);
        weatherKit = std::make_unique<SceneKit>(SceneKit::Adopt{weather->getHandle()});
        rainTexture = textures->generateTexture(4, 4, 255, 255, 255);
        camera = weatherKit->camera("rainCamera");
        CCamera view;
        // This position comes back in the render test as the view position sent to the shader.
        view.set(vec3(1.0f, 2.0f, 3.0f), vec3(0.0f, 0.0f, -1.0f), vec3(0.0f, 1.0f, 0.0f));
        view.farPlane = 500.0f;
        view.nearPlane = 0.5f;
        view.applyToCameraNode(camera);
        weatherKit->settle();
    }
    void TearDown() override
    {
        if (rainTexture)
            rainTexture->unload();
        // The kit works on the database that the manager holds, so it goes before the base fixture
        // is torn down.
        weatherKit.reset();
        PostGpuTest::TearDown();
    }
    // A stage whose shader instance is made (the group added first).
    std::unique_ptr<CRainStage> loadedStage()
    {
        // One test may ask for several loaded stages on the same database, so the group is added
        // only when it is not there yet.
        if (!weather->getDatabase()->findObject("kuweathershaders_rain2"))
            weatherKit->contractGroup("kuweathershaders_rain2");
        auto stage = std::make_unique<CRainStage>(weather, rainTexture);
        // Making the shader needs the interface of the test device; the fixture's own
        // renderInterface has no back end and serves only for render calls.
        stage->onDatabaseFinishLoading(gpu->renderInterface());
        return stage;
    }
    static std::vector<float> vec4Of(const PShaderInstance* shader, const char* name)
    {
        const int32_t index = shader->findParameter(name, 0, nullptr);
        // A name the shader does not have and a parameter without a value both end as an empty
        // vector, so callers check the size before they index.
        const PShaderParameterValue* value = index >= 0 ? shader->getParameterValue(index) : nullptr;
        if (!value)
            return {};
        return std::vector<float>(value->value.vector, value->value.vector + 4);
    }
    static const void* textureOf(const PShaderInstance* shader, const char* name)
    {
        const int32_t index = shader->findParameter(name, 0, nullptr);
        const PShaderParameterValue* value = index >= 0 ? shader->getValues().getValue(index) : nullptr;
        // The address is that of the stored base object, so a test must convert its texture to
        // paReleasable before comparing the two.
        return value ? value->value.texture.texture : nullptr;
    }

    paFramePassLibrary passes;
    CDatabase* weather = nullptr; // the manager's
    std::unique_ptr<SceneKit> weatherKit;
    CTexture2* rainTexture = nullptr;
    PCameraNode* camera = nullptr;
    CRenderInterface renderInterface; // no back end: the stage only clears through it
};

CCamera cameraAt(const vec3& position, float fov = 45.0f)
{
    // Looking down -z with y up keeps the camera's x axis on world x, so a sideways move in a test
    // can be read straight from the world coordinates.
    CCamera c;
    c.set(position, vec3(0.0f, 0.0f, -1.0f), vec3(0.0f, 1.0f, 0.0f));
    c.fov = fov;
    return c;
}

TEST(RainStageUpdate, TimeAndFallAdvanceEvenWithoutMotion)
{
    // Update needs neither a database nor a texture, so these tests run without a device.
    CRainStage stage(nullptr, nullptr);
    CRainSettings s;
    s.dropSpeed = 2.0f;
    s.angle = 90.0f;
    // The momentum factor weakens only the slanted part: the plain fall of 2 x 0.5 reaches scrollY
    // in full, while the sideways share is halved.
    s.momentumEffect = 0.5f;
    stage.settings.replaceTop(s);
    const CCamera still = cameraAt(vec3(0.0f, 0.0f, 0.0f));
    stage.update(0.5f, still);
    EXPECT_FLOAT_EQ(stage.rainTime(), 0.5f);
    // The fall itself (2 x 0.5) plus the slanted part: cos 90 degrees adds
    // next to nothing to y, sin 90 degrees x 2 x 0.5 x 0.5 goes to x.
    EXPECT_NEAR(stage.scrollY(), 1.0f, 1e-6f);
    EXPECT_NEAR(stage.scrollX(), 0.5f, 1e-6f);
}

TEST(RainStageUpdate, ZeroOrNegativeTimeLeavesTheCameraAndScaleAlone)
{
    for (const float dt : {0.0f, -0.25f}) {
        CRainStage stage(nullptr, nullptr);
        // A field of view of 27.5 would raise the scale to 5.5 and the move of 3 would scroll
        // sideways, so the unchanged values below show that both steps were skipped. Time and fall
        // still take the step, even a negative one.
        stage.update(dt, cameraAt(vec3(3.0f, 0.0f, 0.0f), 27.5f));
        EXPECT_FLOAT_EQ(stage.rainTime(), dt) << dt;
        EXPECT_FLOAT_EQ(stage.scrollY(), dt) << dt; // the fall term alone
        EXPECT_EQ(stage.scrollX(), 0.0f) << dt;
        EXPECT_EQ(stage.patternScale(), 1.0f) << dt;
        EXPECT_EQ(stage.previousCameraMatrix()[12], 0.0f) << dt << ": the previous camera is not refreshed";
    }
}

TEST(RainStageUpdate, AJumpSkipsTheScrollAndScaleButRecordsTheCamera)
{
    struct Case {
        const char* what;
        vec3 move; // the camera looks down -z: its z axis is world z, its x axis world x
        bool follows;
    };
    // The camera's x and z axes are tested against a half-open range: -10 still follows and 10
    // does not. Height is left out, so even 50 units straight up is no jump.
    const Case cases[] = {
        {"small step sideways", vec3(2.0f, 0.0f, 0.0f), true},
        {"just under 10 forward", vec3(0.0f, 0.0f, 9.99f), true},
        {"-10 exactly is inside", vec3(0.0f, 0.0f, -10.0f), true},
        {"10 exactly along z is a jump", vec3(0.0f, 0.0f, 10.0f), false},
        {"10 exactly along x is a jump", vec3(10.0f, 0.0f, 0.0f), false},
        {"beyond -10 along x", vec3(-10.5f, 0.0f, 0.0f), false},
        {"straight up is no jump", vec3(0.0f, 50.0f, 0.0f), true},
    };
    // The start lies well beyond 10 units from the origin, so the first update counts as a jump
    // from the zero matrix and only records the camera.
    const vec3 start(100.0f, 0.0f, 100.0f);
    for (const Case& c : cases) {
        CRainStage stage(nullptr, nullptr);
        stage.update(1.0f, cameraAt(start, 40.0f)); // from the zero matrix: a jump
        EXPECT_EQ(stage.patternScale(), 1.0f) << c.what << ": the first update jumped";
        EXPECT_EQ(stage.previousCameraMatrix()[12], start.x) << c.what;
        const float scrollX = stage.scrollX();
        stage.update(0.5f, cameraAt(start + c.move, 15.0f));
        // A field of view of 15 gives a scale of 10 when the step is followed; after a jump the
        // scale keeps its old value of 1.
        EXPECT_EQ(stage.patternScale(), c.follows ? 10.0f : 1.0f) << c.what;
        EXPECT_NEAR(stage.scrollX(), c.follows ? scrollX + c.move.x * 0.5f : scrollX, 1e-4f) << c.what;
        EXPECT_EQ(stage.previousCameraMatrix()[12], start.x + c.move.x) << c.what << ": recorded either way";
        EXPECT_EQ(stage.previousCameraMatrix()[14], start.z + c.move.z) << c.what;
    }
}

TEST(RainStageUpdate, FieldOfViewScalesThePattern)
{
    struct Case {
        float fov, scale, want;
    };
    // The factor falls in a straight line from 10 at 15 degrees to 1 at 40 and stays level outside
    // that range. 27.5 lies halfway and gives 5.5, which a record scale of 2 doubles to 11.
    const Case cases[] = {
        {27.5f, 1.0f, 5.5f}, {27.5f, 2.0f, 11.0f}, {15.0f, 1.0f, 10.0f}, {5.0f, 1.0f, 10.0f},
        {40.0f, 3.0f, 3.0f}, {90.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        CRainStage stage(nullptr, nullptr);
        CRainSettings s;
        s.scale = c.scale;
        stage.settings.replaceTop(s);
        stage.update(0.1f, cameraAt(vec3(0.0f, 0.0f, 0.0f), c.fov)); // within 10 of the origin: no jump
        EXPECT_NEAR(stage.patternScale(), c.want, 1e-5f) << c.fov << " " << c.scale;
    }
}

TEST(RainStageUpdate, AnEmptiedStackIsInactiveAndNotMoved)
{
    CRainStage stage(nullptr, nullptr);
    EXPECT_TRUE(stage.isActive()) << "the default record rains";
    // The default is the only entry, so removing it empties the stack. Without a top record update
    // has no drop speed to use, and even the rain time stands still.
    stage.settings.remove(paString::fromCString("default"));
    EXPECT_FALSE(stage.isActive());
    stage.update(1.0f, cameraAt(vec3(0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(stage.rainTime(), 0.0f);
}

TEST_F(RainStage, OnePassFromTheTopRecordIntoTheOverlay)
{
    std::unique_ptr<CRainStage> stage = loadedStage();
    PShaderInstance* shader = stage->rainShader();
    ASSERT_NE(shader, nullptr);
    CRainSettings s;
    s.interval = 4.0f;
    s.fade = 0.5f;
    stage->settings.replaceTop(s);
    // The strength is limited to 100, so 250 tilts no further than the maximum of pi/4 expected
    // for plane0 below.
    stage->setWind(vec2(0.0f, 1.0f), 250.0f); // beyond 100: the full tilt
    CTexture2* frame = take(1280, 720);
    CTexture2* overlay = pool->acquireScaled(*frame, 1, nullptr, false);
    trace->name(frame, "frame");
    trace->name(overlay, "overlay");
    // Frame and overlay have left the pool by now, so the balance covers only what render takes
    // and returns.
    const PoolBalance before(*pool);
    trace->restart();
    stage->render(&renderInterface, frame, overlay, &passes, pool.get(), camera);
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << "the quarter copy went back";

    const auto draws = trace->draws();
    // Render first shrinks the frame to a quarter each way, 1280 / 4 = 320 and 720 / 4 = 180, and
    // then draws the rain into the overlay.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].colour[0].width, 320u) << "a quarter-size copy of the frame";
    EXPECT_EQ(draws[0].colour[0].height, 180u);
    EXPECT_EQ(draws[0].instance, library->fullScreenInstance(1));
    EXPECT_EQ(draws[1].material, shader);
    EXPECT_EQ(draws[1].group, "kuweathershaders_rain2");
    EXPECT_EQ(draws[1].colour[0].name, "overlay");
    EXPECT_EQ(draws[1].instance, library->fullScreenInstance(1)) << "the renderer's orientation 1";

    const float q = 0.70710678f;
    struct Want {
        const char* name;
        float v[4];
    };
    // The interval row holds the interval, the fade, the reciprocal 1 / 4 = 0.25 and the product 4
    // x 0.5 = 2. The rotation and scroll are at rest because update was never called.
    const Want wants[] = {
        {"rain2_interval", {4.0f, 0.5f, 0.25f, 2.0f}},
        {"plane0", {q, q, q, -q}},         // wind along y tilts the first plane by pi/4
        {"plane1", {0.0f, 1.0f, 1.0f, 0.0f}},
        {"rotation", {1.0f, 0.0f, 0.0f, 1.0f}}, // no rain time yet
        {"uvScroll0", {0.0f, 0.0f, 0.0f, 0.0f}},
        {"PostFX_ViewPos", {1.0f, 2.0f, 3.0f, 1.0f}},
    };
    for (const Want& w : wants) {
        const std::vector<float> got = vec4Of(shader, w.name);
        ASSERT_EQ(got.size(), 4u) << w.name;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], w.v[k], 1e-6f) << w.name << "[" << k << "]";
    }
    EXPECT_EQ(textureOf(shader, "colourSource"), static_cast<const paReleasable*>(rainTexture));
    // The quarter copy is taken and returned inside render, so the test can check only that
    // something was bound, not which texture.
    EXPECT_NE(textureOf(shader, "colourBuffer"), nullptr);
    // The inverse view-projection undoes the camera's.
    const int32_t index = shader->findParameter("PostFX_ViewProjInv", 0, nullptr);
    ASSERT_GE(index, 0);
    float product[16];
    // A matrix times its inverse is the identity, whose ones sit at indices 0, 5, 10 and 15. The
    // tolerance is wider than elsewhere to absorb the rounding of the inversion.
    multiplyMatrix(product, camera->getViewProjectionMatrix(), shader->getParameterValue(index)->value.matrix);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << i;
    pool->release(overlay);
    pool->release(frame);
}

TEST_F(RainStage, ScrollAndRainTimeReachTheNextRender)
{
    std::unique_ptr<CRainStage> stage = loadedStage();
    CRainSettings s;
    s.dropSpeed = 3.0f;
    stage->settings.replaceTop(s);
    const CCamera near = cameraAt(vec3(1.0f, 0.0f, 1.0f));
    stage->update(0.5f, near);
    stage->update(0.5f, cameraAt(vec3(3.0f, 0.0f, 1.0f)));
    CTexture2* frame = take(1280, 720);
    CTexture2* overlay = pool->acquireScaled(*frame, 1, nullptr, false);
    stage->render(&renderInterface, frame, overlay, &passes, pool.get(), camera);
    // scrollY: two falls (1.5 each) and two slanted falls (cos 0 x 1.5);
    // scrollX: each step's sideways move x 0.5 s, the first from the zero
    // matrix (within 10 units of the origin, so no jump).
    const std::vector<float> scroll1 = vec4Of(stage->rainShader(), "uvScroll1");
    ASSERT_EQ(scroll1.size(), 4u);
    EXPECT_NEAR(scroll1[0], 0.5f + 1.0f, 1e-5f);
    EXPECT_NEAR(scroll1[3], 6.0f, 1e-5f);
    const std::vector<float> rotation = vec4Of(stage->rainShader(), "rotation");
    // The pattern sways with the rain time and never by more than pi/16. After two steps of 0.5 s
    // the time is 1, so the angle is sin(0.4) x pi/16, about 0.076 radians.
    const float r = std::sin(0.4f * 1.0f) * 3.14159265f / 16.0f;
    EXPECT_NEAR(rotation[0], std::cos(r), 1e-6f);
    EXPECT_NEAR(rotation[1], std::sin(r), 1e-6f);
    pool->release(overlay);
    pool->release(frame);
}

TEST_F(RainStage, AZeroIntervalSendsAnInfiniteReciprocal)
{
    std::unique_ptr<CRainStage> stage = loadedStage();
    CRainSettings s;
    // Dividing by zero in floating point gives infinity and no trap. The fourth value is interval
    // times fade and stays 0, so no NaN reaches the shader.
    s.interval = 0.0f;
    stage->settings.replaceTop(s);
    CTexture2* frame = take(1280, 720);
    CTexture2* overlay = pool->acquireScaled(*frame, 1, nullptr, false);
    stage->render(&renderInterface, frame, overlay, &passes, pool.get(), camera);
    const std::vector<float> interval = vec4Of(stage->rainShader(), "rain2_interval");
    ASSERT_EQ(interval.size(), 4u);
    EXPECT_TRUE(std::isinf(interval[2]));
    EXPECT_EQ(interval[3], 0.0f);
    pool->release(overlay);
    pool->release(frame);
}

TEST_F(RainStage, WithoutRainOrShaderNothingIsDrawnOrTaken)
{
    struct Case {
        const char* what;
        bool load;
        float rainAmount;
        bool dispose;
        bool clears; // the overlay is cleared so it adds nothing
    };
    // Without a rain amount the stage leaves the overlay alone; with rain but no shader it clears
    // it. The clearing rows stand last because the loop does not reset the bound colour, and an
    // overlay left bound would fail a row that expects none.
    const Case cases[] = {
        {"no rain amount", true, 0.0f, false, false},
        {"negative rain amount", true, -1.0f, false, false},
        {"before the database finished loading", false, 1.0f, false, true},
        {"after dispose", true, 1.0f, true, true},
    };
    CTexture2* frame = take(1280, 720);
    CTexture2* overlay = pool->acquireScaled(*frame, 1, nullptr, false);
    for (const Case& c : cases) {
        std::unique_ptr<CRainStage> stage =
            c.load ? loadedStage() : std::make_unique<CRainStage>(weather, rainTexture);
        CRainSettings s;
        s.rainAmount = c.rainAmount;
        stage->settings.replaceTop(s);
        if (c.dispose)
            stage->dispose();
        // Whether the stage is active depends on the record alone, so it still reports true before
        // its shader exists and after dispose.
        EXPECT_EQ(stage->isActive(), c.rainAmount > 0.0f) << c.what;
        const PoolBalance before(*pool);
        trace->restart();
        stage->render(&renderInterface, frame, overlay, &passes, pool.get(), camera);
        EXPECT_EQ(trace->draws().size(), 0u) << c.what;
        EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << c.what;
        // Clearing binds the overlay as the colour target, so the bound colour shows whether a
        // clear took place although nothing was drawn.
        EXPECT_EQ(library->boundColour() == overlay, c.clears) << c.what;
    }
    pool->release(overlay);
    pool->release(frame);
}

TEST_F(RainStage, HoldsItsDatabaseAndTextureUntilDispose)
{
    weatherKit->contractGroup("kuweathershaders_rain2");
    // The group's platform shader is made once, by the first stage.
    CRainStage(weather, rainTexture).onDatabaseFinishLoading(gpu->renderInterface());
    // The counts are read after a temporary stage has come and gone, so what stays behind from the
    // first load is already in them and later changes belong to the stage under test.
    const int32_t databaseRefs = weather->getRefCount();
    const int32_t textureRefs = rainTexture->getRefCount();
    const int32_t objects = weather->getDatabase()->objectCount();
    {
        CRainStage stage(weather, rainTexture);
        EXPECT_EQ(weather->getRefCount(), databaseRefs + 1);
        EXPECT_EQ(rainTexture->getRefCount(), textureRefs + 1);
        stage.onDatabaseFinishLoading(gpu->renderInterface());
        ASSERT_NE(stage.rainShader(), nullptr);
        EXPECT_EQ(weather->getDatabase()->objectCount(), objects + 1) << "the instance lives in the weather database";
        // A repeated load notice must not add a second instance, or dispose would no longer bring
        // the object count back to where it began.
        stage.onDatabaseFinishLoading(gpu->renderInterface());
        EXPECT_EQ(weather->getDatabase()->objectCount(), objects + 1) << "made once";
        stage.dispose();
        EXPECT_EQ(stage.rainShader(), nullptr);
        EXPECT_EQ(weather->getDatabase()->objectCount(), objects);
        EXPECT_EQ(weather->getRefCount(), databaseRefs);
        EXPECT_EQ(rainTexture->getRefCount(), textureRefs);
        stage.dispose();
        // A load notice can arrive after dispose. The stage has returned its database by then, so
        // it must not make a shader there again.
        stage.onDatabaseFinishLoading(gpu->renderInterface());
        EXPECT_EQ(stage.rainShader(), nullptr) << "a disposed stage makes nothing again";
    } // the destructor gives back nothing twice
    EXPECT_EQ(weather->getRefCount(), databaseRefs);
    EXPECT_EQ(rainTexture->getRefCount(), textureRefs);
}

TEST_F(RainStage, ADatabaseWithoutTheGroupGivesNoShader)
{
    // The group is not added here, so the lookup fails; the stage accepts that quietly and stays
    // without a shader.
    CRainStage stage(weather, rainTexture);
    stage.onDatabaseFinishLoading(gpu->renderInterface());
    EXPECT_EQ(stage.rainShader(), nullptr);
}

TEST_F(RainStage, ScriptsSeeTheRecordsMethodsAndErrors)
{
    weatherKit->contractGroup("kuweathershaders_rain2");
    const int32_t databaseRefs = weather->getRefCount();
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CDatabaseClassInfo, weather);
    lua_setglobal(L, "weather");
    luaPushObjectPointer(L, &g_CTexture2ClassInfo, rainTexture);
    lua_setglobal(L, "rainTexture");
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, &renderInterface);
    lua_setglobal(L, "ri");
    // The stack holds five entries. After the replay record is removed the default remains, the
    // loop adds four more, and the next push is refused with an error that pcall catches. The last
    // lines check that a second dispose and an update after it do no harm.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local r = native.CRainSettings()
        assert(r.scale == 1 and r.momentumEffect == 1 and r.dropSpeed == 1 and r.angle == 0)
        assert(r.interval == 10 and r.fade == 1)
        assert(r.rainAmount == nil, "the rain amount is the environment's")
        rain = native.CRainStage(weather, rainTexture)
        rain:onDatabaseFinishLoading(ri)
        assert(rain ~= nil)
        local camera = native.CCamera()
        rain:setWind(native.vec2(1, 0), 30)
        rain:update(0.5, camera)
        local slow = native.CRainSettings()
        slow.dropSpeed = 0.25
        rain:pushSettings(slow, "replay")
        assert(rain.currentSettings.dropSpeed == 0.25)
        rain:pokeSettings(native.CRainSettings(), "default")
        rain:replaceTopmostSettings(native.CRainSettings())
        assert(rain.currentSettings.dropSpeed == 1)
        rain:removeSettings("replay")
        assert(rain.peekSettings == nil and rain.active == nil, "the rain stage has neither")
        for i = 2, 5 do rain:pushSettings(slow, "s" .. i) end
        local ok, message = pcall(rain.pushSettings, rain, slow, "sixth")
        assert(not ok and message:find("pushSettings"), "a sixth entry is refused")
        rain:dispose()
        rain:dispose()
        rain:update(0.5, camera)
    )lua"),
              "");
    EXPECT_EQ(weather->getRefCount(), databaseRefs) << "dispose gave the database back";
    EXPECT_NE(tvtest::runLua(L, "native.CRainStage(1, 2)"), "");
    // The script above updated this stage after its dispose without an error, so the errors here
    // and in the next call come from the arguments.
    EXPECT_NE(tvtest::runLua(L, "rain:update('soon')"), "");
    EXPECT_NE(tvtest::runLua(L, "rain:setWind(3)"), "");
    // The new stage is dropped without a dispose, so only its finalizer can return the reference
    // to the database. Clearing the globals also stops the Lua state from naming objects that
    // belong to this test.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        dropped = native.CRainStage(weather, rainTexture)
        dropped = nil rain = nil weather = nil rainTexture = nil ri = nil
        collectgarbage() collectgarbage()
    )lua"),
              "");
    EXPECT_EQ(weather->getRefCount(), databaseRefs) << "collection disposes";
}

} // namespace
