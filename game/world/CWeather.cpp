/*
 * Loads a region's climate file, a row of small byte samples a quarter hour apart, and turns it
 * into weather states. `load` only starts the read, so the samples may be used once `isLoaded` is
 * true, and `unload` waits for the read before it frees the buffer. `current` blends the two
 * samples around the present position and keeps the result, while `getWeatherAtTime` takes a
 * single sample; both pass it through `applyModifiers`, which enforces the weather type and
 * stopped rain. The chance of rain is built from repeated `getWeatherAtTime` calls. `setRainFall`
 * writes into the loaded bytes, so later readings see it.
 */
#include "game/world/CWeather.h"

#include "engine/core/base/paLog.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paElementary.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CTextManager.h"
#include "game/world/CGroundInfo.h"
#include "game/world/CTimeOfDay.h"
#include "platform/sys/clock.h"

#include <cmath>
#include <cstring>

namespace {

// Both tables are indexed by the region number and must keep the same order: 3 is temperate in
// each.
const char* const kRegionNames[CWeather::kRegions] = {"arid", "mediterranean", "mountains", "temperate", "tropical"};
const char* const kRegionBlobs[CWeather::kRegions] = {"climate/arid.blob", "climate/mediterranean.blob",
                                                      "climate/mountains.blob", "climate/temperate.blob",
                                                      "climate/tropical.blob"};

// Ten years of days: the whole file is read into memory.
constexpr int64_t kMaxClimateFileBytes = int64_t(3660) * CWeather::kDayBytes;

// A float as a whole sample index: -1 for what no loaded sample can be (NaN,
// negative, beyond the int range).
int32_t sampleIndexOf(float position)
{
    // The negated test also catches NaN, which fails every ordered comparison. It also keeps -0.5
    // from truncating to sample 0. A float of 2147483648 or more has no defined conversion to
    // int32_t.
    if (!(position >= 0.0f) || position >= 2147483648.0f)
        return -1;
    return int32_t(position);
}

} // namespace

vec2 CWeatherState::windDirection2(const CTimeOfDay& timeOfDay) const
{
    // Both angles are in degrees and are added before the conversion to radians. A sum of 0 gives
    // (0, 1) and 90 gives (1, 0); the length is 1 and carries no wind speed.
    const float a = (windDirection + float(timeOfDay.getAzimuthDegrees())) * 0.017453292f;
    return vec2(paSin(a), paCos(a));
}

CWeather::~CWeather()
{
    unload();
}

// Gives the path of the region's climate file, not its display name. Null marks an unknown region,
// which `checkForecast` relies on.
const char* CWeather::regionName(int32_t region)
{
    return region >= 0 && region < kRegions ? kRegionBlobs[region] : nullptr;
}

// Returns null when the forecast can be loaded, otherwise the reason as text for the log. The
// region is tested first because its path is needed to look up the file sizes.
const char* CWeather::checkForecast(CBlobManager* blobs, const CWeatherForecast& f)
{
    if (!regionName(f.region))
        return "its region is not one of the five climate regions (0-4)";
    if (f.firstDay < 1)
        return "its first day is before day 1";
    if (f.days < 1)
        return "it has no days";
    uint32_t sizes[2] = {0, 0};
    if (!blobs || !blobs->getSizes(regionName(f.region), sizes))
        return "its region's climate file cannot be found";
    // Two 32-bit sizes could wrap when added, so the sum is made in 64 bits. `load` narrows the
    // same sum to int32_t and relies on this cap.
    if (int64_t(sizes[0]) + sizes[1] > kMaxClimateFileBytes)
        return "its region's climate file is larger than any climate record";
    // Days count from 1: first day 3 with 2 days needs 2 + 2 = 4 days of bytes. Only the first of
    // the two sizes counts, since the samples lie in that part of the buffer.
    const int64_t end = (int64_t(f.firstDay) - 1 + int64_t(f.days)) * kDayBytes;
    if (end > int64_t(sizes[0]))
        return "its days run past the end of its region's climate file";
    return nullptr;
}

