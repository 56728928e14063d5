#pragma once
// A 32-byte digest in output order (SHA-256: the first byte is the most
// significant byte of the first state word). All zero bytes by default.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paString;

struct CHashDigest {
    uint8_t bytes[32] = {};

    bool isDefault() const;
    bool operator==(const CHashDigest& other) const;
    // 64 upper-case hexadecimal digits, first byte first.
    static paString toString(const CHashDigest& digest);
};

// Scripts receive digests from native code and cannot make one.
PA_LUA_VALUE_CLASS(CHashDigest, g_CHashDigestClassInfo);
extern int32_t g_CHashDigestRegistration;
void luaRegisterCHashDigest(paLuaTableScope& scope);
