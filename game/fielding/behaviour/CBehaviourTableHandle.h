#pragma once
// Which behaviour table a player uses, one record per player in the pool
// "behaviourTableHandlePool". The table is named by its index in its
// CBehaviourTablePool plus one (0: none): the record lives in game-state
// memory, which is copied as bytes, so it holds no address.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CBehaviourTableHandle {
    uint32_t table = 0;
};
static_assert(sizeof(CBehaviourTableHandle) == 4, "CBehaviourTableHandle is 4 bytes");

PA_LUA_VALUE_CLASS(CBehaviourTableHandle, g_CBehaviourTableHandleClassInfo);
// Binds "CBehaviourTableHandle" (property `handle`: the 1-based index of the
// table in its pool, nil for none).
extern int32_t g_CBehaviourTableHandleRegistration;
void luaRegisterCBehaviourTableHandle(paLuaTableScope& scope);

// The root's entry "CBehaviourTable": the per-player behaviour records
// (CBehaviourTableHandle, CControllerHandle, CGamerContext, CPermanentName);
// the table's own class is bound with its pool.
void luaRegisterBehaviourRecords(paLuaTableScope& scope);
