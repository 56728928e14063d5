#include "engine/luabind/paLuaClassInfo.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaValueTypes.h"

#include <lua.hpp>

lua_State* currentLuaState = nullptr;

// Registration is the native side's duty (a class's registration runs those
// of the classes it takes and returns); no script can reach a class that
// skipped it, so this is a broken native contract, not a script's error.
void* luaCheckUnregistered(lua_State*, const paLuaClassInfo* info, int index, void*)
{
    paFatal("Lua: argument %d is checked against a class whose registration never ran in this process "
            "(descriptor %p)",
            index, static_cast<const void*>(info));
}

int luaPushUnregistered(lua_State*, const paLuaClassInfo* info, const void* value)
{
    paFatal("Lua: push of an object (%p) of a class whose registration never ran in this process (descriptor %p)",
            value, static_cast<const void*>(info));
}

namespace {
// Plain zero-initialised arrays: static initialisers of any translation unit
// may append before this file's own initialisers have run.
paLuaRegistrationFn s_registrations[kLuaMaxClassRegistrations];
int32_t s_registrationCount;
}

void luaAddClassRegistration(paLuaRegistrationFn function, int32_t* index)
{
    if (s_registrationCount >= kLuaMaxClassRegistrations)
        paFatal("Lua class registration list is full (%d registrations)", kLuaMaxClassRegistrations);
    s_registrations[s_registrationCount] = function;
    *index = s_registrationCount;
    ++s_registrationCount;
}

void luaRunClassRegistration(paLuaTableScope& scope, int32_t index)
{
    uint8_t* done = luaBridge().registrationDone;
    if (index < 0 || index >= s_registrationCount || done[index])
        return;
    done[index] = 1;
    s_registrations[index](scope);
}

void luaRunAllClassRegistrations(paLuaTableScope& scope)
{
    const int32_t count = s_registrationCount;
    for (int32_t i = 0; i < count; ++i)
        luaRunClassRegistration(scope, i);
}

int32_t luaGetClassRegistrationCount() { return s_registrationCount; }

// The bridge's own list registrations live here, in the file every program
// that runs registrations links, so that a static library never drops them.
int32_t g_LargeIntRegistration = -1;
static paLuaRegistration s_largeIntRegistration(luaRegisterLargeInt, &g_LargeIntRegistration);

paLuaTableScope::~paLuaTableScope()
{
    if (m_L)
        lua_settop(m_L, -2);
}

paLuaTableScope& paLuaTableScope::setFunction(paLuaCFunction function, const char* name)
{
    lua_pushcfunction(m_L, function);
    luaRawSetFieldFromTop(m_L, -2, name);
    return *this;
}

paLuaTableScope& paLuaTableScope::setClosure(paLuaCFunction function, const char* name, int upvalueCount)
{
    lua_pushcclosure(m_L, function, upvalueCount);
    luaRawSetFieldFromTop(m_L, -2, name);
    return *this;
}

paLuaTableScope paLuaTableScope::openSubTable(const char* name)
{
    lua_pushstring(m_L, name);
    lua_rawget(m_L, -2);
    if (lua_isnil(m_L, -1)) {
        lua_settop(m_L, -2);
        lua_createtable(m_L, 0, 0);
        lua_pushvalue(m_L, -1);
        luaRawSetFieldFromTop(m_L, -3, name);
    }
    return paLuaTableScope(m_L);
}

void luaRawSetFieldFromTop(lua_State* L, int tableIndex, const char* name)
{
    if (tableIndex < 0 && tableIndex > LUA_REGISTRYINDEX)
        --tableIndex; // the key pushed below moves a relative index down
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, tableIndex);
}
