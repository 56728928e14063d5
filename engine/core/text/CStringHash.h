#pragma once
// The script class "CStringHash": the interned hash of a text as scripts see
// it, ten decimal digits with leading zeros. It has no instances, only the
// static getStringHash.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paString;

class CStringHash {
public:
    // The record's hash of the interned text, "%010u".
    static paString getStringHash(const paString& text);
};

// Registers through the registration list.
PA_LUA_CLASS(CStringHash, g_CStringHashClassInfo);
extern int32_t g_CStringHashRegistration;
void luaRegisterCStringHash(paLuaTableScope& scope);
