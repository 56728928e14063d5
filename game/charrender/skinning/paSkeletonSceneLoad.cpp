// The skeleton's "load" method, added where the game scene is known: the
// skeleton's own library links no presentation, so the simulation that
// poses skeletons natively stays free of it.
#include "game/charrender/skinning/paSkeletonSceneLoad.h"

#include "engine/asset/paAssetManager.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "game/characters/CCharacterSkeleton.h"

PA_LUA_REGISTRATION(luaRegisterSkeletonSceneLoad, g_SkeletonSceneLoadRegistration);

namespace {

// Loading is asynchronous: isLoaded answers once the rig has arrived.
void loadRig(CCharacterSkeleton& skeleton, lua_State* L, paAssetManager& assets, CGameScene& scene,
             const char* rigName)
{
    paSceneAsset* asset = scene.getSceneAsset();
    const CDatabase* database = asset ? asset->getDatabaseAsset() : nullptr;
    PDatabase* target = database ? database->getDatabase() : nullptr;
    if (!target)
        luaL_error(L, "CCharacterSkeleton: the game scene has no database for the rig \"%s\"", rigName);
    if (skeleton.jointCount() > 0 || skeleton.blob() || skeleton.isDisposed())
        luaL_error(L, "CCharacterSkeleton: load on a skeleton that already has joints, a rig or was disposed");
    if (!skeleton.load(&assets, target, rigName))
        luaL_error(L, "CCharacterSkeleton: the rig \"%s\" cannot be asked for", rigName);
}

} // namespace

void luaRegisterSkeletonSceneLoad(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CCharacterSkeletonRegistration);
    luaRunClassRegistration(scope, g_CGameSceneRegistration);
    luaContinueClass<CCharacterSkeleton>(scope).method("load", &loadRig);
}
