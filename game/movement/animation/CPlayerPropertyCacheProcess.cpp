/*
 * Mirrors position and velocity records into the players' script tables, and removes the copies
 * again. Both passes check the manager, copy the id list and go through pushObjectTable, which
 * leaves one table on the Lua stack on success and nothing on failure. The fields are snapshots:
 * they don't follow later changes to the records and stay until the next update or clear.
 */
#include "game/movement/animation/CPlayerPropertyCacheProcess.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/objects/CGameObject.h"
#include "game/sim/objects/CGameObjectManager.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/paProcessSlotBinding.h"

namespace {

// ORDER: CPlayerPropertyCacheProcess::Slot.
const paProcessSlot kPlayerPropertyCacheProcessSlots[] = {
    {"positionInfoPool", &g_CPositionInfoClassInfo, nullptr},
    {"velocityInfoPool", &g_CVelocityInfoClassInfo, nullptr},
};

// Matched by position with the values array in luaUpdate. luaClear walks this same list, so a
// field added here is cleared as well, but luaUpdate's array and loop count must grow with it.
const char* const kCachedFields[3] = {"pos", "facing", "velocity"};

// Pushes the Lua value of object id when it is a table (the game object's
// script table): true, else pushes nothing.
bool pushObjectTable(lua_State* L, int objectsIndex, uint8_t id)
{
    const auto* objects = static_cast<const CGameObjectManager*>(
        luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex));
    CGameObject* object = objects->getGameObject(id);
    if (!object)
        return false;
    object->push(L);
    if (lua_istable(L, -1))
        return true;
    // Setting the top to -2 pops one value, so the failing path leaves the stack as it found it.
    lua_settop(L, -2);
    return false;
}

} // namespace

CPlayerPropertyCacheProcess::CPlayerPropertyCacheProcess(const CIdManager&)
    : m_values("CPlayerPropertyCacheProcess", kPlayerPropertyCacheProcessSlots)
{
}

void CPlayerPropertyCacheProcess::luaUpdate(lua_State* L, const CIdList& given, int objectsIndex)
{
    luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex);
    const CIdList ids = given;
    // Raw sets run no script code, so the pools stay where they are.
    auto* positions = static_cast<CIdPool*>(m_values.fetch(L, kPositionInfoPool));
    // Fetched before the loop, so an unset pool is an error even when the list is empty.
    auto* velocities = static_cast<CIdPool*>(m_values.fetch(L, kVelocityInfoPool));
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        const uint8_t id = ids.ids[i];
        const CPositionInfo* position = findPoolRecord<CPositionInfo>(positions, id);
        const CVelocityInfo* velocity = findPoolRecord<CVelocityInfo>(velocities, id);
        // pushObjectTable has to be the last test: it is the one that leaves a value on the stack,
        // and continue pops nothing.
        if (!position || !velocity || !pushObjectTable(L, objectsIndex, id))
            continue;
        const vec2 values[3] = {position->position, position->facing, velocity->velocity};
        for (int32_t f = 0; f < 3; ++f) {
            // The value lies at -1 and the table at -2. The set takes the value off, so the table
            // is on top again for the next field.
            luaPushValue(L, values[f]);
            luaRawSetFieldFromTop(L, -2, kCachedFields[f]);
        }
        // Pops the table; otherwise the stack would grow by one for each player.
        lua_settop(L, -2);
    }
}

// Uses no pools, so it also clears players whose records are already gone.
void CPlayerPropertyCacheProcess::luaClear(lua_State* L, const CIdList& given, int objectsIndex)
{
    luaCheckClassArgument(L, &g_CGameObjectManagerClassInfo, objectsIndex);
    const CIdList ids = given;
    for (int32_t i = 0; i < ids.usedCount(); ++i) {
        if (!pushObjectTable(L, objectsIndex, ids.ids[i]))
            continue;
        for (const char* field : kCachedFields) {
            lua_pushnil(L);
            luaRawSetFieldFromTop(L, -2, field);
        }
        lua_settop(L, -2);
    }
}

// ---------------------------------------------------------------- Lua class "CPlayerPropertyCacheProcess"

paLuaClassInfo g_CPlayerPropertyCacheProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerPropertyCacheProcess, g_CPlayerPropertyCacheProcessRegistration);

namespace {

// update(ids, objects) and clear(ids, objects); the stack: self 1, ids 2, objects 3.
void propertyCacheUpdate(CPlayerPropertyCacheProcess& process, lua_State* L, CIdList* ids, paLuaAny objects)
{
    process.luaUpdate(L, *ids, objects.index);
}
void propertyCacheClear(CPlayerPropertyCacheProcess& process, lua_State* L, CIdList* ids, paLuaAny objects)
{
    process.luaClear(L, *ids, objects.index);
}

} // namespace

void luaRegisterCPlayerPropertyCacheProcess(paLuaTableScope& scope)
{
    using P = CPlayerPropertyCacheProcess; // the class TV_PROCESS_SLOT binds
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CGameObjectManagerRegistration);
    // The slot names must agree with kPlayerPropertyCacheProcessSlots and the Slot enum.
    luaBeginClass<P>(scope, "CPlayerPropertyCacheProcess")
        .ownedConstructor<const CIdManager&>()
        TV_PROCESS_SLOT("positionInfoPool", P::kPositionInfoPool)
        TV_PROCESS_SLOT("velocityInfoPool", P::kVelocityInfoPool)
        .method("update", &propertyCacheUpdate)
        .method("clear", &propertyCacheClear);
}
