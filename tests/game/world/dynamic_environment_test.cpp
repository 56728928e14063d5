// The dynamic environment: reading its key-frame tables, the key rule over
// the hour keys (the night held until 05:00, exact slice hours, snapping),
// the weather amount and blend, the rain, floodlight, stadium-flare and
// neutral rules, the temperature's fog correction, what reaches each linked
// object (the fog's "default" entry under a pushed one, the tops of the
// bloom, tone-map and rain stacks, the lighting, the sky, the flare
// multipliers), a day's sweep against the slices, and scripts' misuse.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/sceneasset/environment/CLighting.h"
#include "engine/sceneasset/environment/CSky.h"
#include "engine/sceneasset/frame/CBloomStage.h"
#include "engine/sceneasset/frame/CPostZFogStage.h"
#include "engine/sceneasset/frame/CToneMapStage.h"
#include "engine/sceneasset/frame/chain/CPizazzStage.h"
#include "engine/sceneasset/weather/CRainStage.h"
#include "game/world/CDynamicEnvironment.h"
#include "game/world/CTimeOfDay.h"
#include "game/world/CWeather.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/lua_bridge_state.h"
#include "tests/support/lua_run.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using E = paEnvironmentValues;
using W = paWeatherValues;

lua_State* environmentLuaState()
{
    static lua_State* L = tvtest::openLuaState(luaRegisterVec2, luaRegisterVec3, luaRegisterVec4,
                                               luaRunAllClassRegistrations);
    return tvtest::serveLuaState(L);
}

// Five time slices at 7, 10, 13, 17 and 21 o'clock whose values all follow
// from one number each, three weather slices at 0, 0.5 and 1 that change
// nothing but the cloud values unless a test edits them, two temperatures.
constexpr const char* kTables = R"lua(
    local v3, v4 = native.vec3, native.vec4
    local function slice(name, hour, b)
        return { name = name, hour = hour,
            lamp0Rgb = v3(b, b + 0.1, b + 0.2), lamp1Rgb = v3(2 * b, 0, 1), ambientG = v3(b, b, b),
            ambientH = v3(0.5 * b, b, 0), ambientS = v3(0, b, 3 * b), lightmapRgb = v3(b, 1, 0),
            lightmapMask = v3(1, b, 0), skySunColour = v3(b, b, 1), skyAtmosphereColour = v3(1, b, b),
            skyHorizonColour = v3(b, 1, b), shadowRgb = v4(b, b, b, 1), fogRgb1 = v4(b, 0, 1, 0.5),
            fogRgb2 = v4(0, b, 1, 0.25), fogIntensity = 0.1 * b, fogFar = 100 * b, fogNear = 10 * b,
            fogFloor = b, fogCeiling = 20 * b, flareSun = b, flareMoon = 0.5 * b, flareFloodlights = 0.2 * b,
            hdrMin = 0.1 * b, bloomRadius = b }
    end
    local function weather(name, w, b)
        return { name = name, weather = w, cloud_offset = b, cloud_mul = b + 1, cloud_absorbtion = b + 2,
                 cloud_sunBounce = b + 3, cloud_strength = b + 4, sky_mul = 1, sky_sat = 1, horizon_mul = 1,
                 horizon_sat = 1, flare_mul = 1 }
    end
    timeSlices = { slice("dawn", 7, 1), slice("morning", 10, 2), slice("noon", 13, 3), slice("evening", 17, 4),
                   slice("night", 21, 5) }
    weatherSlices = { weather("clear", 0, 0), weather("cloudy", 0.5, 1), weather("storm", 1, 2) }
    temperatures = { { name = "cold", temperature = 0, fogNear_value = 5, fogNear_blend = 0.5 },
                     { name = "warm", temperature = 30, fogNear_value = 50, fogNear_blend = 0 } }
)lua";

// One day of constant weather in the temperate region's file.
std::vector<uint8_t> constantDay(int cloudPercent, int temperature, int rainPercent)
{
    std::vector<uint8_t> bytes;
    for (int s = 0; s < CWeather::kSamplesPerDay; ++s)
        for (const int b : {0, cloudPercent, temperature, rainPercent, 50, 0, 0})
            bytes.push_back(uint8_t(b));
    return bytes;
}

class DynamicEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = environmentLuaState();
        ASSERT_EQ(tvtest::runLua(L, kTables), "");
        setWeather(0, 20, 0);
        bind("timeOfDay", &g_CTimeOfDayClassInfo, &timeOfDay);
        bind("lighting", &g_CLightingClassInfo, &lighting);
        bind("rain", &g_CRainStageClassInfo, &rain);
        bind("sky", &g_CSkyClassInfo, &sky);
        bind("toneMap", &g_CToneMapStageClassInfo, &toneMap);
        bind("bloom", &g_CBloomStageClassInfo, &bloom);
        bind("fog", &g_CPostZFogStageClassInfo, &fog);
        bind("pizazz", &g_CPizazzStageClassInfo, pizazz);
        ASSERT_EQ(tvtest::runLua(L, "env = native.CDynamicEnvironment()"), "");
        env = tvtest::globalObject<CDynamicEnvironment>(L, "env");
        ASSERT_NE(env, nullptr);
    }
    void TearDown() override
    {
        tvtest::runLua(L, "env = nil timeOfDay = nil weather = nil lighting = nil rain = nil sky = nil "
                          "toneMap = nil bloom = nil fog = nil pizazz = nil collectgarbage()");
    }
    void bind(const char* name, const paLuaClassInfo* info, void* object)
    {
        luaPushObjectPointer(L, info, object);
        lua_setglobal(L, name);
    }
    // A new weather model of one constant day, linked at the next init.
    void setWeather(int cloudPercent, int temperature, int rainPercent)
    {
        blobs = std::make_unique<tvtest::FakeBlobSource>();
        tvtest::FakeBlobSource::Blob blob;
        blob.a = constantDay(cloudPercent, temperature, rainPercent);
        blobs->add("climate/temperate.blob", blob);
        weather = std::make_unique<CWeather>();
        ASSERT_TRUE(weather->load(blobs.get(), CWeatherForecast{3, 1, 1}, EWeatherType_Random));
        ASSERT_TRUE(tvtest::waitUntil([&] { return weather->isLoaded(); }));
        bind("weather", &g_CWeatherClassInfo, weather.get());
    }
    // init with the named links (nil for the others); "" or the Lua error.
    std::string init(const std::string& links)
    {
        return tvtest::runLua(L, "env:init(" + links + ", timeSlices, weatherSlices, temperatures)");
    }
    std::string initAll()
    {
        return init("timeOfDay, weather, lighting, rain, sky, toneMap, bloom, fog, pizazz");
    }
    void at(float hour)
    {
        timeOfDay.setTime(hour);
        ASSERT_EQ(env->update(1, false), nullptr);
    }
    const paEnvironmentValues& slice(int i) const { return env->timeSlice(i).values; }

    lua_State* L = nullptr;
    tvtest::render::SceneKit kit; // the scene library the lighting's collections need
    tvtest::render::HeadlessBackEnd gpu;
    tvtest::FakeBlobSource textureBlobs;
    paTextureManager textures{&textureBlobs, nullptr, nullptr, nullptr, gpu.device()};
    CTimeOfDay timeOfDay{6.0f, 18.0f, 12.0f};
    std::unique_ptr<tvtest::FakeBlobSource> blobs;
    std::unique_ptr<CWeather> weather;
    CLighting lighting;
    CRainStage rain{nullptr, nullptr};
    CSky sky;
    CToneMapStage toneMap{nullptr, &textures, "textures/tint_fx/default.texture"};
    CBloomStage bloom{nullptr};
    CPostZFogStage fog{0.0f, 1.0f, 0.0f};
    // A counted stage: the script's value, once pushed, owns it.
    CPizazzStage* pizazz = new CPizazzStage(nullptr, 8, nullptr);
    CDynamicEnvironment* env = nullptr;
};

