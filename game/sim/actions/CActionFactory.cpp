#include "game/sim/actions/CActionFactory.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CGameEntityManager.h"

#include <new>

CActionFactory::CActionFactory(lua_State* L, int createIndex, int initialiseIndex)
    : m_create(L, createIndex), m_initialise(L, initialiseIndex)
{
}

CActionFactory::~CActionFactory()
{
    m_create.release();
    m_initialise.release();
}

void CActionFactory::initialiseAction(lua_State* L, CGameEntityManager* state, uint8_t objectId, CGuid guid,
                                      int actionIndex) const
{
    const int action = actionIndex > 0 || actionIndex <= LUA_REGISTRYINDEX ? actionIndex : lua_gettop(L) + actionIndex + 1;
    m_initialise.push(L);
    luaPushValue(L, state);
    if (objectId == 128)
        lua_pushnil(L);
    else
        lua_pushinteger(L, objectId);
    if (guid.isZero())
        lua_pushnil(L);
    else
        luaPushValue(L, guid);
    lua_pushvalue(L, action);
    lua_call(L, 4, 1);
    lua_settop(L, -2);
}

// ---------------------------------------------------------------- Lua class "CActionFactory"

paLuaClassInfo g_CActionFactoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActionFactory, g_CActionFactoryRegistration);

namespace {

// The userdata owns the factory only once it is built.
void constructFactory(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int instance = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    luaL_checktype(L, 3, LUA_TFUNCTION);
    const paLuaCurrentState current(L);
    ::new (storage) CActionFactory(L, 2, 3);
    luaMarkInstanceOwned(L, instance);
}

} // namespace

void luaRegisterCActionFactory(paLuaTableScope& scope)
{
    luaBeginClass<CActionFactory>(scope, "CActionFactory").ownedConstructor(constructFactory, 2);
}
