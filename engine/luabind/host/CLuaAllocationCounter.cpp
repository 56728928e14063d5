/*
 * Counts allocations that grow: 32 to 64 bytes adds 1 to every node on the path, while 64 to 32 or
 * a free adds nothing.
 */
#include "engine/luabind/host/CLuaAllocationCounter.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CLuaAllocationCounterClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLuaAllocationCounter, g_CLuaAllocationCounterRegistration);

void CLuaAllocationCounter::record(paLuaCallNode* path, void*, void*, size_t oldSize, size_t newSize)
{
    if (newSize > oldSize)
        paLuaCallTree::add(path, 1);
}

void luaRegisterCLuaAllocationCounter(paLuaTableScope& scope)
{
    // The base class is registered first because the next line names it.
    luaRunClassRegistration(scope, g_CILuaProfilerRegistration);
    luaBeginClass<CLuaAllocationCounter, CILuaProfiler>(scope, "CLuaAllocationCounter").registerVtable();
}
