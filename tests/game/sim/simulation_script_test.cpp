#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CSimulationRequest.h"
#include "tests/game/sim/sim_lua_fixture.h"
#include "tests/game/sim/sim_request_fixture.h"

#include <gtest/gtest.h>

namespace {

class SimulationStateScript : public tvtest::SimLuaTest {};

// The script request's wire form in this test: its table's "id".
int32_t s_moveTypeId = -1;
bool serialiseMove(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
{
    paSerialiser& s = *context.serialiser;
    if (s.isReading())
        return false; // one machine: nothing comes back
    CSimulationRequest* request = dynamic_cast<CSimulationRequest*>(static_cast<CRequest*>(*object));
    if (!request)
        return false;
    lua_State* L = currentLuaState; // this marshaller was built without a Lua state
    request->push(L);
    lua_getfield(L, -1, "id");
    int32_t id = int32_t(lua_tointeger(L, -1));
    lua_settop(L, -3);
    serialiseInt32(s, &id);
    return s.isOk();
}
void registerMoveRequest(CMarshallingRegistrar& registrar)
{
    registrar.registerMessageType("CMoveRequest", serialiseMove, [](int32_t index) { s_moveTypeId = index; });
}

// What the game's scripts do with these classes, end to end on one machine:
// build the solid state, hand out ids, work out authority, and advance the
// solid and tentative states with script requests through the package manager.
TEST_F(SimulationStateScript, AScriptBuildsAndAdvancesAWholeSimulation)
{
    simtest::Types types(&registerMoveRequest);
    lockstep::Machine machine(&types.marshaller, 0);
    lua_pushinteger(L, s_moveTypeId);
    lua_setglobal(L, "moveTypeId");
    luaPushObjectHandle(L, machine.manager);
    lua_setglobal(L, "manager");
    luaPushValue(L, machine.network);
    lua_setglobal(L, "network");
    EXPECT_EQ(tvtest::runLua(L, R"(

        sim = CSimulation()
        state = sim.solidState
        -- members, allocated and decorated at set-up
        InitIdPoolType(CAuthorityInfo)
        InitIdPoolType(CPositionInfo)
        members = {}
        local function member(class, name, ...)
            local at = CGameEntityManager.allocFromGameState(class, ..., state, name)
            CGameEntityManager.decorate(members, state, class, nil, name, at)
        end
        member(CGuidManager, "guids", 1)
        member(CIdPool[CAuthorityInfo], "authorityInfoPool", 16)
        member(CIdPool[CPositionInfo], "positionInfoPool", 16)
        member(CSidePair[CSide], "gamerSideEntity")
        members.gamerSideEntity(state):get(1).side = ESide.Home:toInt()

        ids = CIdManager()
        for i = 0, 3 do ids:allocateId(0) end
        local authority = members.authorityInfoPool(state)
        authority:insert(0, CAuthorityInfo(1), ids)
        authority:insert(1, CAuthorityInfo(2), ids)
        authority:insert(2, CAuthorityInfo(1), ids)
        local start = CPositionInfo()
        start:set(vec2(1, 2), vec2(0, 1))
        members.positionInfoPool(state):insert(2, start, ids)   -- pool elements cross as copies

        -- a request that moves object 2 and names what it made
        Move = {__type = "CMoveRequest", __type_id = moveTypeId}
        Move.__index = Move
        function Move:validate(time, s) return members.authorityInfoPool(s):get(self.id) ~= nil end
        function Move:apply(time, s, out)
            local pool = members.positionInfoPool(s)
            local position = pool:get(self.id)
            position:addImpulse(vec2(1, 0))
            pool:set(self.id, position)
            out[#out + 1] = tostring(members.guids(s):alloc())
        end
        function move(id)
            local r = setmetatable({id = id}, Move)
            CSimulationRequest.init(r)
            return r
        end

        O, N = {}, {}
        -- one step, in two halves around the network's receive and send
        function beginStep(time)
            manager:receivePackages(network)
            local list, predicted = sim:beginPackage(manager, network, time)
            assert(not list.isPredicted and predicted.isPredicted)
            list:add(move(2))
            sim:endPackage(manager, network)
            manager:sendOutgoingPackages(time, network)
        end
        function endStep(time)
            local solid = CPackageList()
            manager:advanceSolidState(time, solid)
            local index = nil
            repeat
                index = sim:advanceSolidState(index, solid, sim.solidState, O, ids, N)
            until index == nil
            local tentative = CPackageList()
            manager:advanceTentativeState(time, tentative)
            sim:advanceTentativeState(tentative, sim:beginTentativeState(), O, ids, N)
        end
    )"),
              "");
    for (int32_t step = 1; step <= 3; ++step) {
        const Time time = lockstep::stepTime(step);
        machine.network->updateReceive(lockstep::kFrameSeconds, time);
        luaPushValue(L, time);
        lua_setglobal(L, "now");
        ASSERT_EQ(tvtest::runLua(L, "beginStep(now)"), "") << step;
        machine.network->updateSend(lockstep::kFrameSeconds);
        ASSERT_EQ(tvtest::runLua(L, "endStep(now)"), "") << step;
    }
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(#N == 3, #N)
        assert(N[3] == "machine=0, guid=3, predictor=0, derived=0", N[3])
        local position = members.positionInfoPool(sim.solidState):get(2)
        assert(position.position.x == 4 and position.position.y == 2, position.position.x)

        -- authority sets over the solid state's pool
        local process = CAuthoritySetProcess()
        process.authoritySet = CIdSet()
        process:update(1, members.authorityInfoPool(sim.solidState))
        assert(tostring(process.authoritySet) == "[0][2]", tostring(process.authoritySet))

        -- a snapshot, a clone, and back
        sim:snapshotSolidState()
        local clone = sim.solidState:clone()
        local moved = members.positionInfoPool(sim.solidState):get(2)
        moved:addImpulse(vec2(10, 0))
        members.positionInfoPool(sim.solidState):set(2, moved)
        assert(members.positionInfoPool(sim.solidState):get(2).position.x == 14)
        assert(members.positionInfoPool(clone):get(2).position.x == 4)
        sim:restoreSolidState()
        assert(members.positionInfoPool(sim.solidState):get(2).position.x == 4)
        assert(members.gamerSideEntity(clone):get(1).side == 1)
        clone:dispose()
        sim:dispose()
        expectError(function() sim:beginTentativeState() end, "after dispose")
    )"),
              "");
}

} // namespace
