#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CSimulation.h"
#include "game/sim/state/CSimulationRequest.h"
#include "tests/game/sim/sim_lua_fixture.h"
#include "tests/game/sim/sim_request_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using simtest::ProbeRequest;

// A simulation over a bridge state, with the outputs tables O and N as
// globals and packages of probe requests made on demand.
class SimulationState : public tvtest::SimLuaTest {
protected:
    void SetUp() override
    {
        tvtest::SimLuaTest::SetUp();
        ProbeRequest::s_calls.clear();
        simulation = new CSimulation();
        resetOutputs();
    }
    void TearDown() override
    {
        lists.clear();
        simulation->dispose();
        delete simulation;
        tvtest::SimLuaTest::TearDown();
    }

    void resetOutputs() { ASSERT_EQ(tvtest::runLua(L, "O = {}; N = {}"), ""); }

    paPackage* makePackage(const std::vector<int32_t>& values, bool predicted, int64_t time = 1000,
                           bool predictive = false)
    {
        paPackage* package = factory.create(new CRequestList(), Time{time}, 0, predicted);
        for (int32_t value : values)
            package->requestList()->add(new ProbeRequest(value, predictive));
        return package;
    }
    // A list that holds the packages (and keeps them for the test).
    CPackageList& listOf(const std::vector<paPackage*>& packages)
    {
        lists.emplace_back(std::make_unique<CPackageList>());
        for (paPackage* package : packages)
            lists.back()->append(package);
        return *lists.back();
    }

    // Runs with O, N and the callback global "F" (when set) on the stack.
    template <class Run>
    void withOutputs(Run run)
    {
        const int top = lua_gettop(L);
        lua_getglobal(L, "O");
        lua_getglobal(L, "N");
        lua_getglobal(L, "F");
        const int callback = lua_isnil(L, top + 3) ? 0 : top + 3;
        run(CSimulation::Outputs{L, top + 1, top + 2, callback, 0});
        lua_settop(L, top);
    }
    void tentative(const CPackageList& list, CGameEntityManager* state)
    {
        withOutputs([&](const CSimulation::Outputs& o) { simulation->advanceTentativeState(list, state, nullptr, o); });
    }
    bool solid(int32_t index, const CPackageList& list)
    {
        bool applied = false;
        withOutputs([&](const CSimulation::Outputs& o) {
            applied = simulation->advanceSolidState(index, list, simulation->solidState(), nullptr, o);
        });
        return applied;
    }
    std::string outputs(const char* table) { return tvtest::evalLua(L, std::string("table.concat(") + table + ", ',')"); }

    paPackageFactory factory{EPackageKind::Simulation};
    CSimulation* simulation = nullptr;
    std::vector<std::unique_ptr<CPackageList>> lists;
};

TEST_F(SimulationState, PredictedPackagesUseThePredictedPairWithFallbacks)
{
    struct Case {
        bool predicted;
        bool predictive; // the request has a predicted behaviour of its own
        const char* calls;
    };
    const Case cases[] = {
        {true, true, "validatePredicted,applyPredicted"},
        {true, false, "validate,apply"},
        {false, true, "validate,apply"},
        {false, false, "validate,apply"},
    };
    for (const Case& c : cases) {
        ProbeRequest::s_calls.clear();
        tentative(listOf({makePackage({1}, c.predicted, 1000, c.predictive)}), simulation->beginTentativeState());
        std::string calls;
        for (const std::string& call : ProbeRequest::s_calls)
            calls += (calls.empty() ? "" : ",") + call;
        EXPECT_EQ(calls, c.calls) << c.predicted << c.predictive;
    }
}

TEST_F(SimulationState, APredictedPackageReadBackFromTheWireIsNotPredicted)
{
    simtest::Types types;
    paPackage* sent = makePackage({4}, true, 5000, true);
    sent->machine = 0;
    sent->sequenceNumber = 1;
    CPackageList& keep = listOf({sent});
    (void)keep;
    const std::vector<uint8_t> block = requesttest::writeObject(types.marshaller, sent);
    ASSERT_FALSE(block.empty());
    paMarshalObject* read = requesttest::readObject(types.marshaller, block);
    ASSERT_NE(read, nullptr);
    paPackage* received = dynamic_cast<paPackage*>(read);
    ASSERT_NE(received, nullptr);
    EXPECT_FALSE(received->localPredicted);
    EXPECT_EQ(received->typeName(), paString::fromCString("paSimulationPackage"));
    tentative(listOf({received}), simulation->beginTentativeState());
    EXPECT_EQ(ProbeRequest::s_calls, (std::vector<std::string>{"validate", "apply"}));
}

