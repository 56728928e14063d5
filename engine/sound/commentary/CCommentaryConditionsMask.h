#pragma once
// The conditions that hold now for one line group, as a 64-bit mask: bit j
// is condition j of the group's condition map. Scripts number conditions
// from 1 (the numbers CCommentaryConditionIndexMap's iter yields).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CCommentaryConditionsMask {
    uint32_t low = 0;
    uint32_t high = 0;

    static constexpr uint32_t kMaxWeight = 65536;

    uint64_t bits() const { return uint64_t(high) << 32 | low; }
    // Sets bit number - 1; a number outside 1 to 64 changes nothing.
    void setCondition(double number);
    // The weight of a line needing `lineMask` while `present` holds: 1 when
    // they share nothing, else 4^(k - 1) for k shared conditions, at most
    // 65,536 (reached at 9).
    static uint32_t weight(uint64_t present, uint64_t lineMask);
};
PA_LUA_VALUE_CLASS(CCommentaryConditionsMask, g_CCommentaryConditionsMaskClassInfo);

extern int32_t g_CCommentaryConditionsMaskRegistration;
// CCommentaryConditionsMask(): a zero mask; setCondition(number),
// weightLine(line mask as a CCommentaryConditionsMask) -> number.
void luaRegisterCCommentaryConditionsMask(paLuaTableScope& scope);