void expectRow(const float* got, const float* want, int32_t count, const std::string& what)
{
    for (int32_t k = 0; k < count; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " field " << k;
}

TEST_F(DynamicEnvironment, InitReadsTheTablesAndBuildsTheHourKeys)
{
    ASSERT_EQ(initAll(), "");
    ASSERT_EQ(env->timeSliceCount(), 5);
    ASSERT_EQ(env->weatherSliceCount(), 3);
    ASSERT_EQ(env->temperatureCount(), 2);
    ASSERT_EQ(env->hourKeyCount(), 6);
    EXPECT_EQ(env->hourKey(0), 5.0f);
    EXPECT_EQ(env->hourKeySlice(0), 4) << "05:00 names the last slice";
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(env->hourKeySlice(i), i - 1);
    EXPECT_EQ(env->hourKey(2), 10.0f);
    const paEnvironmentValues& noon = slice(2);
    EXPECT_FLOAT_EQ(noon.v[E::kLamp0 + 1], 3.1f);
    EXPECT_FLOAT_EQ(noon.v[E::kFogRgb1 + 3], 0.5f);
    EXPECT_FLOAT_EQ(noon.v[E::kHdrMin], 0.3f);
    // Left out: the defaults.
    const float defaults[][2] = {{E::kShadowFade, 0.075f}, {E::kShadowAo, 0.06f}, {E::kShadowGrow, 15.0f},
                                 {E::kHdrCompression, 8.0f}, {E::kHdrMax, 8.0f}, {E::kBloomIntensity, 0.23f},
                                 {E::kBloomThreshold, 7.32f}, {E::kCharacterAmbientScale, 1.0f}};
    for (const auto& d : defaults)
        EXPECT_FLOAT_EQ(noon.v[int(d[0])], d[1]) << int(d[0]);
    EXPECT_FLOAT_EQ(env->weatherSlice(1).values.v[W::kSunMul], 1.0f);
    EXPECT_FLOAT_EQ(env->weatherSlice(1).values.v[W::kStadiumFlare], 0.0f);
    EXPECT_FLOAT_EQ(env->weatherSlice(2).values.v[W::kCloudStrength], 6.0f);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(env.timeFactorCount == 5 and env.weatherFactorCount == 3)
        assert(env:getTimeSliceName(1) == "dawn" and env:getWeatherSliceName(3) == "storm")
        assert(env.snapToNearest == false and env.debugWeatherSlider == -1)
    )lua"),
              "");
}

TEST_F(DynamicEnvironment, ARatioPlacesASliceBetweenSunriseAndSunset)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        ratioSlices = {}
        for i, s in ipairs(timeSlices) do
            local copy = {}
            for k, v in pairs(s) do copy[k] = v end
            ratioSlices[i] = copy
        end
        ratioSlices[2].hour = nil
        ratioSlices[2].ratio = 0.25
    )lua"),
              "");
    ASSERT_EQ(tvtest::runLua(L, "env:init(timeOfDay, nil, nil, nil, nil, nil, nil, nil, nil, ratioSlices, "
                                "weatherSlices, temperatures)"),
              "");
    EXPECT_FLOAT_EQ(env->timeSlice(1).hour, 9.0f) << "6 + 0.25 x (18 - 6)";
}

TEST_F(DynamicEnvironment, TheKeyRuleOverTheDay)
{
    ASSERT_EQ(init("timeOfDay, nil, nil, nil, nil, nil, nil, nil, nil"), "");
    struct Case {
        const char* what;
        float hour;
        int low, high; // slices; high -1: low exactly
        float f;
    };
    const Case cases[] = {
        {"midnight holds the night", 0.0f, 4, -1, 0},
        {"just before 05:00", 4.99f, 4, -1, 0},
        {"05:00 starts the fade", 5.0f, 4, 0, 0.0f},
        {"halfway into dawn", 6.0f, 4, 0, 0.5f},
        {"dawn's hour exactly", 7.0f, 0, -1, 0},
        {"a third into the morning span", 8.0f, 0, 1, 1.0f / 3.0f},
        {"noon exactly", 13.0f, 2, -1, 0},
        {"the last slice's hour", 21.0f, 4, -1, 0},
        {"late night", 23.9f, 4, -1, 0},
    };
    for (const Case& c : cases) {
        at(c.hour);
        paEnvironmentValues want = slice(c.low);
        if (c.high >= 0)
            for (int k = 0; k < E::kCount; ++k)
                want.v[k] = slice(c.low).v[k] + (slice(c.high).v[k] - slice(c.low).v[k]) * c.f;
        expectRow(env->frameValues().v, want.v, E::kCount, c.what);
    }
}

