/*
 * Runs the id-pool merge in place on the caller's thread: update fetches the pools and the id
 * manager from the process's slots, lines them up as the kernel's buffers, has them checked and
 * then merges into the combined pool. The slot table, the Slot enum and the bound property names
 * describe the same slots, so their order must agree. The manager is kept at construction, while
 * the three pools must be set as properties before update is called.
 */
#include "game/fielding/conditions/CFlowchartConditionInstanceMergeProcess.h"

#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/ids/paIdPoolMerge.h"
#include "engine/core/jobs/paJob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/state/paProcessSlotBinding.h"

namespace {

// ORDER: CFlowchartConditionInstanceMergeProcess::Slot.
const paProcessSlot kMergeSlots[] = {
    {"playerFlowchartConditionInstancePool", &g_CFlowchartMaskClassInfo, nullptr},
    {"umpireFlowchartConditionInstancePool", &g_CFlowchartMaskClassInfo, nullptr},
    {"flowchartConditionInstancePool", &g_CFlowchartMaskClassInfo, nullptr},
    {"the id manager", nullptr, &g_CIdManagerClassInfo},
};

} // namespace

CFlowchartConditionInstanceMergeProcess::CFlowchartConditionInstanceMergeProcess(lua_State* L,
                                                                                 const paLuaAny& manager)
    : m_values("CFlowchartConditionInstanceMergeProcess", kMergeSlots)
{
    // Nil is refused here, so a missing manager fails when the process is made and not at the
    // first update.
    if (lua_isnil(L, manager.index))
        luaL_error(L, "CFlowchartConditionInstanceMergeProcess: the id manager is nil");
    m_values.set(L, kManager, manager.index);
}

void CFlowchartConditionInstanceMergeProcess::luaUpdate(lua_State* L)
{
    // The buffers of the merge: the manager, the combined pool (its own
    // base), the player and the umpire pools; the combined pool again out.
    void* data[4];
    int32_t sizes[4];
    // The kernel goes by position: base first, then the pools laid over it in turn. With id 5 in
    // both source pools the player mask is written first and the umpire mask over it, so swapping
    // the last two would let the player mask win.
    static const int32_t kOrder[4] = {kManager, kFlowchartConditionInstancePool,
                                      kPlayerFlowchartConditionInstancePool, kUmpireFlowchartConditionInstancePool};
    data[0] = m_values.fetch(L, kManager);
    sizes[0] = CIdManager::kFetchSize;
    for (int32_t i = 1; i < 4; ++i) {
        CIdPool* pool = m_values.fetchPool(L, kOrder[i], int32_t(sizeof(CFlowchartMask)));
        data[i] = pool;
        sizes[i] = pool->getTotalSize();
    }
    // Output and base share one address, so ids that neither source pool holds keep their masks
    // where they are.
    void* out[1] = {data[1]};
    const int32_t outSizes[1] = {sizes[1]};
    paJobFault fault;
    // luaL_error does not return, so the kernel below runs just on buffers that passed the check.
    if (!checkIdPoolMergeBuffers(data, sizes, 4, out, outSizes, 1, &fault))
        luaL_error(L, "CFlowchartConditionInstanceMergeProcess: %s", fault.text);
    idPoolMergeKernel(data, sizes, 4, out, outSizes, 1);
}

// ---------------------------------------------------------------- Lua class "CFlowchartConditionInstanceMergeProcess"

paLuaClassInfo g_CFlowchartConditionInstanceMergeProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFlowchartConditionInstanceMergeProcess,
                    g_CFlowchartConditionInstanceMergeProcessRegistration);

namespace {

void mergeUpdate(CFlowchartConditionInstanceMergeProcess& process, lua_State* L) { process.luaUpdate(L); }

} // namespace

void luaRegisterCFlowchartConditionInstanceMergeProcess(paLuaTableScope& scope)
{
    using P = CFlowchartConditionInstanceMergeProcess; // the class TV_PROCESS_SLOT binds
    // The slots name the mask's class info, so the flowchart registration runs ahead of this
    // class.
    luaRunClassRegistration(scope, g_CFlowchartRegistration);
    luaBeginClass<P>(scope, "CFlowchartConditionInstanceMergeProcess")
        .ownedConstructor<lua_State*, paLuaAny>()
        TV_PROCESS_SLOT("playerFlowchartConditionInstancePool", P::kPlayerFlowchartConditionInstancePool)
        TV_PROCESS_SLOT("umpireFlowchartConditionInstancePool", P::kUmpireFlowchartConditionInstancePool)
        TV_PROCESS_SLOT("flowchartConditionInstancePool", P::kFlowchartConditionInstancePool)
        .method("update", &mergeUpdate);
}