bool CWeather::load(CBlobManager* blobs, const CWeatherForecast& forecast, int32_t weatherType)
{
    // Runs before the check, so a refused forecast also leaves the earlier weather unloaded. The
    // last state and the stopped rain are not reset.
    unload();
    if (const char* why = checkForecast(blobs, forecast)) {
        paLogLine("CWeather: forecast (region %d, first day %d, %d days) not loaded: %s", forecast.region,
                  forecast.firstDay, forecast.days, why);
        return false;
    }
    uint32_t sizes[2] = {0, 0};
    blobs->getSizes(regionName(forecast.region), sizes);
    m_region = forecast.region;
    m_firstDay = forecast.firstDay;
    m_weatherType = weatherType;
    // The whole file is read: a packed blob is always unpacked whole, so a
    // buffer of just the forecast's days could not hold it.
    m_buffer = static_cast<uint8_t*>(paAlloc(int32_t(sizes[0] + sizes[1])));
    // Sample 0 is the start of the forecast's first day, not of the file. The pointer lies inside
    // `m_buffer`, which owns the memory, and must be dropped together with it.
    m_samples = m_buffer + (int64_t(forecast.firstDay) - 1) * kDayBytes;
    m_sampleCount = forecast.days * kSamplesPerDay;
    // The file's second part, if it has one, is read directly behind the first. Returning true
    // below means that the read was requested, not that it has finished.
    m_request = blobs->requestRead(regionName(forecast.region), m_buffer, sizes[1] ? m_buffer + sizes[0] : nullptr,
                                   false);
    return true;
}

void CWeather::unload()
{
    // The reader writes into the buffer until the read has ended.
    while (!readEnded())
        plat::sleepMicroseconds(200);
    paFree(m_buffer);
    m_buffer = nullptr;
    m_samples = nullptr;
    m_sampleCount = 0;
    // No sample has position -1, so the next load is evaluated afresh even if the position has not
    // moved.
    m_evaluatedPosition = -1.0f;
    m_request = paBlobRequest{nullptr, 0};
    m_loaded = false;
    m_readEnded = false;
}

// Asks the reader for the status until it is no longer in progress, then keeps the answer and
// stops asking. A failed read also counts as ended, but leaves `m_loaded` false. With no request
// the answer is true, so `unload` does not wait on a weather that was never loaded.
bool CWeather::readEnded() const
{
    if (!m_readEnded && m_request.source && m_request.token != 0) {
        const int32_t status = m_request.source->getStatus(m_request.token);
        m_readEnded = status != kBlobInProgress;
        m_loaded = status == kBlobDone;
    }
    return m_readEnded || !m_request.source || m_request.token == 0;
}

bool CWeather::isLoading() const
{
    return !readEnded();
}

bool CWeather::isLoaded() const
{
    // Called for its side effect: it brings `m_loaded` up to date.
    readEnded();
    return m_loaded;
}

// Hundredths are divided rather than multiplied by 0.01f: 30 * 0.01f falls
// just short of 0.3f, and a sample byte of 30 must reach the rain threshold.
CWeatherState CWeather::sampleState(int32_t index) const
{
    // The caller must have checked the index and that the samples are loaded. The state is raw,
    // without the modifiers. A wind byte of 27 becomes 270 degrees.
    const uint8_t* s = m_samples + int64_t(index) * kSampleBytes;
    CWeatherState state;
    state.wetness = float(s[0]) / 100.0f;
    state.cloudiness = float(s[1]) / 100.0f;
    state.temperature = float(s[2]);
    state.rainfall = float(s[3]) / 100.0f;
    state.humidity = float(s[4]);
    state.windSpeed = float(s[5]);
    state.windDirection = float(s[6]) * 10.0f;
    return state;
}

void CWeather::applyModifiers(CWeatherState* state) const
{
    // These steps only set fields to zero, so applying them twice to one state does no harm.
    // Temperature and humidity pass through under every weather type.
    if (m_stopRaining)
        state->rainfall = 0.0f;
    if (m_weatherType == EWeatherType_Fine) {
        state->wetness = 0.0f;
        state->cloudiness = 0.0f;
        state->rainfall = 0.0f;
        state->windSpeed = 0.0f;
        state->windDirection = 0.0f;
    } else if (m_weatherType == EWeatherType_RandomNoRain) {
        state->wetness = 0.0f;
        state->rainfall = 0.0f;
    }
}