TEST_F(DynamicEnvironment, SnappingJumpsAtHalfway)
{
    ASSERT_EQ(init("timeOfDay, nil, nil, nil, nil, nil, nil, nil, nil"), "");
    env->snapToNearest = true;
    at(10.0f + 0.51f * 3.0f);
    expectRow(env->frameValues().v, slice(2).v, E::kCount, "51% gives the later slice");
    at(10.0f + 0.49f * 3.0f);
    expectRow(env->frameValues().v, slice(1).v, E::kCount, "49% gives the earlier slice");
}

TEST_F(DynamicEnvironment, WeatherAmountFromCloudAndRainOrTheSlider)
{
    struct Case {
        const char* what;
        int cloud, rain;
        float slider;
        float cloudOffset; // the blend of 0, 1, 2 at 0, 0.5, 1
    };
    const Case cases[] = {
        {"cloud 1, rain 1: amount 1", 100, 100, -1.0f, 2.0f},
        {"cloud 1, rain 0: amount 0.8", 100, 0, -1.0f, 1.6f},
        {"clear", 0, 0, -1.0f, 0.0f},
        {"the slider overrides", 100, 100, 0.3f, 0.6f},
        {"slider 0 is an override too", 100, 100, 0.0f, 0.0f},
        {"slider beyond 1 is not clamped", 0, 0, 1.5f, 2.0f},
    };
    for (const Case& c : cases) {
        setWeather(c.cloud, 20, c.rain);
        ASSERT_EQ(initAll(), "") << c.what;
        env->debugWeatherSlider = c.slider;
        at(12.0f);
        EXPECT_NEAR(env->frameWeather().v[W::kCloudOffset], c.cloudOffset, 1e-5f) << c.what;
        EXPECT_NEAR(env->frameWeather().v[W::kCloudStrength], c.cloudOffset + 4.0f, 1e-5f) << c.what;
    }
}

TEST_F(DynamicEnvironment, RainfallDrivesTheRainStagesTopRecord)
{
    struct Case {
        int rainPercent;
        float amount, dropSpeed;
    };
    const Case cases[] = {{15, 0.0f, 1.0f}, {50, 1.0f, 1.105f}, {0, 0.0f, 0.955f}, {16, 1.0f, 1.003f}};
    for (const Case& c : cases) {
        setWeather(0, 20, c.rainPercent);
        ASSERT_EQ(initAll(), "");
        CRainSettings pushed;
        pushed.angle = 12.0f;
        rain.settings.push(pushed, paString::fromCString("script"));
        at(12.0f);
        const CRainSettings* top = rain.settings.top();
        EXPECT_FLOAT_EQ(top->rainAmount, c.amount) << c.rainPercent;
        EXPECT_NEAR(top->dropSpeed, c.dropSpeed, 1e-5f) << c.rainPercent;
        EXPECT_EQ(top->angle, 12.0f) << "the other fields stay";
        EXPECT_EQ(rain.isActive(), c.amount > 0.0f);
        EXPECT_EQ(rain.settings.peek(paString::fromCString("default"))->dropSpeed, 1.0f) << "only the top";
        rain.settings.remove(paString::fromCString("script"));
    }
}

