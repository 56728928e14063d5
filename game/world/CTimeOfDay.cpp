#include "game/world/CTimeOfDay.h"

#include "engine/luabind/paLuaBind.h"

#include <cmath>

namespace {

constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kRadiansPerDegree = 0.017453292f;

} // namespace

CTimeOfDay::CTimeOfDay(float sunrise_, float sunset_, float time_)
    : time(time_), sunrise(sunrise_), sunset(sunset_), phi(30.0f * kRadiansPerDegree)
{
}

int32_t CTimeOfDay::getAzimuthDegrees() const
{
    const float degrees = std::floor(azimuth * kDegreesPerRadian + 0.5f);
    // A value no int holds (a huge or NaN bearing) reads as 0.
    return degrees > -2147483648.0f && degrees < 2147483648.0f ? int32_t(degrees) : 0;
}

void CTimeOfDay::setAzimuthDegrees(float degrees)
{
    azimuth = std::floor(degrees + 0.5f) * kRadiansPerDegree;
}

paLuaClassInfo g_CTimeOfDayClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTimeOfDay, g_CTimeOfDayRegistration);

void luaRegisterCTimeOfDay(paLuaTableScope& scope)
{
    luaBeginClass<CTimeOfDay>(scope, "CTimeOfDay")
        .ownedConstructor<float, float, float>()
        .property("azimuth", &CTimeOfDay::getAzimuthDegrees, &CTimeOfDay::setAzimuthDegrees);
}
