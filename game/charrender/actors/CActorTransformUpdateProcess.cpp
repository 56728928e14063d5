/*
 * Copies the simulated position and facing of each listed id into its actor transform, which then
 * places the skeleton. A script sets the two pool slots and calls update(idList), which reaches
 * luaUpdate; that fetches both pools and hands them to the static update. The static update uses
 * no Lua and reports a missing record by its id, which luaUpdate turns into a Lua error.
 */
#include "game/charrender/actors/CActorTransformUpdateProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/charrender/actors/CActorTransform.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlotBinding.h"

namespace {

// ORDER: CActorTransformUpdateProcess::Slot.
const paProcessSlot kActorTransformSlots[] = {
    {"actorTransformPool", &g_CActorTransformClassInfo, nullptr},
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
};

} // namespace

CActorTransformUpdateProcess::CActorTransformUpdateProcess(CIdManager*)
    : m_values("CActorTransformUpdateProcess", kActorTransformSlots)
{
}

int32_t CActorTransformUpdateProcess::update(CIdPool* transforms, const CIdPool* positions, const CIdList& ids)
{
    const int32_t count = ids.usedCount();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t id = ids.at(i);
        CActorTransform* transform = findPoolRecord<CActorTransform>(transforms, id);
        const CPositionInfo* position = findPoolRecord<CPositionInfo>(positions, id);
        // Stops at the first id that lacks either record; the ids before it have been updated
        // already and stay so. With ids 4, 9, 2 and no position for 9, the transform of 4 is set,
        // that of 2 is not, and 9 is returned.
        if (!transform || !position)
            return id;
        transform->setTransform(position->position, position->facing);
    }
    // An id is a uint8_t, so -1 cannot be mistaken for one, and id 0 can still be reported as
    // missing.
    return -1;
}

void CActorTransformUpdateProcess::luaUpdate(lua_State* L, const CIdList& ids)
{
    CIdPool* transforms = m_values.fetchPool(L, kActorTransformPool, int32_t(sizeof(CActorTransform)));
    const CIdPool* positions = m_values.fetchPool(L, kPositionInfoPool, int32_t(sizeof(CPositionInfo)));
    const int32_t missing = update(transforms, positions, ids);
    if (missing >= 0)
        luaL_error(L, "CActorTransformUpdateProcess.update: id %d has no actor transform or position record", missing);
}

// ---------------------------------------------------------------- Lua class "CActorTransformUpdateProcess"

paLuaClassInfo g_CActorTransformUpdateProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCActorTransformUpdateProcess, g_CActorTransformUpdateProcessRegistration);

namespace {

// The list is copied: the records' setTransform runs no script, but the
// copy keeps the walk independent of the list's userdata.
void actorTransformUpdate(CActorTransformUpdateProcess& process, lua_State* L, CIdList* ids)
{
    const CIdList copy = *ids;
    process.luaUpdate(L, copy);
}

} // namespace

void luaRegisterCActorTransformUpdateProcess(paLuaTableScope& scope)
{
    using P = CActorTransformUpdateProcess; // the class TV_PROCESS_SLOT binds
    // The record classes come first, since the two pool slots are tied to their class infos.
    luaRunClassRegistration(scope, g_CActorTransformRegistration);
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaBeginClass<P>(scope, "CActorTransformUpdateProcess")
        .ownedConstructor<CIdManager*>()
        TV_PROCESS_SLOT("actorTransformPool", P::kActorTransformPool)
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
        .method("update", &actorTransformUpdate);
}
