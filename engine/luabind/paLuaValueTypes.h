#pragma once
// Value types of the bridge itself: LargeInt (how 64-bit integers cross) and
// the bit masks CBitMask64/32/16/8.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

// LargeInt: one signed 64-bit integer, 8 bytes, low word first. Registered
// through the registration list.
extern paLuaClassInfo g_LargeIntClassInfo;
extern int32_t g_LargeIntRegistration;
void luaRegisterLargeInt(paLuaTableScope& scope);

// 8-byte values read, copied and compared as two 32-bit words.
int64_t getInt64Value(const void* value);
void copyInt64Value(void* to, const void* from);
bool equalInt64Value(const void* a, const void* b);

struct CBitMask64 {
    uint64_t bits;
};
struct CBitMask32 {
    uint32_t bits;
};
struct CBitMask16 {
    uint16_t bits;
};
struct CBitMask8 {
    uint8_t bits;
};
PA_LUA_VALUE_CLASS(CBitMask64, g_CBitMask64ClassInfo);
PA_LUA_VALUE_CLASS(CBitMask32, g_CBitMask32ClassInfo);
PA_LUA_VALUE_CLASS(CBitMask16, g_CBitMask16ClassInfo);
PA_LUA_VALUE_CLASS(CBitMask8, g_CBitMask8ClassInfo);
// Binds the four masks (no script constructor; one method, testBit).
void luaRegisterBitMasks(paLuaTableScope& scope);
