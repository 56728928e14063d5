/*
 * Runs the session's lock-step in two halves. receiveStep takes in packages, folds the solid ones
 * into m_solidState and the history, rebuilds m_tentativeState on top and opens m_currentPackage;
 * sendStep then finishes or abandons that package, and does nothing when none is open. writeStamp
 * encodes the chosen write state for a frame, and readStamp looks a received stamp up in the same
 * history. makeSolidSessionState and restoreSolidSessionState carry the solid state from one
 * session into another, which then starts with one or two records.
 */
#include "engine/panet/lockstep/paGameSession.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/lockstep/requests/StateRef.h"
#include "engine/panet/lockstep/requests/kuSetWriteStateRequest.h"
#include "engine/panet/lockstep/packages/paPackage.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/panet/lockstep/state/paSolidSessionState.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/transport/CNetwork.h"

#include <cstring>
#include <new>

namespace {

StateRef sessionStateRef(paSessionState& state)
{
    StateRef ref;
    ref.sessionState = &state;
    return ref;
}

paSessionState::Pair solidPair(const CPackageManager::MachineRecord& record)
{
    return {record.lastSolidSequence, record.lastSolidValid};
}

} // namespace

paGameSession::paGameSession()
    : m_packageManager(new CPackageManager(new paPackageFactory(EPackageKind::Session),
                                           paString::fromCString("Session")))
{
    m_pool.elementSize = int32_t(sizeof(paSessionState));
    m_pool.init(kPriorStateCount, "GameSessionPriorStatesPool");
}

paGameSession::~paGameSession()
{
    // The records live in m_pool's memory, so clearPriors must destroy them and give them back
    // before the pool is released.
    clearPriors();
    m_currentPackage.release();
    m_pool.release();
    delete m_packageManager;
}

CNetwork* paGameSession::newNetwork(CMarshaller* marshaller, int32_t machineSlotCount, bool fixedCapacity)
{
    return new CNetwork(marshaller, machineSlotCount, fixedCapacity, new paGameSession());
}

void paGameSession::init(int32_t)
{
    m_clockSync.init();
    m_packageManager->init();
}

void paGameSession::deinit()
{
    m_solidState.invalidate();
    m_tentativeState.invalidate();
    m_writeState.invalidate();
    m_currentPackage.release();
    clearPriors();
    m_sessionTime = Time{};
    m_sendingEnabled = false;
    m_hasWriteState = false;
    m_packageManager->deinit();
}

void paGameSession::update(float seconds, Time time, CNetwork& network)
{
    m_clockSync.update(network, Time::add(time, Time::fromSeconds(seconds)));
}

// ---------------------------------------------------------------- history

const paSessionState* paGameSession::findPrior(const paSessionState::Pair& stamp) const
{
    for (int32_t i = 0; i < m_priorCount; ++i)
        if (m_priorStates[i]->stamp.matches(stamp))
            return m_priorStates[i];
    return nullptr;
}

void paGameSession::appendPrior(const paSessionState& state)
{
    if (m_priorCount == kPriorStateCount) {
        paSessionState* oldest = m_priorStates[0];
        // The match would dangle once the oldest record is destroyed, so it is cleared first. A
        // match on another record survives: memmove shifts only the pointers, and the records stay
        // where they are.
        if (m_matchedState == oldest)
            m_matchedState = nullptr;
        oldest->~paSessionState();
        m_pool.give(oldest);
        memmove(m_priorStates, m_priorStates + 1, sizeof(m_priorStates[0]) * (kPriorStateCount - 1));
        --m_priorCount;
    }
    // 32 records for at most 32 states: the pool cannot run dry here.
    paSessionState* record = new (m_pool.take()) paSessionState();
    record->copyPairs(state);
    m_priorStates[m_priorCount++] = record;
}

void paGameSession::clearPriors()
{
    for (int32_t i = 0; i < m_priorCount; ++i) {
        m_priorStates[i]->~paSessionState();
        m_pool.give(m_priorStates[i]);
        m_priorStates[i] = nullptr;
    }
    m_priorCount = 0;
    m_matchedState = nullptr;
}

