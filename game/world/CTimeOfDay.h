#pragma once
// The clock of the match day and the sun that follows from it. So far only
// the clock's three hours and the sun's arc bearing (azimuth) are kept; the
// sun's position, the night test and the rebake request come with the
// environment renderer.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CTimeOfDay {
public:
    CTimeOfDay(float sunrise, float sunset, float time);

    // The arc's bearing in whole degrees: floor(radians * 57.295776 + 0.5).
    int32_t getAzimuthDegrees() const;
    // Rounded to whole degrees, kept in radians.
    void setAzimuthDegrees(float degrees);

    float time;
    float sunrise;
    float sunset;
    float dayAngle = 0.0f;
    float azimuth = 0.0f; // radians
    float phi;            // radians
};

PA_LUA_CLASS(CTimeOfDay, g_CTimeOfDayClassInfo);
extern int32_t g_CTimeOfDayRegistration;
// "CTimeOfDay"(sunrise, sunset, time): the property azimuth in degrees.
void luaRegisterCTimeOfDay(paLuaTableScope& scope);
