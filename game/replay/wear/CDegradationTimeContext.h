#pragma once
// The pitch wear map's clock. Every sprite the map appends is stamped with
// its time; a replay records only this clock and, while it plays back, drives
// it and flags it as replaying, so the map redraws the sprites whose time
// the clock passes forwards and subtracts those it passes backwards.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CDegradationTimeContext {
    float time = 0.0f;
    // Set while a replay drives the clock.
    bool replaying = false;

    void update(float step) { time += step; }
    void setTime(float value) { time = value; }
};

PA_LUA_CLASS(CDegradationTimeContext, g_CDegradationTimeContextClassInfo);
extern int32_t g_CDegradationTimeContextRegistration;
// "CDegradationTimeContext"(): update(step), setTime(time).
void luaRegisterCDegradationTimeContext(paLuaTableScope& scope);
