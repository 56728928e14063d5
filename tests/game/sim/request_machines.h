#pragma once
// One machine of the lock-step fixture's pair running a CSimulation whose
// packages carry requests native code makes: each step it adds the step's
// requests, sends, and advances its solid and tentative states. Two such
// machines run alike until every request either made is solid on both,
// after which their solid states can be compared byte for byte.
#include "engine/core/ids/CIdManager.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "game/sim/state/CSimulation.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>

namespace simtest {

struct RequestMachine {
    lockstep::Machine& net;
    CSimulation simulation;
    CIdManager ids;
    int32_t made = 0;
    int32_t appliedSolid = 0;

    // idCount ids are handed out before the first step.
    RequestMachine(lockstep::Machine& machine, int32_t idCount) : net(machine)
    {
        for (int32_t i = 0; i < idCount; ++i)
            ids.allocateId(0);
    }
    ~RequestMachine() { simulation.dispose(); }
    RequestMachine(const RequestMachine&) = delete;
    RequestMachine& operator=(const RequestMachine&) = delete;

    // add(list) appends the step's requests and answers how many.
    template <class Add>
    void step(lua_State* L, int32_t step, Add&& add)
    {
        const Time time = lockstep::stepTime(step);
        net.receive(time);
        simulation.beginPackage(*net.manager, *net.network, time);
        made += add(*simulation.packageList());
        simulation.endPackage(*net.manager, *net.network);
        net.send(time);

        const int top = lua_gettop(L);
        lua_newtable(L);
        lua_newtable(L);
        const CSimulation::Outputs o{L, top + 1, top + 2, 0, 0};
        CPackageList solid;
        net.manager->advanceSolidState(solid);
        for (int32_t i = 0; i < solid.count(); ++i) {
            ASSERT_TRUE(simulation.advanceSolidState(i, solid, simulation.solidState(), &ids, o));
            appliedSolid += solid.at(i)->requestList()->count();
        }
        CPackageList tentative;
        net.manager->advanceTentativeState(time, tentative);
        simulation.advanceTentativeState(tentative, simulation.beginTentativeState(), &ids, o);
        lua_settop(L, top);
    }
};

// steps steps with requests (addA, addB), then empty steps until both solid
// states applied every request made.
template <class AddA, class AddB>
void runToSolid(lua_State* L, RequestMachine& a, RequestMachine& b, int32_t steps, AddA&& addA, AddB&& addB)
{
    for (int32_t step = 1; step <= steps; ++step) {
        a.step(L, step, addA);
        b.step(L, step, addB);
    }
    const int32_t made = a.made + b.made;
    const auto none = [](CRequestList&) { return 0; };
    for (int32_t step = steps + 1; a.appliedSolid < made || b.appliedSolid < made; ++step) {
        ASSERT_LT(step, steps + 120) << a.appliedSolid << " and " << b.appliedSolid << " of " << made;
        a.step(L, step, none);
        b.step(L, step, none);
    }
}

} // namespace simtest
