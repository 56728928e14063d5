#pragma once
// A number a script gave, as the tours' Lua error messages show it: cut
// into the range of int (the messages' %d).
#include "engine/luabind/paLuaBind.h"

#include <algorithm>
#include <cstdint>

inline int tourShownNumber(paLuaInteger v)
{
    return int(std::clamp<lua_Integer>(v.value, INT32_MIN, INT32_MAX));
}
