#include "game/sim/state/CSimulation.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaProtectedCall.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "game/sim/state/CGameEntityManager.h"

#include <limits>
#include <tuple>

// What a request loop uses that the script code it runs could dispose or
// collect: each pinned by its Lua value (kept on the stack for the whole
// loop) and checked to be the same live object after every piece of script
// code.
struct CSimulation::Pins {
    static constexpr int kMost = 4;
    struct Pin {
        const paLuaClassInfo* info;
        const void* object;
        const char* what;
        int index; // the pinned value's stack slot in the loop's frame
    };
    Pin pin[kMost];
    int count = 0;

    // Pushes the object's Lua value (nothing for null).
    template <class T>
    void add(lua_State* L, T* object, const char* what)
    {
        if (!object)
            return;
        luaPushValue(L, object);
        addAt(lua_gettop(L), paLuaClassOf<std::remove_cv_t<T>>::info(), object, what);
    }
    void addAt(int index, const paLuaClassInfo* info, const void* object, const char* what)
    {
        if (count == kMost)
            paFatal("CSimulation: more than %d values pinned by a request loop", kMost);
        pin[count++] = Pin{info, object, what, index};
    }
};

namespace {

// One request's turn, run under a protected call so that its reference is
// let go before an error moves on to the script. The call's arguments are
// the step, the table the request writes to, O, N and the callback (each
// nil when absent), then the pinned values: a protected call has a stack
// frame of its own, so the caller's indices would not reach them.
struct RequestStep {
    CRequest* request;
    Time time;
    bool predicted;
    bool first; // the request writes to a fresh table whose items then go to O and N
    CGameEntityManager* state;
    CIdManager* ids;
    const CSimulation::Pins* pins;
};

// The protected body of a turn is argument 1 (luaProtectedCall).
enum StepArgument { kBody = 1, kWritten, kOutputs, kNewOutputs, kCallback, kFirstPin };

// Appends t[1], t[2], ... (up to the first nil) to the end of the table at `to`.
void appendItems(lua_State* L, int from, int to)
{
    int end = int(lua_objlen(L, to));
    for (int i = 1;; ++i) {
        lua_rawgeti(L, from, i);
        if (lua_isnil(L, -1)) {
            lua_settop(L, -2);
            return;
        }
        lua_rawseti(L, to, ++end);
    }
}

// After script code ran: what the loop uses is still there.
void checkPins(lua_State* L, const RequestStep& step)
{
    const CSimulation::Pins& pins = *step.pins;
    for (int i = 0; i < pins.count; ++i)
        if (luaToClassInstance(L, pins.pin[i].info, kFirstPin + i) != pins.pin[i].object)
            luaL_error(L, "CSimulation: %s was disposed by a request", pins.pin[i].what);
}

// The body of the protected call of one request's turn.
void runRequestStep(lua_State* L, const RequestStep& step)
{
    checkPins(L, step);
    const StateRef state{step.state, step.ids, nullptr, L, lua_istable(L, kWritten) ? int(kWritten) : 0};
    bool writeRequested = false;
    const bool valid = step.predicted ? step.request->acceptsPredicted(step.time, state)
                                      : step.request->accepts(step.time, state);
    checkPins(L, step);
    if (valid) {
        if (step.predicted)
            step.request->applyPredicted(step.time, state, writeRequested);
        else
            step.request->apply(step.time, state, writeRequested);
        checkPins(L, step);
    }
    if (step.first) {
        if (lua_istable(L, kOutputs))
            appendItems(L, kWritten, kOutputs);
        if (lua_istable(L, kNewOutputs))
            appendItems(L, kWritten, kNewOutputs);
        for (int i = int(lua_objlen(L, kWritten)); i >= 1; --i) {
            lua_pushnil(L);
            lua_rawseti(L, kWritten, i);
        }
    }
    if (!lua_isnil(L, kCallback)) {
        lua_pushvalue(L, kCallback);
        lua_call(L, 0, 0);
        checkPins(L, step);
    }
}

// Runs the step's request, held for its turn; false with the error on top.
bool runStep(lua_State* L, RequestStep& step, int written, int outputs, int newOutputs, int callback)
{
    step.request->hold();
    for (int index : {written, outputs, newOutputs, callback}) {
        if (index)
            lua_pushvalue(L, index);
        else
            lua_pushnil(L);
    }
    for (int i = 0; i < step.pins->count; ++i)
        lua_pushvalue(L, step.pins->pin[i].index);
    auto body = [&step](lua_State* state) { runRequestStep(state, step); };
    const bool ok = luaProtectedCall(L, body, kFirstPin - 2 + step.pins->count) == 0;
    step.request->drop();
    return ok;
}

} // namespace

