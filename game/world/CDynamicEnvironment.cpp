/*
 * Drives lighting, fog, sky, bloom, tone mapping and flares from tables of slices that a script
 * supplies. A successful init must come first: it reads the Lua tables into pending arrays and
 * swaps them in once everything has parsed. Each update then advances the weather, blends the two
 * time slices around the clock's hour into one row of floats, lets the blended weather row tint
 * that row when a sky is linked, and writes the result to the linked objects that still exist. The
 * Lua accessors at the end edit the stored slices rather than the blended row, so an edit shows at
 * the next update.
 */
#include "game/world/CDynamicEnvironment.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/environment/CLighting.h"
#include "engine/sceneasset/environment/CSky.h"
#include "engine/sceneasset/frame/CBloomStage.h"
#include "engine/sceneasset/frame/CPostZFogStage.h"
#include "engine/sceneasset/frame/CToneMapStage.h"
#include "engine/sceneasset/frame/chain/CPizazzStage.h"
#include "engine/sceneasset/weather/CRainStage.h"
#include "game/world/CTimeOfDay.h"
#include "game/world/CWeather.h"

#include <algorithm>
#include <cstdio>

namespace {

using E = paEnvironmentValues;
using W = paWeatherValues;

// A key of a table entry: where its value goes, how many floats it has,
// and its default when it may be left out.
struct FieldKey {
    const char* key;
    int32_t at;
    // One of 1, 3 or 4: readKeys takes 1 as a plain number, 3 as a vec3 and anything else as a
    // vec4, writing that many consecutive floats starting at the offset above.
    int32_t width;
    // Honoured for single floats only. A missing vec3 or vec4 key raises an error whatever this
    // says, so an optional colour would need a change in readKeys.
    bool required;
    float fallback;
};

// The widths must agree with the layout of the value row and with the accessor bound for the same
// offset in the registration below, since neither place checks the other. The 0 in required rows
// is never used; a default counts only where the flag is false.
constexpr FieldKey kTimeKeys[] = {
    {"lamp0Rgb", E::kLamp0, 3, true, 0},
    {"lamp1Rgb", E::kLamp1, 3, true, 0},
    {"ambientG", E::kAmbientG, 3, true, 0},
    {"ambientH", E::kAmbientH, 3, true, 0},
    {"ambientS", E::kAmbientS, 3, true, 0},
    {"lightmapRgb", E::kLightmapRgb, 3, true, 0},
    {"lightmapMask", E::kLightmapMask, 3, true, 0},
    {"skySunColour", E::kSkySun, 3, true, 0},
    {"skyAtmosphereColour", E::kSkyAtmosphere, 3, true, 0},
    {"skyHorizonColour", E::kSkyHorizon, 3, true, 0},
    {"shadowRgb", E::kShadowRgb, 4, true, 0},
    {"fogRgb1", E::kFogRgb1, 4, true, 0},
    {"fogRgb2", E::kFogRgb2, 4, true, 0},
    {"fogIntensity", E::kFogIntensity, 1, true, 0},
    {"fogFar", E::kFogFar, 1, true, 0},
    {"fogNear", E::kFogNear, 1, true, 0},
    {"fogFloor", E::kFogFloor, 1, true, 0},
    {"fogCeiling", E::kFogCeiling, 1, true, 0},
    {"flareSun", E::kFlareSun, 1, true, 0},
    {"flareMoon", E::kFlareMoon, 1, true, 0},
    {"flareFloodlights", E::kFlareFloodlights, 1, true, 0},
    {"shadowFade", E::kShadowFade, 1, false, 0.075f},
    {"shadowAo", E::kShadowAo, 1, false, 0.06f},
    {"shadowGrow", E::kShadowGrow, 1, false, 15.0f},
    {"hdrCompression", E::kHdrCompression, 1, false, 8.0f},
    {"hdrMin", E::kHdrMin, 1, false, 0.43f},
    {"hdrMax", E::kHdrMax, 1, false, 8.0f},
    {"bloomIntensity", E::kBloomIntensity, 1, false, 0.23f},
    {"bloomRadius", E::kBloomRadius, 1, false, 1.2f},
    {"bloomThreshold", E::kBloomThreshold, 1, false, 7.32f},
    {"characterAmbientScale", E::kCharacterAmbientScale, 1, false, 1.0f},
};

// These strings are what scripts write in their tables, odd spelling included: renaming a required
// key such as cloud_absorbtion would make init reject tables that still use the old one.
constexpr FieldKey kWeatherKeys[] = {
    {"cloud_offset", W::kCloudOffset, 1, true, 0},
    {"cloud_mul", W::kCloudMul, 1, true, 0},
    {"cloud_absorbtion", W::kCloudAbsorbtion, 1, true, 0},
    {"cloud_sunBounce", W::kCloudSunBounce, 1, true, 0},
    {"cloud_strength", W::kCloudStrength, 1, true, 0},
    {"sun_mul", W::kSunMul, 1, false, 1.0f},
    {"sky_mul", W::kSkyMul, 1, true, 0},
    {"sky_sat", W::kSkySat, 1, true, 0},
    {"horizon_mul", W::kHorizonMul, 1, true, 0},
    {"horizon_sat", W::kHorizonSat, 1, true, 0},
    {"flare_mul", W::kFlareMul, 1, true, 0},
    {"stadium_flare", W::kStadiumFlare, 1, false, 0.0f},
};

constexpr const char* kInit = "CDynamicEnvironment.init";

// The entry of a table by index, pushed; a Lua error unless it is a table.
void pushEntry(lua_State* L, int table, int i, const char* what)
{
    // A raw read bypasses metamethods, as lua_objlen does in tableLength, so the count and the
    // entries come from the same plain array. A hole inside the counted range arrives as nil and
    // raises the error below.
    lua_rawgeti(L, table, i);
    if (!lua_istable(L, -1))
        luaL_error(L, "%s: %s entry %d is not a table", kInit, what, i);
}

// The number under key of the entry on top; fallback when it is nil and
// one is given, else a Lua error.
float numberOf(lua_State* L, const char* what, int i, const char* key, const float* fallback)
{
    lua_getfield(L, -1, key);
    // The 0 is only a placeholder: without a fallback, a nil field raises below and never returns
    // it.
    float value = fallback ? *fallback : 0.0f;
    if (lua_isnil(L, -1)) {
        if (!fallback)
            luaL_error(L, "%s: %s entry %d has no \"%s\"", kInit, what, i, key);
    } else if (lua_type(L, -1) != LUA_TNUMBER) {
        // The type is compared strictly, so a numeric string such as "1.5" is refused instead of
        // being converted, as lua_isnumber would allow.
        luaL_error(L, "%s: \"%s\" of %s entry %d is not a number", kInit, key, what, i);
    } else {
        value = float(lua_tonumber(L, -1));
    }
    // Drops the field so that the entry is on top again, which the next read by key relies on.
    lua_pop(L, 1);
    return value;
}

// Expects the entry on top of the stack and leaves it there. A number is refused as a name too,
// because lua_tostring would otherwise convert it silently.
paString nameOf(lua_State* L, const char* what, int i)
{
    lua_getfield(L, -1, "name");
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "%s: %s entry %d has no \"name\" string", kInit, what, i);
    // Built before the pop, because Lua guarantees the pointer from lua_tostring only while the
    // string is on the stack.
    paString name = paString::fromCString(lua_tostring(L, -1));
    lua_pop(L, 1);
    return name;
}

