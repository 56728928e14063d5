#include "game/players/bat/CBatEntity.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paStatePools.h"
#include "game/players/records/paRecordProperties.h"
#include "game/sim/state/CAuthorityInfo.h"
#include "game/sim/state/CGameEntityManager.h"

void CBatEntity::setOwnerId(uint8_t id, Time time)
{
    ownerId = id;
    if (id != kNone)
        lastOwnerId = id;
    ownerChangeTime = time;
}

void CBatEntity::onWipe(Time time)
{
    ownerId = kNone;
    lastOwnerId = kNone;
    ownerChangeTime = time;
}

bool CBatEntity::hasAuthority(int32_t machine, const CIdPool* authorityPool) const
{
    const uint8_t holder = ownerId != kNone ? ownerId : lastOwnerId;
    if (holder == kNone)
        return true;
    const CAuthorityInfo* info = findPoolRecord<CAuthorityInfo>(authorityPool, holder);
    return info && info->hasAuthority(machine);
}

// ---------------------------------------------------------------- Lua class "CBatEntity"

paLuaClassInfo g_CBatEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBatEntity, g_CBatEntityRegistration);

namespace {

using B = CBatEntity;

// The state's authority records; a state without them is the script's
// error, not an answer.
const CIdPool* authorityPool(lua_State* L, CGameEntityManager* state)
{
    const CIdPool* pool = findStatePool(state, "authorityInfoPool", int32_t(sizeof(CAuthorityInfo)));
    if (!pool)
        luaL_error(L, "CBatEntity: the game state has no \"authorityInfoPool\" of CAuthorityInfo");
    return pool;
}

bool batEntityHasAuthority(const B& b, lua_State* L, paLuaChecked<luaCheckParticipant> machine,
                           CGameEntityManager* state)
{
    return b.hasAuthority(machine.value, authorityPool(L, state));
}
void batEntityOnWipe(B& b, CGameEntityManager*, Time time) { b.onWipe(time); }
void batEntityReset(B&) {}
void batEntitySetOwnerId(B& b, paLuaId id, Time time, CGameEntityManager*) { b.setOwnerId(id.value, time); }
paLuaId batEntityGetOwnerId(const B& b) { return paLuaId{b.ownerId}; }
paLuaId batEntityGetLastOwnerId(const B& b) { return paLuaId{b.lastOwnerId}; }
Time batEntityGetOwnerIdChangeTime(const B& b) { return b.ownerChangeTime; }
void batEntityClearOwnerId(B& b) { b.clearOwnerId(); }

} // namespace

void luaRegisterCBatEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGameEntityManagerRegistration);
    luaBeginValueClass<B>(scope, "CBatEntity", 0, luaConstructValue<B>)
        .method("hasAuthority", &batEntityHasAuthority)
        .method("onWipe", &batEntityOnWipe)
        .method("reset", &batEntityReset)
        .method("setOwnerId", &batEntitySetOwnerId)
        .method("getOwnerId", &batEntityGetOwnerId)
        .method("getLastOwnerId", &batEntityGetLastOwnerId)
        .method("getOwnerIdChangeTime", &batEntityGetOwnerIdChangeTime)
        .method("clearOwnerId", &batEntityClearOwnerId)
        .property("ownerId", &batEntityGetOwnerId)
        .property("lastOwnerId", &batEntityGetLastOwnerId);
}
