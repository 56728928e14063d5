#include "game/characters/CMovementController.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CMovementController"

paLuaClassInfo g_CMovementControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementController, g_CMovementControllerRegistration);

void luaRegisterCMovementController(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CLocomotionRegistration);
    luaBeginValueClass<CMovementController>(scope, "CMovementController").defaultConstructed();
}