// The keys of the table into out; the entry is on top.
void readKeys(lua_State* L, const char* what, int i, const FieldKey* keys, size_t count, float* out)
{
    // Walks the key list, not the Lua table, so keys of the entry that the list does not mention
    // are ignored without an error.
    for (size_t k = 0; k < count; ++k) {
        const FieldKey& f = keys[k];
        if (f.width == 1) {
            // A null fallback is how numberOf learns that the key is required; an optional key
            // passes the address of its own default from the constant table.
            out[f.at] = numberOf(L, what, i, f.key, f.required ? nullptr : &f.fallback);
            continue;
        }
        lua_getfield(L, -1, f.key);
        // Colours have no default, so nil is reported here with the slice and key named, before
        // the class check gets to see the value.
        if (lua_isnil(L, -1))
            luaL_error(L, "%s: %s entry %d has no \"%s\"", kInit, what, i, f.key);
        if (f.width == 3) {
            vec3 c;
            // The value was just pushed, so lua_gettop gives its absolute index.
            g_vec3ClassInfo.check(L, &g_vec3ClassInfo, lua_gettop(L), &c);
            out[f.at] = c.x;
            out[f.at + 1] = c.y;
            out[f.at + 2] = c.z;
        } else {
            vec4 c;
            g_vec4ClassInfo.check(L, &g_vec4ClassInfo, lua_gettop(L), &c);
            out[f.at] = c.x;
            out[f.at + 1] = c.y;
            out[f.at + 2] = c.z;
            out[f.at + 3] = c.w;
        }
        lua_pop(L, 1);
    }
}

// Lua arrays count from 1, so callers loop from 1 up to and including this length.
int tableLength(lua_State* L, int table) { return int(lua_objlen(L, table)); }

// Entry (low) + (entry (high) - entry (low)) x f, field by field; a weight
// of 1 (a snap) gives the high entry's own bits, which the sum may miss.
template <size_t N>
void lerpRow(const float (&low)[N], const float (&high)[N], float f, float (&out)[N])
{
    for (size_t k = 0; k < N; ++k)
        out[k] = f == 1.0f ? high[k] : low[k] + (high[k] - low[k]) * f;
}

// The weights add up to 1, so a grey colour has its own level as luminance and saturate leaves it
// unchanged at any strength.
float luminance(const vec3& c) { return 0.222f * c.x + 0.707f * c.y + 0.071f * c.z; }

// Moves each channel toward or away from the luminance: s of 1 keeps the colour, 0 gives grey, and
// more than 1 strengthens it. Pure red (1, 0, 0) at 0.5 becomes (0.611, 0.111, 0.111). Nothing is
// clamped, so red at 2 has green and blue at -0.222.
vec3 saturate(const vec3& c, float s)
{
    const float l = luminance(c);
    return vec3((c.x - l) * s + l, (c.y - l) * s + l, (c.z - l) * s + l);
}

} // namespace

// Position of x between two keys, shared by the time, weather and temperature blends, so
// snapToNearest switches all three at once. With keys 6 and 8, an x of 6.5 gives 0.25, or 0 when
// snapping; the midpoint 7 already snaps to the upper key.
float CDynamicEnvironment::weight(float x, float low, float high) const
{
    // The time and weather blends call this only with low <= x < high, which keeps the divisor
    // above zero. The temperature blend may pass an x below low, which gives a negative weight.
    const float f = (x - low) / (high - low);
    if (snapToNearest)
        return f >= 0.5f ? 1.0f : 0.0f;
    return f;
}

