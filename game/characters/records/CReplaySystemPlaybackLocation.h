#pragma once
// Where in a frame a replay system's playback runs: before or after the
// characters' animation is evaluated. Registered with the attachment classes
// of the character animation, which the replay core needs first.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum CReplaySystemPlaybackLocation : int32_t {
    kReplayBeforeAnimation = 0,
    kReplayAfterAnimation = 1,
    kReplayPlaybackLocationCount = 2,
};

PA_LUA_VALUE_CLASS(CReplaySystemPlaybackLocation, g_CReplaySystemPlaybackLocationClassInfo);
extern int32_t g_CReplaySystemPlaybackLocationRegistration;
void luaRegisterCReplaySystemPlaybackLocation(paLuaTableScope& scope);
