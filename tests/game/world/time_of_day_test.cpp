// The time of day: the night test at the twilight edges, the sun on its
// tilted, turned arc, whole-degree angles, the rebake request, the script
// class and the frame renderer's "timeOfDay" property.
#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/frame/CRenderer.h"
#include "game/world/CTimeOfDay.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;

float lengthOf(const vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void expectVec3(const vec3& got, const vec3& want, float tolerance, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Which clocks are night, from the twilight edges to a sunrise after the
// sunset.
TEST(TimeOfDay, NightStartsJustInsideSunriseAndSunset)
{
    struct Row {
        float sunrise, sunset, time;
        bool night;
        const char* why;
    };
    const Row rows[] = {
        {6, 18, 12, false, "midday"},
        {6, 18, 6.00005f, true, "within the twilight after sunrise"},
        {6, 18, 6.0002f, false, "just past it"},
        {6, 18, 18.0f - 0.0001f, true, "sunset less the twilight"},
        {6, 18, 17.99f, false, "before sunset"},
        {6, 18, 3, true, "before dawn"},
        {6, 18, 23, true, "after dusk"},
        {18, 6, 12, true, "a sunrise after the sunset: always night"},
        {12, 12, 12.5f, true, "no day at all"},
    };
    for (const Row& row : rows) {
        CTimeOfDay t(row.sunrise, row.sunset, row.time);
        EXPECT_EQ(t.isNight(), row.night) << row.why;
        if (row.night) {
            EXPECT_FLOAT_EQ(t.getDayAngle(), kPi / 2) << row.why;
            EXPECT_FLOAT_EQ(t.getIncline(), 1.0f) << row.why;
            expectVec3(t.sunPosition(), {0, 10000, 0}, 0, row.why);
        }
    }
}

// With phi 30 degrees the arc at midday stands 30 degrees off the zenith,
// turned by the azimuth.
TEST(TimeOfDay, MiddaySunFollowsTheAzimuth)
{
    for (float azimuth : {0.0f, 45.0f, 90.0f, -120.0f}) {
        CTimeOfDay t(6, 18, 12);
        t.setAzimuthDegrees(azimuth);
        const float a = azimuth * 0.017453292f;
        const std::string what = "azimuth " + std::to_string(azimuth);
        EXPECT_FALSE(t.isNight());
        EXPECT_NEAR(t.getDayAngle(), 0.0f, 1e-7f) << what;
        EXPECT_NEAR(t.getIncline(), kPi / 6, 1e-5f) << what;
        expectVec3(t.getSunDirection(), {std::sin(a) * 0.5f, 0.8660254f, std::cos(a) * 0.5f}, 1e-5f, what);
        expectVec3(t.sunPosition(), {std::sin(a) * 5000.0f, 8660.254f, std::cos(a) * 5000.0f}, 0.1f, what);
    }
}

// Near either end of the day the sun stands at about -0.495 pi and
// +0.495 pi: low, and on the tilted arc its direction is longer than 1.
TEST(TimeOfDay, SunNearTheHorizonAtEitherEnd)
{
    CTimeOfDay dawn(6, 18, 6.0002f);
    EXPECT_NEAR(dawn.getDayAngle(), -0.495f * kPi, 1e-3f);
    EXPECT_NEAR(dawn.getSunDirection().x, -1.0f, 1e-3f) << "rising in -x with no azimuth";
    EXPECT_NEAR(lengthOf(dawn.getSunDirection()), 1.118f, 1e-3f);
    CTimeOfDay dusk(6, 18, 17.9998f);
    EXPECT_NEAR(dusk.getDayAngle(), 0.495f * kPi, 1e-3f);
    EXPECT_GT(dusk.getSunDirection().y, 0.0f) << "still a little above the horizon";
    EXPECT_NEAR(lengthOf(dusk.getSunDirection()), 1.118f, 1e-3f);
    // A quarter of the day: a quarter of the arc.
    CTimeOfDay morning(6, 18, 9);
    EXPECT_NEAR(morning.getDayAngle(), -0.25f * kPi * 0.99f, 1e-6f);
}

TEST(TimeOfDay, AnglesRoundToWholeDegreesAndRecompute)
{
    CTimeOfDay t(6, 18, 12);
    EXPECT_EQ(t.getAzimuthDegrees(), 0);
    EXPECT_EQ(t.getPhiDegrees(), 30);
    t.setAzimuthDegrees(44.6f);
    EXPECT_EQ(t.getAzimuthDegrees(), 45);
    EXPECT_FLOAT_EQ(t.getAzimuth(), 45 * 0.017453292f);
    t.setPhiDegrees(-0.4f);
    EXPECT_EQ(t.getPhiDegrees(), 0);
    expectVec3(t.getSunDirection(), {0, 1, 0}, 1e-6f, "no tilt: overhead at midday");
    // Each clock write recomputes the sun.
    t.setTime(20);
    EXPECT_TRUE(t.isNight());
    t.setSunset(21);
    EXPECT_FALSE(t.isNight());
    t.setSunrise(20.5f);
    EXPECT_TRUE(t.isNight());
    // At night the arc does not matter.
    t.setAzimuthDegrees(77);
    expectVec3(t.sunPosition(), {0, 10000, 0}, 0, "night");
    // Angles no int holds read as 0; the sun is computed all the same.
    CTimeOfDay wild(6, 18, 12);
    wild.setAzimuthDegrees(INFINITY);
    wild.setPhiDegrees(NAN);
    EXPECT_EQ(wild.getAzimuthDegrees(), 0);
    EXPECT_EQ(wild.getPhiDegrees(), 0);
    EXPECT_FALSE(wild.isNight());
}

TEST(TimeOfDay, RebakeWaitsForTheRenderer)
{
    CTimeOfDay t(6, 18, 12);
    EXPECT_FALSE(t.rebakeRequested()) << "none before the first request";
    t.rebake();
    t.setTime(13);
    EXPECT_TRUE(t.rebakeRequested()) << "only the renderer clears it";
    ITimeOfDayFrame& frame = t;
    frame.clearRebakeRequest();
    EXPECT_FALSE(t.rebakeRequested());
}

TEST(TimeOfDay, ScriptsDriveTheClockAndHandItToTheRenderer)
{
    tvtest::LuaState L(luaRegisterVec3, luaRegisterCTimeOfDay);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local t = native.CTimeOfDay(6, 18, 12)
        assert(t.time == 12 and t.sunrise == 6 and t.sunset == 18)
        assert(t.azimuth == 0 and t.phi == 30)
        assert(t:isDay() and not t:isNight())
        assert(math.abs(t:incline() - math.pi / 6) < 1e-5)
        assert(math.abs(t:sunDirection().y - 0.8660254) < 1e-5)
        t.azimuth = 44.6
        assert(t.azimuth == 45)
        assert(math.abs(t:sunPosition().x - 5000 * math.sin(math.rad(45))) < 0.1)
        t.time = 5
        assert(t:isNight() and t:sunPosition().y == 10000 and t:incline() == 1)
        t:rebake()

        local r = native.CRenderer()
        assert(r.timeOfDay == nil)
        r.timeOfDay = t
        assert(r.timeOfDay == t)
        held = r
    )lua"),
              "");
    // The renderer keeps the time of day alive and reads it through its
    // frame interface.
    EXPECT_EQ(tvtest::runLua(L, "collectgarbage() collectgarbage()"), "");
    auto* renderer = tvtest::globalObject<CRenderer>(L, "held");
    ASSERT_NE(renderer, nullptr);
    ITimeOfDayFrame* frame = renderer->timeOfDay.get();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isNight());
    EXPECT_TRUE(frame->rebakeRequested());
    EXPECT_EQ(tvtest::runLua(L, "held:dispose()"), "");
    EXPECT_EQ(renderer->timeOfDay.get(), nullptr);
    struct Case {
        const char* script;
        const char* message;
    };
    const Case cases[] = {
        {"native.CTimeOfDay(6, 18)", "number"},
        {"native.CTimeOfDay(6, 18, 12).time = 'noon'", "number"},
        {"native.CRenderer().timeOfDay = native.CRenderer()", "CTimeOfDay"},
        {"native.CRenderer().timeOfDay = nil", "CTimeOfDay"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
}

} // namespace
