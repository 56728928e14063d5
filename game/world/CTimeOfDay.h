#pragma once
// The clock of the match day and the sun that follows from it: where the
// sun stands on its fixed arc (from the clock, the sunrise and sunset, the
// arc's bearing and its tilt alone), whether it is night, and whether the
// baked ground lighting must be rebaked.
//
// Who calls what: scripts set the clock and the arc; the dynamic
// environment reads getTime, getSunrise and getSunset and may set the clock
// through setTime; the frame renderer (its Lua property "timeOfDay") reads
// the sun position, the night flag and the rebake request and clears the
// request once the baker has it (ITimeOfDayFrame).
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sceneasset/environment/IEnvironmentFrame.h"

#include <cstdint>

class CTimeOfDay final : public ITimeOfDayFrame {
public:
    CTimeOfDay(float sunrise, float sunset, float time);
    ~CTimeOfDay() override;
    CTimeOfDay(const CTimeOfDay&) = delete;
    CTimeOfDay& operator=(const CTimeOfDay&) = delete;

    // Every setter recomputes the sun.
    float getTime() const { return m_time; }
    void setTime(float hours);
    float getSunrise() const { return m_sunrise; }
    void setSunrise(float hours);
    float getSunset() const { return m_sunset; }
    void setSunset(float hours);
    // The arc's bearing and tilt in whole degrees: floor(radians *
    // 57.295776 + 0.5); set rounded to whole degrees, kept in radians.
    int32_t getAzimuthDegrees() const;
    void setAzimuthDegrees(float degrees);
    int32_t getPhiDegrees() const;
    void setPhiDegrees(float degrees);
    float getAzimuth() const { return m_azimuth; }
    float getPhi() const { return m_phi; }

    // The sun's progress on its arc: -0.495 pi at sunrise, 0 at midday,
    // +0.495 pi at sunset, pi / 2 at night.
    float getDayAngle() const { return m_dayAngle; }
    // The sun's zenith angle by day; 1 at night.
    float getIncline() const { return m_incline; }
    // Not normalised: the arc is tilted, not turned, so its length grows
    // towards the horizon (about 1.118 at 30 degrees).
    vec3 getSunDirection() const { return m_sunDirection; }
    // Set by scripts; cleared by the frame renderer once handed on.
    void rebake() { m_rebakeRequested = true; }

    // ITimeOfDayFrame: 10000 x the direction; (0, 10000, 0) at night.
    vec3 sunPosition() const override { return m_sunPosition; }
    bool isNight() const override { return m_night; }
    bool rebakeRequested() const override { return m_rebakeRequested; }
    void clearRebakeRequest() override { m_rebakeRequested = false; }

private:
    void recompute();

    float m_time;
    float m_sunrise;
    float m_sunset;
    float m_dayAngle = 0.0f;
    float m_azimuth = 0.0f; // radians
    float m_phi;            // radians
    float m_incline = 1.0f;
    vec3 m_sunDirection{0.0f, 0.0f, 0.0f};
    vec3 m_sunPosition{0.0f, 0.0f, 0.0f};
    bool m_night = false;
    bool m_rebakeRequested = false;
};

PA_LUA_CLASS(CTimeOfDay, g_CTimeOfDayClassInfo);
extern int32_t g_CTimeOfDayRegistration;
// "CTimeOfDay"(sunrise, sunset, time); also the frame renderer's property
// "timeOfDay", whose class this library owns.
void luaRegisterCTimeOfDay(paLuaTableScope& scope);
