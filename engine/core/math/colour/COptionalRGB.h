#pragma once
// A colour with a flag that says whether one was chosen at all.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class COptionalRGB {
public:
    uint8_t r, g, b;
    bool valid = false;

    int32_t getR() const { return r; }
    int32_t getG() const { return g; }
    int32_t getB() const { return b; }
    bool isValid() const { return valid; }
    // Setting a channel keeps its low 8 bits and makes the colour chosen.
    void setR(int32_t value) { r = uint8_t(value), valid = true; }
    void setG(int32_t value) { g = uint8_t(value), valid = true; }
    void setB(int32_t value) { b = uint8_t(value), valid = true; }
    void setValid(bool value) { valid = value; }
    void set(const COptionalRGB& other) { *this = other; }
};
static_assert(sizeof(COptionalRGB) == 4);

PA_LUA_CLASS(COptionalRGB, g_COptionalRGBClassInfo);
extern int32_t g_COptionalRGBRegistration;
void luaRegisterCOptionalRGB(paLuaTableScope& scope);