void* CSimulation::operator new(size_t size) { return paAlloc(int32_t(size)); }
void CSimulation::operator delete(void* block) { paFree(block); }

CSimulation::CSimulation() : m_solid(new CGameEntityManager()), m_seen(-1)
{
    m_solid->setSolid(true);
    m_solid->setOwnedBySimulation(true);
}

CSimulation::~CSimulation()
{
    dispose();
    if (m_package)
        m_package->drop();
    if (m_predictedPackage)
        m_predictedPackage->drop();
    m_package = m_predictedPackage = nullptr;
    m_seen.freeStorage();
    // A request loop's pin of this simulation dies with it.
    if (currentLuaState)
        luaForgetObjectPointer(&g_CSimulationClassInfo, this);
}

// A state a script made becomes the simulation's: the collector no longer ends it.
void CSimulation::adopt(CGameEntityManager* state)
{
    state->setOwnedBySimulation(true);
    state->setTable(paLuaObjectHandle::kStrongTable);
}

void CSimulation::destroyState(CGameEntityManager*& state)
{
    delete state;
    state = nullptr;
}

CGameEntityManager* CSimulation::beginTentativeState()
{
    if (m_tentative != m_solid)
        destroyState(m_tentative);
    m_tentative = CGameEntityManager::clone(*m_solid);
    adopt(m_tentative);
    return m_tentative;
}

void CSimulation::snapshotSolidState()
{
    destroyState(m_snapshot);
    m_snapshot = CGameEntityManager::copy(*m_solid);
    adopt(m_snapshot);
}

void CSimulation::restoreSolidState()
{
    if (!m_snapshot)
        return;
    if (m_tentative == m_solid)
        m_tentative = nullptr;
    destroyState(m_solid);
    m_solid = CGameEntityManager::copy(*m_snapshot);
    adopt(m_solid);
}

void CSimulation::dispose()
{
    if (m_tentative != m_solid)
        destroyState(m_tentative);
    m_tentative = nullptr;
    destroyState(m_solid);
    destroyState(m_snapshot);
}

void CSimulation::beginPackage(CPackageManager& manager, const CNetwork& network, Time time)
{
    paPackage* package = manager.beginNetworkPackage(time, network);
    if (m_package)
        m_package->drop();
    m_package = package;
    paPackage* predicted = manager.beginPredictedPackage(time, network);
    if (m_predictedPackage)
        m_predictedPackage->drop();
    m_predictedPackage = predicted;
}

CRequestList* CSimulation::packageList() const { return m_package ? m_package->requestList() : nullptr; }

CRequestList* CSimulation::predictedPackageList() const
{
    return m_predictedPackage ? m_predictedPackage->requestList() : nullptr;
}

void CSimulation::endPackage(CPackageManager& manager, const CNetwork& network)
{
    paPackage* package = m_package;
    paPackage* predicted = m_predictedPackage;
    m_package = m_predictedPackage = nullptr;
    if (package) {
        manager.finishNetworkPackage(package, network);
        package->drop();
    }
    if (predicted) {
        manager.finishPredictedPackage(predicted, network);
        predicted->drop();
    }
}

bool CSimulation::markSeen(const paPackage* package)
{
    bool found;
    const int32_t index = m_seen.insertIntKey(package, &found);
    SeenSlot& slot = m_seen.slotAt(index);
    const paPackageKey key = package->key();
    const bool same = found && slot.predicted == package->localPredicted && slot.key.time == key.time &&
                      slot.key.machine == key.machine && slot.key.sequenceNumber == key.sequenceNumber;
    slot.key = key;
    slot.predicted = package->localPredicted;
    return !same;
}

void CSimulation::forgetSeen(const paPackage* package)
{
    bool found;
    const int32_t index = m_seen.lookup(package, &found);
    if (found)
        m_seen.eraseAt(index);
}

void CSimulation::forgetPredictedBefore(Time time)
{
    for (int32_t i = 0; i < m_seen.getCapacity();) {
        if (!m_seen.isFreeSlot(i) && m_seen.slotAt(i).predicted && m_seen.slotAt(i).key.time < time)
            m_seen.eraseAt(i); // a later entry may shift into i
        else
            ++i;
    }
}