const CWeatherState& CWeather::current() const
{
    // Several reads at one position share a single evaluation. Until the samples are loaded the
    // last state is returned, so callers get a state in every case.
    if (!isLoaded() || m_position == m_evaluatedPosition)
        return m_current;
    const int32_t i = sampleIndexOf(m_position);
    if (i < 0 || i >= m_sampleCount)
        return m_current; // outside the loaded days: the last state stands
    const float f = m_position - float(i);
    // The last loaded quarter hour has no sample after it: it holds.
    const int32_t next = i + 1 < m_sampleCount ? i + 1 : i;
    // At position 10.25 the blend is a quarter of the way from sample 10 to sample 11: cloud bytes
    // 20 and 40 give 25, a cloudiness of 0.25. Dividing after the blend keeps a byte of 30 that
    // falls exactly on a sample equal to what `sampleState` gives.
    const uint8_t* a = m_samples + int64_t(i) * kSampleBytes;
    const uint8_t* b = m_samples + int64_t(next) * kSampleBytes;
    float v[kSampleBytes];
    for (int32_t k = 0; k < kSampleBytes; ++k)
        v[k] = float(a[k]) + (float(b[k]) - float(a[k])) * f;
    CWeatherState state;
    state.wetness = v[0] / 100.0f;
    state.cloudiness = v[1] / 100.0f;
    state.temperature = v[2];
    state.rainfall = v[3] / 100.0f;
    state.humidity = v[4];
    state.windSpeed = v[5];
    state.windDirection = v[6] * 10.0f;
    applyModifiers(&state);
    m_current = state;
    m_evaluatedPosition = m_position;
    return m_current;
}

// Takes the one sample the position falls in, without blending. When nothing is loaded or the time
// lies outside the loaded days, `out` is left untouched, so the caller should pass a state it can
// live with.
void CWeather::getWeatherAtTime(int32_t day, float hour, CWeatherState* out) const
{
    if (!isLoaded())
        return;
    const int32_t i = sampleIndexOf(positionOf(float(day), hour));
    if (i < 0 || i >= m_sampleCount)
        return;
    CWeatherState state = sampleState(i);
    applyModifiers(&state);
    *out = state;
}

void CWeather::setStopRaining(bool stop)
{
    m_stopRaining = stop;
    // Also applied to the kept state, because `current` returns that one unchanged while the
    // position stands still.
    applyModifiers(&m_current);
}

void CWeather::setRainFall(float rainfall, float day, float hour)
{
    const int32_t i = sampleIndexOf(positionOf(day, hour));
    if (!isLoaded() || i < 0 || i >= m_sampleCount) {
        paLogLine("CWeather: setRainFall at day %g, hour %g lies outside the loaded days; nothing written", double(day),
                  double(hour));
        return;
    }
    // The other two weather types force the rainfall to zero, which would hide the value written
    // below. The change holds for all later readings, not just this sample.
    m_weatherType = EWeatherType_Random;
    const float scaled = rainfall * 100.0f;
    // The fraction is cut off: 0.5 is stored as 50, which `sampleState` reads back as 0.5. A value
    // no int holds is stored as 0.
    const int32_t whole = scaled > -2147483648.0f && scaled < 2147483648.0f ? int32_t(scaled) : 0;
    // The samples are this weather's copy of the file; writing them is how
    // scripts make it rain.
    m_buffer[(m_samples - m_buffer) + int64_t(i) * kSampleBytes + 3] = uint8_t(whole);
}

int32_t CWeather::chanceFromMeasure(int32_t percent, bool rained)
{
    if (!rained)
        return percent;
    // Once rain is found in the period the chance starts at 80, and the measure only adds to it:
    // 35 gives 7 + 80 = 87, and 100 gives 100.
    const int32_t raised = percent / 5 + 80;
    return raised < 100 ? raised : 100;
}

