#pragma once
// The Lua functions the table-built controllers bind alike: `construct`
// (name, provider, controller set (not read), params table) and `getName`,
// and the refusal of a clip past a table's capacity. Include it only in
// binding source files.
#include "engine/animation/controllers/detail/paControllerTables.h"
#include "engine/animation/sets/CAnimationProvider.h"
#include "engine/luabind/paLuaBind.h"

#include <lua.hpp>

namespace paControllerBinding {

// Pushes the controller itself (its Lua value keeps the provider for
// addAnimation), then reads the table: a Lua error there leaves the
// controller to the collector rather than leaking it.
template <class C>
paLuaPushed construct(lua_State* L, const char* name, CAnimationProvider*, paLuaAny, paLuaTable params)
{
    C* controller = new C(paString::fromCString(name));
    const int pushed = paControllerTables::luaPushWithProvider(L, controller, 2);
    controller->readParams(params);
    return {pushed};
}

template <class C>
const paString& name(const C& c)
{
    return c.getName();
}

// A clip that found no room (filed false) is the script's error.
inline void refuseFull(lua_State* L, const CTableBodyAnimationController& c, bool filed, int32_t capacity)
{
    if (!filed)
        luaL_error(L, "%s: more than %d clips", c.getName().c_str(), int(capacity));
}

} // namespace paControllerBinding