void CSimulation::applyPackage(paPackage* package, CGameEntityManager* state, CIdManager* ids,
                               const Outputs& outputs, const Pins& pins)
{
    lua_State* L = outputs.L;
    const int top = lua_gettop(L);
    // Held for the whole application: a request or the callback may empty
    // the list that holds it.
    package->hold();
    RequestStep step{};
    step.time = package->time;
    step.predicted = package->localPredicted;
    step.state = state;
    step.ids = ids;
    step.pins = &pins;
    step.first = markSeen(package);
    if (step.first)
        lua_newtable(L);
    else if (outputs.outputs)
        lua_pushvalue(L, outputs.outputs);
    else
        lua_pushnil(L);
    const int written = lua_gettop(L);
    for (int32_t i = 0;; ++i) {
        CRequestList* list = package->requestList();
        if (!list || i >= list->count())
            break;
        step.request = list->at(i);
        if (!runStep(L, step, written, outputs.outputs, outputs.newOutputs, outputs.callback)) {
            package->drop();
            lua_error(L);
        }
    }
    package->drop();
    lua_settop(L, top);
}

namespace {

// Pins what every package application uses: the simulation, the state and the ids.
void pinCommon(lua_State* L, CSimulation::Pins& pins, CSimulation* simulation, CGameEntityManager* state,
               CIdManager* ids, int stateIndex)
{
    pins.add(L, simulation, "the simulation");
    if (stateIndex)
        pins.addAt(stateIndex, &g_CGameEntityManagerClassInfo, state, "the state being advanced");
    else
        pins.add(L, state, "the state being advanced");
    pins.add(L, ids, "the id manager");
}

} // namespace

bool CSimulation::advanceSolidState(int32_t index, const CPackageList& list, CGameEntityManager* state,
                                    CIdManager* ids, const Outputs& outputs)
{
    if (index < 0 || index >= list.count())
        return false;
    lua_State* L = outputs.L;
    const int top = lua_gettop(L);
    Pins pins;
    pins.add(L, &list, "the package list");
    pinCommon(L, pins, this, state, ids, outputs.stateIndex);
    paPackage* package = list.at(index);
    const Time time = package->time;
    applyPackage(package, state, ids, outputs, pins);
    lua_settop(L, top);
    forgetSeen(package);
    forgetPredictedBefore(time);
    return true;
}

void CSimulation::advanceTentativeState(const CPackageList& list, CGameEntityManager* state, CIdManager* ids,
                                        const Outputs& outputs)
{
    lua_State* L = outputs.L;
    const int top = lua_gettop(L);
    Pins pins;
    pins.add(L, &list, "the package list");
    pinCommon(L, pins, this, state, ids, outputs.stateIndex);
    for (int32_t i = 0; i < list.count(); ++i)
        applyPackage(list.at(i), state, ids, outputs, pins);
    lua_settop(L, top);
}

int32_t CSimulation::applyRequests(const CRequestList& list, Time time, CGameEntityManager* state, CIdManager* ids,
                                   lua_State* L, int outputs, int32_t start, bool predicted)
{
    const int top = lua_gettop(L);
    Pins pins;
    pins.add(L, &list, "the request list");
    pins.add(L, state, "the state being advanced");
    pins.add(L, ids, "the id manager");
    RequestStep step{};
    step.time = time;
    step.predicted = predicted;
    step.state = state;
    step.ids = ids;
    step.pins = &pins;
    int32_t i = start;
    for (; i < list.count(); ++i) {
        step.request = list.at(i);
        if (!runStep(L, step, outputs, 0, 0, 0))
            lua_error(L);
    }
    lua_settop(L, top);
    return i;
}

CPackageManager* CSimulation::createPackageManager()
{
    return new CPackageManager(new paPackageFactory(EPackageKind::Simulation), paString::fromCString("Simulation"));
}

// ---------------------------------------------------------------- Lua class "CSimulation"

paLuaClassInfo g_CSimulationClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSimulation, g_CSimulationRegistration);

