/*
 * Registers the replay playback locations with Lua as an enum of two named values, filled through
 * a builder.
 */
#include "game/characters/records/CReplaySystemPlaybackLocation.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

paLuaClassInfo g_CReplaySystemPlaybackLocationClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReplaySystemPlaybackLocation, g_CReplaySystemPlaybackLocationRegistration);

void luaRegisterCReplaySystemPlaybackLocation(paLuaTableScope& scope)
{
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_CReplaySystemPlaybackLocationClassInfo, "CReplaySystemPlaybackLocation");
    // The count goes in through setCount rather than addValue, so it is not given a name like the
    // real locations.
    e.addValue(kReplayBeforeAnimation, "BeforeAnimation")
        .addValue(kReplayAfterAnimation, "AfterAnimation")
        .setCount(kReplayPlaybackLocationCount);
    e.close();
}
