#pragma once
// The lock-step simulation shared by the machines of a match: a solid state
// advanced only by packages every machine confirmed, a tentative state (a
// clone of the solid one) advanced by the packages not yet confirmed, and an
// optional snapshot of the solid state. Requests report results to the
// scripts through an outputs table; a package's results reach the "new
// outputs" table once, the first time the package is applied.
//
// The state folder: the state block (CGameEntityManager, CLuaValueReference,
// CGameStateHashResult); this simulation; CSimulationRequest; CAuthorityInfo;
// slots and bindings (paProcessSlots.h, paProcessSlotBinding.h,
// paHeldStateTableBinding.h); in detail/ CAuthoritySetProcess and
// CSimTimeSystem.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/lockstep/packages/paPackage.h"

#include <cstdint>

class CGameEntityManager;
class CIdManager;
class CNetwork;
class CPackageList;
class CPackageManager;
class CRequestList;
class CSimulation;
PA_LUA_CLASS(CSimulation, g_CSimulationClassInfo);

class CSimulation {
public:
    // Where a package's application reports to: Lua stack indices of the
    // outputs table, the new-outputs table and the optional callback (0: none).
    struct Outputs {
        lua_State* L;
        int outputs;
        int newOutputs;
        int callback;
        // The state's own Lua value when the caller has it on the stack (0:
        // the application pushes it); see the request loop below.
        int stateIndex;
    };

    CSimulation();
    // Lets go of the open packages, the seen packages and the states: a
    // simulation a script drops without dispose takes its states with it.
    ~CSimulation();
    CSimulation(const CSimulation&) = delete;
    CSimulation& operator=(const CSimulation&) = delete;

    CGameEntityManager* solidState() const { return m_solid; }
    CGameEntityManager* tentativeState() const { return m_tentative; }
    CGameEntityManager* snapshot() const { return m_snapshot; }
    CGameEntityManager* beginTentativeState();
    void snapshotSolidState();
    // A new copy of the snapshot replaces the solid state; no snapshot, nothing.
    void restoreSolidState();
    void dispose();

    // Opens a network package and a predicted package for the time.
    void beginPackage(CPackageManager& manager, const CNetwork& network, Time time);
    CRequestList* packageList() const;
    CRequestList* predictedPackageList() const;
    // Hands both to the manager and lets go of them.
    void endPackage(CPackageManager& manager, const CNetwork& network);

    // The request loops below run script code (requests' methods, the
    // callback) that may dispose or collect what the loop uses. Each request
    // is held for its turn; the simulation, the list, the state and the ids
    // are pinned by their Lua values and checked again after every piece of
    // script code, so a request that let one go raises a Lua error instead of
    // the loop touching freed memory. Lua errors of requests, of the callback
    // and of those checks propagate, after the loop lets go of what it held.

    // Applies package index of the list and forgets it was seen; answers
    // whether the index was in the list.
    bool advanceSolidState(int32_t index, const CPackageList& list, CGameEntityManager* state, CIdManager* ids,
                           const Outputs& outputs);
    void advanceTentativeState(const CPackageList& list, CGameEntityManager* state, CIdManager* ids,
                               const Outputs& outputs);
    // The requests from start on, writing to the outputs table (a stack
    // index) without copying outputs; returns the position after the last
    // one visited.
    static int32_t applyRequests(const CRequestList& list, Time time, CGameEntityManager* state, CIdManager* ids,
                                 lua_State* L, int outputs, int32_t start, bool predicted);

    int32_t seenCount() const { return m_seen.getCount(); }
    static CPackageManager* createPackageManager();

    static void* operator new(size_t size);
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void* block);

    struct SeenSlot {
        const paPackage* package;
        // A package made later at the same address is not the one seen.
        paPackageKey key;
        bool predicted;
    };

    struct Pins;

private:
    // Applies one package to a state, with what the loop pinned.
    void applyPackage(paPackage* package, CGameEntityManager* state, CIdManager* ids, const Outputs& outputs,
                      const Pins& pins);
    bool markSeen(const paPackage* package);
    void forgetSeen(const paPackage* package);
    // Predicted packages older than a solid one are never applied again.
    void forgetPredictedBefore(Time time);
    void adopt(CGameEntityManager* state);
    void destroyState(CGameEntityManager*& state);

    CGameEntityManager* m_solid;
    CGameEntityManager* m_tentative = nullptr;
    CGameEntityManager* m_snapshot = nullptr;
    paHashMap<SeenSlot, paPointerKey<const paPackage>> m_seen;
    paPackage* m_package = nullptr;
    paPackage* m_predictedPackage = nullptr;
};

extern int32_t g_CSimulationRegistration;
void luaRegisterCSimulation(paLuaTableScope& scope);