// Reads all three tables or raises a Lua error. The table arguments are stack indices. Links,
// slices and hour keys are replaced only after the last read, so a failed call leaves the previous
// setup running.
void CDynamicEnvironment::init(lua_State* L, const Links& links, int timeTable, int weatherTable,
                               int temperatureTable)
{
    // A Lua error leaves this function without unwinding it, so nothing here
    // may own memory: the records are read straight into the pending arrays
    // (members), which the next init empties.
    m_pendingWeather.clear();
    m_pendingTime.clear();
    m_pendingTemperature.clear();
    if (!links.timeOfDay)
        luaL_error(L, "%s: a time of day is needed", kInit);
    // The same rule is tested again in update, because the weather can disappear after a
    // successful init. Both the sky and the rain steps read the weather state without a null check
    // of their own.
    if ((links.sky || links.rain) && !links.weather)
        luaL_error(L, "%s: a weather is needed with a sky or a rain stage", kInit);
    luaL_checktype(L, timeTable, LUA_TTABLE);
    luaL_checktype(L, weatherTable, LUA_TTABLE);
    luaL_checktype(L, temperatureTable, LUA_TTABLE);

    const int weatherCount = tableLength(L, weatherTable);
    if (weatherCount < 1)
        luaL_error(L, "%s: the weather slices are empty", kInit);
    for (int i = 1; i <= weatherCount; ++i) {
        pushEntry(L, weatherTable, i, "weather slice");
        m_pendingWeather.emplace_back();
        // The reference holds for this pass of the loop only: the next emplace_back may move the
        // array, so it is fetched anew each time.
        WeatherSlice& slice = m_pendingWeather.back();
        slice.name = nameOf(L, "weather slice", i);
        // The slice's position on the 0 to 1 scale that update computes. Nothing sorts the slices,
        // so the table has to list them by rising value for blendWeather to reach each of them.
        slice.weather = numberOf(L, "weather slice", i, "weather", nullptr);
        readKeys(L, "weather slice", i, kWeatherKeys, std::size(kWeatherKeys), slice.values.v);
        lua_pop(L, 1);
    }

    const int timeCount = tableLength(L, timeTable);
    if (timeCount < 1)
        luaL_error(L, "%s: the time slices are empty", kInit);
    m_pendingTime.reserve(size_t(timeCount));
    const CTimeOfDay& clock = *links.timeOfDay;
    for (int i = 1; i <= timeCount; ++i) {
        pushEntry(L, timeTable, i, "time slice");
        m_pendingTime.emplace_back();
        TimeSlice& slice = m_pendingTime.back();
        slice.name = nameOf(L, "time slice", i);
        lua_getfield(L, -1, "hour");
        // The field is probed first because a slice may give its place in either of two ways. If
        // both are present, hour wins and ratio is not read.
        const bool hasHour = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (hasHour) {
            slice.hour = numberOf(L, "time slice", i, "hour", nullptr);
        } else {
            const float ratio = numberOf(L, "time slice", i, "ratio", nullptr);
            // A ratio places the slice within daylight: with sunrise at 6 and sunset at 20, 0.25
            // gives 6 + 0.25 x 14 = 9.5. It is worked out once here, so a later change of sunrise
            // or sunset moves the slice only after another init.
            slice.hour = clock.getSunrise() + ratio * (clock.getSunset() - clock.getSunrise());
        }
        readKeys(L, "time slice", i, kTimeKeys, std::size(kTimeKeys), slice.values.v);
        lua_pop(L, 1);
    }

    // An array, like the slices: read by index, never walked.
    const int temperatureCount = tableLength(L, temperatureTable);
    // An empty table is accepted here, unlike the two slice tables: correctedFogNear then returns
    // the fog distance unchanged.
    for (int i = 1; i <= temperatureCount; ++i) {
        pushEntry(L, temperatureTable, i, "temperature record");
        m_pendingTemperature.emplace_back();
        TemperatureFog& record = m_pendingTemperature.back();
        record.name = nameOf(L, "temperature record", i);
        record.temperature = numberOf(L, "temperature record", i, "temperature", nullptr);
        record.fogNearValue = numberOf(L, "temperature record", i, "fogNear_value", nullptr);
        record.fogNearBlend = numberOf(L, "temperature record", i, "fogNear_blend", nullptr);
        lua_pop(L, 1);
    }

    // Everything read: the environment changes only now.
    m_timeOfDay.reset(links.timeOfDay);
    // Each link is assigned on every init, null ones included, so a script that calls init again
    // must pass all the objects it still wants driven.
    m_weather.reset(links.weather);
    m_lighting.reset(links.lighting);
    m_rain.reset(links.rain);
    m_sky.reset(links.sky);
    m_toneMap.reset(links.toneMap);
    m_bloom.reset(links.bloom);
    m_fog.reset(links.fog);
    m_pizazz.reset(links.pizazz);
    // After the swap the pending arrays hold the previous slices, which the clears below discard.
    // References and name pointers taken from the old slices do not outlive this step.
    m_weatherSlices.swap(m_pendingWeather);
    m_timeSlices.swap(m_pendingTime);
    m_temperatureFog.swap(m_pendingTemperature);
    m_pendingWeather.clear();
    m_pendingTime.clear();
    m_pendingTemperature.clear();
    // Built after the swap because the loop reads the new m_timeSlices. Being non-empty is also
    // what update takes as proof that init has succeeded.
    m_hourKeys.clear();
    // The last slice is entered twice, first as the night key and again at its own hour, so the
    // night runs across midnight. Slices at 6, 12 and 20 give four keys, pointing at slices 2, 0,
    // 1 and 2. The hours must rise from kNightUntil on, as nothing sorts them.
    m_hourKeys.push_back(HourKey{kNightUntil, int32_t(m_timeSlices.size()) - 1});
    for (size_t i = 0; i < m_timeSlices.size(); ++i)
        m_hourKeys.push_back(HourKey{m_timeSlices[i].hour, int32_t(i)});
}

