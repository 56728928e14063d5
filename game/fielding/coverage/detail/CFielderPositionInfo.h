#pragma once
// Which field positions count as outfield, leg side and behind square on the
// leg side for the fielding restrictions: three process-wide sets filled
// once from the scripts' restriction tables and read by the field setups.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CFielderPositionInfo {
public:
    // Position n is bit n % 32 of word n / 32; 66 positions.
    using Set = uint32_t[3];

    static bool isOutfield(int32_t position);
    static bool isLegside(int32_t position);
    static bool isBehind(int32_t position);

    // Replaces the three sets (tests, and the scripts' initialise).
    static void set(const Set outfield, const Set legside, const Set behind);
    static void clear();
};

PA_LUA_CLASS(CFielderPositionInfo, g_CFielderPositionInfoClassInfo);
extern int32_t g_CFielderPositionInfoRegistration;
// "CFielderPositionInfo": initialise() reads the globals "OutfieldRestriction",
// "LegsideRestriction" and "BehindRestriction" (tables from FieldingPosition
// to boolean). A missing table or a key that is no position is a Lua error
// and leaves the sets as they were.
void luaRegisterCFielderPositionInfo(paLuaTableScope& scope);
