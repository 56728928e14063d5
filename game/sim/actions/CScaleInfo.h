#pragma once
// One player scale factor, the element of the players' scale pool that the
// modifier stacks scale and the fielding libraries key their per-scale
// records by.
#include "engine/luabind/paLuaClassInfo.h"

// 1.0 when made.
struct CScaleInfo {
    float scale = 1.0f;
};
static_assert(sizeof(CScaleInfo) == 4, "CScaleInfo is 4 bytes");

PA_LUA_VALUE_CLASS(CScaleInfo, g_CScaleInfoClassInfo);
// Bound with CInterpolativeAttributeModifierStack.
extern int32_t g_CInterpolativeAttributeModifierStackRegistration;
