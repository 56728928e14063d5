#include "game/sim/actions/CFlowchartPool.h"

#include "game/sim/actions/CBehaviourTablePool.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/actions/detail/paItemPoolBinding.h"

int32_t CFlowchartPool::fetchSizeFor(int32_t items) { return paBlockPool::getFetchSize(items, CFlowchart::kItemSize); }

// ---------------------------------------------------------------- Lua class "CFlowchartPool"

paLuaClassInfo g_CFlowchartPoolClassInfo;

namespace {

struct FlowchartItems {
    static constexpr int32_t kItemSize = CFlowchart::kItemSize;
    static constexpr const char* kName = "CFlowchartPool";
    static const paLuaClassInfo* poolInfo() { return &g_CFlowchartPoolClassInfo; }
    static const paLuaClassInfo* itemInfo() { return &g_CFlowchartClassInfo; }
    static void initItem(void* item, int32_t index)
    {
        CFlowchart* flowchart = static_cast<CFlowchart*>(item);
        flowchart->reset();
        flowchart->setPoolIndex(index);
    }
    static void emptyItem(void* item) { static_cast<CFlowchart*>(item)->clear(); }
};

} // namespace

void luaRegisterCFlowchartPool(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CFlowchartRegistration);
    // Items hold permanent name ids only.
    auto builder = luaBeginClass<CFlowchartPool>(scope, "CFlowchartPool");
    paItemPoolBinding<FlowchartItems>::bind(builder);
}

void luaRegisterFlowchartPools(paLuaTableScope& scope)
{
    luaRegisterCFlowchartPool(scope);
    luaRegisterCBehaviourTablePool(scope);
}
