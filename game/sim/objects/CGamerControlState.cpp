#include "game/sim/objects/CGamerControlState.h"

#include "engine/luabind/paLuaBind.h"

#include <new>

paLuaClassInfo g_CGamerControlStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGamerControlState, g_CGamerControlStateRegistration);

namespace {

void constructState(lua_State*, const paLuaClassInfo*, void* storage, int)
{
    ::new (storage) CGamerControlState();
}

// nil without a value, else 1-based.
paLuaOptional<int32_t> gamerControlStateLocalGamerIndex(const CGamerControlState& state)
{
    paLuaOptional<int32_t> index;
    if (state.hasLocalGamerIndex) {
        index.value = state.localGamerIndex + 1;
        index.present = true;
    }
    return index;
}

// nil (or nothing) clears it; a number is stored 0-based.
void setLocalGamerIndex(CGamerControlState& state, lua_State* L, paLuaOptional<paLuaInteger> index)
{
    if (!index.present) {
        state.localGamerIndex = -1;
        state.hasLocalGamerIndex = false;
        return;
    }
    if (index.value.value < int64_t(INT32_MIN) + 1 || index.value.value > INT32_MAX)
        luaL_argerror(L, 3, "a local gamer index in the 32-bit range expected");
    state.localGamerIndex = int32_t(index.value.value - 1);
    state.hasLocalGamerIndex = true;
}

} // namespace

void luaRegisterCGamerControlState(paLuaTableScope& scope)
{
    luaBeginValueClass<CGamerControlState>(scope, "CGamerControlState", 0, constructState)
        .field("timeOfLastSwitch", &CGamerControlState::timeOfLastSwitch)
        .property("localGamerIndex", &gamerControlStateLocalGamerIndex, &setLocalGamerIndex)
        .field("manualSwitch", &CGamerControlState::manualSwitch)
        .fetchSize();
}
