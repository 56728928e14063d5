#pragma once
// An umpire's end as the umpire flowchart job reads it: a record whose first
// field is the end, signed, in the convention of the rule "strikerEnd"
// (which end of the pitch, by sign). One per umpire in an id pool.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CUmpireEnd {
    static constexpr int32_t kFetchSize = 4;

    int32_t umpireEnd = 0;
};
static_assert(sizeof(CUmpireEnd) == CUmpireEnd::kFetchSize);

PA_LUA_VALUE_CLASS(CUmpireEnd, g_CUmpireEndClassInfo);
// Binds "CUmpireEnd": `umpireEnd` (an integer), getFetchSize.
extern int32_t g_CUmpireEndRegistration;
void luaRegisterCUmpireEnd(paLuaTableScope& scope);
