#include "game/characters/CMovementController.h"

#include "engine/luabind/paLuaBind.h"

#include <new>

// ---------------------------------------------------------------- Lua classes "CMovementController", "CMovementStateContext"

paLuaClassInfo g_CMovementControllerClassInfo;
paLuaClassInfo g_CMovementStateContextClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementController, g_CMovementControllerRegistration);

namespace {

template <class T>
void construct(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    ::new (storage) T();
}
template <class T>
void constructDefault(lua_State*, void* storage)
{
    ::new (storage) T();
}

} // namespace

void luaRegisterCMovementController(paLuaTableScope& scope)
{
    luaBeginValueClass<CMovementController>(scope, "CMovementController", 0, construct<CMovementController>)
        .info()->defaultConstruct = constructDefault<CMovementController>;
    luaBeginValueClass<CMovementStateContext>(scope, "CMovementStateContext", 0, construct<CMovementStateContext>)
        .info()->defaultConstruct = constructDefault<CMovementStateContext>;
}