// ---------------------------------------------------------------- steps

bool paGameSession::applyPackages(const CPackageList& packages, paSessionState& state)
{
    bool writeRequested = false;
    // Requests run with their package's time, not the current one, so the result does not depend
    // on when a machine gets to them. A package without a request list is passed over.
    for (int32_t p = 0; p < packages.count(); ++p) {
        const paPackage* package = packages.at(p);
        const CRequestList* requests = package->requestList();
        for (int32_t r = 0; requests && r < requests->count(); ++r) {
            CRequest* request = requests->at(r);
            if (request->accepts(package->time, sessionStateRef(state)))
                request->apply(package->time, sessionStateRef(state), writeRequested);
        }
    }
    return writeRequested;
}

uint32_t paGameSession::receiveStep(CNetwork& network)
{
    const Time sinceStart = m_clockSync.timeSinceStart();
    m_sessionTime = m_clockSync.now();
    // The comparison is strict: 9,999,999 microseconds since the start still hold sending back,
    // 10,000,000 let it through. The master skips the wait but still needs a second machine.
    m_sendingEnabled =
        (network.isMaster() || sinceStart.microseconds > kSendingAfterSync) && network.machineCount() > 1;
    // No package is opened on this path, so the error also keeps this step from producing one for
    // sendStep.
    if (m_packageManager->hasError()) {
        m_lastError = m_packageManager->getLastError();
        return m_lastError.errorCode;
    }
    m_packageManager->receivePackages(network);

    // One solid package at a time, so that every solid state is recorded.
    bool writeRequested = false;
    CPackageList solid;
    for (;;) {
        m_packageManager->advanceSolid(solid, 1);
        if (solid.count() == 0)
            break;
        const paSessionState::Pair writeBefore = m_solidState.writeStateRef;
        // applyPackages stands before the || so that it runs even when an earlier package has
        // already asked. The askings merge: if packages 7, 8 and 9 turn solid in one step and 7
        // asks, one request is made below, and it names 9.
        writeRequested = applyPackages(solid, m_solidState) || writeRequested;
        m_solidState.stamp = {solid.at(0)->sequenceNumber, true};
        if (!m_solidState.writeStateRef.matches(writeBefore)) {
            // A stamp no longer held keeps the write state there was.
            if (const paSessionState* named = findPrior(m_solidState.writeStateRef)) {
                m_writeState.copyPairs(*named);
                m_hasWriteState = true;
            }
        }
        // Read after advancing by a single package, so the pairs belong to this very state;
        // restoreSolidSessionState later hands them to its package manager.
        m_solidState.machine0Solid = solidPair(m_packageManager->machineRecord(0));
        m_solidState.machine1Solid = solidPair(m_packageManager->machineRecord(1));
        appendPrior(m_solidState);
        solid.clear();
    }

    // The tentative state is rebuilt from the solid one at each step, so a prediction that did not
    // hold does not linger.
    m_tentativeState.copyPairs(m_solidState);
    CPackageList tentative;
    m_packageManager->advanceTentativeState(m_sessionTime, tentative);
    // The answer is ignored: only a request in a solid package leads to a new write state.
    applyPackages(tentative, m_tentativeState);

    paPackage* package = m_packageManager->beginNetworkPackage(m_sessionTime, network);
    // m_currentPackage keeps the package alive until sendStep; the drop that follows gives up only
    // the reference held here, so the pointer stays usable below.
    m_currentPackage.reset(package);
    package->drop();
    if (writeRequested) {
        const paCountedRef<CRequest> request(
            new kuSetWriteStateRequest(m_solidState.stamp.value, m_solidState.stamp.valid));
        package->requestList()->add(request.get());
        // The tentative packages were applied before this package was opened, so its new request
        // has to be applied to the tentative state separately.
        bool unused = false;
        if (request->accepts(m_sessionTime, sessionStateRef(m_tentativeState)))
            request->apply(m_sessionTime, sessionStateRef(m_tentativeState), unused);
    }
    return NET_SUCCESS;
}

