#pragma once
// The silent sound scripts hold when they have no working sound: it plays
// nothing and answers as a sound that is neither ready nor playing.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CSoundProxy {
    void play() {}
    void stop() {}
    void setVolume(float) {}
    float getVolume() const { return 0.0f; }
    void setParameterValue(const char*, float) {}
    void setWorldPosition(float, float, float) {}
    bool isReady() const { return false; }
    bool isPlaying() const { return false; }
};

PA_LUA_CLASS(CSoundProxy, g_CSoundProxyClassInfo);
extern int32_t g_CSoundProxyRegistration;
void luaRegisterCSoundProxy(paLuaTableScope& scope);
