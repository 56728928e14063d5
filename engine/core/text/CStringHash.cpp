/*
 * Gives scripts the hash of a string as fixed-width decimal text, through a Lua class with one
 * static function.
 */
#include "engine/core/text/CStringHash.h"

#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"

#include <cstdio>

paString CStringHash::getStringHash(const paString& text)
{
    char digits[16];
    // The largest 32-bit value, 4294967295, has ten digits, so the padding makes the width
    // constant: 42 becomes "0000000042".
    snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(text.hash()));
    return paString::fromCString(digits);
}

// ---------------------------------------------------------------- Lua class "CStringHash"

paLuaClassInfo g_CStringHashClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStringHash, g_CStringHashRegistration);

void luaRegisterCStringHash(paLuaTableScope& scope)
{
    luaBeginClass<CStringHash>(scope, "CStringHash").function("getStringHash", &CStringHash::getStringHash);
}
