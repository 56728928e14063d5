#pragma once
// Refreshes each listed object's cutscene transform from its actor's "Head"
// joint: the ground position of the joint and the ground part of its z axis.
// An object without a transform, an actor model, a live skeleton or a head
// is skipped. Scripts also reach the cutscene obstruction test through this
// class's registration (paObstructingView.h).
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/state/paProcessSlots.h"

#include <cstdint>

class CIdList;
class CIdManager;
class CIdPool;

class CCutsceneTransformUpdateProcess {
public:
    // ORDER: the properties.
    enum Slot : int32_t { kCutsceneTransformPool, kActorModelPool, kSlotCount };

    // The manager is type-tested by the binding and not kept.
    explicit CCutsceneTransformUpdateProcess(CIdManager* checked);
    CCutsceneTransformUpdateProcess(const CCutsceneTransformUpdateProcess&) = delete;
    CCutsceneTransformUpdateProcess& operator=(const CCutsceneTransformUpdateProcess&) = delete;

    // For each id of the list in order: transforms of CCutsceneTransform,
    // actorModels of CActorModel records.
    static void update(CIdPool* transforms, const CIdPool* actorModels, const CIdList& ids);

    int luaGet(lua_State* L, int32_t slot) { return m_values.get(L, slot); }
    void luaSet(lua_State* L, int32_t slot, int index) { m_values.set(L, slot, index); }
    void luaUpdate(lua_State* L, const CIdList& ids);

private:
    paProcessSlotValues<kSlotCount> m_values;
};

PA_LUA_CLASS(CCutsceneTransformUpdateProcess, g_CCutsceneTransformUpdateProcessClassInfo);
extern int32_t g_CCutsceneTransformUpdateProcessRegistration;
// The class and the global function "getGameObjectsObstructingView".
void luaRegisterCCutsceneTransformUpdateProcess(paLuaTableScope& scope);
