#include "game/sim/CAuthoritySetProcess.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/CAuthorityInfo.h"

void CAuthoritySetProcess::update(CIdSet* authoritySet, int32_t participant, const CIdPool& pool)
{
    authoritySet->clear();
    if (participant < 0 || participant >= CAuthorityInfo::kMaxParticipants)
        return;
    const uint8_t* ids = pool.positionToId();
    for (int32_t position = 0; position < pool.count; ++position) {
        const CAuthorityInfo* info = static_cast<const CAuthorityInfo*>(pool.elementAt(position));
        if (info->hasAuthority(participant) && ids[position] < 128)
            authoritySet->insert(ids[position]);
    }
}

int CAuthoritySetProcess::luaGetAuthoritySet(lua_State* L)
{
    m_authoritySetValue.push(L);
    return 1;
}

void CAuthoritySetProcess::luaSetAuthoritySet(lua_State* L, int index)
{
    if (!lua_isnil(L, index) && !luaToClassInstance(L, &g_CIdSetClassInfo, index))
        luaL_error(L, "CAuthoritySetProcess: authoritySet must be a CIdSet");
    m_authoritySetValue.assignFromStack(L, index);
}

void CAuthoritySetProcess::luaUpdate(lua_State* L, int participantIndex, int poolIndex)
{
    const lua_Integer participant = luaL_checkinteger(L, participantIndex);
    if (participant < 1 || participant > CAuthorityInfo::kMaxParticipants)
        luaL_argerror(L, participantIndex, lua_pushfstring(L, "participant %d is outside 1 to %d", int(participant),
                                                           CAuthorityInfo::kMaxParticipants));
    const paLuaClassInfo* poolClass = luaUserdataClass(L, poolIndex);
    if (!poolClass || poolClass->elementClass != &g_CAuthorityInfoClassInfo)
        luaL_argerror(L, poolIndex, "a pool of CAuthorityInfo expected");
    const CIdPool* pool = static_cast<const CIdPool*>(luaCheckClassArgument(L, poolClass, poolIndex));
    if (m_authoritySetValue.isNone())
        luaL_error(L, "CAuthoritySetProcess: authoritySet is not set");
    m_authoritySetValue.push(L);
    // A set that went with its block is the argument error, not a stale write.
    CIdSet* set = static_cast<CIdSet*>(luaCheckClassArgument(L, &g_CIdSetClassInfo, lua_gettop(L)));
    lua_settop(L, -2);
    update(set, int32_t(participant - 1), *pool);
}

// ---------------------------------------------------------------- Lua class "CAuthoritySetProcess"

paLuaClassInfo g_CAuthoritySetProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAuthoritySetProcess, g_CAuthoritySetProcessRegistration);

namespace {

CAuthoritySetProcess* checkProcess(lua_State* L)
{
    return static_cast<CAuthoritySetProcess*>(luaCheckSelf(L, &g_CAuthoritySetProcessClassInfo, 1));
}

bool noValue(const CAuthoritySetProcess&) { return false; }

void setAuthoritySet(CAuthoritySetProcess& process, lua_State* L, const paLuaRef& value)
{
    value.push(L);
    process.luaSetAuthoritySet(L, lua_gettop(L));
    lua_settop(L, -2);
}

int updateProcess(lua_State* L)
{
    const paLuaCurrentState current(L);
    checkProcess(L)->luaUpdate(L, 2, 3);
    return 0;
}

} // namespace

void luaRegisterCAuthoritySetProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIdSetRegistration);
    luaRunClassRegistration(scope, g_CAuthorityInfoRegistration);
    luaBeginClass<CAuthoritySetProcess>(scope, "CAuthoritySetProcess")
        .ownedConstructor<>()
        // The typed setter with a placeholder getter, then the getter that
        // pushes the held Lua value replaces the placeholder.
        .property("authoritySet", &noValue, &setAuthoritySet)
        .rawProperty("authoritySet", &CAuthoritySetProcess::luaGetAuthoritySet)
        .rawFunction("update", &updateProcess);
}
