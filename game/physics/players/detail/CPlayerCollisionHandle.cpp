#include "game/physics/players/detail/CPlayerCollisionHandle.h"

#include "engine/luabind/paLuaBind.h"
#include "game/physics/scene/CPhysicsScene.h"

paLuaClassInfo g_CPlayerCollisionHandleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerCollisionHandle, g_CPlayerCollisionHandleRegistration);

namespace {

// Kept for the scripts that call it; the handle has nothing to move.
void playerCollisionHandleResetTo(CPlayerCollisionHandle&, vec2) {}

// initPlayerCollisionHandle(handle, scene, id or nil, guid): the scene, id
// and guid have no effect.
void initPlayerCollisionHandle(CPlayerCollisionHandle* handle, CPhysicsScene*, paLuaAny, paLuaAny)
{
    handle->enabled = false;
    handle->collidable = false;
}

} // namespace

void luaRegisterCPlayerCollisionHandle(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CPhysicsSceneRegistration);
    // A new record in a pool is collidable too, not zero-filled.
    luaBeginValueClass<CPlayerCollisionHandle>(scope, "CPlayerCollisionHandle")
        .defaultConstructed()
        .field("enabled", &CPlayerCollisionHandle::enabled)
        .field("collidable", &CPlayerCollisionHandle::collidable)
        .method("resetTo", &playerCollisionHandleResetTo);
    luaAddFunction(scope, "initPlayerCollisionHandle", &initPlayerCollisionHandle);
}
