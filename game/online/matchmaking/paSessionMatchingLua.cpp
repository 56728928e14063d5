/*
 * Exposes the session records to Lua as value classes, through small accessors wherever the stored
 * form differs from what a script should see. The match type lies in the matching info as raw
 * bytes and is copied in and out, while flags are stored as bytes and shown as booleans. Each
 * registration function first runs those of the classes its properties hand out, then lists its
 * own members.
 */
#include "game/online/matchmaking/paSessionMatchingLua.h"

#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/format/CMatchType.h"

#include <cstring>

// The accessors below copy sizeof(CMatchType) bytes to and from the record's buffer, so a size
// change in either type must stop the build rather than overrun or leave bytes unset.
static_assert(sizeof(CMatchType) == CSessionMatchingInfo::kMatchTypeBytes, "the matching info holds a CMatchType");

void setTournamentIdFromHash(CSessionMatchingInfo& info, const char* text)
{
    // Null counts as empty text, so the hash function is never given a null pointer.
    info.tournamentId = fnv1aHashLower(text ? text : "");
}

paLuaClassInfo g_CSessionMatchingInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSessionMatchingInfo, g_CSessionMatchingInfoRegistration);
paLuaClassInfo g_CSessionMemberClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSessionMember, g_CSessionMemberRegistration);
paLuaClassInfo g_CSessionSearchParamsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSessionSearchParams, g_CSessionSearchParamsRegistration);

namespace {

// Copies the bytes into a real object instead of casting the buffer, which need not be aligned for
// CMatchType. The result is a separate value: a script that changes it must assign it back to
// matchType to alter the record.
CMatchType matchingMatchType(const CSessionMatchingInfo& info)
{
    CMatchType type;
    memcpy(static_cast<void*>(&type), info.matchType, sizeof type);
    return type;
}
void setMatchingMatchType(CSessionMatchingInfo& info, CMatchType type) { memcpy(info.matchType, &type, sizeof type); }

// The flags are bytes in the record and booleans for scripts.
template <class C, uint8_t C::*M>
bool flagOf(const C& record)
{
    // Any nonzero byte reads as true, while setFlag writes only 0 or 1. The member is a template
    // argument, so each flag gets a plain function whose address can be registered.
    return record.*M != 0;
}
template <class C, uint8_t C::*M>
void setFlag(C& record, bool value)
{
    record.*M = value ? 1 : 0;
}

} // namespace

void luaRegisterCSessionMatchingInfo(paLuaTableScope& scope)
{
    using I = CSessionMatchingInfo;
    // CMatchType is registered first because the matchType property passes values of that class.
    luaRunClassRegistration(scope, g_CMatchTypeRegistration);
    luaBeginValueClass<I>(scope, "CSessionMatchingInfo")
        .property("matchType", &matchingMatchType, &setMatchingMatchType)
        .field("weatherType", &I::weatherType)
        .property("ranked", &flagOf<I, &I::ranked>, &setFlag<I, &I::ranked>)
        .property("isTournament", &flagOf<I, &I::isTournament>, &setFlag<I, &I::isTournament>)
        .field("tournamentId", &I::tournamentId)
        .field("tournamentRank", &I::tournamentRank)
        .method("setTournamentIdFromHash", &setTournamentIdFromHash);
}

void luaRegisterCSessionMember(paLuaTableScope& scope)
{
    using M = CSessionMember;
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaBeginValueClass<M>(scope, "CSessionMember")
        .property("name", &luaFixedTextOf<M, &M::name>, &luaSetFixedText<M, &M::name>)
        .field("userId", &M::userId);
}

void luaRegisterCSessionSearchParams(paLuaTableScope& scope)
{
    using P = CSessionSearchParams;
    luaBeginValueClass<P>(scope, "CSessionSearchParams", 0, luaConstructValue<P>)
        .property("haveCustomUserContent", &flagOf<P, &P::haveCustomUserContent>, &setFlag<P, &P::haveCustomUserContent>)
        .property("haveUserContentPrivilege", &flagOf<P, &P::haveUserContentPrivilege>,
                  &setFlag<P, &P::haveUserContentPrivilege>)
        .property("lanSession", &flagOf<P, &P::lanSession>, &setFlag<P, &P::lanSession>)
        .property("hostOnly", &flagOf<P, &P::hostOnly>, &setFlag<P, &P::hostOnly>)
        .property("clientOnly", &flagOf<P, &P::clientOnly>, &setFlag<P, &P::clientOnly>)
        .property("ranked", &flagOf<P, &P::ranked>, &setFlag<P, &P::ranked>)
        .field("controllerIndex", &P::controllerIndex);
}