// Finds the first key later than t and blends from the key before it. Hours are compared as plain
// numbers with no wrap-around; the doubled last slice in m_hourKeys is what joins the end of one
// day to the start of the next.
paEnvironmentValues CDynamicEnvironment::blendTime(float t) const
{
    paEnvironmentValues out;
    const size_t n = m_hourKeys.size();
    if (n == 0)
        return out;
    // Before the night key the last slice holds unblended. From that key until the first slice's
    // hour, the loop fades the last slice into the first.
    if (t < m_hourKeys[0].hour)
        return m_timeSlices[size_t(m_hourKeys[0].slice)].values;
    for (size_t i = 1; i < n; ++i) {
        // Every earlier key was at or before t, so t lies in the interval ending here and its
        // length is above zero. A key that is not later than all those before it can therefore
        // never be the upper end of a blend.
        if (t < m_hourKeys[i].hour) {
            const float f = weight(t, m_hourKeys[i - 1].hour, m_hourKeys[i].hour);
            lerpRow(m_timeSlices[size_t(m_hourKeys[i - 1].slice)].values.v,
                    m_timeSlices[size_t(m_hourKeys[i].slice)].values.v, f, out.v);
            return out;
        }
    }
    // From the last key's hour on, its slice holds; the next day's small t then meets the same
    // slice through the night key, without a jump.
    return m_timeSlices[size_t(m_hourKeys[n - 1].slice)].values;
}

// The same search as blendTime but without a wrap: below the first slice and from the last one on,
// the end slice holds. With a single slice, every w gives that slice.
paWeatherValues CDynamicEnvironment::blendWeather(float w) const
{
    paWeatherValues out;
    const size_t n = m_weatherSlices.size();
    if (n == 0)
        return out;
    if (w < m_weatherSlices[0].weather)
        return m_weatherSlices[0].values;
    for (size_t i = 1; i < n; ++i) {
        if (w < m_weatherSlices[i].weather) {
            const float f = weight(w, m_weatherSlices[i - 1].weather, m_weatherSlices[i].weather);
            lerpRow(m_weatherSlices[i - 1].values.v, m_weatherSlices[i].values.v, f, out.v);
            return out;
        }
    }
    return m_weatherSlices[n - 1].values;
}

// Pulls the near distance toward a value chosen by temperature. With fogNear 100, a record value
// of 20 and a blend of 0.25, the result is 100 + (20 - 100) x 0.25 = 80. Without weather or
// records the blend stays 0 and fogNear comes back as it was.
float CDynamicEnvironment::correctedFogNear(float fogNear) const
{
    float value = 0.0f, blend = 0.0f;
    const CWeather* weather = m_weather.get();
    const size_t n = m_temperatureFog.size();
    if (weather && n > 0) {
        const float t = weather->current().temperature;
        // No case below the first record: from record 1 on, so a colder
        // temperature blends (and extrapolates) records 0 and 1.
        const TemperatureFog* last = &m_temperatureFog[n - 1];
        // The last record is the starting answer and stays for temperatures at or above it. It is
        // also the answer at every temperature when there is only one record, since the loop then
        // has no pass.
        value = last->fogNearValue;
        blend = last->fogNearBlend;
        for (size_t i = 1; i < n; ++i) {
            if (t < m_temperatureFog[i].temperature) {
                const TemperatureFog& a = m_temperatureFog[i - 1];
                const TemperatureFog& b = m_temperatureFog[i];
                // Below record 0 the weight is negative: records at 10 and 20 degrees with values
                // 40 and 60 give -0.5 at 5 degrees, hence 30. When snapping, a negative weight
                // becomes 0 and record 0 is used as it is.
                const float f = weight(t, a.temperature, b.temperature);
                // Value and blend are packed as rows of two so that lerpRow treats them like any
                // other row, including its exact result at a weight of 1.
                const float lowHigh[2][2] = {{a.fogNearValue, a.fogNearBlend}, {b.fogNearValue, b.fogNearBlend}};
                float pair[2];
                lerpRow(lowHigh[0], lowHigh[1], f, pair);
                value = pair[0];
                blend = pair[1];
                break;
            }
        }
    }
    return fogNear + (value - fogNear) * blend;
}

