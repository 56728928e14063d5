/*
 * Registers the silent manager's Lua class, so that a script's calls on it end in empty bodies or
 * fixed answers. getSound goes through a free function here, because its result is a new object
 * that the script owns; the other methods bind straight to the struct's members. No call changes
 * any state, so they may come in any order.
 */
#include "engine/sound/CSoundManagerProxy.h"

#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/sound/CSound.h"

namespace {
// A new silent sound that the script owns, whatever it asked for.
paLuaOwned<CSoundProxy> soundManagerProxyGetSound(CSoundManagerProxy*) { return {}; }
} // namespace

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSoundManagerProxyClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSoundManagerProxy, g_CSoundManagerProxyRegistration);

void luaRegisterCSoundManagerProxy(paLuaTableScope& scope)
{
    // These signatures differ from CSoundManager's: loadSoundGroup takes two more booleans,
    // setListenerWorldPosition has no listener index and setStreaming takes nothing.
    luaBeginClass<CSoundManagerProxy>(scope, "CSoundManagerProxy")
        .method("getSound", &soundManagerProxyGetSound)
        .method("unloadSound", &CSoundManagerProxy::unloadSound)
        .method("getCategoryVolume", &CSoundManagerProxy::getCategoryVolume)
        .method("setCategoryVolume", &CSoundManagerProxy::setCategoryVolume)
        .method("setCategoryPause", &CSoundManagerProxy::setCategoryPause)
        .method("muteCategory", &CSoundManagerProxy::muteCategory)
        .method("getSystemObject", &CSoundManagerProxy::getSystemObject)
        .method("setListenerWorldPosition", &CSoundManagerProxy::setListenerWorldPosition)
        .method("loadSoundGroup", &CSoundManagerProxy::loadSoundGroup)
        .method("unloadSoundGroup", &CSoundManagerProxy::unloadSoundGroup)
        .method("getCurrentAllocation", &CSoundManagerProxy::getCurrentAllocation)
        .method("getMaxAllocation", &CSoundManagerProxy::getMaxAllocation)
        .method("setStreaming", &CSoundManagerProxy::setStreaming);
}