TEST_F(SimulationState, ARefusedRequestIsNotAppliedButTheCallbackStillRuns)
{
    ASSERT_EQ(tvtest::runLua(L, "calls = 0; F = function() calls = calls + 1 end"), "");
    tentative(listOf({makePackage({-1, 2}, false)}), simulation->beginTentativeState());
    EXPECT_EQ(ProbeRequest::s_calls, (std::vector<std::string>{"validate", "validate", "apply"}));
    EXPECT_EQ(tvtest::globalNumber(L, "calls"), 2);
    EXPECT_EQ(outputs("O"), "2");
}

TEST_F(SimulationState, OutputsAreNewOnceAndReportedOnEveryApplication)
{
    paPackage* package = makePackage({7, 8}, false);
    CPackageList& list = listOf({package});
    tentative(list, simulation->beginTentativeState());
    tentative(list, simulation->beginTentativeState());
    EXPECT_EQ(simulation->seenCount(), 1);
    ASSERT_TRUE(solid(0, list));
    EXPECT_EQ(outputs("N"), "7,8");
    EXPECT_EQ(outputs("O"), "7,8,7,8,7,8");
    EXPECT_EQ(simulation->seenCount(), 0);

    // A package first met by the solid state reports to both.
    resetOutputs();
    ASSERT_TRUE(solid(0, listOf({makePackage({9}, false)})));
    EXPECT_EQ(outputs("N"), "9");
    EXPECT_EQ(outputs("O"), "9");
}

TEST_F(SimulationState, PredictedPackagesOlderThanASolidOneAreForgotten)
{
    CPackageList& predicted = listOf({makePackage({1}, true, 1000), makePackage({2}, true, 3000)});
    tentative(predicted, simulation->beginTentativeState());
    EXPECT_EQ(simulation->seenCount(), 2);
    ASSERT_TRUE(solid(0, listOf({makePackage({3}, false, 2000)})));
    EXPECT_EQ(simulation->seenCount(), 1); // the one at 3000 may still be applied again
}

TEST_F(SimulationState, TentativeStatesAreFreshClonesAndRestoresRepeat)
{
    CGameEntityManager* solidState = simulation->solidState();
    EXPECT_TRUE(solidState->isSolid());
    solidState->allocate(16, "sum");
    CGameEntityManager* first = simulation->beginTentativeState();
    EXPECT_FALSE(first->isSolid());
    static_cast<uint8_t*>(first->findNamed("sum"))[0] = 5;
    CGameEntityManager* second = simulation->beginTentativeState();
    EXPECT_EQ(simulation->tentativeState(), second);
    EXPECT_EQ(static_cast<uint8_t*>(second->findNamed("sum"))[0], 0);

    int destroyed = 0;
    struct Counted : paLuaRefCountedHandle {
        int* destroyed;
        explicit Counted(int* d) : paLuaRefCountedHandle(this), destroyed(d) {}
        ~Counted() override { ++*destroyed; }
        const paLuaClassInfo* pushClassTable(lua_State*) override { return nullptr; }
    };
    simulation->solidState()->addReference(CGuid(1u << 20), new Counted(&destroyed), nullptr, nullptr);
    static_cast<uint8_t*>(simulation->solidState()->findNamed("sum"))[0] = 1;
    simulation->snapshotSolidState();
    for (int round = 0; round < 2; ++round) {
        static_cast<uint8_t*>(simulation->solidState()->findNamed("sum"))[0] = 99;
        simulation->solidState()->releaseReference(CGuid(1u << 20));
        simulation->restoreSolidState();
        EXPECT_TRUE(simulation->solidState()->isSolid());
        EXPECT_EQ(static_cast<uint8_t*>(simulation->solidState()->findNamed("sum"))[0], 1) << round;
        EXPECT_NE(simulation->solidState()->findReference(CGuid(1u << 20)), nullptr) << round;
    }
    EXPECT_EQ(destroyed, 0);
}