TEST_F(DynamicEnvironment, FloodlightsShieldTheLampsAndStadiumFlareIsAFloor)
{
    // A weather that changes the lamps: grey at half brightness.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        for _, w in ipairs(weatherSlices) do w.sky_sat = 0 w.sky_mul = 0.5 w.stadium_flare = 0.7 end
    )lua"),
              "");
    ASSERT_EQ(initAll(), "");
    for (const float floodlights : {1.0f, 0.0f, 0.9f}) {
        env->timeSlice(2).values.v[E::kFlareFloodlights] = floodlights;
        at(13.0f);
        const paEnvironmentValues& got = env->frameValues();
        const vec3 lamp = slice(2).rgb(E::kLamp0);
        const float grey = (0.222f * lamp.x + 0.707f * lamp.y + 0.071f * lamp.z) * 0.5f;
        const vec3 weathered(grey, grey, grey);
        const vec3 want = weathered + (lamp - weathered) * floodlights;
        EXPECT_NEAR(got.v[E::kLamp0], want.x, 1e-5f) << floodlights;
        EXPECT_NEAR(got.v[E::kLamp0 + 2], want.z, 1e-5f) << floodlights;
        EXPECT_FLOAT_EQ(got.v[E::kFlareFloodlights], std::max(floodlights, 0.7f)) << floodlights;
        EXPECT_FLOAT_EQ(pizazz->flareMultiplier(4), std::max(floodlights, 0.7f)) << floodlights;
    }
    EXPECT_FLOAT_EQ(lighting.lamp0Rgb().x, env->frameValues().v[E::kLamp0]) << "the lighting gets the weathered lamp";
}

TEST_F(DynamicEnvironment, NeutralGivesBlackLampsAndGreyAmbients)
{
    ASSERT_EQ(initAll(), "");
    for (const float hour : {3.0f, 12.0f}) {
        timeOfDay.setTime(hour);
        ASSERT_EQ(env->update(1, true), nullptr);
        EXPECT_EQ(lighting.lamp0Rgb().x, 0.0f);
        EXPECT_EQ(lighting.lamp1Rgb().y, 0.0f);
        EXPECT_FLOAT_EQ(lighting.ambientG().x, 0.1f);
        EXPECT_FLOAT_EQ(lighting.ambientH().y, 0.5f);
        EXPECT_FLOAT_EQ(lighting.ambientS().z, 1.5f);
    }
}

TEST_F(DynamicEnvironment, TemperatureBendsTheFogNearDistance)
{
    struct Case {
        int temperature;
        float value, blend; // of the records at 0 (5, 0.5) and 30 (50, 0)
    };
    const Case cases[] = {{0, 5.0f, 0.5f}, {15, 27.5f, 0.25f}, {30, 50.0f, 0.0f}, {40, 50.0f, 0.0f}};
    for (const Case& c : cases) {
        setWeather(0, c.temperature, 0);
        ASSERT_EQ(initAll(), "");
        at(13.0f);
        const float near = slice(2).v[E::kFogNear];
        EXPECT_NEAR(env->frameValues().v[E::kFogNear], near + (c.value - near) * c.blend, 1e-4f) << c.temperature;
    }
}

TEST_F(DynamicEnvironment, WithoutASkyNeitherWeatherNorTemperatureActs)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        for _, w in ipairs(weatherSlices) do w.sky_sat = 0 w.sky_mul = 0.5 w.flare_mul = 3 end
    )lua"),
              "");
    setWeather(100, 0, 100);
    ASSERT_EQ(init("timeOfDay, weather, lighting, rain, nil, toneMap, bloom, fog, pizazz"), "");
    at(13.0f);
    expectRow(env->frameValues().v, slice(2).v, E::kCount, "the time blend alone");
    EXPECT_FLOAT_EQ(lighting.lamp0Rgb().y, slice(2).v[E::kLamp0 + 1]);
    EXPECT_FLOAT_EQ(rain.settings.top()->rainAmount, 1.0f) << "the rain still follows the weather";
}