namespace {

using PackageIndex = paLuaRange<0, std::numeric_limits<lua_Integer>::max(),
                                "the package index is 0-based and not negative">;
using StartPosition = paLuaRange<0, INT32_MAX, "the start position is 0-based and not negative">;

// The simulation, which scripts use only until dispose.
CSimulation& live(CSimulation& simulation, lua_State* L)
{
    if (!simulation.solidState())
        luaL_error(L, "CSimulation: used after dispose");
    return simulation;
}

// nil after dispose.
// A script's package manager is the script's: dropped, it is collected.
CPackageManager* scriptPackageManager()
{
    CPackageManager* manager = CSimulation::createPackageManager();
    manager->giveToScript();
    return manager;
}

CGameEntityManager* solidOf(const CSimulation& simulation) { return simulation.solidState(); }

CGameEntityManager* editSolidState(CSimulation& simulation, lua_State* L) { return live(simulation, L).solidState(); }

CGameEntityManager* beginTentativeState(CSimulation& simulation, lua_State* L)
{
    return live(simulation, L).beginTentativeState();
}

void snapshotSolidState(CSimulation& simulation, lua_State* L) { live(simulation, L).snapshotSolidState(); }

void restoreSolidState(CSimulation& simulation, lua_State* L) { live(simulation, L).restoreSolidState(); }

// -> the network package's list, the predicted package's list
std::tuple<CRequestList*, CRequestList*> beginPackage(CSimulation& simulation, lua_State* L, CPackageManager& manager,
                                                      const CNetwork& network, Time time)
{
    live(simulation, L).beginPackage(manager, network, time);
    return {simulation.packageList(), simulation.predictedPackageList()};
}

void endPackage(CSimulation& simulation, lua_State* L, CPackageManager& manager, const CNetwork& network)
{
    live(simulation, L).endPackage(manager, network);
}

CSimulation::Outputs outputsOf(lua_State* L, const paLuaTable& outputs, const paLuaTable& newOutputs,
                               const paLuaOptional<paLuaFunction>& callback)
{
    return CSimulation::Outputs{L, outputs.index(), newOutputs.index(), callback.present ? callback.value.index() : 0,
                                0};
}

CIdManager* idsOf(const paLuaOptional<CIdManager*>& ids) { return ids.present ? ids.value : nullptr; }

// (index or nil, list, state, outputs, ids, newOutputs [, callback]) -> the next index or nil, the package or nil
std::tuple<paLuaOptional<int32_t>, paPackage*> advanceSolidState(
    CSimulation& simulation, lua_State* L, paLuaOptional<PackageIndex> index, const CPackageList& list,
    CGameEntityManager& state, paLuaTable outputs, paLuaOptional<CIdManager*> ids, paLuaTable newOutputs,
    paLuaOptional<paLuaFunction> callback)
{
    live(simulation, L);
    const lua_Integer at = index.present ? index.value.value : 0;
    if (at >= list.count())
        return {paLuaOptional<int32_t>{}, nullptr};
    // The list holds the package: the application checks after every request that the list is still there.
    paPackage* package = list.at(int32_t(at));
    simulation.advanceSolidState(int32_t(at), list, &state, idsOf(ids), outputsOf(L, outputs, newOutputs, callback));
    paLuaOptional<int32_t> next;
    if (at + 1 < list.count())
        next = paLuaOptional<int32_t>{int32_t(at + 1), true};
    return {next, package};
}

// (list, state, outputs, ids, newOutputs [, callback])
void advanceTentativeState(CSimulation& simulation, lua_State* L, const CPackageList& list, CGameEntityManager& state,
                           paLuaTable outputs, paLuaOptional<CIdManager*> ids, paLuaTable newOutputs,
                           paLuaOptional<paLuaFunction> callback)
{
    live(simulation, L).advanceTentativeState(list, &state, idsOf(ids), outputsOf(L, outputs, newOutputs, callback));
}

// (list, time, state, outputs, ids, start, predicted) -> the position after the last request
int32_t applyRequests(lua_State* L, const CRequestList& list, Time time, CGameEntityManager& state, paLuaTable outputs,
                      paLuaOptional<CIdManager*> ids, StartPosition start, bool predicted)
{
    return CSimulation::applyRequests(list, time, &state, idsOf(ids), L, outputs.index(), int32_t(start.value),
                                      predicted);
}

} // namespace

void luaRegisterCSimulation(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGameEntityManagerRegistration);
    luaRunClassRegistration(scope, g_CPackageListRegistration);
    luaRunClassRegistration(scope, g_CPackageManagerRegistration);
    luaRunClassRegistration(scope, g_CNetworkRegistration);
    luaBeginClass<CSimulation>(scope, "CSimulation")
        .ownedConstructor<>()
        .property("solidState", &solidOf)
        .method("editSolidState", &editSolidState)
        .method("beginTentativeState", &beginTentativeState)
        .method("snapshotSolidState", &snapshotSolidState)
        .method("restoreSolidState", &restoreSolidState)
        .method("beginPackage", &beginPackage)
        .method("endPackage", &endPackage)
        .method("advanceSolidState", &advanceSolidState)
        .method("advanceTentativeState", &advanceTentativeState)
        .function("applyRequests", &applyRequests)
        .function("createPackageManager", &scriptPackageManager)
        .method("dispose", &CSimulation::dispose);
}
