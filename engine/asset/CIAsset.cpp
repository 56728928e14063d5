/*
 * Lets scripts ask whether an asset has loaded and attach callbacks to it. The asset is only the
 * key here: the callbacks are handed to the notifier passed as the second argument.
 */
#include "engine/asset/CIAsset.h"

#include "engine/asset/paAssetNotifier.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"

paLuaClassInfo g_CIAssetClassInfo;
int32_t g_CIAssetRegistration = -1;

namespace {

// asset:addCallback(notifier, onLoaded [, onCancelled])
int luaAddCallback(lua_State* L)
{
    CIAsset* self = static_cast<CIAsset*>(luaCheckSelf(L, &g_CIAssetClassInfo, 1));
    paAssetNotifier* notifier =
        static_cast<paAssetNotifier*>(luaCheckClassArgument(L, &g_CAssetNotifierClassInfo, 2));
    const paLuaFunction onLoaded(L, 3);
    paLuaFunction onCancelled;
    // A missing or nil fourth argument leaves onCancelled default-constructed, so cancelling needs
    // no handler.
    if (!lua_isnoneornil(L, 4))
        onCancelled = paLuaFunction(L, 4);
    currentLuaState = L;
    notifier->addLuaCallback(self, onLoaded, onCancelled);
    // Set again so that L is the current state on return, whatever addLuaCallback left there.
    currentLuaState = L;
    return 0;
}

bool isLoaded(CIAsset* self)
{
    return self->isLoaded();
}

paLuaRegistration s_registration(luaRegisterCIAsset, &g_CIAssetRegistration);

} // namespace

void luaRegisterCIAsset(paLuaTableScope& scope)
{
    luaBeginClass<CIAsset>(scope, "CIAsset").rawFunction("addCallback", luaAddCallback).method("isLoaded", &isLoaded);
}
