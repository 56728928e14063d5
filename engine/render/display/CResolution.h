#pragma once
// A screen resolution as scripts see it: width, height and the text
// "<width>x<height>". Two resolutions are equal when their sizes are; the
// text takes no part. A default one is 0 by 0 with an empty text.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CResolution {
    int32_t width;
    int32_t height;
    // Inline rather than interned, so that the value copies as plain bytes;
    // 24 characters hold "%ix%i" of any two 32-bit numbers.
    char display[24];

    // The resolution with its display text.
    static CResolution make(int32_t width, int32_t height);
    bool operator==(const CResolution& other) const { return width == other.width && height == other.height; }
};

PA_LUA_VALUE_CLASS(CResolution, g_CResolutionClassInfo);
void luaRegisterCResolution(paLuaTableScope& scope);
