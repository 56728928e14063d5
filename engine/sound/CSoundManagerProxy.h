#pragma once
// The silent sound manager scripts run with when they are handed no working
// sound: it touches no kit, hands out silent sounds and answers every query
// as an idle system would. Its argument lists are its own.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/sound/CFMODSystem.h"
#include "engine/sound/CSoundProxy.h"

#include <cstdint>

class CSound;
struct vec3;

struct CSoundManagerProxy {
    uint8_t unused; // holds no data

    void unloadSound(const char*, const CSound&) {}
    float getCategoryVolume(const char*) const { return 1.0f; }
    void setCategoryVolume(const char*, float) {}
    void setCategoryPause(const char*, bool) {}
    void muteCategory(const char*, bool) {}
    CFMODSystem* getSystemObject() const { return nullptr; }
    void setListenerWorldPosition(const vec3&) {}
    void loadSoundGroup(const char*, bool, bool) {}
    void unloadSoundGroup(const char*) {}
    int32_t getCurrentAllocation() const { return 0; }
    int32_t getMaxAllocation() const { return 0; }
    void setStreaming() {}
};

PA_LUA_CLASS(CSoundManagerProxy, g_CSoundManagerProxyClassInfo);
extern int32_t g_CSoundManagerProxyRegistration;
void luaRegisterCSoundManagerProxy(paLuaTableScope& scope);