// Changes the blended row in place, so it must run once on a fresh row: a second pass would
// multiply the colours and flares again. Ambients, shadow, bloom and tone mapping values are left
// alone.
void CDynamicEnvironment::applyWeather(paEnvironmentValues& e, const paWeatherValues& w) const
{
    const float* m = w.v;
    e.setRgb(E::kSkySun, e.rgb(E::kSkySun) * m[W::kSunMul]);
    e.setRgb(E::kSkyAtmosphere, saturate(e.rgb(E::kSkyAtmosphere), m[W::kSkySat]) * m[W::kSkyMul]);
    e.setRgb(E::kSkyHorizon, saturate(e.rgb(E::kSkyHorizon), m[W::kHorizonSat]) * m[W::kHorizonMul]);
    // The slice's floodlight factor shields the lamps: 1 keeps them as the
    // slice gives them, 0 lets the weather act fully.
    const float shield = e.v[E::kFlareFloodlights];
    // For a white lamp, a sky_mul of 0.5 and a shield of 0.4, the weather alone gives 0.5 and the
    // lamp ends at 0.5 + 0.5 x 0.4 = 0.7.
    for (const int32_t at : {int32_t(E::kLamp0), int32_t(E::kLamp1), int32_t(E::kLightmapRgb)}) {
        const vec3 c = e.rgb(at);
        const vec3 a = saturate(c, m[W::kSkySat]) * m[W::kSkyMul];
        e.setRgb(at, a + (c - a) * shield);
    }
    // The fog takes half of the horizon's change in brightness: a horizon_mul of 0.6 scales the
    // fog by 0.8. The saturation is applied in full.
    const float horizon = (m[W::kHorizonMul] + 1.0f) * 0.5f;
    for (const int32_t at : {int32_t(E::kFogRgb1), int32_t(E::kFogRgb2)})
        e.setRgb(at, saturate(e.rgb(at), m[W::kHorizonSat]) * horizon);
    e.v[E::kFlareSun] *= m[W::kFlareMul];
    e.v[E::kFlareMoon] *= m[W::kFlareMul];
    // Weather can raise the floodlight flare but not lower it: 0.2 in the time slice and 0.7 in
    // the weather give 0.7. This has to follow the lamp loop, where the shield must be the time
    // slice's own factor.
    e.v[E::kFlareFloodlights] = std::max(e.v[E::kFlareFloodlights], m[W::kStadiumFlare]);
}

// Runs one frame. Returns null on success or a fixed message that envUpdate raises, so this
// function needs no Lua state. All the checks come before the first change, so a reported error
// leaves the weather and the linked objects untouched.
const char* CDynamicEnvironment::update(int32_t day, bool neutral)
{
    if (m_hourKeys.empty())
        return "CDynamicEnvironment.update: init has not succeeded";
    CTimeOfDay* clock = m_timeOfDay.get();
    if (!clock)
        return "CDynamicEnvironment.update: its time of day was disposed or collected";
    // The links are fetched again on each call because a linked object may be gone by now. A lost
    // sky or rain stage just drops its step; a lost weather is an error only while one of those
    // two remains.
    CWeather* weather = m_weather.get();
    CSky* sky = m_sky.get();
    CRainStage* rain = m_rain.get();
    if ((sky || rain) && !weather)
        return "CDynamicEnvironment.update: its weather was disposed or collected";

    // Advanced before anything reads current(), so that the sky, the rain and the fog correction
    // all see the same state for this frame.
    if (weather)
        weather->update(day, clock->getTime());
    if (sky) {
        const CWeatherState& now = weather->current();
        // A slider of 0 or more replaces the live weather; a negative one turns the override off.
        // Otherwise cloudiness 0.5 and rainfall 0.25 give 0.4 + 0.05 = 0.45. The slider is not
        // clamped, but blendWeather holds its end slices for values outside their range.
        const float w = debugWeatherSlider >= 0.0f
                            ? debugWeatherSlider
                            : std::clamp(0.8f * now.cloudiness + 0.2f * now.rainfall, 0.0f, 1.0f);
        m_frameWeather = blendWeather(w);
    }
    if (rain) {
        const float r = weather->current().rainfall;
        if (CRainSettings* top = rain->settings.top()) {
            // The speed varies gently around the threshold: 1 at a rainfall of 0.15 and 1.255 at
            // 1. The amount below is a plain switch, and exactly 0.15 still counts as dry.
            top->dropSpeed = (r - 0.15f) * 0.3f + 1.0f;
            top->rainAmount = r > 0.15f ? 1.0f : 0.0f;
        }
    }
    // A new row is blended every frame, so the weather and neutral changes below do not build up
    // and never reach the stored slices.
    m_frame = blendTime(clock->getTime());
    if (sky) {
        applyWeather(m_frame, m_frameWeather);
        // The correction works on the blended distance and sits in the sky branch, so without a
        // sky the temperature records have no effect.
        m_frame.v[E::kFogNear] = correctedFogNear(m_frame.v[E::kFogNear]);
        const float* m = m_frameWeather.v;
        sky->setCloudOffset(m[W::kCloudOffset]);
        sky->setCloudAbsorption(m[W::kCloudAbsorbtion]);
        sky->setCloudSunBounce(m[W::kCloudSunBounce]);
        sky->setCloudMultiplier(m[W::kCloudMul]);
        sky->setCloudStrength(m[W::kCloudStrength]);
    }
    // Comes after the weather so that nothing tints these fixed values. Only the lamps and
    // ambients are replaced; fog, sky, shadow and flares keep their blended values.
    if (neutral) {
        m_frame.setRgb(E::kLamp0, vec3(0.0f, 0.0f, 0.0f));
        m_frame.setRgb(E::kLamp1, vec3(0.0f, 0.0f, 0.0f));
        m_frame.setRgb(E::kAmbientG, vec3(0.1f, 0.1f, 0.1f));
        m_frame.setRgb(E::kAmbientH, vec3(0.5f, 0.5f, 0.5f));
        m_frame.setRgb(E::kAmbientS, vec3(1.5f, 1.5f, 1.5f));
    }
    writeLinks(m_frame);
    return nullptr;
}

