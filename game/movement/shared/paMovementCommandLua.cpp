#include "game/movement/shared/paMovementCommandLua.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>

float luaCheckFiniteNumber(lua_State* L, int index)
{
    const lua_Number value = luaL_checknumber(L, index);
    const float narrowed = float(value);
    if (!std::isfinite(narrowed))
        luaL_argerror(L, index, "a finite number expected");
    return narrowed;
}

vec2 luaCheckFiniteVec2(lua_State* L, int index)
{
    const vec2 value = *static_cast<const vec2*>(luaCheckClassArgument(L, paLuaClassOf<vec2>::info(), index));
    if (!std::isfinite(value.x) || !std::isfinite(value.y))
        luaL_argerror(L, index, "a vec2 of finite numbers expected");
    return value;
}

paLuaOptional<float> luaCheckOptionalFiniteNumber(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return {};
    return {luaCheckFiniteNumber(L, index), true};
}

paLuaOptional<vec2> luaCheckOptionalFiniteVec2(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return {};
    return {luaCheckFiniteVec2(L, index), true};
}

paOptionalInt32 animUnitPolicy(const CAnimUnits* units, int32_t kind, const paLuaOptional<paString>& name)
{
    if (!name.present || name.value.isNull() || name.value.c_str()[0] == '\0')
        return {};
    return {units ? units->find(name.value.c_str(), kind) : -1, true};
}