TEST_F(DynamicEnvironment, WritesReachEveryLink)
{
    ASSERT_EQ(initAll(), "");
    CFogSettings script;
    script.nearDistance = 1234.0f;
    fog.settings.push(script, paString::fromCString("cutscene"));
    CBloomSettings pushedBloom;
    pushedBloom.product = vec4(0.1f, 0.2f, 0.3f, 0.0f);
    bloom.settings.push(pushedBloom, paString::fromCString("replay"));
    at(13.0f);
    const paEnvironmentValues& e = env->frameValues();
    const CFogSettings* fogDefault = fog.settings.peek(paString::fromCString("default"));
    EXPECT_FLOAT_EQ(fogDefault->nearDistance, e.v[E::kFogNear]);
    EXPECT_FLOAT_EQ(fogDefault->farDistance, e.v[E::kFogFar]);
    EXPECT_FLOAT_EQ(fogDefault->ceiling, e.v[E::kFogCeiling]);
    EXPECT_FLOAT_EQ(fogDefault->colour2.y, e.v[E::kFogRgb2 + 1]);
    EXPECT_EQ(fog.settings.top()->nearDistance, 1234.0f) << "the pushed fog stays on top, unchanged";
    EXPECT_FLOAT_EQ(bloom.settings.top()->radius, e.v[E::kBloomRadius]) << "bloom writes the top";
    EXPECT_FLOAT_EQ(bloom.settings.top()->product.y, 0.2f) << "the product stays";
    EXPECT_FLOAT_EQ(toneMap.currentSettings().minLum, e.v[E::kHdrMin]);
    EXPECT_FLOAT_EQ(toneMap.currentSettings().maxLum, e.v[E::kHdrMax]);
    EXPECT_FLOAT_EQ(toneMap.currentSettings().hdrCompression, e.v[E::kHdrCompression]);
    EXPECT_FLOAT_EQ(sky.skyColour().y, e.v[E::kSkyAtmosphere + 1]);
    EXPECT_FLOAT_EQ(sky.sunColour().x, e.v[E::kSkySun]);
    EXPECT_FLOAT_EQ(sky.horizonColour().z, e.v[E::kSkyHorizon + 2]);
    EXPECT_FLOAT_EQ(pizazz->flareMultiplier(2), e.v[E::kFlareSun]);
    EXPECT_FLOAT_EQ(pizazz->flareMultiplier(3), e.v[E::kFlareMoon]);
    EXPECT_FLOAT_EQ(lighting.shadowCastParams().x, e.v[E::kShadowFade]);
    EXPECT_FLOAT_EQ(lighting.shadowCastParams().w, 3.0f);
    EXPECT_FLOAT_EQ(lighting.shadowColour().x, e.v[E::kShadowRgb]);
    EXPECT_FLOAT_EQ(lighting.lightmapTimeMasks().y, e.v[E::kLightmapMask + 1]);
    EXPECT_FLOAT_EQ(lighting.lightmapColour().x, e.v[E::kLightmapRgb]);
    EXPECT_FLOAT_EQ(lighting.characterAmbientScale(), e.v[E::kCharacterAmbientScale]);
    // Emptied stacks are skipped, not written below their slots.
    bloom.settings.clear();
    toneMap.settings.clear();
    rain.settings.clear();
    at(14.0f);
    EXPECT_EQ(bloom.settings.top(), nullptr);
}

