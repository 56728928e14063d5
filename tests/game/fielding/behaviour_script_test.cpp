// A script's whole behaviour stage: AI, human and umpire tables with
// controller and flowchart entries, and the four processes over 15 players
// and 2 umpires for a few steps.
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaClass.h"
#include "game/fielding/behaviour/CGamerContext.h"
#include "tests/game/fielding/behaviour_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the whole behaviour stage from one Lua script and then checks in C++ what scripts cannot
// read. The fixture supplies a network of two participants, which the script uses to tell local
// gamers from remote ones. In each step control passes from gamer contexts to the choice of table,
// then to the choice of controller name, and last to the controllers' updates; the processes share
// data through pools keyed by id. The pool of contexts stays a Lua global, so the C++ half can
// find it after the script has ended.
class BehaviourScript : public behaviourtest::BehaviourLuaTest {
protected:
    void SetUp() override
    {
        // The base fixture has to come first: the network is pushed onto its Lua state below, and
        // the script needs the pool classes it registers as globals.
        BehaviourLuaTest::SetUp();
        // This machine is participant 0.
        network = paGameSession::newNetwork(&marshaller, 2, false);
        network->init(0);
        // The script hands this global to pointGamersToObjects, which relies on it to tell whose
        // gamer a player belongs to.
        network->push(L);
        lua_setglobal(L, "network");
    }
    void TearDown() override
    {
        // Lua must let go of the network before it is deleted. Lua finalizes unreachable userdata
        // in one collection and frees it in a later one, hence the two calls.
        ASSERT_EQ(tvtest::runLua(L, "network = nil collectgarbage() collectgarbage()"), "");
        // The fixture owns the network, and the Lua global was just a way to reach it. It goes
        // before the base TearDown takes the rest apart.
        delete network;
        BehaviourLuaTest::TearDown();
    }

    // The network is built on a pointer to this member, so the marshaller has to outlive it;
    // deleting the network in TearDown, before the members are destroyed, ensures that.
    CMarshaller marshaller;
    CNetwork* network = nullptr;
};

