#include "game/sim/CSimulation.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/lockstep/CPackageList.h"
#include "engine/panet/lockstep/CPackageManager.h"
#include "engine/panet/lockstep/CRequest.h"
#include "engine/panet/lockstep/CRequestList.h"
#include "engine/panet/lockstep/paPackageFactory.h"
#include "game/sim/CGameEntityManager.h"

namespace {

// One request's turn, run under a protected call so that its reference is
// let go before an error moves on to the script. The call's arguments are
// the step, the table the request writes to, O, N, the callback and the
// state's Lua value (each nil when absent): a protected call has a stack
// frame of its own, so the caller's indices would not reach them.
struct RequestStep {
    CRequest* request;
    Time time;
    bool predicted;
    bool first; // the request writes to a fresh table whose items then go to O and N
    CGameEntityManager* state;
    CIdManager* ids;
};

enum StepArgument { kStep = 1, kWritten, kOutputs, kNewOutputs, kCallback, kStateValue, kStepArguments = kStateValue };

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

int runRequestStep(lua_State* L)
{
    RequestStep& step = *static_cast<RequestStep*>(lua_touserdata(L, kStep));
    if (!lua_isnil(L, kStateValue) && !luaToClassInstance(L, &g_CGameEntityManagerClassInfo, kStateValue))
        return luaL_error(L, "CSimulation: the state being advanced was disposed by a request");
    const StateRef state{step.state, step.ids, nullptr, L, lua_istable(L, kWritten) ? int(kWritten) : 0};
    bool writeRequested = false;
    if (step.predicted) {
        if (step.request->acceptsPredicted(step.time, state))
            step.request->applyPredicted(step.time, state, writeRequested);
    } else if (step.request->accepts(step.time, state)) {
        step.request->apply(step.time, state, writeRequested);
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
    }
    return 0;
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
    if (m_package)
        m_package->drop();
    if (m_predictedPackage)
        m_predictedPackage->drop();
    m_package = m_predictedPackage = nullptr;
    m_seen.freeStorage();
}

void CSimulation::adopt(CGameEntityManager* state) { state->setOwnedBySimulation(true); }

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
                               const Outputs& outputs)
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
        step.request->hold();
        lua_pushcfunction(L, runRequestStep);
        lua_pushlightuserdata(L, &step);
        lua_pushvalue(L, written);
        for (int index : {outputs.outputs, outputs.newOutputs, outputs.callback, outputs.stateIndex}) {
            if (index)
                lua_pushvalue(L, index);
            else
                lua_pushnil(L);
        }
        if (lua_pcall(L, kStepArguments, 0, 0) != 0) {
            step.request->drop();
            package->drop();
            lua_error(L);
        }
        step.request->drop();
    }
    package->drop();
    lua_settop(L, top);
}

bool CSimulation::advanceSolidState(int32_t index, const CPackageList& list, CGameEntityManager* state,
                                    CIdManager* ids, const Outputs& outputs)
{
    if (index < 0 || index >= list.count())
        return false;
    paPackage* package = list.at(index);
    const Time time = package->time;
    applyPackage(package, state, ids, outputs);
    forgetSeen(package);
    forgetPredictedBefore(time);
    return true;
}

void CSimulation::advanceTentativeState(const CPackageList& list, CGameEntityManager* state, CIdManager* ids,
                                        const Outputs& outputs)
{
    for (int32_t i = 0; i < list.count(); ++i)
        applyPackage(list.at(i), state, ids, outputs);
}

