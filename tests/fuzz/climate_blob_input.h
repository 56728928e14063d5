#pragma once
// One input of the climate blob fuzz target, shared with the test that
// replays its corpus: arbitrary bytes as a region's climate file, loaded by
// CWeather through a blob source in memory, then read at days and hours the
// input gives.
//
// Input: a 24-byte head (zero-filled when short), then the file's bytes.
//   0 region (mod 6: 5 is no region)     1-2 first day (int16, little end)
//   3 days (int8)                        4 weather type (mod 4)
//   5 the share of the file that is the blob's second part (of 255)
//   6 polls the read stays in flight (mod 4)   7 bit 0: the read fails
//   8-23 four floats: a day, an hour, a rainfall and a length in hours
//
// Every state read must be finite and within what a sample byte can give,
// and a stopped rain reads zero. Answers false when a contract did not
// hold; a crash or a sanitizer report is the other failure.
#include "game/world/CGroundInfo.h"
#include "game/world/CWeather.h"
#include "tests/support/fake_blob_source.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace climatefuzz {

constexpr size_t kHeadBytes = 24;

inline bool within(float v, float high)
{
    return std::isfinite(v) && v >= 0.0f && v <= high;
}

// What seven sample bytes can give, after any modifier.
inline bool plausible(const CWeatherState& s)
{
    return within(s.wetness, 2.55f) && within(s.cloudiness, 2.55f) && within(s.temperature, 255.0f) &&
           within(s.rainfall, 2.55f) && within(s.humidity, 255.0f) && within(s.windSpeed, 255.0f) &&
           within(s.windDirection, 2550.0f);
}

inline CWeatherState unwritten()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CWeatherState s;
    s.wetness = s.cloudiness = s.temperature = s.rainfall = s.windSpeed = s.humidity = s.windDirection = nan;
    return s;
}

inline bool feedInput(const uint8_t* data, size_t size)
{
    uint8_t head[kHeadBytes] = {};
    const size_t headSize = size < kHeadBytes ? size : kHeadBytes;
    memcpy(head, data, headSize);
    data += headSize;
    size -= headSize;

    CWeatherForecast forecast;
    forecast.region = head[0] % 6;
    forecast.firstDay = int16_t(uint16_t(head[1] | head[2] << 8));
    forecast.days = int8_t(head[3]);
    const int32_t weatherType = head[4] % 4;
    float queries[4];
    memcpy(queries, head + 8, sizeof queries);
    const float day = queries[0], hour = queries[1], rainfall = queries[2], hours = queries[3];

    tvtest::FakeBlobSource blobs;
    tvtest::FakeBlobSource::Blob blob;
    const size_t second = size * head[5] / 255;
    blob.a.assign(data, data + (size - second));
    blob.b.assign(data + (size - second), data + size);
    blob.pollsInFlight = head[6] % 4;
    blob.outcome = head[7] & 1 ? kBlobCancelled : kBlobDone;
    if (forecast.region < CWeather::kRegions)
        blobs.add(CWeather::regionName(forecast.region), blob);

    CWeather weather;
    const bool fits = CWeather::checkForecast(&blobs, forecast) == nullptr;
    if (weather.load(&blobs, forecast, weatherType) != fits)
        return false;
    for (int polls = 0; weather.isLoading(); ++polls)
        if (polls > 8)
            return false; // the source answers within its polls
    if (weather.isLoaded() != (fits && !(head[7] & 1)))
        return false;
    if (weather.getSampleCount() != (fits ? forecast.days * CWeather::kSamplesPerDay : 0))
        return false;

    const int32_t wholeDay = std::isfinite(day) && std::fabs(day) < 1e6f ? int32_t(day) : 0;
    CWeatherState at = unwritten();
    weather.getWeatherAtTime(wholeDay, hour, &at);
    if (!std::isnan(at.rainfall) && !plausible(at))
        return false;
    weather.update(wholeDay, hour);
    const CWeatherState current = weather.current();
    if (!plausible(current))
        return false;
    weather.setRainFall(rainfall, day, hour);
    at = unwritten();
    weather.getWeatherAtTime(wholeDay, hour, &at);
    if (!std::isnan(at.rainfall) && !plausible(at))
        return false;
    const int32_t chance = weather.getChanceOfRainfallForTimePeriod(int32_t(head[4]), wholeDay, hour, hours);
    if (chance < 0 || chance > 100)
        return false;
    weather.setStopRaining(true);
    if (weather.current().rainfall != 0.0f)
        return false;
    weather.unload();
    return !weather.isLoaded() && weather.getSampleCount() == 0;
}

} // namespace climatefuzz