// Ids 0 to 14 are fielders and 15 and 16 are umpires. Players 0 and 14 belong to gamers and use
// the human table, which leaves 13 players on the AI table.
TEST_F(BehaviourScript, FifteenPlayersAndTwoUmpiresRunTheirControllers)
{
    // The tables are allocated in the order AI, human, umpire, so handle 2 is the human one. The
    // masks stay blank: Chase asks for condition 1 to be false and matches, while the umpires'
    // first predicate asks for a true condition and falls through to UmpireIdle. Over four steps
    // Watch runs 2 x 4 = 8 times, Chase 13 x 4 = 52 and UmpireIdle 2 x 4 = 8, with one enter per
    // player. Chase returns a Settle with false, so the name is stored but no further pass enters
    // it.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CPermanentName, CBehaviourTableHandle, CControllerHandle, CGamerContext, CFlowchartMask,
                            CGamerControlState, CAuthorityInfo}) do
            InitIdPoolType(T)
        end
        local ids = CIdManager()
        local players, umpires, everyone = CIdList(ids), CIdList(ids), CIdList(ids)
        for i = 1, 17 do
            local id = ids:allocateId(0)
            if i <= 15 then players:insert(id) else umpires:insert(id) end
            everyone:insert(id)
        end
        -- Player 0 is a local gamer's: the human table.
        local members = {}
        local controlsAt = CGameEntityManager.allocFromGameState(CIdPool[CGamerControlState], 32, state,
                                                                 "gamerControlStatePool")
        local authorityAt = CGameEntityManager.allocFromGameState(CIdPool[CAuthorityInfo], 32, state,
                                                                  "authorityInfoPool")
        CGameEntityManager.decorate(members, state, CIdPool[CGamerControlState], nil, "controls", controlsAt)
        CGameEntityManager.decorate(members, state, CIdPool[CAuthorityInfo], nil, "authority", authorityAt)
        local control = CGamerControlState()
        control.localGamerIndex = 1
        members.controls(state):insert(0, control, ids)
        members.authority(state):insert(0, CAuthorityInfo(1), ids)
        -- Player 14 is the other machine's (participant 2): a remote gamer's.
        members.controls(state):insert(14, control, ids)
        members.authority(state):insert(14, CAuthorityInfo(2), ids)
        local gamers = CGamers()
        gamers:pointGamersToObjects(state, network, Time.FromSeconds(0))
        assert(gamers:getGamer(0) ~= nil)

        local tables, flowcharts = CBehaviourTablePool(3), CFlowchartPool(3)
        local ai, human, umpire = tables:alloc(), tables:alloc(), tables:alloc()
        local function pool(T) return CIdPool[T](32) end
        local behaviours, wanted, handles = pool(CPermanentName), pool(CPermanentName), pool(CBehaviourTableHandle)
        local masks, controllers = pool(CFlowchartMask), pool(CControllerHandle)
        contexts = pool(CGamerContext)
        local authority, stay, prefer, obey = CIdSet(), CIdSet(), CIdSet(), CIdSet()
        for _, id in everyone:iter() do
            behaviours:insert(id, CPermanentName(id < 15 and "Field" or "Umpire"), ids)
            handles:insert(id, CBehaviourTableHandle(), ids)
            masks:insert(id, CFlowchartMask(), ids)
            controllers:insert(id, CControllerHandle(), ids)
            contexts:insert(id, CGamerContext(), ids)
            authority:insert(id)
        end

        counts = {}
        local function define(name, handOver)
            local class = {}
            class.__index = class
            setmetatable(class, {__call = function(cls)
                local self = setmetatable({}, cls)
                CLuaController.init(self, name)
                return self
            end})
            function class:onEnter() counts[name .. ":enter"] = (counts[name .. ":enter"] or 0) + 1 end
            function class:update()
                counts[name] = (counts[name] or 0) + 1
                if handOver then return handOver(), false end
            end
            CController.registerController(name, class)
            return class
        end
        local Settle = define("Settle")
        define("Chase", Settle)
        define("Watch")
        define("UmpireIdle")
        -- AI: a flowchart; human: a controller entry; umpires: a flowchart whose
        -- first predicate asks for a condition no umpire has.
        local field = flowcharts:alloc()
        field:setCondition(field:addPredicate("Chase"), 1, false)
        ai:insertFlowchart("Field", field)
        human:insertController("Field", "Watch")
        local map = {}
        CUmpireFlowchart.fillIndexMap(map)
        local umpireChart = flowcharts:alloc()
        umpireChart:setCondition(umpireChart:addPredicate("Chase"), map.isSquareLegUmpire, true)
        umpireChart:addPredicate("UmpireIdle")
        umpire:insertFlowchart("Umpire", umpireChart)

        local context = CGamerContextProcess(ids)
        context.gamers, context.gamerContextPool, context.switchingGracePeriod = gamers, contexts, 0
        local tableSelect = CBehaviourTableSelectProcess(ids)
        tableSelect.umpireTable, tableSelect.humanTable, tableSelect.aiTable = umpire, human, ai
        tableSelect.gamerContextPool, tableSelect.behaviourTableHandlePool = contexts, handles
        tableSelect.behaviourTablePool = tables
        local choose = CControllerSelectProcess(ids)
        choose.behaviourTableHandlePool, choose.flowchartConditionInstancePool = handles, masks
        choose.behaviourNamePool, choose.behaviourTablePool = behaviours, tables
        choose.flowchartPool, choose.controllerNamePool = flowcharts, wanted
        local run = CControllerUpdateProcess()
        run.gamerContextPool, run.authoritySet, run.controllerPool, run.controllerNamePool =
            contexts, authority, controllers, wanted
        run.stayInCurrentSet, run.preferCurrentSet, run.obeySwitchingGracePeriodSet = stay, prefer, obey
        local party = {isSemiAutomatedFielding = function() return true end}
        for step = 1, 4 do
            local now = Time.FromSeconds(step * 0.1)
            context:update(everyone, now, party)
            tableSelect:update(players, umpires)
            choose:update(everyone, ids, state)
            run:update(everyone, ids, gamers, {}, nil, {}, false, state, nil, 0.1, now, nil)
        end
        -- The gamer's player watches; the others chase: each update names Settle for
        -- the next step, whose flowchart asks for Chase again, so Chase stays.
        assert(contexts:get(0).isControlledByGamer, "player 0 is the gamer's")
        assert(handles:get(0).handle == 2, "and uses the human table")
        assert(contexts:get(0).gamer == gamers:getGamer(0), "the gamer of player 0")
        assert(not contexts:get(1).isControlledByGamer, "player 1 is not")
        assert(contexts:get(14).isControlledByGamer and contexts:get(14).gamer:isRemote())
        assert(counts.Watch == 8 and counts["Watch:enter"] == 2, tostring(counts.Watch))
        assert(counts.Chase == 13 * 4 and counts["Chase:enter"] == 13, tostring(counts["Chase:enter"]))
        assert(counts.Settle == nil and counts["Settle:enter"] == nil, "never entered")
        assert(counts.UmpireIdle == 8 and counts["UmpireIdle:enter"] == 2)
        assert(wanted:get(3).name == "Settle" and wanted:get(16).name == "UmpireIdle")
        run:dispose()
        assert(controllers:count() == 0)
    )lua"),
              "");
    // Semi-assistance is not seen by scripts: a local gamer of a SemiAutomated
    // member is semi-assisted, a remote gamer never.
    lua_getglobal(L, "contexts");
    CIdPool* contexts = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
    // Clearing the stack does not free the pool, because the global contexts still refers to it
    // while the pointer is in use.
    lua_settop(L, 0);
    ASSERT_NE(contexts, nullptr);
    // The script's party answers true for semi-automated fielding whatever it is asked, so the
    // differences between these three players come from their gamers alone.
    EXPECT_TRUE(static_cast<const CGamerContext*>(contexts->find(0))->gamerSemiAssisted);
    EXPECT_FALSE(static_cast<const CGamerContext*>(contexts->find(14))->gamerSemiAssisted);
    // Player 1 has no gamer at all, so the party's setting must not mark it either.
    EXPECT_FALSE(static_cast<const CGamerContext*>(contexts->find(1))->gamerSemiAssisted);
}

} // namespace