// A day in tenths of an hour: every value between its span's two slices,
// the slices' hours exact, and with snapping nothing but slice values.
TEST_F(DynamicEnvironment, DaySweep)
{
    ASSERT_EQ(init("timeOfDay, weather, lighting, rain, nil, toneMap, bloom, fog, pizazz"), "");
    const float hours[] = {7, 10, 13, 17, 21};
    for (int step = 0; step <= 240; ++step) {
        const float t = float(step) * 0.1f;
        at(t);
        int low = 4, high = 4; // before 05:00 and from the last slice on: the night
        if (t >= 5.0f && t < hours[0]) {
            low = 4;
            high = 0;
        }
        for (int i = 0; i + 1 < 5; ++i)
            if (t >= hours[i] && t < hours[i + 1]) {
                low = i;
                high = i + 1;
            }
        for (int k = 0; k < E::kCount; ++k) {
            const float a = slice(low).v[k], b = slice(high).v[k];
            const float got = env->frameValues().v[k];
            EXPECT_GE(got, std::min(a, b) - 1e-5f) << t << " field " << k;
            EXPECT_LE(got, std::max(a, b) + 1e-5f) << t << " field " << k;
        }
        EXPECT_FLOAT_EQ(fog.settings.peek(paString::fromCString("default"))->farDistance,
                        env->frameValues().v[E::kFogFar])
            << t;
    }
    for (int i = 0; i < 5; ++i) {
        at(hours[i]);
        expectRow(env->frameValues().v, slice(i).v, E::kCount, "slice hour");
    }
    env->snapToNearest = true;
    for (int step = 0; step <= 240; ++step) {
        at(float(step) * 0.1f);
        bool matched = false;
        for (int i = 0; i < 5 && !matched; ++i)
            matched = std::equal(std::begin(env->frameValues().v), std::end(env->frameValues().v),
                                 std::begin(slice(i).v));
        EXPECT_TRUE(matched) << float(step) * 0.1f;
    }
}

// What a match script does: the environment driven a hundred frames from
// Lua while a cutscene's fog sits on top of the fog stack.
TEST_F(DynamicEnvironment, AScriptDrivesTheStacksForAHundredFrames)
{
    ASSERT_EQ(initAll(), "");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local function near(a, b) return math.abs(a - b) < 1e-4 end
        local cutscene = native.CFogSettings()
        cutscene.near = 4321
        fog:pushSettings(cutscene, "cutscene")
        local slow = native.CRainSettings()
        slow.angle = 20
        rain:pushSettings(slow, "replay")
        for frame = 1, 100 do
            timeOfDay.time = 6 + frame * 0.1
            env:update(1, false)
        end
        -- 16:00 is three quarters from noon (3) to the evening (4): 3.75.
        assert(fog.currentSettings.near == 4321, "the pushed fog stays on top, unchanged")
        fog:removeSettings("cutscene")
        assert(near(fog.currentSettings.far, 375), "the default fog follows the environment")
        assert(near(bloom.currentSettings.radius, 3.75) and near(bloom.currentSettings.threshold, 7.32))
        assert(near(toneMap.currentSettings.minLum, 0.375) and toneMap.currentSettings.maxLum == 8)
        assert(toneMap.currentSettings.hdrCompression == 8)
        assert(near(rain.currentSettings.dropSpeed, 0.955) and rain.currentSettings.angle == 20)
    )lua"),
              "");
    EXPECT_FALSE(rain.isActive()) << "no rainfall: no rain";
    EXPECT_EQ(rain.settings.peek(paString::fromCString("default"))->dropSpeed, 1.0f) << "only the top is written";
}

TEST_F(DynamicEnvironment, SecondInitReplacesTheSlicesAndLinks)
{
    ASSERT_EQ(initAll(), "");
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local one = {}
        for k, v in pairs(timeSlices[3]) do one[k] = v end
        one.name = "only"
        env:init(timeOfDay, nil, nil, nil, nil, nil, nil, fog, nil, { one }, { weatherSlices[1] }, {})
    )lua"),
              "");
    EXPECT_EQ(env->timeSliceCount(), 1);
    EXPECT_EQ(env->weatherSliceCount(), 1);
    EXPECT_EQ(env->temperatureCount(), 0);
    EXPECT_EQ(env->hourKeyCount(), 2);
    const float bloomRadius = bloom.settings.top()->radius;
    at(2.0f);
    EXPECT_EQ(bloom.settings.top()->radius, bloomRadius) << "bloom is no longer linked";
    EXPECT_EQ(tvtest::runLua(L, "assert(env:getTimeSliceName(1) == 'only')"), "");
}

