/*
 * Registers the silent sound's Lua class, whose methods do nothing or return constants. Scripts
 * can construct one themselves, besides getting one from CSoundManagerProxy's getSound.
 */
#include "engine/sound/CSoundProxy.h"

#include "engine/luabind/paLuaBind.h"

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSoundProxyClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSoundProxy, g_CSoundProxyRegistration);

void luaRegisterCSoundProxy(paLuaTableScope& scope)
{
    // Nothing is stored between calls: getVolume answers 0 even right after setVolume(1).
    luaBeginClass<CSoundProxy>(scope, "CSoundProxy")
        .ownedConstructor<>()
        .method("play", &CSoundProxy::play)
        .method("stop", &CSoundProxy::stop)
        .method("setVolume", &CSoundProxy::setVolume)
        .method("getVolume", &CSoundProxy::getVolume)
        .method("setParameterValue", &CSoundProxy::setParameterValue)
        .method("setWorldPosition", &CSoundProxy::setWorldPosition)
        .method("isReady", &CSoundProxy::isReady)
        .method("isPlaying", &CSoundProxy::isPlaying);
}
