#pragma once
// The scripts' pair of functions that make actions and set them up: `create`
// (an action name -> a new action table) and `initialise`, which the native
// initialiseAction calls. Both are held by registry references, released
// when the factory goes.
//
// The actions folder: actions (CActionContext, this factory, CActionName);
// flowcharts (CFlowchart, CFlowchartPool); behaviour tables (CBehaviourTable,
// CBehaviourTablePool); the scale pool's element CScaleInfo; in detail/
// paItemPoolBinding.h and CInterpolativeAttributeModifierStack.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaTable.h"
#include "game/sim/ids/CGuid.h"

#include <cstdint>

class CGameEntityManager;

class CActionFactory {
public:
    CActionFactory(lua_State* L, int createIndex, int initialiseIndex);
    ~CActionFactory();
    CActionFactory(const CActionFactory&) = delete;
    CActionFactory& operator=(const CActionFactory&) = delete;

    // Calls initialise(state, objectId or nil for 128, guid or nil when zero,
    // the action table at actionIndex) for one result, which it discards.
    // Runs script code: call it where a Lua error may be raised.
    void initialiseAction(lua_State* L, CGameEntityManager* state, uint8_t objectId, CGuid guid, int actionIndex) const;

    const paLuaRef& create() const { return m_create; }
    const paLuaRef& initialise() const { return m_initialise; }

private:
    paLuaRef m_create;
    paLuaRef m_initialise;
};

PA_LUA_CLASS(CActionFactory, g_CActionFactoryClassInfo);
extern int32_t g_CActionFactoryRegistration;
void luaRegisterCActionFactory(paLuaTableScope& scope);