// Hands the finished row to whichever linked objects still exist; a missing one is skipped and the
// others are still written.
void CDynamicEnvironment::writeLinks(const paEnvironmentValues& e)
{
    if (CLighting* lighting = m_lighting.get()) {
        lighting->setLamp0Rgb(e.rgb(E::kLamp0));
        lighting->setLamp1Rgb(e.rgb(E::kLamp1));
        lighting->setAmbientG(e.rgb(E::kAmbientG));
        lighting->setAmbientH(e.rgb(E::kAmbientH));
        lighting->setAmbientS(e.rgb(E::kAmbientS));
        lighting->setShadowCastParams(e.v[E::kShadowFade], e.v[E::kShadowAo], e.v[E::kShadowGrow], 3.0f);
        lighting->setLightmapColour(e.rgb(E::kLightmapRgb));
        lighting->setLightmapTimeMasks(e.rgb(E::kLightmapMask));
        lighting->setShadowColour(e.rgba(E::kShadowRgb));
        // After the ambients: a new scale reaches them at the next frame.
        lighting->setCharacterAmbientScale(e.v[E::kCharacterAmbientScale]);
    }
    if (CPostZFogStage* fog = m_fog.get()) {
        // Filled from scratch each frame, so changes a script makes to these fields in the
        // "default" record last only until the next update.
        CFogSettings record;
        record.nearDistance = e.v[E::kFogNear];
        record.farDistance = e.v[E::kFogFar];
        record.intensity = e.v[E::kFogIntensity];
        record.floor = e.v[E::kFogFloor];
        record.ceiling = e.v[E::kFogCeiling];
        record.colour = e.rgba(E::kFogRgb1);
        record.colour2 = e.rgba(E::kFogRgb2);
        // Under "default": a record a script pushed above it still wins. A
        // full stack without "default" refuses it, and the fog stays.
        fog->settings.poke(record, paString::fromCString("default"));
    }
    if (CBloomStage* bloom = m_bloom.get()) {
        // The topmost record is edited in place, whoever pushed it, so a script's own bloom record
        // is overwritten as well, unlike the fog. With no record on the stack nothing is written.
        if (CBloomSettings* top = bloom->settings.top()) {
            top->threshold = e.v[E::kBloomThreshold];
            top->radius = e.v[E::kBloomRadius];
            top->intensity = e.v[E::kBloomIntensity];
        }
    }
    if (CToneMapStage* toneMap = m_toneMap.get()) {
        if (const CToneMapSettings* top = toneMap->settings.top()) {
            // The top record is read-only here, so a copy is changed and handed back. The copy
            // also carries over the settings that this class does not drive.
            CToneMapSettings copy = *top;
            copy.minLum = e.v[E::kHdrMin];
            copy.maxLum = e.v[E::kHdrMax];
            copy.hdrCompression = e.v[E::kHdrCompression];
            toneMap->replaceTopmostSettings(copy);
        }
    }
    if (CSky* sky = m_sky.get()) {
        const vec3 atmosphere = e.rgb(E::kSkyAtmosphere);
        const vec3 sun = e.rgb(E::kSkySun);
        const vec3 horizon = e.rgb(E::kSkyHorizon);
        sky->setSkyColour(atmosphere.x, atmosphere.y, atmosphere.z);
        sky->setSunColour(sun.x, sun.y, sun.z);
        sky->setHorizonColour(horizon.x, horizon.y, horizon.z);
    }
    if (CPizazzStage* pizazz = m_pizazz.get()) {
        pizazz->setFlareMultiplier(2, e.v[E::kFlareSun]);
        pizazz->setFlareMultiplier(3, e.v[E::kFlareMoon]);
        pizazz->setFlareMultiplier(4, e.v[E::kFlareFloodlights]);
    }
}

// ---- Lua ------------------------------------------------------------------------