class SimulationStateLua : public SimulationState {};

TEST_F(SimulationStateLua, ScriptRequestsAdvanceBothStates)
{
    paPackage* first = makePackage({}, false, 1000);
    paPackage* second = makePackage({}, true, 2000);
    CPackageList& list = listOf({first, second});
    luaPushValue(L, &list);
    lua_setglobal(L, "packages");
    luaPushValue(L, first->requestList());
    lua_setglobal(L, "list1");
    luaPushValue(L, second->requestList());
    lua_setglobal(L, "list2");
    luaPushValue(L, simulation);
    lua_setglobal(L, "sim");
    EXPECT_EQ(tvtest::runLua(L, R"(
        local state = sim.solidState
        local at = CGameEntityManager.allocFromGameState(CGuidManager, 1, state, "ids")
        local access = {}
        CGameEntityManager.decorate(access, state, CGuidManager, nil, "ids", at)

        calls = {}
        local Move = {__type = "CMoveTest", __type_id = 3}
        Move.__index = Move
        function Move:validate(time, s, out) calls[#calls + 1] = "validate"; return s ~= nil end
        function Move:apply(time, s, out, ids)
            calls[#calls + 1] = "apply"
            out[#out + 1] = tostring(access.ids(s):alloc())
        end
        local Guess = setmetatable({validatePredicted = function(self) calls[#calls + 1] = "vp"; return true end,
                                    applyPredicted = function(self, t, s, out) calls[#calls + 1] = "ap"
                                                         out[#out + 1] = "guess" end}, Move)
        Guess.__index = Guess
        local function make(class)
            local r = setmetatable({}, class)
            CSimulationRequest.init(r)
            return r
        end
        list1:add(make(Move))
        list2:add(make(Guess))
        expectError(function() CSimulationRequest.init({}) end, "__type_id")

        local O, N = {}, {}
        local tentative = sim:beginTentativeState()
        assert(not tentative.isSolid)
        sim:advanceTentativeState(packages, tentative, O, nil, N)
        assert(table.concat(calls, ",") == "validate,apply,vp,ap", table.concat(calls, ","))
        assert(#O == 2 and #N == 2 and N[2] == "guess", table.concat(N, ","))
        -- the solid state, package by package from nil
        local seen = 0
        local index, package = sim:advanceSolidState(nil, packages, state, O, nil, N, function() seen = seen + 1 end)
        assert(index == 1 and package ~= nil)
        index, package = sim:advanceSolidState(index, packages, state, O, nil, N)
        assert(index == nil and package ~= nil)
        assert(select("#", sim:advanceSolidState(2, packages, state, O, nil, N)) == 2)
        assert(sim:advanceSolidState(2, packages, state, O, nil, N) == nil)
        assert(seen == 1)
        assert(#N == 2 and #O == 4, #O)
        -- the solid state allocated its own id; the tentative clone had its own copy
        assert(O[1] == "machine=0, guid=1, predictor=0, derived=0" and O[3] == O[1], O[3])
        expectError(function() sim:advanceSolidState(-1, packages, state, O, nil, N) end, "not negative")
        expectError(function() state:dispose() end, "belongs to a CSimulation")

        -- errors of a request reach the caller and leave nothing held
        local Broken = setmetatable({apply = function() error("broken apply") end}, Move)
        Broken.__index = Broken
        list1:add(make(Broken))
        expectError(function() sim:advanceTentativeState(packages, sim:beginTentativeState(), {}, nil, {}) end,
                    "broken apply")
        local Missing = {__type = "CMissing", __type_id = 4}
        Missing.__index = Missing
        list1:clear()
        list1:add(make(Missing))
        expectError(function() sim:advanceTentativeState(packages, sim:beginTentativeState(), {}, nil, {}) end,
                    "CMissing has no \"validate\" method")
        assert(CSimulation.applyRequests(list2, Time(), state, {}, nil, 5, false) == 5)
    )"),
              "");
}

} // namespace
