/*
 * Compares a 32-byte digest, prints it as hexadecimal and registers it as a Lua value class, whose
 * text conversion is the same toString.
 */
#include "engine/core/text/CHashDigest.h"

#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cstring>

// Zero bytes double as the "not set" state, so a digest that really was all zero could not be told
// from an unset one.
bool CHashDigest::isDefault() const
{
    for (uint8_t byte : bytes)
        if (byte != 0)
            return false;
    return true;
}

bool CHashDigest::operator==(const CHashDigest& other) const { return memcmp(bytes, other.bytes, sizeof bytes) == 0; }

paString CHashDigest::toString(const CHashDigest& digest)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char text[64];
    for (int32_t i = 0; i < 32; ++i) {
        // High half first, so the byte 0xA7 is written as "A7".
        text[2 * i] = kDigits[digest.bytes[i] >> 4];
        text[2 * i + 1] = kDigits[digest.bytes[i] & 15];
    }
    // The 64 digits fill the array with no terminator, so the length has to be passed.
    return paString::fromChars(text, 64);
}

// ---------------------------------------------------------------- Lua class "CHashDigest"

paLuaClassInfo g_CHashDigestClassInfo;
PA_LUA_REGISTRATION(luaRegisterCHashDigest, g_CHashDigestRegistration);

void luaRegisterCHashDigest(paLuaTableScope& scope)
{
    luaBeginValueClass<CHashDigest>(scope, "CHashDigest", 0, nullptr, false)
        .method("isDefault", &CHashDigest::isDefault)
        .equality()
        .toString(&CHashDigest::toString);
}
