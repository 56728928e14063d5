#include "engine/core/malloc/paHeap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/core/ids/CIdPool.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CSimulation.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Hostile scripts against the simulation's classes: each case is something a
// script can write that once reached freed or foreign memory.
class SimulationSafety : public tvtest::SimLuaTest {
protected:
    void SetUp() override
    {
        tvtest::SimLuaTest::SetUp();
        lua_pushcfunction(L, luaNativeCreateClassMetatable);
        lua_setglobal(L, "createClassMetatable");
        // A script request that records its calls and runs `during` in validate.
        ASSERT_EQ(tvtest::runLua(L, R"(
            calls = {}
            Probe = {__type = "CSafetyProbe", __type_id = 1}
            Probe.__index = Probe
            function Probe:validate(time, state, out)
                calls[#calls + 1] = "validate"
                if self.during then self.during() end
                return true
            end
            function Probe:apply(time, state, out, ids)
                calls[#calls + 1] = "apply"
                assert(state.isSolid ~= nil)
            end
            function probe(during)
                local r = setmetatable({during = during}, Probe)
                CSimulationRequest.init(r)
                return r
            end
        )"),
                  "");
    }

    // plist, a script's package list, gets two packages whose request lists
    // are the globals requests1 and requests2.
    void fillScriptPackageList()
    {
        lua_getglobal(L, "plist");
        auto* list = static_cast<CPackageList*>(luaToClassInstance(L, &g_CPackageListClassInfo, -1));
        lua_settop(L, -2);
        ASSERT_NE(list, nullptr);
        for (int i = 1; i <= 2; ++i) {
            paPackage* package = factory.create(new CRequestList(), Time{1000 * i}, 0, false);
            ASSERT_TRUE(list->append(package));
            luaPushObjectHandle(L, package->requestList());
            lua_setglobal(L, ("requests" + std::to_string(i)).c_str());
        }
    }

    paPackageFactory factory{EPackageKind::Simulation};
};

TEST_F(SimulationSafety, DecorationsMatchTheRecordsTheBlockWasBuiltWith)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        InitIdPoolType(CAuthorityInfo)
        local Pool = CIdPool[CAuthorityInfo]
        local sim, other = CSimulation(), CSimulation()
        local state = sim.solidState
        local guids = CGameEntityManager.allocFromGameState(CGuidManager, 1, state, "guids")
        local pool = CGameEntityManager.allocFromGameState(Pool, 4, state, "pool")
        local t = {}
        local cases = {
            {Pool, guids, "the record there is a CGuidManager"},  -- another class at a record's start
            {CSimulation, guids, "the record there is a CGuidManager"}, -- a class never built in blocks
            {CGuidManager, guids + 8, "16-byte boundaries"},      -- inside a record
            {CGuidManager, pool + 16, "no record was built there"}, -- aligned, inside the pool
        }
        for i, c in ipairs(cases) do
            expectError(function() CGameEntityManager.decorate(t, state, c[1], nil, "k" .. i, c[2]) end, c[3])
            assert(t["k" .. i] == nil, i)
        end

        -- An accessor reads only a record of its own class, in whichever state it is given.
        CGameEntityManager.decorate(t, state, Pool, nil, "pool", pool)
        assert(t.pool(state):count() == 0)
        local elsewhere = other.solidState
        CGameEntityManager.allocFromGameState(Random, 1, elsewhere, "random")
        CGameEntityManager.allocFromGameState(CGuidManager, 1, elsewhere, "guids")
        expectError(function() t.pool(elsewhere) end, "the record there is a CGuidManager")
        local copy = state:clone()
        assert(t.pool(copy):count() == 0)
        assert(copy:getObject("pool"):count() == 0)
        copy:dispose()
    )"),
              "");
}

