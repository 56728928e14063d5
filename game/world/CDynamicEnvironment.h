#pragma once
// The clock and the weather turned into the look of the ground. A script
// gives the environment hand-tuned key frames: time slices (lamps, ambients,
// sky, fog, shadows, tone map, bloom and flares at an hour), weather slices
// (how clouds, sky and flares change with the amount of bad weather) and a
// small table bending the fog's near distance with the temperature. Each
// frame `update` blends the two time slices around the hour, modifies the
// result with the blended weather slice and writes it into the lighting,
// the sky, the fog, bloom, tone-map and rain settings and the lens flare's
// multipliers; it also moves the weather model to the day and hour.
//
// Blending between keys k0 < k1 < ...: below k0 the first entry; from k(i-1)
// up to (not including) k(i) the straight line between the two entries;
// from the last key on the last entry. The hour keys start with one at
// 05:00 naming the last (night) slice, so the night holds until 05:00 and
// fades into the first slice. With snapToNearest each weight becomes 0 or 1.
//
// The links are watched, not held: an object a script drops is no longer
// written (a dropped time of day is a Lua error at the next update).
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>
#include <vector>

class CBloomStage;
class CLighting;
class CPizazzStage;
class CPostZFogStage;
class CRainStage;
class CSky;
class CTimeOfDay;
class CToneMapStage;
class CWeather;

// One time slice's values, or the frame's blend of them: ten colours of
// three floats, three of four and eighteen floats, as one row of floats so
// blends go field by field.
struct paEnvironmentValues {
    enum Field : int32_t {
        kLamp0 = 0,
        kLamp1 = 3,
        kAmbientG = 6,
        kAmbientH = 9,
        kAmbientS = 12,
        kLightmapRgb = 15,
        kLightmapMask = 18,
        kSkySun = 21,
        kSkyAtmosphere = 24,
        kSkyHorizon = 27,
        kShadowRgb = 30,
        kFogRgb1 = 34,
        kFogRgb2 = 38,
        kFogIntensity = 42,
        kFogFar,
        kFogNear,
        kFogFloor,
        kFogCeiling,
        kFlareSun,
        kFlareMoon,
        kFlareFloodlights,
        kShadowFade,
        kShadowAo,
        kShadowGrow,
        kHdrCompression,
        kHdrMin,
        kHdrMax,
        kBloomIntensity,
        kBloomRadius,
        kBloomThreshold,
        kCharacterAmbientScale,
        kCount
    };
    float v[kCount] = {};

    vec3 rgb(int32_t at) const { return vec3(v[at], v[at + 1], v[at + 2]); }
    vec4 rgba(int32_t at) const { return vec4(v[at], v[at + 1], v[at + 2], v[at + 3]); }
    void setRgb(int32_t at, const vec3& c)
    {
        v[at] = c.x;
        v[at + 1] = c.y;
        v[at + 2] = c.z;
    }
};
static_assert(paEnvironmentValues::kCount == 60, "ten vec3, three vec4 and eighteen floats");

// One weather slice's modifiers, or their blend.
struct paWeatherValues {
    enum Field : int32_t {
        kCloudOffset,
        kCloudMul,
        kCloudAbsorbtion,
        kCloudSunBounce,
        kCloudStrength,
        kSunMul,
        kSkyMul,
        kSkySat,
        kHorizonMul,
        kHorizonSat,
        kFlareMul,
        kStadiumFlare,
        kCount
    };
    float v[kCount] = {};
};

class CDynamicEnvironment {
public:
    // The key of the hour key in front of the slices, naming the last one.
    static constexpr float kNightUntil = 5.0f;

    struct TimeSlice {
        paString name;
        float hour = 0.0f;
        paEnvironmentValues values;
    };
    struct WeatherSlice {
        paString name;
        float weather = 0.0f;
        paWeatherValues values;
    };
    struct TemperatureFog {
        paString name;
        float temperature = 0.0f;
        float fogNearValue = 0.0f;
        float fogNearBlend = 0.0f;
    };
    struct Links {
        CTimeOfDay* timeOfDay = nullptr;
        CWeather* weather = nullptr;
        CLighting* lighting = nullptr;
        CRainStage* rain = nullptr;
        CSky* sky = nullptr;
        CToneMapStage* toneMap = nullptr;
        CBloomStage* bloom = nullptr;
        CPostZFogStage* fog = nullptr;
        CPizazzStage* pizazz = nullptr;
    };