TEST_F(DynamicEnvironment, ScriptsEditSlicesAndMeetErrors)
{
    ASSERT_EQ(initAll(), "");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        env:setLamp0Rgb(3, native.vec3(9, 8, 7))
        local c = env:getLamp0Rgb(3)
        assert(c.x == 9 and c.z == 7)
        env:setFogRgb2(1, native.vec4(1, 2, 3, 4))
        assert(env:getFogRgb2(1).w == 4)
        env:setBloomThreshold(5, 2.5)
        assert(env:getBloomThreshold(5) == 2.5)
        env:setCloudStadiumFlareAmount(2, 0.4)
        assert(math.abs(env:getCloudStadiumFlareAmount(2) - 0.4) < 1e-6)
        env.snapToNearest = true
        assert(env.snapToNearest == true)
        env.debugWeatherSlider = 0.25
        env:update(1, false)
    )lua"),
              "");
    EXPECT_FLOAT_EQ(env->timeSlice(2).values.v[E::kLamp0], 9.0f) << "the edit is in the slice";
    const std::string outside[] = {
        "env:getLamp0Rgb(0)", "env:getLamp0Rgb(6)", "env:setFogNear(-1, 2)", "env:getCloudOffset(4)",
        "env:getTimeSliceName(0)", "env:getWeatherSliceName(9)",
    };
    for (const std::string& code : outside) {
        const std::string error = tvtest::runLua(L, code);
        EXPECT_NE(error.find("outside"), std::string::npos) << code << ": " << error;
    }
    struct Bad {
        const char* code;
        const char* says;
    };
    const Bad bad[] = {
        {"env:init(nil, weather, nil, nil, nil, nil, nil, nil, nil, timeSlices, weatherSlices, temperatures)",
         "time of day"},
        {"env:init(timeOfDay, nil, nil, rain, nil, nil, nil, nil, nil, timeSlices, weatherSlices, temperatures)",
         "weather"},
        {"env:init(timeOfDay, weather, nil, nil, nil, nil, nil, nil, nil, {}, weatherSlices, temperatures)",
         "empty"},
        {"env:init(timeOfDay, weather, nil, nil, nil, nil, nil, nil, nil, timeSlices, {}, temperatures)", "empty"},
        {"local t = { { name = 'x', hour = 6 } } "
         "env:init(timeOfDay, weather, nil, nil, nil, nil, nil, nil, nil, t, weatherSlices, temperatures)",
         "lamp0Rgb"},
        {"local t = { { name = 'x', hour = 6, lamp0Rgb = 3 } } "
         "env:init(timeOfDay, weather, nil, nil, nil, nil, nil, nil, nil, t, weatherSlices, temperatures)",
         ""},
        {"env:init(fog, weather, nil, nil, nil, nil, nil, nil, nil, timeSlices, weatherSlices, temperatures)", ""},
        {"env:init(timeOfDay, weather, nil, nil, nil, nil, nil, nil, nil, timeSlices, weatherSlices, {{name='t'}})",
         "temperature"},
    };
    for (const Bad& b : bad) {
        const std::string error = tvtest::runLua(L, b.code);
        EXPECT_NE(error, "") << b.code;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.code << ": " << error;
        EXPECT_EQ(env->timeSliceCount(), 5) << b.code << ": a refused init changes nothing";
    }
    EXPECT_NE(tvtest::runLua(L, "native.CDynamicEnvironment():update(1, false)"), "") << "update before init";
}

TEST_F(DynamicEnvironment, ADroppedTimeOfDayIsAnErrorNotAFault)
{
    auto clock = std::make_unique<CTimeOfDay>(6.0f, 18.0f, 12.0f);
    bind("ownClock", &g_CTimeOfDayClassInfo, clock.get());
    ASSERT_EQ(tvtest::runLua(L, "env:init(ownClock, nil, nil, nil, nil, nil, nil, fog, nil, timeSlices, "
                                "weatherSlices, temperatures)"),
              "");
    luaForgetObjectPointer(&g_CTimeOfDayClassInfo, clock.get());
    clock.reset();
    const std::string error = tvtest::runLua(L, "env:update(1, false)");
    EXPECT_NE(error.find("time of day"), std::string::npos) << error;
    tvtest::runLua(L, "ownClock = nil");
}

} // namespace