int32_t CWeather::getChanceOfRainfallForTimePeriod(int32_t seed, int32_t day, float startHour, float hours) const
{
    // The generator is local and seeded by the caller, so the same seed, period and samples give
    // the same chance each time.
    Random random(seed);
    // A negative or unknown length reads the one quarter hour at the start.
    const float length = std::isfinite(hours) && hours > 0.0f ? hours : 0.0f;
    const float end = startHour + length;
    // No more quarter hours than the loaded samples (at least one).
    const int32_t most = m_sampleCount > 0 ? m_sampleCount : 1;
    CWeatherState state;
    float sum = 0.0f;
    int32_t count = 0;
    bool rained = false;
    for (int32_t k = 0; k < most; ++k) {
        const float t = startHour + 0.25f * float(k);
        // The end is included: one hour from 14 reads 14, 14.25, 14.5, 14.75 and 15. The first
        // pass is exempt, so `count` is at least 1 for the division below, even when the start is
        // NaN.
        if (k > 0 && !(t <= end))
            break;
        // For a quarter hour outside the loaded days the state stays as it was, so the previous
        // reading is counted again.
        getWeatherAtTime(day, t, &state);
        if (state.rainfall >= g_rainThreshold)
            rained = true;
        // Rain weighs seven times as much as cloud: cloudiness 0.8 and rainfall 0.4 give (0.2 +
        // 0.7) * 0.5 = 0.45 before the random part. Full cloud and full rain already reach 1,
        // hence the cap on the next line.
        const float m = (state.cloudiness * 0.25f + state.rainfall * 1.75f) * 0.5f + float(random.nextFloat01()) * 0.21f;
        sum += m < 1.0f ? m : 1.0f;
        ++count;
    }
    const float percent = sum / float(count) * 100.0f;
    return chanceFromMeasure(percent > -2147483648.0f && percent < 2147483648.0f ? int32_t(percent) : 0, rained);
}

