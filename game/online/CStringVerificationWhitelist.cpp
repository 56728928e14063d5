/*
 * Keeps a fixed-size list of text hashes and answers whether a text is among them. The order of
 * calls matters: add the texts, then sort, then ask contains, whose binary search needs ascending
 * hashes; a later add calls for another sort.
 */
#include "game/online/CStringVerificationWhitelist.h"

#include "engine/luabind/paLuaBind.h"

#include <algorithm>

// 32-bit FNV-1a over bytes with ASCII capitals lowered, so "Bob" and "bob" hash alike. Null counts
// as empty text.
uint32_t CStringVerificationWhitelist::hashOf(const char* text)
{
    uint32_t hash = 0x811C9DC5u;
    for (const char* c = text ? text : ""; *c; ++c) {
        uint8_t b = uint8_t(*c);
        if (b >= 'A' && b <= 'Z')
            b = uint8_t(b - 'A' + 'a');
        hash = (hash ^ b) * 16777619u;
    }
    return hash;
}

bool CStringVerificationWhitelist::add(const char* text)
{
    if (count < 0 || count >= kCapacity)
        return false;
    entries[count++] = hashOf(text);
    return true;
}

void CStringVerificationWhitelist::sort()
{
    if (count > 0 && count <= kCapacity)
        std::sort(entries, entries + count);
}

bool CStringVerificationWhitelist::contains(const char* text) const
{
    if (count <= 0 || count > kCapacity)
        return false;
    return std::binary_search(entries, entries + count, hashOf(text));
}

paLuaClassInfo g_CStringVerificationWhitelistClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStringVerificationWhitelist, g_CStringVerificationWhitelistRegistration);

void luaRegisterCStringVerificationWhitelist(paLuaTableScope& scope)
{
    luaBeginClass<CStringVerificationWhitelist>(scope, "CStringVerificationWhitelist");
}
