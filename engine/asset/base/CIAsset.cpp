/*
 * Exposes the asset interface to Lua, with a load check and a way to attach callbacks. The binding
 * layer converts the script's arguments, and the notifier given by the script receives the
 * callbacks together with the asset.
 */
#include "engine/asset/base/CIAsset.h"

#include "engine/asset/base/paAssetNotifier.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaTable.h"

paLuaClassInfo g_CIAssetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIAsset, g_CIAssetRegistration);

namespace {

// asset:addCallback(notifier, onLoaded [, onCancelled])
void addCallback(CIAsset* asset, lua_State* L, paAssetNotifier* notifier, paLuaFunction onLoaded,
                 paLuaOptional<paLuaFunction> onCancelled)
{
    // Passes on the calling Lua state, so the notifier works with the state that supplied the
    // functions.
    notifier->luaAddCallback(L, asset, onLoaded, onCancelled.value);
}

} // namespace

void luaRegisterCIAsset(paLuaTableScope& scope)
{
    luaBeginClass<CIAsset>(scope, "CIAsset")
        .method("addCallback", &addCallback)
        .method("isLoaded", &CIAsset::isLoaded);
}