    CDynamicEnvironment() = default;
    CDynamicEnvironment(const CDynamicEnvironment&) = delete;
    CDynamicEnvironment& operator=(const CDynamicEnvironment&) = delete;

    // Reads the three tables (absolute stack indices) into new slices and
    // keys, then takes the links and the slices. A Lua error, with the
    // environment unchanged, for a missing time of day, a missing weather
    // while a sky or rain stage is linked, an empty time or weather table, a
    // missing required key or a value of the wrong type.
    void init(lua_State* L, const Links& links, int timeTable, int weatherTable, int temperatureTable);
    // The frame's blend written to the links. Null, or why nothing was
    // written (a needed link was dropped, or init has not succeeded).
    const char* update(int32_t day, bool neutral);

    // The frame's values after the last update.
    const paEnvironmentValues& frameValues() const { return m_frame; }
    const paWeatherValues& frameWeather() const { return m_frameWeather; }
    // The time blend alone at hour t (no weather, no temperature).
    paEnvironmentValues blendTime(float t) const;
    // The weather blend alone at amount w.
    paWeatherValues blendWeather(float w) const;

    int32_t timeSliceCount() const { return int32_t(m_timeSlices.size()); }
    int32_t weatherSliceCount() const { return int32_t(m_weatherSlices.size()); }
    int32_t temperatureCount() const { return int32_t(m_temperatureFog.size()); }
    TimeSlice& timeSlice(int32_t i) { return m_timeSlices[size_t(i)]; }
    const TimeSlice& timeSlice(int32_t i) const { return m_timeSlices[size_t(i)]; }
    WeatherSlice& weatherSlice(int32_t i) { return m_weatherSlices[size_t(i)]; }
    const WeatherSlice& weatherSlice(int32_t i) const { return m_weatherSlices[size_t(i)]; }
    const TemperatureFog& temperatureFog(int32_t i) const { return m_temperatureFog[size_t(i)]; }
    int32_t hourKeyCount() const { return int32_t(m_hourKeys.size()); }
    float hourKey(int32_t i) const { return m_hourKeys[size_t(i)].hour; }
    int32_t hourKeySlice(int32_t i) const { return m_hourKeys[size_t(i)].slice; }

    bool snapToNearest = false;
    float debugWeatherSlider = -1.0f;

private:
    struct HourKey {
        float hour;
        int32_t slice; // index into m_timeSlices
    };

    float weight(float x, float low, float high) const;
    void applyWeather(paEnvironmentValues& e, const paWeatherValues& w) const;
    float correctedFogNear(float fogNear) const;
    void writeLinks(const paEnvironmentValues& e);

    paLuaWatched<CTimeOfDay> m_timeOfDay;
    paLuaWatched<CWeather> m_weather;
    paLuaWatched<CLighting> m_lighting;
    paLuaWatched<CRainStage> m_rain;
    paLuaWatched<CSky> m_sky;
    paLuaWatched<CToneMapStage> m_toneMap;
    paLuaWatched<CBloomStage> m_bloom;
    paLuaWatched<CPostZFogStage> m_fog;
    paLuaWatched<CPizazzStage> m_pizazz;
    std::vector<TimeSlice> m_timeSlices;
    std::vector<HourKey> m_hourKeys;
    std::vector<WeatherSlice> m_weatherSlices;
    std::vector<TemperatureFog> m_temperatureFog;
    // What init reads before it may take it.
    std::vector<TimeSlice> m_pendingTime;
    std::vector<WeatherSlice> m_pendingWeather;
    std::vector<TemperatureFog> m_pendingTemperature;
    paEnvironmentValues m_frame;
    paWeatherValues m_frameWeather;
};
PA_LUA_CLASS(CDynamicEnvironment, g_CDynamicEnvironmentClassInfo);
extern int32_t g_CDynamicEnvironmentRegistration;
void luaRegisterCDynamicEnvironment(paLuaTableScope& scope);
