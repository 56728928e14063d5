#pragma once
// The scripts' form of a left/right arrow query (binding sources only):
// (x, y, down, released) -> outside, left hit, right hit; nothing at all
// (not nil) when x is nil or missing.
#include "engine/luabind/paLuaBind.h"
#include "engine/ui/options/detail/paArrowClicks.h"

template <class W, paArrowClicks (W::*Query)(float, float, bool, bool)>
paLuaResults<bool, 3> luaArrowClicks(W& widget, lua_State* L, paLuaAny x, paLuaOptional<float> y,
                                     paLuaOptional<bool> down, paLuaOptional<bool> released)
{
    paLuaResults<bool, 3> out;
    if (lua_isnoneornil(L, x.index))
        return out;
    const float mx = float(luaL_checknumber(L, x.index));
    const paArrowClicks clicks = (widget.*Query)(mx, y.value, down.present && down.value,
                                                 released.present && released.value);
    out.add(clicks.outside);
    out.add(clicks.leftHit);
    out.add(clicks.rightHit);
    return out;
}