int32_t CSimulation::applyRequests(const CRequestList& list, Time time, CGameEntityManager* state, CIdManager* ids,
                                   lua_State* L, int outputs, int32_t start, bool predicted)
{
    const StateRef ref{state, ids, nullptr, L, outputs};
    int32_t i = start;
    for (; i < list.count(); ++i) {
        CRequest* request = list.at(i);
        bool writeRequested = false;
        if (predicted) {
            if (request->acceptsPredicted(time, ref))
                request->applyPredicted(time, ref, writeRequested);
        } else if (request->accepts(time, ref)) {
            request->apply(time, ref, writeRequested);
        }
    }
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

CSimulation* checkLive(lua_State* L)
{
    CSimulation* simulation = static_cast<CSimulation*>(luaCheckSelf(L, &g_CSimulationClassInfo, 1));
    if (!simulation->solidState())
        luaL_error(L, "CSimulation: used after dispose");
    return simulation;
}

CGameEntityManager* checkState(lua_State* L, int index)
{
    return static_cast<CGameEntityManager*>(luaCheckClassArgument(L, &g_CGameEntityManagerClassInfo, index));
}

CIdManager* optionalIds(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return nullptr;
    return static_cast<CIdManager*>(luaCheckClassArgument(L, &g_CIdManagerClassInfo, index));
}

const CPackageList* checkPackageList(lua_State* L, int index)
{
    return static_cast<const CPackageList*>(luaCheckClassArgument(L, &g_CPackageListClassInfo, index));
}

int solidState(lua_State* L)
{
    const paLuaCurrentState current(L);
    return luaPushObjectHandle(L, checkLive(L)->solidState());
}

// nil after dispose.
CGameEntityManager* solidOf(const CSimulation& simulation) { return simulation.solidState(); }

int beginTentativeState(lua_State* L)
{
    const paLuaCurrentState current(L);
    return luaPushObjectHandle(L, checkLive(L)->beginTentativeState());
}

int snapshotSolidState(lua_State* L)
{
    const paLuaCurrentState current(L);
    checkLive(L)->snapshotSolidState();
    return 0;
}

int restoreSolidState(lua_State* L)
{
    const paLuaCurrentState current(L);
    checkLive(L)->restoreSolidState();
    return 0;
}

int dispose(lua_State* L)
{
    const paLuaCurrentState current(L);
    CSimulation* simulation = static_cast<CSimulation*>(luaCheckSelf(L, &g_CSimulationClassInfo, 1));
    simulation->dispose();
    return 0;
}

// beginPackage(manager, network, time) -> the network package's list, the predicted package's list
int beginPackage(lua_State* L)
{
    const paLuaCurrentState current(L);
    CSimulation* simulation = checkLive(L);
    CPackageManager* manager = luaCheckArgument<CPackageManager*>(L, 2);
    CNetwork* network = luaCheckArgument<CNetwork*>(L, 3);
    const Time time = luaCheckArgument<Time>(L, 4);
    simulation->beginPackage(*manager, *network, time);
    luaPushValue(L, simulation->packageList());
    luaPushValue(L, simulation->predictedPackageList());
    return 2;
}

int endPackage(lua_State* L)
{
    const paLuaCurrentState current(L);
    CSimulation* simulation = checkLive(L);
    CPackageManager* manager = luaCheckArgument<CPackageManager*>(L, 2);
    CNetwork* network = luaCheckArgument<CNetwork*>(L, 3);
    simulation->endPackage(*manager, *network);
    return 0;
}

int optionalCallback(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return 0;
    luaL_checktype(L, index, LUA_TFUNCTION);
    return index;
}

// advanceSolidState(index, list, state, outputs, ids, newOutputs [, callback]) -> next index or nil, package or nil
int advanceSolidState(lua_State* L)
{
    const paLuaCurrentState current(L);
    CSimulation* simulation = checkLive(L);
    lua_Integer index = 0;
    if (!lua_isnoneornil(L, 2)) {
        index = luaL_checkinteger(L, 2);
        if (index < 0)
            luaL_argerror(L, 2, "the package index is 0-based and not negative");
    }
    const CPackageList* list = checkPackageList(L, 3);
    CGameEntityManager* state = checkState(L, 4);
    luaL_checktype(L, 5, LUA_TTABLE);
    CIdManager* ids = optionalIds(L, 6);
    luaL_checktype(L, 7, LUA_TTABLE);
    const CSimulation::Outputs outputs{L, 5, 7, optionalCallback(L, 8), 4};
    if (index >= list->count()) {
        lua_pushnil(L);
        lua_pushnil(L);
        return 2;
    }
    paPackage* package = list->at(int32_t(index));
    // The package is pushed first: its Lua value keeps it while it is applied.
    luaPushObjectHandle(L, package);
    const int packageIndex = lua_gettop(L);
    simulation->advanceSolidState(int32_t(index), *list, state, ids, outputs);
    if (index + 1 < list->count())
        lua_pushinteger(L, index + 1);
    else
        lua_pushnil(L);
    lua_pushvalue(L, packageIndex);
    return 2;
}

// advanceTentativeState(list, state, outputs, ids, newOutputs [, callback])
int advanceTentativeState(lua_State* L)
{
    const paLuaCurrentState current(L);
    CSimulation* simulation = checkLive(L);
    const CPackageList* list = checkPackageList(L, 2);
    CGameEntityManager* state = checkState(L, 3);
    luaL_checktype(L, 4, LUA_TTABLE);
    CIdManager* ids = optionalIds(L, 5);
    luaL_checktype(L, 6, LUA_TTABLE);
    const CSimulation::Outputs outputs{L, 4, 6, optionalCallback(L, 7), 3};
    simulation->advanceTentativeState(*list, state, ids, outputs);
    return 0;
}

// applyRequests(list, time, state, outputs, ids, start, predicted) -> position after the last request
int applyRequests(lua_State* L)
{
    const paLuaCurrentState current(L);
    const CRequestList* list = luaCheckArgument<CRequestList*>(L, 1);
    const Time time = luaCheckArgument<Time>(L, 2);
    CGameEntityManager* state = checkState(L, 3);
    luaL_checktype(L, 4, LUA_TTABLE);
    CIdManager* ids = optionalIds(L, 5);
    const lua_Integer start = luaL_checkinteger(L, 6);
    if (start < 0 || start > INT32_MAX)
        luaL_argerror(L, 6, "the start position is 0-based and not negative");
    const bool predicted = lua_toboolean(L, 7) != 0;
    lua_pushinteger(L, CSimulation::applyRequests(*list, time, state, ids, L, 4, int32_t(start), predicted));
    return 1;
}

int createPackageManager(lua_State* L)
{
    const paLuaCurrentState current(L);
    return luaPushObjectHandle(L, CSimulation::createPackageManager());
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
        .rawFunction("editSolidState", &solidState)
        .rawFunction("beginTentativeState", &beginTentativeState)
        .rawFunction("snapshotSolidState", &snapshotSolidState)
        .rawFunction("restoreSolidState", &restoreSolidState)
        .rawFunction("beginPackage", &beginPackage)
        .rawFunction("endPackage", &endPackage)
        .rawFunction("advanceSolidState", &advanceSolidState)
        .rawFunction("advanceTentativeState", &advanceTentativeState)
        .rawFunction("applyRequests", &applyRequests)
        .rawFunction("createPackageManager", &createPackageManager)
        .rawFunction("dispose", &dispose);
}
