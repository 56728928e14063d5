#include "game/sim/state/detail/CAuthoritySetProcess.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CAuthorityInfo.h"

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

void CAuthoritySetProcess::luaSetAuthoritySet(lua_State* L, int index)
{
    if (!lua_isnil(L, index) && !luaToClassInstance(L, &g_CIdSetClassInfo, index))
        luaL_error(L, "CAuthoritySetProcess: authoritySet must be a CIdSet");
    m_authoritySetValue.assignFromStack(L, index);
}

void CAuthoritySetProcess::luaUpdate(lua_State* L, int32_t participant, const CIdPool& pool)
{
    if (m_authoritySetValue.isNone())
        luaL_error(L, "CAuthoritySetProcess: authoritySet is not set");
    m_authoritySetValue.push(L);
    // A set that went with its block is the argument error, not a stale write.
    CIdSet* set = static_cast<CIdSet*>(luaCheckClassArgument(L, &g_CIdSetClassInfo, lua_gettop(L)));
    lua_settop(L, -2);
    update(set, participant, pool);
}

// ---------------------------------------------------------------- Lua class "CAuthoritySetProcess"

paLuaClassInfo g_CAuthoritySetProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAuthoritySetProcess, g_CAuthoritySetProcessRegistration);

namespace {

const paLuaRef& authoritySet(const CAuthoritySetProcess& process) { return process.getAuthoritySetValue(); }

void setAuthoritySet(CAuthoritySetProcess& process, lua_State* L, const paLuaRef& value)
{
    value.push(L);
    process.luaSetAuthoritySet(L, lua_gettop(L));
    lua_settop(L, -2);
}

const CIdPool* authorityPoolArg(lua_State* L, int index)
{
    const paLuaClassInfo* poolClass = luaUserdataClass(L, index);
    if (!poolClass || poolClass->elementClass != &g_CAuthorityInfoClassInfo)
        luaL_argerror(L, index, "a pool of CAuthorityInfo expected");
    return static_cast<const CIdPool*>(luaCheckClassArgument(L, poolClass, index));
}

// update(participant, pool)
void updateProcess(CAuthoritySetProcess& process, lua_State* L, paLuaChecked<luaCheckParticipant> participant,
                   paLuaChecked<authorityPoolArg> pool)
{
    process.luaUpdate(L, participant, *pool.value);
}

} // namespace

void luaRegisterCAuthoritySetProcess(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CIdSetRegistration);
    luaRunClassRegistration(scope, g_CAuthorityInfoRegistration);
    luaBeginClass<CAuthoritySetProcess>(scope, "CAuthoritySetProcess")
        .ownedConstructor<>()
        .property("authoritySet", &authoritySet, &setAuthoritySet)
        .method("update", &updateProcess);
}
