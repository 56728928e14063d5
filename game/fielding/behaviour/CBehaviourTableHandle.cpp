/*
 * Exposes a behaviour table index to Lua as an optional integer, with 0 stored for no table, and
 * registers the behaviour record classes as a group.
 */
#include "game/fielding/behaviour/CBehaviourTableHandle.h"

#include "engine/luabind/paLuaBind.h"
#include "game/fielding/behaviour/CControllerHandle.h"
#include "game/fielding/behaviour/CGamerContext.h"
#include "game/fielding/behaviour/CPermanentName.h"

// ---------------------------------------------------------------- Lua class "CBehaviourTableHandle"

paLuaClassInfo g_CBehaviourTableHandleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBehaviourTableHandle, g_CBehaviourTableHandleRegistration);

namespace {

paLuaOptional<int32_t> tableHandle(const CBehaviourTableHandle& handle)
{
    // Zero is returned as an absent value, matching what the setter stores when given none.
    if (handle.table == 0)
        return {};
    return {int32_t(handle.table), true};
}

void setTableHandle(CBehaviourTableHandle& handle, paLuaOptional<paLuaInteger> index, lua_State* L)
{
    if (!index.present) {
        handle.table = 0;
        return;
    }
    // The upper bound is the largest int32_t, so the getter's cast cannot turn a stored index
    // negative. Zero is refused because it already means no table; a script clears the handle by
    // assigning nil.
    if (index.value.value < 1 || index.value.value > 0x7FFFFFFF)
        luaL_error(L, "CBehaviourTableHandle: a table index is 1 or more");
    handle.table = uint32_t(index.value.value);
}

} // namespace

void luaRegisterCBehaviourTableHandle(paLuaTableScope& scope)
{
    luaBeginValueClass<CBehaviourTableHandle>(scope, "CBehaviourTableHandle")
        .property("handle", &tableHandle, &setTableHandle);
}

void luaRegisterBehaviourRecords(paLuaTableScope& scope)
{
    // Runs this class's registration together with those of the three other behaviour records, so
    // a caller needs one call.
    luaRunClassRegistration(scope, g_CBehaviourTableHandleRegistration);
    luaRunClassRegistration(scope, g_CControllerHandleRegistration);
    luaRunClassRegistration(scope, g_CGamerContextRegistration);
    luaRunClassRegistration(scope, g_CPermanentNameRegistration);
}