void CWeather::debugText(CTextManager* text) const
{
    // The overlay's own size and colour.
    constexpr float kSize = 0.7f;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    auto add = [&](const char* line, float x, float y) { text->queueText(line, x, y, kSize, kSize, 0.0f, white); };
    char line[96];
    // An unknown region shows the first name, which keeps the table index in range.
    formatToBuffer(line, sizeof line, "Region: %s, First day: %d", kRegionNames[m_region >= 0 && m_region < kRegions ? m_region : 0],
                   m_firstDay);
    add(line, 0.05f, 0.025f);
    static const char* const kHeadings[] = {"time",     "wetness",   "cloudiness",    "temperature",     "rainfall",
                                            "humidity", "windSpeed", "windDirection", "air mass density"};
    for (int32_t row = 0; row < 9; ++row) {
        const float y = 0.075f + 0.1f * float(row);
        add(kHeadings[row], 0.0f, y);
        // The first loaded day's first sample of each hour, once loaded.
        if (!isLoaded() || m_sampleCount < kSamplesPerDay)
            continue;
        for (int32_t hour = 0; hour < 24; ++hour) {
            // There are four samples to the hour. They are shown without the modifiers, so the
            // overlay can show rain while the weather type suppresses it.
            const CWeatherState s = sampleState(hour * 4);
            switch (row) {
            case 0: formatToBuffer(line, sizeof line, "%i%s", hour, hour < 12 ? "am" : "pm"); break;
            case 1: formatToBuffer(line, sizeof line, "%.2f", double(s.wetness)); break;
            case 2: formatToBuffer(line, sizeof line, "%.2f", double(s.cloudiness)); break;
            case 3: formatToBuffer(line, sizeof line, "%iC", int(s.temperature)); break;
            case 4: formatToBuffer(line, sizeof line, "%.2f", double(s.rainfall)); break;
            case 5: formatToBuffer(line, sizeof line, "%i%%", int(s.humidity)); break;
            case 6: formatToBuffer(line, sizeof line, "%.2f", double(s.windSpeed)); break;
            case 7: formatToBuffer(line, sizeof line, "%i", int(s.windDirection)); break;
            default: formatToBuffer(line, sizeof line, "%.3f", double(s.getAirMassDensity())); break;
            }
            // The 24 columns run from 4 / 104, about 0.04, to 96 / 104, about 0.92, on the line
            // below the row's heading.
            add(line, float(4 * hour + 4) / 104.0f, y + 0.05f);
        }
    }
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CWeatherForecastClassInfo;
paLuaClassInfo g_CWeatherStateClassInfo;
paLuaClassInfo g_CWeatherClassInfo;
PA_LUA_REGISTRATION(luaRegisterCWeather, g_CWeatherRegistration);

namespace {

// Makes one Lua getter for each field function. Each read goes through `current`, so it follows
// the position without a separate refresh.
template <class R, R (*F)(const CWeatherState&)>
R fromCurrent(const CWeather& weather)
{
    return F(weather.current());
}
float wetnessOf(const CWeatherState& s) { return s.wetness; }
float rainfallOf(const CWeatherState& s) { return s.rainfall; }
float cloudinessOf(const CWeatherState& s) { return s.cloudiness; }
float temperatureOf(const CWeatherState& s) { return s.temperature; }
float fahrenheitOf(const CWeatherState& s) { return s.getTemperatureFahrenheit(); }
float densityOf(const CWeatherState& s) { return s.getAirMassDensity(); }
float humidityOf(const CWeatherState& s) { return s.humidity; }
float windSpeedOf(const CWeatherState& s) { return s.windSpeed; }
float windDirectionOf(const CWeatherState& s) { return s.windDirection; }

// The result of `load` is not passed on: a script learns of a refused forecast only through the
// log.
void luaLoad(CWeather& weather, CBlobManager* blobs, const CWeatherForecast& forecast, EWeatherType type)
{
    weather.load(blobs, forecast, type);
}
void luaGetWeatherAtTime(const CWeather& weather, int32_t day, float hour, CWeatherState* out)
{
    weather.getWeatherAtTime(day, hour, out);
}
// The unnamed float is accepted to fit the script's argument list and has no effect on the result.
int32_t luaChanceOfRain(const CWeather& weather, int32_t seed, int32_t day, float, float startHour, float hours)
{
    return weather.getChanceOfRainfallForTimePeriod(seed, day, startHour, hours);
}
void luaDebugText(const CWeather& weather, CTextManager* text)
{
    weather.debugText(text);
}
vec2 luaWindDirection2(const CWeatherState& state, const CTimeOfDay& timeOfDay)
{
    return state.windDirection2(timeOfDay);
}

// The plus sign turns the captureless lambda into a plain function pointer for the binder.
#define TV_STATE_GETTER(name, fn) .property(name, +[](const CWeatherState& s) { return fn(s); })
#define TV_WEATHER_GETTER(name, fn) .property(name, &fromCurrent<float, fn>)

} // namespace

void luaRegisterCWeather(paLuaTableScope& scope)
{
    // CTimeOfDay must be known to Lua first, because `windDirection2` takes one as an argument.
    luaRunClassRegistration(scope, g_CTimeOfDayRegistration);
    luaBeginClass<CWeatherForecast>(scope, "CWeatherForecast").ownedConstructor<int32_t, int32_t, int32_t>();
    // Scripts can create a state of their own and pass it to `getWeatherAtTime` to be filled. The
    // property names, "temparatureF" included, are the keys scripts use, so changing one breaks
    // them.
    luaBeginClass<CWeatherState>(scope, "CWeatherState")
        .ownedConstructor<>()
        TV_STATE_GETTER("wetness", wetnessOf) TV_STATE_GETTER("cloudiness", cloudinessOf)
        TV_STATE_GETTER("airMassDensity", densityOf) TV_STATE_GETTER("temperatureC", temperatureOf)
        TV_STATE_GETTER("temparatureF", fahrenheitOf) TV_STATE_GETTER("rainfall", rainfallOf)
        TV_STATE_GETTER("humidity", humidityOf) TV_STATE_GETTER("windSpeedKPH", windSpeedOf)
        TV_STATE_GETTER("windDirection", windDirectionOf)
        // A property read passes no time of day, so the wind vector is a method.
        .method("windDirection2", luaWindDirection2);
    luaBeginClass<CWeather>(scope, "CWeather")
        .ownedConstructor<>()
        .method("load", luaLoad)
        .method("unload", &CWeather::unload)
        .method("isLoading", &CWeather::isLoading)
        .method("update", &CWeather::update)
        .method("getWeatherAtTime", luaGetWeatherAtTime)
        .method("setStopRaining", &CWeather::setStopRaining)
        .method("setRainFall", &CWeather::setRainFall)
        .method("getChanceOfRainfallForTimePeriod", luaChanceOfRain)
        .method("debugText", luaDebugText)
        TV_WEATHER_GETTER("wetness", wetnessOf) TV_WEATHER_GETTER("rainfall", rainfallOf)
        TV_WEATHER_GETTER("cloudiness", cloudinessOf) TV_WEATHER_GETTER("temperature", temperatureOf)
        TV_WEATHER_GETTER("temperatureFahrenheit", fahrenheitOf) TV_WEATHER_GETTER("airMassDensity", densityOf)
        TV_WEATHER_GETTER("humidity", humidityOf) TV_WEATHER_GETTER("windSpeed", windSpeedOf)
        .number("g_rainThreshold", CWeather::g_rainThreshold);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_STATE_GETTER
#undef TV_WEATHER_GETTER
