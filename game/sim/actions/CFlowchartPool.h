#pragma once
// The game-state pools of flowcharts and of the fielding behaviour tables:
// each a paBlockPool laid out as one fetch record (a 16-byte header, the
// items, an in-use bitmap), made with its number of items.
#include "engine/core/containers/paBlockPool.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CFlowchartPool : public paBlockPool {
public:
    // 16 + round16(n x 5,136) + the bitmap, rounded up to 16.
    static int32_t fetchSizeFor(int32_t items);
};

PA_LUA_CLASS(CFlowchartPool, g_CFlowchartPoolClassInfo);
// Binds "CFlowchartPool" and "CBehaviourTablePool" (with their items'
// classes). Not on the registration list: the registration root runs it
// last of all.
void luaRegisterFlowchartPools(paLuaTableScope& scope);
void luaRegisterCFlowchartPool(paLuaTableScope& scope);