namespace {

using D = CDynamicEnvironment;

// Nine optional links and three tables, checked and read in one go.
void envInit(D& self, lua_State* L, paLuaOptional<CTimeOfDay*> timeOfDay, paLuaOptional<CWeather*> weather,
             paLuaOptional<CLighting*> lighting, paLuaOptional<CRainStage*> rain, paLuaOptional<CSky*> sky,
             paLuaOptional<CToneMapStage*> toneMap, paLuaOptional<CBloomStage*> bloom,
             paLuaOptional<CPostZFogStage*> fog, paLuaOptional<CPizazzStage*> pizazz, paLuaTable timeSlices,
             paLuaTable weatherSlices, paLuaTable temperatureFog)
{
    // An omitted or nil link becomes null. init alone decides which are essential: the time of
    // day, and the weather when a sky or rain stage is given.
    D::Links links;
    links.timeOfDay = timeOfDay.present ? timeOfDay.value : nullptr;
    links.weather = weather.present ? weather.value : nullptr;
    links.lighting = lighting.present ? lighting.value : nullptr;
    links.rain = rain.present ? rain.value : nullptr;
    links.sky = sky.present ? sky.value : nullptr;
    links.toneMap = toneMap.present ? toneMap.value : nullptr;
    links.bloom = bloom.present ? bloom.value : nullptr;
    links.fog = fog.present ? fog.value : nullptr;
    links.pizazz = pizazz.present ? pizazz.value : nullptr;
    self.init(L, links, timeSlices.index(), weatherSlices.index(), temperatureFog.index());
}

// Raises what update reports.
void envUpdate(D& self, lua_State* L, int32_t day, bool neutral)
{
    // update's messages are string literals, so the pointer stays valid while the error is raised.
    if (const char* error = self.update(day, neutral))
        luaL_error(L, "%s", error);
}

// Lua's 1-based index checked against the slices.
D::TimeSlice& timeAt(D& self, lua_State* L, int32_t index)
{
    if (index < 1 || index > self.timeSliceCount())
        luaL_error(L, "CDynamicEnvironment: time slice %d is outside 1..%d", index, self.timeSliceCount());
    return self.timeSlice(index - 1);
}

D::WeatherSlice& weatherAt(D& self, lua_State* L, int32_t index)
{
    if (index < 1 || index > self.weatherSliceCount())
        luaL_error(L, "CDynamicEnvironment: weather slice %d is outside 1..%d", index, self.weatherSliceCount());
    return self.weatherSlice(index - 1);
}

// The accessors below read and write one field of one slice in place.
template <int32_t At>
vec3 getTime3(D& self, lua_State* L, int32_t index)
{
    // The offset is a template argument so that each field gets its own plain function to bind. It
    // must name a three-float field, as the template cannot check the width.
    return timeAt(self, L, index).values.rgb(At);
}
template <int32_t At>
void setTime3(D& self, lua_State* L, int32_t index, const vec3& value)
{
    timeAt(self, L, index).values.setRgb(At, value);
}
template <int32_t At>
vec4 getTime4(D& self, lua_State* L, int32_t index)
{
    return timeAt(self, L, index).values.rgba(At);
}
template <int32_t At>
void setTime4(D& self, lua_State* L, int32_t index, const vec4& value)
{
    // Writes four consecutive floats, so it may be bound only to fields of width 4; on a narrower
    // one it would spill into the values that follow.
    float* v = timeAt(self, L, index).values.v + At;
    v[0] = value.x;
    v[1] = value.y;
    v[2] = value.z;
    v[3] = value.w;
}
template <int32_t At>
float getTime1(D& self, lua_State* L, int32_t index)
{
    return timeAt(self, L, index).values.v[At];
}
template <int32_t At>
void setTime1(D& self, lua_State* L, int32_t index, float value)
{
    timeAt(self, L, index).values.v[At] = value;
}
template <int32_t At>
float getWeather1(D& self, lua_State* L, int32_t index)
{
    return weatherAt(self, L, index).values.v[At];
}
template <int32_t At>
void setWeather1(D& self, lua_State* L, int32_t index, float value)
{
    weatherAt(self, L, index).values.v[At] = value;
}

// The pointer belongs to the slice's own name and is good only until init replaces the slices.
const char* timeSliceName(D& self, lua_State* L, int32_t index) { return timeAt(self, L, index).name.c_str(); }
const char* weatherSliceName(D& self, lua_State* L, int32_t index) { return weatherAt(self, L, index).name.c_str(); }
// Counts the slices, which is the upper limit for the accessors' index; the hour keys have one
// entry more because of the night key.
int32_t timeFactorCount(const D& self) { return self.timeSliceCount(); }
int32_t weatherFactorCount(const D& self) { return self.weatherSliceCount(); }
bool getSnap(const D& self) { return self.snapToNearest; }
void setSnap(D& self, bool snap) { self.snapToNearest = snap; }

} // namespace

