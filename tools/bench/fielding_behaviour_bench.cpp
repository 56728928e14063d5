// The behaviour stage and the avoidance point, run by hand:
//   build/bench/tools/bench/fielding_bench --benchmark_filter=Behaviour
// Controller selection and update of 17 players (15 and 2 umpires) with a
// trivial Lua controller, per step (aim: 100 us); computeAvoidancePoint
// among 22 obstacles, per call (aim: 1 us).
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/fielding/control/paAvoidanceSteering.h"
#include "game/sim/actions/CFlowchartPool.h"
#include "game/sim/objects/CController.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/support/lua_bridge_state.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <new>

namespace {

const char* const kBehaviourBenchScript = R"lua(
    for _, T in ipairs({CPermanentName, CBehaviourTableHandle, CControllerHandle, CGamerContext, CFlowchartMask}) do
        InitIdPoolType(T)
    end
    local ids = CIdManager()
    local players = CIdList(ids)
    for _ = 1, 17 do players:insert(ids:allocateId(0)) end
    local tables, flowcharts = CBehaviourTablePool(1), CFlowchartPool(1)
    local ai = tables:alloc()
    local chart = flowcharts:alloc()
    chart:setCondition(chart:addPredicate("Busy"), 5, true)
    chart:addPredicate("Trivial")
    ai:insertFlowchart("Field", chart)
    local function pool(T) return CIdPool[T](32) end
    local behaviours, wanted, handles = pool(CPermanentName), pool(CPermanentName), pool(CBehaviourTableHandle)
    local masks, controllers, contexts = pool(CFlowchartMask), pool(CControllerHandle), pool(CGamerContext)
    local authority = CIdSet()
    for _, id in players:iter() do
        behaviours:insert(id, CPermanentName("Field"), ids)
        handles:insert(id, CBehaviourTableHandle(), ids)
        masks:insert(id, CFlowchartMask(), ids)
        controllers:insert(id, CControllerHandle(), ids)
        contexts:insert(id, CGamerContext(), ids)
        authority:insert(id)
    end
    local handle = CBehaviourTableHandle(); handle.handle = 1
    for _, id in players:iter() do handles:set(id, handle) end
    local Trivial = {}
    Trivial.__index = Trivial
    setmetatable(Trivial, {__call = function(cls)
        local self = setmetatable({}, cls)
        CLuaController.init(self, "Trivial")
        return self
    end})
    function Trivial:update() return self, false end
    CController.registerController("Trivial", Trivial)
    local choose = CControllerSelectProcess(ids)
    choose.behaviourTableHandlePool, choose.flowchartConditionInstancePool = handles, masks
    choose.behaviourNamePool, choose.behaviourTablePool = behaviours, tables
    choose.flowchartPool, choose.controllerNamePool = flowcharts, wanted
    run = CControllerUpdateProcess()
    run.gamerContextPool, run.authoritySet, run.controllerPool, run.controllerNamePool =
        contexts, authority, controllers, wanted
    run.stayInCurrentSet, run.preferCurrentSet, run.obeySwitchingGracePeriodSet = CIdSet(), CIdSet(), CIdSet()
    local first, second = {}, {}
    local now = Time.FromSeconds(1)
    function step()
        choose:update(players, ids, state)
        run:update(players, ids, nil, first, nil, second, false, state, nil, 0.016, now, nil)
    end
)lua";

void BM_BehaviourSelectAndUpdate17Players(benchmark::State& bench)
{
    lua_State* L = tvtest::openLuaState(luaRunAllClassRegistrations, luaRegisterCIdManager, luaRegisterCIdListBase,
                                        luaRegisterBitMasks, luaRegisterVec2, luaRegisterTime, luaRegisterFlowchartPools);
    CGameEntityManager* state = new CGameEntityManager();
    luaPushObjectHandle(L, state);
    lua_setglobal(L, "state");
    if (luaL_dostring(L, "for k, v in pairs(native) do _G[k] = v end") != 0 ||
        luaL_dostring(L, kBehaviourBenchScript) != 0) {
        bench.SkipWithError(lua_tostring(L, -1));
        delete state;
        CController::destroyRegistry();
        tvtest::closeLuaState(L);
        return;
    }
    for (auto _ : bench) {
        lua_getglobal(L, "step");
        if (lua_pcall(L, 0, 0, 0) != 0) {
            bench.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    luaL_dostring(L, "run:dispose() run = nil collectgarbage()");
    delete state;
    CController::destroyRegistry();
    tvtest::closeLuaState(L);
}
BENCHMARK(BM_BehaviourSelectAndUpdate17Players);

// 22 players on a field, the mover heading through them.
void BM_BehaviourAvoidancePoint22Obstacles(benchmark::State& bench)
{
    constexpr int32_t kPlayers = 23;
    CIdManager ids;
    for (int32_t i = 0; i < kPlayers; ++i)
        ids.allocateId(0);
    void* obstacleBlock = paAllocAligned(CIdPool::totalSize(32, int32_t(sizeof(CObstacle))), 16);
    void* positionBlock = paAllocAligned(CIdPool::totalSize(32, int32_t(sizeof(CPositionInfo))), 16);
    CIdPool* obstacles = ::new (obstacleBlock) CIdPool(32, int32_t(sizeof(CObstacle)));
    CIdPool* positions = ::new (positionBlock) CIdPool(32, int32_t(sizeof(CPositionInfo)));
    for (uint8_t id = 0; id < kPlayers; ++id) {
        CObstacle o{};
        o.avoidanceRadius = 1.0f;
        *static_cast<CObstacle*>(obstacles->insert(id, &ids)) = o;
        const float x = float(id % 5) * 3.0f - 6.0f;
        const float z = float(id / 5) * 4.0f + 2.0f;
        *static_cast<CPositionInfo*>(positions->insert(id, &ids)) =
            CPositionInfo{id == 0 ? vec2{0.1f, 0.0f} : vec2{x, z}, vec2{0.0f, 1.0f}};
    }
    int32_t valid = 0;
    for (auto _ : bench) {
        const paAvoidanceDetour d = computeAvoidancePoint({0.0f, 30.0f}, 0, 0.0f, obstacles, positions, nullptr);
        valid += d.valid ? 1 : 0;
        benchmark::DoNotOptimize(d);
    }
    benchmark::DoNotOptimize(valid);
    paFree(obstacleBlock);
    paFree(positionBlock);
}
BENCHMARK(BM_BehaviourAvoidancePoint22Obstacles);

} // namespace