// A kernel that took a state's pool (or its first bytes) as its output may
// leave any header there: the pool's view checks it against the member's
// bytes, whatever the header states.
TEST_F(SimulationSafety, APoolInAStateChecksItsHeaderAgainstItsMember)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        InitIdPoolType(CAuthorityInfo)
        Pool = CIdPool[CAuthorityInfo]
        sim = CSimulation()
        state = sim.solidState
        CGameEntityManager.allocFromGameState(CGuidManager, 1, state, "guids")
        at = CGameEntityManager.allocFromGameState(Pool, 2, state, "pool")
        accessors = {}
        CGameEntityManager.decorate(accessors, state, Pool, nil, "pool", at)
        pool = accessors.pool(state)
        assert(pool:count() == 0 and pool:getFetchSize() > 0)
        base = state:luaGetDataAddress()
    )"),
              "");
    lua_getglobal(L, "base");
    lua_getglobal(L, "at");
    auto* header = reinterpret_cast<CIdPool*>(static_cast<uint8_t*>(lua_touserdata(L, -2)) + lua_tointeger(L, -1));
    lua_settop(L, -3);
    header->capacity = 100; // in range, far past the member
    header->count = 100;
    EXPECT_EQ(tvtest::runLua(L, R"(
        for _, p in ipairs({pool, accessors.pool(state), state:getObject("pool")}) do
            expectError(function() return p:get(1) end, "its header")
            expectError(function() p:acquire(1, nil) end, "its header")
            expectError(function() for id in p:iter() do end end, "its header")
            expectError(function() return p:getFetchSize() end, "its header")
        end
    )"),
              "");
    header->capacity = 2;
    header->count = 0;
    EXPECT_EQ(tvtest::runLua(L, "assert(pool:get(1) == nil and accessors.pool(state):getFetchSize() > 0)"), "");
}

// A side pair's first word, its element size, lies in the bytes a kernel may
// take as its output: a size that puts the elements past the pair's bytes is
// a Lua error at each use.
TEST_F(SimulationSafety, ASidePairChecksItsElementSizeAgainstItsBytes)
{
    ASSERT_EQ(tvtest::runLua(L, R"(
        Pair = CSidePair[CSide]
        pair, other = Pair(), Pair()
        pair:get(2).side = 2
        sim = CSimulation()
        state = sim.solidState
        at = CGameEntityManager.allocFromGameState(Pair, state, "sides")
        accessors = {}
        CGameEntityManager.decorate(accessors, state, Pair, nil, "sides", at)
        inState = accessors.sides(state)
    )"),
              "");
    std::vector<CSidePairBase*> pairs;
    for (const char* name : {"pair", "inState"}) {
        lua_getglobal(L, name);
        pairs.push_back(static_cast<CSidePairBase*>(luaToClassInstance(L, &g_CSidePairBaseClassInfo, -1)));
        lua_settop(L, -2);
        ASSERT_NE(pairs.back(), nullptr) << name;
    }
    const uint32_t sound = pairs[0]->elementSize;
    for (CSidePairBase* pair : pairs)
        pair->elementSize = 1u << 20;
    EXPECT_EQ(tvtest::runLua(L, R"(
        for _, p in ipairs({pair, inState}) do
            expectError(function() return p:get(2) end, "its header")
            expectError(function() return p:getFetchSize() end, "its header")
            expectError(function() other:copy(p) end, "its header")
            expectError(function() p:copy(other) end, "its header")
        end
    )"),
              "");
    for (CSidePairBase* pair : pairs)
        pair->elementSize = sound;
    EXPECT_EQ(tvtest::runLua(L, "assert(pair:get(2).side == 2 and inState:getFetchSize() == other:getFetchSize())"), "");
}

TEST_F(SimulationSafety, RecordsThatOwnMemoryStayOutOfGameStates)
{
    // Copied byte for byte, such a record would be owned by two states (or
    // two pairs), and the second to let it go would free it again.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local sim = CSimulation()
        local state = sim.solidState
        for _, class in ipairs({CSimulation, CPackageList, CAuthoritySetProcess, CSidePair[CSimulation]}) do
            expectError(function() CGameEntityManager.allocFromGameState(class, state, "owner") end,
                        "owns memory beyond its bytes")
        end
        local a, b = CSidePair[CSimulation](), CSidePair[CSimulation]()
        expectError(function() b:copy(a) end, "its elements own memory")

        -- Records of plain bytes still go in, pairs of them still copy.
        local at = CGameEntityManager.allocFromGameState(CSidePair[CSide], state, "sides")
        local t = {}
        CGameEntityManager.decorate(t, state, CSidePair[CSide], nil, "sides", at)
        local mine = CSidePair[CSide]()
        mine:get(2).side = 2
        t.sides(state):copy(mine)
        assert(t.sides(state):get(2).side == 2)
    )"),
              "");
}