paLuaClassInfo g_CDynamicEnvironmentClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDynamicEnvironment, g_CDynamicEnvironmentRegistration);
void luaRegisterCDynamicEnvironment(paLuaTableScope& scope)
{
    // Every value in the two key lists has a getter and a setter here, though some names differ
    // from the table keys: flareFloodlights is reached as FlareStadiumMultiplier and sun_mul as
    // CloudSunMultiplier. A slice's hour or weather position and the temperature records have no
    // accessor, so changing them takes another init.
    luaBeginClass<D>(scope, "CDynamicEnvironment")
        .ownedConstructor<>()
        .method("init", &envInit)
        .method("update", &envUpdate)
        .property("timeFactorCount", &timeFactorCount)
        .property("weatherFactorCount", &weatherFactorCount)
        .method("getTimeSliceName", &timeSliceName)
        .method("getWeatherSliceName", &weatherSliceName)
        .property("snapToNearest", &getSnap, &setSnap)
        .field("debugWeatherSlider", &D::debugWeatherSlider)
        .method("getLamp0Rgb", &getTime3<E::kLamp0>)
        .method("setLamp0Rgb", &setTime3<E::kLamp0>)
        .method("getLamp1Rgb", &getTime3<E::kLamp1>)
        .method("setLamp1Rgb", &setTime3<E::kLamp1>)
        .method("getAmbientG", &getTime3<E::kAmbientG>)
        .method("setAmbientG", &setTime3<E::kAmbientG>)
        .method("getAmbientH", &getTime3<E::kAmbientH>)
        .method("setAmbientH", &setTime3<E::kAmbientH>)
        .method("getAmbientS", &getTime3<E::kAmbientS>)
        .method("setAmbientS", &setTime3<E::kAmbientS>)
        .method("getLightmapRgb", &getTime3<E::kLightmapRgb>)
        .method("setLightmapRgb", &setTime3<E::kLightmapRgb>)
        .method("getLightmapMask", &getTime3<E::kLightmapMask>)
        .method("setLightmapMask", &setTime3<E::kLightmapMask>)
        .method("getShadowRgb", &getTime4<E::kShadowRgb>)
        .method("setShadowRgb", &setTime4<E::kShadowRgb>)
        .method("getFogRgb1", &getTime4<E::kFogRgb1>)
        .method("setFogRgb1", &setTime4<E::kFogRgb1>)
        .method("getFogRgb2", &getTime4<E::kFogRgb2>)
        .method("setFogRgb2", &setTime4<E::kFogRgb2>)
        .method("getFogNear", &getTime1<E::kFogNear>)
        .method("setFogNear", &setTime1<E::kFogNear>)
        .method("getFogFar", &getTime1<E::kFogFar>)
        .method("setFogFar", &setTime1<E::kFogFar>)
        .method("getFogFloor", &getTime1<E::kFogFloor>)
        .method("setFogFloor", &setTime1<E::kFogFloor>)
        .method("getFogCeiling", &getTime1<E::kFogCeiling>)
        .method("setFogCeiling", &setTime1<E::kFogCeiling>)
        .method("getFogIntensity", &getTime1<E::kFogIntensity>)
        .method("setFogIntensity", &setTime1<E::kFogIntensity>)
        .method("getSkySunColour", &getTime3<E::kSkySun>)
        .method("setSkySunColour", &setTime3<E::kSkySun>)
        .method("getSkyAtmosphereColour", &getTime3<E::kSkyAtmosphere>)
        .method("setSkyAtmosphereColour", &setTime3<E::kSkyAtmosphere>)
        .method("getSkyHorizonColour", &getTime3<E::kSkyHorizon>)
        .method("setSkyHorizonColour", &setTime3<E::kSkyHorizon>)
        .method("getFlareSunMultiplier", &getTime1<E::kFlareSun>)
        .method("setFlareSunMultiplier", &setTime1<E::kFlareSun>)
        .method("getFlareMoonMultiplier", &getTime1<E::kFlareMoon>)
        .method("setFlareMoonMultiplier", &setTime1<E::kFlareMoon>)
        .method("getFlareStadiumMultiplier", &getTime1<E::kFlareFloodlights>)
        .method("setFlareStadiumMultiplier", &setTime1<E::kFlareFloodlights>)
        .method("getShadowFade", &getTime1<E::kShadowFade>)
        .method("setShadowFade", &setTime1<E::kShadowFade>)
        .method("getShadowGrow", &getTime1<E::kShadowGrow>)
        .method("setShadowGrow", &setTime1<E::kShadowGrow>)
        .method("getShadowAo", &getTime1<E::kShadowAo>)
        .method("setShadowAo", &setTime1<E::kShadowAo>)
        .method("getCharacterAmbientScale", &getTime1<E::kCharacterAmbientScale>)
        .method("setCharacterAmbientScale", &setTime1<E::kCharacterAmbientScale>)
        .method("getHdrCompression", &getTime1<E::kHdrCompression>)
        .method("setHdrCompression", &setTime1<E::kHdrCompression>)
        .method("getHdrMin", &getTime1<E::kHdrMin>)
        .method("setHdrMin", &setTime1<E::kHdrMin>)
        .method("getHdrMax", &getTime1<E::kHdrMax>)
        .method("setHdrMax", &setTime1<E::kHdrMax>)
        .method("getBloomIntensity", &getTime1<E::kBloomIntensity>)
        .method("setBloomIntensity", &setTime1<E::kBloomIntensity>)
        .method("getBloomRadius", &getTime1<E::kBloomRadius>)
        .method("setBloomRadius", &setTime1<E::kBloomRadius>)
        .method("getBloomThreshold", &getTime1<E::kBloomThreshold>)
        .method("setBloomThreshold", &setTime1<E::kBloomThreshold>)
        .method("getCloudOffset", &getWeather1<W::kCloudOffset>)
        .method("setCloudOffset", &setWeather1<W::kCloudOffset>)
        .method("getCloudMultiplier", &getWeather1<W::kCloudMul>)
        .method("setCloudMultiplier", &setWeather1<W::kCloudMul>)
        .method("getCloudAbsorbtion", &getWeather1<W::kCloudAbsorbtion>)
        .method("setCloudAbsorbtion", &setWeather1<W::kCloudAbsorbtion>)
        .method("getCloudSunBounce", &getWeather1<W::kCloudSunBounce>)
        .method("setCloudSunBounce", &setWeather1<W::kCloudSunBounce>)
        .method("getCloudStrength", &getWeather1<W::kCloudStrength>)
        .method("setCloudStrength", &setWeather1<W::kCloudStrength>)
        .method("getCloudSunMultiplier", &getWeather1<W::kSunMul>)
        .method("setCloudSunMultiplier", &setWeather1<W::kSunMul>)
        .method("getCloudSkyMultiplier", &getWeather1<W::kSkyMul>)
        .method("setCloudSkyMultiplier", &setWeather1<W::kSkyMul>)
        .method("getCloudSkySaturation", &getWeather1<W::kSkySat>)
        .method("setCloudSkySaturation", &setWeather1<W::kSkySat>)
        .method("getCloudHorizonMultiplier", &getWeather1<W::kHorizonMul>)
        .method("setCloudHorizonMultiplier", &setWeather1<W::kHorizonMul>)
        .method("getCloudHorizonSaturation", &getWeather1<W::kHorizonSat>)
        .method("setCloudHorizonSaturation", &setWeather1<W::kHorizonSat>)
        .method("getCloudFlareMultiplier", &getWeather1<W::kFlareMul>)
        .method("setCloudFlareMultiplier", &setWeather1<W::kFlareMul>)
        .method("getCloudStadiumFlareAmount", &getWeather1<W::kStadiumFlare>)
        .method("setCloudStadiumFlareAmount", &setWeather1<W::kStadiumFlare>);
}
