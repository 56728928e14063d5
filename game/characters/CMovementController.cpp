#include "game/characters/CMovementController.h"

#include "engine/luabind/paLuaBind.h"


// ---------------------------------------------------------------- Lua classes "CMovementController", "CMovementStateContext"

paLuaClassInfo g_CMovementControllerClassInfo;
paLuaClassInfo g_CMovementStateContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementController, g_CMovementControllerRegistration);

void luaRegisterCMovementController(paLuaTableScope& scope)
{
    luaBeginValueClass<CMovementController>(scope, "CMovementController").defaultConstructed();
    luaBeginValueClass<CMovementStateContext>(scope, "CMovementStateContext").defaultConstructed().fetchSize();
}
