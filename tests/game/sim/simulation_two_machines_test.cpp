#include "engine/core/math/random/paRandom.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/sim/state/CGameEntityManager.h"
#include "game/sim/state/CSimulation.h"
#include "tests/game/sim/sim_lua_fixture.h"
#include "tests/game/sim/sim_request_fixture.h"
#include "tests/support/extra_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using lockstep::stepTime;
using simtest::ProbeRequest;

// One machine's simulation beside its network and package manager.
struct SimMachine {
    lockstep::Machine& net;
    CSimulation simulation;
    Random requestValues;
    const char* outputs;
    const char* newOutputs;
    int32_t solidPackages = 0;
    int32_t solidWithRequests = 0; // packages with requests applied to the solid state
    int32_t madeWithRequests = 0;

    SimMachine(lockstep::Machine& machine, int32_t seed, const char* o, const char* n)
        : net(machine), requestValues(seed), outputs(o), newOutputs(n)
    {
        CGameEntityManager* solid = simulation.solidState();
        solid->allocate(sizeof(uint32_t), "sum");
        const uint32_t at = solid->allocate(sizeof(Random), "random");
        *reinterpret_cast<Random*>(solid->data() + at) = Random(20261214); // every machine starts alike
    }
    ~SimMachine() { simulation.dispose(); }

    void step(lua_State* L, int32_t step, bool withRequests)
    {
        const Time time = stepTime(step);
        net.receive(time);
        simulation.beginPackage(*net.manager, *net.network, time);
        if (withRequests) {
            const int32_t count = requestValues.nextIntBelow(3);
            for (int32_t i = 0; i < count; ++i)
                simulation.packageList()->add(new ProbeRequest(requestValues.nextIntBelow(1000)));
            madeWithRequests += count > 0 ? 1 : 0;
            // A guess that only this machine applies, to its tentative state.
            simulation.predictedPackageList()->add(new ProbeRequest(5000 + step, true));
        }
        simulation.endPackage(*net.manager, *net.network);
        net.send(time);

        const int top = lua_gettop(L);
        lua_getglobal(L, outputs);
        lua_getglobal(L, newOutputs);
        const CSimulation::Outputs o{L, top + 1, top + 2, 0, 0};
        CPackageList solid;
        net.manager->advanceSolidState(solid);
        for (int32_t i = 0; i < solid.count(); ++i) {
            ASSERT_TRUE(simulation.advanceSolidState(i, solid, simulation.solidState(), nullptr, o));
            solidWithRequests += solid.at(i)->requestList()->count() > 0 ? 1 : 0;
        }
        solidPackages += solid.count();
        CPackageList tentative;
        net.manager->advanceTentativeState(time, tentative);
        simulation.advanceTentativeState(tentative, simulation.beginTentativeState(), nullptr, o);
        lua_settop(L, top);
    }
};

class SimulationStateTwoMachines : public tvtest::SimLuaTest {};

TEST_F(SimulationStateTwoMachines, SameSeededRequestsEndInByteIdenticalSolidStates)
{
    ASSERT_EQ(tvtest::runLua(L, "OA, NA, OB, NB = {}, {}, {}, {}"), "");
    simtest::Pair pair;
    SimMachine a(pair.a, 11, "OA", "NA");
    SimMachine b(pair.b, 22, "OB", "NB");
    constexpr int32_t kSteps = 40;
    for (int32_t step = 1; step <= kSteps; ++step) {
        a.step(L, step, true);
        b.step(L, step, true);
    }
    // Empty steps (keep-alive packages carry the frontier on) until every
    // package with requests is solid on both machines.
    const int32_t made = a.madeWithRequests + b.madeWithRequests;
    for (int32_t step = kSteps + 1; a.solidWithRequests < made || b.solidWithRequests < made; ++step) {
        ASSERT_LT(step, kSteps + 120) << a.solidWithRequests << " and " << b.solidWithRequests << " of " << made;
        a.step(L, step, false);
        b.step(L, step, false);
    }
    EXPECT_EQ(a.solidWithRequests, made);
    EXPECT_EQ(b.solidWithRequests, made);

    const CGameEntityManager* solidA = a.simulation.solidState();
    const CGameEntityManager* solidB = b.simulation.solidState();
    ASSERT_EQ(solidA->size(), solidB->size());
    EXPECT_EQ(memcmp(solidA->data(), solidB->data(), solidA->size()), 0);
    EXPECT_NE(*static_cast<const uint32_t*>(const_cast<CGameEntityManager*>(solidA)->findNamed("sum")), 0u);
    EXPECT_GT(a.solidPackages, kSteps);

    // Both machines reported the same confirmed results, each once as new
    // (the guesses only on the machine that made them).
    const std::string confirmed =
        "local t = {} for _, v in ipairs(%s) do if tonumber(v) < 5000 then t[#t + 1] = v end end "
        "return table.concat(t, ',')";
    auto confirmedOf = [&](const char* table) {
        char code[256];
        snprintf(code, sizeof code, confirmed.c_str(), table);
        luaL_loadstring(L, code);
        lua_pcall(L, 0, 1, 0);
        std::string out = lua_tostring(L, -1);
        lua_settop(L, -2);
        return out;
    };
    EXPECT_EQ(confirmedOf("NA"), confirmedOf("NB"));
    EXPECT_FALSE(confirmedOf("NA").empty());
    // Only the newest unconfirmed packages are still remembered as seen: the
    // forty guesses went once solid packages passed them.
    EXPECT_LE(a.simulation.seenCount(), 4);
    EXPECT_LE(b.simulation.seenCount(), 4);
}

} // namespace