TEST_F(SimulationSafety, ApplyRequestsOutlivesWhatItsRequestsRelease)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local sim = CSimulation()
        local cases = {
            {function(list, state, ids) list:dispose() end, "the request list was disposed"},
            {function(list, state, ids) state:dispose() end, "the state being advanced was disposed"},
            {function(list, state, ids) getmetatable(ids).__gc(ids) end, "the id manager was disposed"},
        }
        for _, c in ipairs(cases) do
            local list, state, ids = CRequestList(), sim.solidState:clone(), CIdManager()
            list:add(probe(function() c[1](list, state, ids) end))
            list:add(probe())
            calls = {}
            expectError(function() CSimulation.applyRequests(list, Time(), state, {}, ids, 0, false) end, c[2])
            assert(table.concat(calls, ",") == "validate", table.concat(calls, ","))
        end

        -- A request its own validate lets go of is still held for its apply.
        local list = CRequestList()
        list:add(probe(function() list:clear() end))
        calls = {}
        assert(CSimulation.applyRequests(list, Time(), sim.solidState, {}, nil, 0, false) == 1)
        assert(table.concat(calls, ",") == "validate,apply", table.concat(calls, ","))
        list:dispose()
    )"),
              "");
}

TEST_F(SimulationSafety, AdvancingOutlivesWhatRequestsAndTheCallbackRelease)
{
    struct Case {
        const char* validate; // run by the first request's validate
        const char* callback; // run by the callback
        const char* error;
        const char* calls; // what ran before the error: nothing after script code let go of what it uses
    };
    const Case cases[] = {
        {"plist:dispose()", "", "the package list was disposed", "validate"},
        {"", "plist:dispose()", "the package list was disposed", "validate,apply"},
        {"getmetatable(sim).__gc(sim)", "", "the simulation was disposed", "validate"},
        {"sim:beginTentativeState()", "", "the state being advanced was disposed", "validate"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(tvtest::runLua(L, "sim = CSimulation(); plist = CPackageList(); target = sim:beginTentativeState()"),
                  "");
        fillScriptPackageList();
        for (const auto& [name, text] : {std::pair{"validateCode", c.validate}, std::pair{"callbackCode", c.callback},
                                         std::pair{"wantError", c.error}, std::pair{"wantCalls", c.calls}}) {
            lua_pushstring(L, text);
            lua_setglobal(L, name);
        }
        EXPECT_EQ(tvtest::runLua(L, R"(
            requests1:add(probe(loadstring(validateCode)))
            requests2:add(probe())
            calls = {}
            expectError(function()
                sim:advanceTentativeState(plist, target, {}, nil, {}, loadstring(callbackCode))
            end, wantError)
            assert(table.concat(calls, ",") == wantCalls, table.concat(calls, ","))
            sim, plist, target = nil, nil, nil
            collectgarbage()
        )"),
                  "")
            << c.validate << c.callback;
    }
}

TEST_F(SimulationSafety, AStateKeepsItsClassWhateverItsTableClaims)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local sim = CSimulation()
        local state = sim.solidState
        local Derived = createClassMetatable("CSafetyState", CGameEntityManager)
        state:setMetatable(Derived)
        -- The script rewrites what its class table says it is after the check.
        rawset(Derived, "__classinfo", rawget(CRequestList, "__classinfo"))
        local copy = state:clone()
        assert(getmetatable(copy) == Derived)
        expectError(function() return CRequestList.hasFinalRequest(copy) end, "CRequestList expected")
        assert(CGameEntityManager.computeHash(copy).hash == 0)
        CGameEntityManager.dispose(copy)
    )"),
              "");
}

TEST_F(SimulationSafety, ADroppedSimulationGivesItsStatesBack)
{
    paHeap* heap = paGetGlobalHeap();
    ASSERT_EQ(tvtest::runLua(L, "collectgarbage()"), "");
    const int32_t before = heap->getUsedBytes();
    ASSERT_EQ(tvtest::runLua(L, R"(
        for i = 1, 1000 do
            local sim = CSimulation()
            CGameEntityManager.allocFromGameState(CGuidManager, 1, sim.solidState, "guids")
            sim:beginTentativeState()
            sim:snapshotSolidState()
            if i % 100 == 0 then collectgarbage() end
        end
        collectgarbage()
    )"),
              "");
    EXPECT_EQ(heap->getUsedBytes(), before);

    // What a script kept of a dropped simulation dies with it, even when the
    // collection runs with no state current.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local sim = CSimulation()
        solid = sim.solidState
        local at = CGameEntityManager.allocFromGameState(CGuidManager, 1, solid, "guids")
        local t = {}
        CGameEntityManager.decorate(t, solid, CGuidManager, nil, "guids", at)
        view = t.guids(solid)
        view:alloc()
    )"),
              "");
    currentLuaState = nullptr;
    ASSERT_EQ(tvtest::runLua(L, "collectgarbage(); collectgarbage()"), "");
    currentLuaState = L;
    EXPECT_EQ(tvtest::runLua(L, R"(
        expectError(function() view:alloc() end, "used after")
        expectError(function() solid:clone() end, "used after")
    )"),
              "");
}

} // namespace