void paGameSession::sendStep(CNetwork& network)
{
    if (!m_currentPackage)
        return;
    // A step that may not send lets its package go unsent.
    if (m_sendingEnabled)
        m_packageManager->finishNetworkPackage(m_currentPackage.get(), network);
    m_currentPackage.release();
    m_packageManager->sendOutgoingPackages(m_sessionTime, network);
}

// ---------------------------------------------------------------- stamps

void paGameSession::writeStamp(uint8_t (&stamp)[kStampSize]) const
{
    memset(stamp, 0, kStampSize);
    if (!m_hasWriteState)
        return;
    // Lowest byte first: a valid stamp of 300 becomes 44, 1, 0, 0, 1 and three zeros.
    const uint32_t value = uint32_t(m_writeState.stamp.value);
    for (int32_t i = 0; i < 4; ++i)
        stamp[i] = uint8_t(value >> (8 * i));
    stamp[4] = m_writeState.stamp.valid ? 1 : 0;
}

bool paGameSession::readStamp(const uint8_t (&stamp)[kStampSize])
{
    // Cleared first, so that neither an empty stamp nor a failed lookup leaves the match of an
    // earlier frame behind.
    m_matchedState = nullptr;
    if (stamp[4] == 0)
        return true;
    const paSessionState::Pair pair{
        int32_t(uint32_t(stamp[0]) | uint32_t(stamp[1]) << 8 | uint32_t(stamp[2]) << 16 | uint32_t(stamp[3]) << 24),
        true};
    m_matchedState = findPrior(pair);
    return m_matchedState != nullptr;
}

// ---------------------------------------------------------------- joining

paSolidSessionState* paGameSession::makeSolidSessionState() const
{
    paSolidSessionState* state = new paSolidSessionState();
    state->first.copyPairs(m_solidState);
    // The named record travels along because restoring empties the history, where the receiver
    // could otherwise not look it up.
    if (const paSessionState* second = findPrior(m_solidState.writeStateRef)) {
        state->second.copyPairs(*second);
        state->hasSecond = true;
    }
    return state;
}

void paGameSession::restoreSolidSessionState(const paSolidSessionState& state)
{
    m_hasWriteState = false;
    clearPriors();
    m_solidState.copyPairs(state.first);
    appendPrior(state.first);
    if (state.hasSecond) {
        appendPrior(state.second);
        m_writeState.copyPairs(state.second);
        m_hasWriteState = true;
    }
    m_packageManager->setLastSolid(0, state.first.machine0Solid.value, state.first.machine0Solid.valid);
    m_packageManager->setLastSolid(1, state.first.machine1Solid.value, state.first.machine1Solid.valid);
}

// ---------------------------------------------------------------- Lua constructor of "CNetwork"

PA_LUA_REGISTRATION(luaRegisterGameSessionNetwork, g_paGameSessionRegistration);

namespace {

// CNetwork(marshaller, machineSlotCount, fixedCapacity): a script's network
// is the collector's, so it is weak before the builder pushes it.
CNetwork* newScriptNetwork(lua_State* L, CMarshaller* marshaller, double slots, bool fixedCapacity)
{
    // Written as a negated range so that NaN is refused too. The check must precede the conversion
    // to int32_t, which drops a fraction: 2.7 slots become 2.
    if (!(slots >= 1 && slots <= CNetwork::kMaxMachines))
        luaErrorf(L, "CNetwork: %g machine slots (1 to %d)", slots, CNetwork::kMaxMachines);
    CNetwork* network = paGameSession::newNetwork(marshaller, int32_t(slots), fixedCapacity);
    network->setTable(paLuaObjectHandle::kWeakTable);
    return network;
}

} // namespace

// Scripts' networks get the game's session machinery, which the network's
// own concern cannot see: the constructor is added from here.
void luaRegisterGameSessionNetwork(paLuaTableScope& scope)
{
    // The class has to be registered before it can be continued with a constructor.
    luaRunClassRegistration(scope, g_CNetworkRegistration);
    luaContinueClass<CNetwork>(scope).handleFactory<&newScriptNetwork>();
}
