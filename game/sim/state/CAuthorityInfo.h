#pragma once
// Which machines may simulate an object: bit p of the mask is participant p
// (0-based, the machine field of CGuid); participants 0 to 7 only. Scripts
// keep one per game object in the pool "authorityInfoPool".
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CAuthorityInfo {
    static constexpr int32_t kMaxParticipants = 8;

    uint8_t mask = 0;

    CAuthorityInfo() = default;
    // participant is 0-based, below kMaxParticipants.
    static CAuthorityInfo forParticipant(int32_t participant) { return CAuthorityInfo{uint8_t(1u << participant)}; }
    bool hasAuthority(int32_t participant) const
    {
        return participant >= 0 && participant < kMaxParticipants && ((mask >> participant) & 1u) != 0;
    }

private:
    explicit CAuthorityInfo(uint8_t bits) : mask(bits) {}
};

PA_LUA_VALUE_CLASS(CAuthorityInfo, g_CAuthorityInfoClassInfo);
// The 1-based participant (1 to 8) a script gives at `index`, as its 0-based
// index; anything else is the argument error.
int32_t luaCheckParticipant(lua_State* L, int index);
extern int32_t g_CAuthorityInfoRegistration;
void luaRegisterCAuthorityInfo(paLuaTableScope& scope);
