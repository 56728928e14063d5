#include "game/physics/players/detail/CPlayerCollisionHandle.h"

#include "engine/luabind/paLuaBind.h"
#include "game/physics/scene/CPhysicsScene.h"

paLuaClassInfo g_CPlayerCollisionHandleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerCollisionHandle, g_CPlayerCollisionHandleRegistration);

namespace {

bool enabled(const CPlayerCollisionHandle& h) { return h.enabled; }
void playerCollisionHandleSetEnabled(CPlayerCollisionHandle& h, bool v) { h.enabled = v; }
bool playerCollisionHandleCollidable(const CPlayerCollisionHandle& h) { return h.collidable; }
void playerCollisionHandleSetCollidable(CPlayerCollisionHandle& h, bool v) { h.collidable = v; }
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
        .property("enabled", &enabled, &playerCollisionHandleSetEnabled)
        .property("collidable", &playerCollisionHandleCollidable, &playerCollisionHandleSetCollidable)
        .method("resetTo", &playerCollisionHandleResetTo);
    luaAddFunction(scope, "initPlayerCollisionHandle", &initPlayerCollisionHandle);
}
