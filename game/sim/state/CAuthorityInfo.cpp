#include "game/sim/state/CAuthorityInfo.h"

#include "engine/luabind/paLuaBind.h"

#include <new>

paLuaClassInfo g_CAuthorityInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAuthorityInfo, g_CAuthorityInfoRegistration);

int32_t luaCheckParticipant(lua_State* L, int index)
{
    const lua_Integer participant = luaL_checkinteger(L, index);
    if (participant < 1 || participant > CAuthorityInfo::kMaxParticipants)
        luaL_argerror(L, index, lua_pushfstring(L, "participant %d is outside 1 to %d", int(participant),
                                                CAuthorityInfo::kMaxParticipants));
    return int32_t(participant - 1);
}

namespace {

// The construct slot (scripts and game-state blocks): a 1-based participant.
void constructAuthority(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const paLuaCurrentState current(L);
    ::new (storage) CAuthorityInfo(CAuthorityInfo::forParticipant(luaCheckParticipant(L, 2)));
}

int32_t authority(const CAuthorityInfo& info) { return info.mask; }
bool hasAuthority(const CAuthorityInfo& info, int32_t participant)
{
    return participant >= 1 && info.hasAuthority(participant - 1);
}

} // namespace

void luaRegisterCAuthorityInfo(paLuaTableScope& scope)
{
    luaBeginValueClass<CAuthorityInfo>(scope, "CAuthorityInfo", 1, constructAuthority)
        .property("authority", &authority)
        .method("hasAuthority", &hasAuthority);
}
