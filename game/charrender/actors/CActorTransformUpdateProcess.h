#pragma once
// Places each listed person where the simulation has them: the actor
// transform of each id takes the position and facing of its position record.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;
class CIdPool;

class CActorTransformUpdateProcess {
public:
    // ORDER: the properties.
    enum Slot : int32_t { kActorTransformPool, kPositionInfoPool, kSlotCount };

    // The manager is type-tested by the binding and not kept.
    explicit CActorTransformUpdateProcess(CIdManager* checked);
    CActorTransformUpdateProcess(const CActorTransformUpdateProcess&) = delete;
    CActorTransformUpdateProcess& operator=(const CActorTransformUpdateProcess&) = delete;

    // For each id in list order, setTransform of its CActorTransform with
    // its CPositionInfo; the id of the first missing record, or -1.
    static int32_t update(CIdPool* transforms, const CIdPool* positions, const CIdList& ids);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CActorTransformUpdateProcess, g_CActorTransformUpdateProcessClassInfo);
extern int32_t g_CActorTransformUpdateProcessRegistration;
// CActorTransformUpdateProcess(idManager): actorTransformPool and
// positionInfoPool (read and write), update(idList); an id without both
// records is a Lua error.
void luaRegisterCActorTransformUpdateProcess(paLuaTableScope& scope);
