/*
 * Works out where the sun stands from a clock hour, a sunrise, a sunset and two arc angles, and
 * decides whether it is night. The constructor and the setters store one or more inputs and then
 * run `recompute`, so the getters return finished results and do no work on the sun themselves.
 * Angles are kept in radians, while scripts set and read them in degrees. The Lua part registers
 * the class and also reopens the renderer's class to give it a property that links it to a clock.
 */
#include "game/world/CTimeOfDay.h"

#include "engine/core/math/paElementary.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/frame/CRenderer.h"

#include <cmath>

namespace {

constexpr float kTimeOfDayDegreesPerRadian = 57.295776f;
constexpr float kTimeOfDayRadiansPerDegree = 0.017453292f;
constexpr float kTimeOfDayPi = 3.14159265f;
// The clock counts as night this close to sunrise and sunset.
constexpr float kTimeOfDayTwilight = 0.0001f;

// Rounding, not truncating, lets a set angle read back unchanged: 30 degrees may return from
// radians as 29.999998, and still reads as 30.
int32_t wholeDegrees(float radians)
{
    const float degrees = std::floor(radians * kTimeOfDayDegreesPerRadian + 0.5f);
    // A value no int holds (a huge or NaN angle) reads as 0.
    return degrees > -2147483648.0f && degrees < 2147483648.0f ? int32_t(degrees) : 0;
}

float roundedRadians(float degrees) { return std::floor(degrees + 0.5f) * kTimeOfDayRadiansPerDegree; }

} // namespace

CTimeOfDay::CTimeOfDay(float sunrise, float sunset, float time)
    : m_time(time), m_sunrise(sunrise), m_sunset(sunset), m_phi(30.0f * kTimeOfDayRadiansPerDegree)
{
    recompute();
}

CTimeOfDay::~CTimeOfDay() { luaForgetObjectPointer(&g_CTimeOfDayClassInfo, this); }

void CTimeOfDay::setTime(float hours)
{
    m_time = hours;
    recompute();
}

void CTimeOfDay::setSunrise(float hours)
{
    m_sunrise = hours;
    recompute();
}

void CTimeOfDay::setSunset(float hours)
{
    m_sunset = hours;
    recompute();
}

int32_t CTimeOfDay::getAzimuthDegrees() const { return wholeDegrees(m_azimuth); }

// The bearing is not wrapped: 370 reads back as 370, though it gives the same sun as 10.
void CTimeOfDay::setAzimuthDegrees(float degrees)
{
    m_azimuth = roundedRadians(degrees);
    recompute();
}

int32_t CTimeOfDay::getPhiDegrees() const { return wholeDegrees(m_phi); }

void CTimeOfDay::setPhiDegrees(float degrees)
{
    m_phi = roundedRadians(degrees);
    recompute();
}

// A sunrise at or after the sunset makes every clock night, so the
// division below only meets a positive day length.
void CTimeOfDay::recompute()
{
    // With sunrise 6 and sunset 18, the clocks 6.0 and 18.0 are both night, and so is 30, since
    // the clock is not wrapped to a day.
    m_night = m_time >= m_sunset - kTimeOfDayTwilight || m_time <= m_sunrise + kTimeOfDayTwilight;
    if (m_night) {
        // The night vector points straight up. An untilted arc gives the same vector at midday, so
        // the vector alone does not tell night from day.
        m_dayAngle = kTimeOfDayPi * 0.5f;
        m_incline = 1.0f;
        m_sunDirection = vec3(0.0f, 1.0f, 0.0f);
        m_sunPosition = vec3(0.0f, 10000.0f, 0.0f);
        return;
    }
    // With sunrise 6, sunset 18 and a clock of 9 this is 3, so the day angle becomes (3 / 12 -
    // 0.5) * pi * 0.99, about -0.78 radians.
    const float sinceSunrise = (m_time > m_sunrise ? m_time : m_sunrise) - m_sunrise;
    // 0.99 keeps the sun a little above the horizon at either end.
    m_dayAngle = (sinceSunrise / (m_sunset - m_sunrise) - 0.5f) * kTimeOfDayPi * 0.99f;
    const float sinA = paSin(m_azimuth), cosA = paCos(m_azimuth);
    const float sinP = paSin(m_phi), cosP = paCos(m_phi);
    const float sinT = paSin(m_dayAngle), cosT = paCos(m_dayAngle);
    // Taken from the vertical component alone, so the bearing has no effect. At midday with the 30
    // degree tilt it is acos(0.866), about 0.52 radians.
    m_incline = paAcos(cosP * cosT);
    // (sin T, cos P cos T, sin P) turned about the vertical by A.
    m_sunDirection = vec3(cosA * sinT + sinA * sinP, cosP * cosT, cosA * sinP - sinA * sinT);
    m_sunPosition = vec3(m_sunDirection.x * 10000.0f, m_sunDirection.y * 10000.0f, m_sunDirection.z * 10000.0f);
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CTimeOfDayClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTimeOfDay, g_CTimeOfDayRegistration);

namespace {

bool luaIsDay(const CTimeOfDay& self) { return !self.isNight(); }
bool luaIsNight(const CTimeOfDay& self) { return self.isNight(); }
vec3 luaSunPosition(const CTimeOfDay& self) { return self.sunPosition(); }

// The renderer's property lives here: the renderer cannot name this class.
CTimeOfDay* luaRendererTimeOfDay(const CRenderer& self)
{
    // The cast relies on the link's object having been set from a CTimeOfDay pointer, as the
    // setter below does.
    return static_cast<CTimeOfDay*>(const_cast<void*>(self.timeOfDay.object()));
}
void luaSetRendererTimeOfDay(CRenderer& self, lua_State* L, CTimeOfDay* time)
{
    self.timeOfDay.set(time, time);
    // The object is pushed only to hand its stack index to the next call; the pop leaves the stack
    // as it was.
    luaPushObjectPointer(L, &g_CTimeOfDayClassInfo, time);
    luaKeepRendererTimeOfDay(L, lua_gettop(L));
    lua_pop(L, 1);
}

} // namespace

void luaRegisterCTimeOfDay(paLuaTableScope& scope)
{
    // The renderer's class must be registered first, because `luaContinueClass` below adds to it.
    luaRunClassRegistration(scope, g_CRendererRegistration);
    luaBeginClass<CTimeOfDay>(scope, "CTimeOfDay")
        .ownedConstructor<float, float, float>()
        .property("time", &CTimeOfDay::getTime, &CTimeOfDay::setTime)
        .property("sunrise", &CTimeOfDay::getSunrise, &CTimeOfDay::setSunrise)
        .property("sunset", &CTimeOfDay::getSunset, &CTimeOfDay::setSunset)
        .property("azimuth", &CTimeOfDay::getAzimuthDegrees, &CTimeOfDay::setAzimuthDegrees)
        .property("phi", &CTimeOfDay::getPhiDegrees, &CTimeOfDay::setPhiDegrees)
        .method("sunPosition", &luaSunPosition)
        .method("sunDirection", &CTimeOfDay::getSunDirection)
        .method("isDay", &luaIsDay)
        .method("isNight", &luaIsNight)
        .method("incline", &CTimeOfDay::getIncline)
        .method("rebake", &CTimeOfDay::rebake);
    luaContinueClass<CRenderer>(scope).property("timeOfDay", &luaRendererTimeOfDay, &luaSetRendererTimeOfDay);
}
