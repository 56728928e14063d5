#pragma once
// The weather of a match, from recorded climate data: each climate region
// has a file of day records of 96 quarter-hour samples (wetness, cloud,
// temperature, rain, humidity, wind speed and direction). CWeather loads
// the days of a forecast through the blob manager, the scripts move it to
// the current day and hour, and its state is read by the environment and
// the ball's physics. The ground's weather type can force fine or rain-free
// weather; the scripts can stop the rain or write rain into the samples.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CTextManager;
class CTimeOfDay;

struct CWeatherForecast {
    int32_t region = 0;   // 0 "arid" .. 4 "tropical"
    int32_t firstDay = 1; // 1-based day of the region's file
    int32_t days = 0;
};

struct CWeatherState {
    float wetness = 0.0f;
    float cloudiness = 0.0f;
    float temperature = 24.0f; // degrees Celsius
    float rainfall = 0.0f;
    float windSpeed = 0.0f;     // km/h
    float humidity = 0.0f;      // percent
    float windDirection = 0.0f; // degrees

    float getTemperatureFahrenheit() const { return temperature * 1.8f + 32.0f; }
    // kg per cubic metre: 1.2922 at 0 degrees, falling in a straight line.
    float getAirMassDensity() const { return 1.2922f - temperature * 0.02857143f * 0.1467f; }
    // The wind as a unit vector (sin a, cos a), a being the wind direction
    // plus the sun's arc bearing in whole degrees.
    vec2 windDirection2(const CTimeOfDay& timeOfDay) const;
};

class CWeather {
public:
    static constexpr int32_t kRegions = 5;
    static constexpr int32_t kSampleBytes = 7;
    static constexpr int32_t kSamplesPerDay = 96;
    static constexpr int32_t kDayBytes = kSampleBytes * kSamplesPerDay;
    static constexpr float g_rainThreshold = 0.3f;

    CWeather() = default;
    ~CWeather();
    CWeather(const CWeather&) = delete;
    CWeather& operator=(const CWeather&) = delete;

    // "climate/<region>.blob", or null for a region outside 0-4.
    static const char* regionName(int32_t region);
    // Why the forecast cannot be loaded from the source, or null when it can.
    static const char* checkForecast(CBlobManager* blobs, const CWeatherForecast& forecast);

    // Starts reading the forecast's days (a weather loading or loaded is
    // unloaded first). A forecast that does not fit its region's file loads
    // nothing, is logged, and leaves the weather unloaded; false then.
    bool load(CBlobManager* blobs, const CWeatherForecast& forecast, int32_t weatherType);
    // Frees the samples; a read still pending is waited for first, since the
    // reader writes into them.
    void unload();
    bool isLoading() const;
    bool isLoaded() const;

    void update(int32_t day, float hour) { m_position = positionOf(day, hour); }
    // The sample at that day and hour (no interpolation) with the modifiers;
    // out stays as it is when the samples are not loaded or the time lies
    // outside them.
    void getWeatherAtTime(int32_t day, float hour, CWeatherState* out) const;
    void setStopRaining(bool stop);
    // Writes the rain into the sample at that day and hour and makes the
    // weather Random; a time outside the loaded days writes nothing (logged).
    void setRainFall(float rainfall, float day, float hour);
    int32_t getChanceOfRainfallForTimePeriod(int32_t seed, int32_t day, float startHour, float hours) const;
    // The chance from the mean cloud-and-rain measure in percent: raised to
    // at least 80 when some quarter hour reached the rain threshold.
    static int32_t chanceFromMeasure(int32_t percent, bool rained);
    // The developer overlay: region, first day and the first day's hourly
    // values.
    void debugText(CTextManager* text) const;

    // The current weather (interpolated between the quarter hours).
    const CWeatherState& current() const;
    vec2 windVector(const CTimeOfDay& timeOfDay) const { return current().windDirection2(timeOfDay); }

    int32_t getRegion() const { return m_region; }
    int32_t getFirstDay() const { return m_firstDay; }
    int32_t getSampleCount() const { return m_sampleCount; }
    int32_t getWeatherType() const { return m_weatherType; }
    float getPosition() const { return m_position; }

private:
    static float positionOf(float day, float hour) { return (hour / 24.0f + (day - 1.0f)) * float(kSamplesPerDay); }
    // True once the request has ended (or there is none); the source is
    // not asked again after it answered.
    bool readEnded() const;
    void applyModifiers(CWeatherState* state) const;
    // The sample's seven bytes as a state (unmodified).
    CWeatherState sampleState(int32_t index) const;

    bool m_stopRaining = false;
    int32_t m_region = 0;
    int32_t m_firstDay = 0;
    int32_t m_sampleCount = 0;
    uint8_t* m_buffer = nullptr;        // the region's file as read
    const uint8_t* m_samples = nullptr; // the forecast's first day inside it
    int32_t m_weatherType = 0;
    float m_position = 0.0f;
    mutable float m_evaluatedPosition = -1.0f;
    mutable CWeatherState m_current;
    paBlobRequest m_request{nullptr, 0};
    mutable bool m_loaded = false;
    mutable bool m_readEnded = false;
};

PA_LUA_CLASS(CWeatherForecast, g_CWeatherForecastClassInfo);
PA_LUA_CLASS(CWeatherState, g_CWeatherStateClassInfo);
PA_LUA_CLASS(CWeather, g_CWeatherClassInfo);
extern int32_t g_CWeatherRegistration;
// "CWeatherForecast"(region, firstDay, days), "CWeatherState" (its
// quantities; windDirection2(timeOfDay) is a method) and "CWeather"
// (constructible, with the number g_rainThreshold in its class table).
void luaRegisterCWeather(paLuaTableScope& scope);
