#pragma once
// An 8-bit-per-channel colour as the game's data keeps it (kit colours, team
// colours, swatches).
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct lua_State;

class CRGB {
public:
    uint8_t r, g, b;

    int32_t getR() const { return r; }
    int32_t getG() const { return g; }
    int32_t getB() const { return b; }
    // Each keeps the low 8 bits.
    void setR(int32_t value) { r = uint8_t(value); }
    void setG(int32_t value) { g = uint8_t(value); }
    void setB(int32_t value) { b = uint8_t(value); }
    void set(const CRGB& other) { r = other.r, g = other.g, b = other.b; }
};
static_assert(sizeof(CRGB) == 3);

// The channels of the table at `index`, {r = , g = , b = } when its field
// "r" is not nil, else {1, 2, 3}, each as an integer kept to its low 8 bits;
// a channel that is missing or not a number raises the argument error.
struct CRGBChannels {
    uint8_t values[3];
};
CRGBChannels luaCheckRGBTable(lua_State* L, int index);

PA_LUA_CLASS(CRGB, g_CRGBClassInfo);
extern int32_t g_CRGBRegistration;
void luaRegisterCRGB(paLuaTableScope& scope);
