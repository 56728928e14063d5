#pragma once
// Names a text check lets through although they contain a blocked text
// inside a legitimate word: the 32-bit FNV-1a hashes of the names with ASCII
// letters folded to lower case, at most 1024 of them.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CStringVerificationWhitelist {
    static constexpr int32_t kCapacity = 1024;

    int32_t count = 0;
    uint32_t entries[kCapacity] = {};

    static uint32_t hashOf(const char* text);
    void clear() { count = 0; }
    // False (nothing added) when full.
    bool add(const char* text);
    // Ascending as unsigned values.
    void sort();
    // After sort.
    bool contains(const char* text) const;
};

PA_LUA_CLASS(CStringVerificationWhitelist, g_CStringVerificationWhitelistClassInfo);
extern int32_t g_CStringVerificationWhitelistRegistration;
// "CStringVerificationWhitelist": no members; scripts pass it on.
void luaRegisterCStringVerificationWhitelist(paLuaTableScope& scope);
