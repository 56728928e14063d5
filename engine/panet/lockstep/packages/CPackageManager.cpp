/*
 * Orders the packages of two machines and decides which of them are final. Own packages are
 * numbered, chained to their predecessor, put in the queue and sent; received ones are merged into
 * the same queue by key. A package becomes solid once every present machine's chain is known
 * without a gap up to its key, and then leaves the queue for the caller's list. The tentative pass
 * reads the queue together with the predicted and ephemeral packages without removing anything.
 * The wipe number separates packages made before and after a wipe, and a recorded error stops
 * sending and receiving.
 */
#include "engine/panet/lockstep/packages/CPackageManager.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/panet/transport/paSequenceNumbers.h"

#include <cmath>
#include <cstdint>

namespace {

bool hasContent(const paPackage& package)
{
    // A package without a request list counts as empty, just like one whose list has no requests.
    const CRequestList* list = package.requestList();
    return list && list->count() > 0;
}

// Whether the package is the next link of a machine's chain of packages.
struct Frontier {
    int32_t sequence;
    bool valid;
    // The key up to which the machine's packages are known; ephemeral packages can move it on
    // without changing the sequence number.
    paPackageKey key;
    // Set once a package does not link to the frontier, meaning that something before it has not
    // arrived.
    bool stalled;

    bool continuedBy(const paPackage& package) const
    {
        // A package without a predecessor continues only a chain that has not started, and one
        // with a predecessor only a chain that has.
        if (package.hasPrevious != valid)
            return false;
        return !valid || package.previousSequenceNumber == sequence;
    }
};

// Fills the frontier of an absent machine, which is left out when the limit is computed.
constexpr paPackageKey kNoKey{Time{-1}, -1, 0};

} // namespace

CPackageManager::CPackageManager(paPackageFactory* factory, const paString& name)
    : paLuaObjectHandle(this), m_factory(factory), m_name(name)
{
}

CPackageManager::~CPackageManager()
{
    m_predictedList.clear();
    m_ephemeralList.clear();
    m_queue.clear();
    m_outgoingList.clear();
    m_redundancyList.clear();
    m_resendList.clear();
    // The manager owns the factory and deletes it after the lists have let go of their packages.
    delete m_factory;
}

void CPackageManager::fail(uint32_t code) { m_lastError = CPANetErrorInfo::FromErrorCode(code); }

// ---------------------------------------------------------------- making packages

paPackage* CPackageManager::beginNetworkPackage(Time time, const CNetwork& network)
{
    CRequestList* list = new CRequestList();
    list->setBandwidthMonitor(m_bandwidthMonitor);
    paPackage* package = m_factory->create(list, time, network.participantId(), false);
    package->hold();
    // The caller receives this reference and has to drop it; lists the package enters take their
    // own.
    return package;
}

paPackage* CPackageManager::beginPredictedPackage(Time time, const CNetwork& network)
{
    CRequestList* list = new CRequestList();
    // Predicted packages are marked on both the request list and the package, and their list gets
    // no bandwidth monitor.
    list->setPredicted(true);
    paPackage* package = m_factory->create(list, time, network.participantId(), true);
    package->hold();
    return package;
}

bool CPackageManager::hasPendingContent(int32_t ownMachine) const
{
    // Content the last empty package does not pass in key order: a later
    // one, or one at the same time from a machine ordered after this one.
    // The latter counts too, or two machines whose packages share a time
    // would each wait for the other's next package, which never comes.
    for (int32_t i = 0; i < m_queue.count(); ++i) {
        const paPackage* package = m_queue.at(i);
        if (!hasContent(*package) && !package->ephemeralStart)
            continue;
        // With the last empty package at time 500 and own machine 0, a package of machine 1 at 500
        // is pending, while one of machine 0 at 500 is not.
        if (m_lastEmptyTime < package->time ||
            (package->time == m_lastEmptyTime && package->machine > ownMachine))
            return true;
    }
    return false;
}

void CPackageManager::finishNetworkPackage(paPackage* package, const CNetwork& network)
{
    bool keepAlive = false;
    if (!hasContent(*package)) {
        // Times are in microseconds, so a difference of 250000 becomes 0.25 seconds here.
        const float sinceSent = float(Time::subtract(package->time, m_lastSentTime).microseconds) / 1'000'000.0f;
        keepAlive = hasPendingContent(network.participantId()) && sinceSent > kKeepAliveSeconds;
    } else if (!(package->time < m_lastSentTime)) {
        // Requests in a package older than the last one sent are not queued; an equal time is
        // accepted. The redundant copy must be made after this call, since it takes over the
        // numbers assigned here.
        queueLocal(package, m_ephemeralMode, network);
        if (!package->ephemeral && m_redundancyEnabled)
            makeRedundantCopy(*package);
    }

    // Remembers the mode before a pending entry is applied, so that the step that enters ephemeral
    // mode still queues its empty package as a normal one.
    const bool inEphemeral = m_ephemeralMode;
    if (inEphemeral && hasPendingContent(network.participantId()))
        keepAlive = true;

    bool entering = false;
    if (m_enterEphemeralPending) {
        // Must be set before the empty package is queued: queueLocal marks an empty normal package
        // as the start of ephemeral mode only when the mode is already on.
        m_ephemeralMode = true;
        m_enterEphemeralPending = false;
        entering = true;
    } else if (!keepAlive) {
        return;
    }

    // The empty package keeps the other machines' view of this chain moving;
    // made in ephemeral mode's first step it is the mode's marker.
    paPackage* empty = beginNetworkPackage(package->time, network);
    if (inEphemeral)
        queueLocal(empty, true, network);
    else if (entering || m_lastSentTime < empty->time)
        queueLocal(empty, false, network);
    m_lastEmptyTime = empty->time;
    // Lets go of the reference from beginNetworkPackage; the lists that took the package keep it
    // alive.
    empty->drop();
}

void CPackageManager::queueLocal(paPackage* package, bool ephemeral, const CNetwork& network)
{
    package->ephemeral = ephemeral;
    package->wipeSequenceNumber = m_wipeNumber;
    // Both kinds take the next number and chain to the last normal package;
    // only a normal package becomes the chain's new end.
    m_sequenceCounter = m_sequenceCounter + 1 > kMaxSequenceNumber ? 0 : m_sequenceCounter + 1;
    package->sequenceNumber = makeSequenceNumber(m_sequenceCounter, network.participantId());
    package->previousSequenceNumber = m_lastSequence;
    package->hasPrevious = m_lastSequenceValid;
    if (ephemeral) {
        // A refused ephemeral package is neither sent nor reported as an error. Its number is used
        // up, but the chain is unharmed because later packages link to the last normal one.
        if (!insertByKey(m_ephemeralList, package, network.participantId()))
            return;
    } else {
        m_lastSequence = package->sequenceNumber;
        m_lastSequenceValid = true;
        if (!hasContent(*package) && m_ephemeralMode)
            package->ephemeralStart = true;
        if (!insertByKey(m_queue, package, network.participantId()))
            fail(NET_NO_MEMORY);
    }
    // The last sent time moves only when the package really entered the outgoing list, because the
    // keep-alive interval and the order test in finishNetworkPackage rely on it.
    if (!m_outgoingList.append(package))
        fail(NET_NO_MEMORY);
    else
        m_lastSentTime = package->time;
}

bool CPackageManager::insertByKey(CPackageList& list, paPackage* package, int32_t ownMachine) const
{
    // Packages from the other machine are refused while kForeignReserve slots can no longer be
    // kept free, so received traffic cannot take the room own packages need.
    if (package->machine != ownMachine && list.count() + kForeignReserve > CPackageList::kCapacity)
        return false;
    if (list.isFull())
        return false;
    const paPackageKey key = package->key();
    int32_t at = list.count();
    // Searches from the end, where new packages usually belong. With keys 10, 20, 30 and a new key
    // 25, it steps past 30, stops at 20 and inserts at index 2. A package with an equal key goes
    // in front of the one already there.
    while (at > 0 && !(list.at(at - 1)->key() < key))
        --at;
    list.insertAt(package, at);
    return true;
}

void CPackageManager::makeRedundantCopy(const paPackage& package)
{
    if (m_redundancyList.isFull())
        return;
    CRequestList* list = new CRequestList();
    list->appendList(*package.requestList());
    paPackage* copy = m_factory->create(list, package.time, package.machine, false);
    // The copy keeps the original's numbers, which lets a receiver that already has the original
    // recognise it as a duplicate.
    copy->sequenceNumber = package.sequenceNumber;
    copy->hasPrevious = package.hasPrevious;
    copy->previousSequenceNumber = package.previousSequenceNumber;
    copy->wipeSequenceNumber = package.wipeSequenceNumber;
    // The list's reference is the one that keeps the copy alive; none is taken here.
    m_redundancyList.append(copy);
}

void CPackageManager::finishPredictedPackage(paPackage* package, const CNetwork&)
{
    // Empty packages and those older than the last predicted one are ignored, which keeps the
    // predicted list in time order for popping from the front. A predicted package borrows the
    // last normal sequence number and is never put in the outgoing list.
    if (!hasContent(*package) || package->time < m_lastPredictedTime)
        return;
    package->sequenceNumber = m_lastSequence;
    package->wipeSequenceNumber = m_wipeNumber;
    if (!m_predictedList.append(package))
        fail(NET_NO_MEMORY);
    m_lastPredictedTime = package->time;
}

// ---------------------------------------------------------------- sending and receiving

void CPackageManager::readPresence(const CNetwork& network, bool (&presence)[2], int32_t& slots) const
{
    for (int32_t i = 0; i < 2; ++i)
        presence[i] = network.hasConnection(i);
    // Capped at 2 because callers use this count to index two-element arrays.
    slots = network.machineSlotCount();
    if (slots > 2)
        slots = 2;
}

void CPackageManager::sendPackage(paPackage* package, CNetwork& network, const bool (&presence)[2], int32_t slots,
                                  bool unreliable)
{
    // A package sent to nobody yet is broadcast and marked for all present machines. Otherwise
    // just the gaps are filled: with sentTo {true, false} and both present, it goes to machine 1
    // alone.
    if (!package->sentTo[0] && !package->sentTo[1]) {
        if (unreliable)
            network.broadcastUnreliable(package);
        else
            network.broadcast(package);
        package->sentTo[0] = presence[0];
        package->sentTo[1] = presence[1];
        return;
    }
    for (int32_t j = 0; j < slots; ++j) {
        if (package->sentTo[j] || !presence[j])
            continue;
        package->sentTo[j] = true;
        if (unreliable)
            network.unicastUnreliable(package, j);
        else
            network.unicast(package, j);
    }
}

void CPackageManager::sendOutgoingPackages(Time time, CNetwork& network)
{
    if (hasError())
        return;
    bool presence[2];
    int32_t slots;
    readPresence(network, presence, slots);

    // Copies made in this step go out at a later one, once they are due.
    const Time threshold = Time::subtract(time, m_redundancyDelay);
    // A copy is due once its time is no later than the threshold. At time 1000000 with a delay of
    // 100000, copies up to 900000 go out, and the first later one ends the loop.
    while (m_resendList.count() > 0 && !(threshold < m_resendList.at(0)->time)) {
        paCountedRef<paPackage> copy;
        m_resendList.popFront(copy);
        sendPackage(copy.get(), network, presence, slots, true);
    }
    for (int32_t i = 0; i < m_redundancyList.count(); ++i)
        m_resendList.append(m_redundancyList.at(i));
    m_redundancyList.clear();

    for (int32_t i = 0; i < m_outgoingList.count(); ++i)
        sendPackage(m_outgoingList.at(i), network, presence, slots, false);
    // Own normal packages stay held by the queue after this, until they are solid or removed.
    m_outgoingList.clear();
}

void CPackageManager::receivePackages(CNetwork& network)
{
    if (hasError())
        return;
    m_ownMachine = network.participantId();
    for (;;) {
        paCountedRef<CMessage> message;
        int32_t sender = -1;
        if (!network.takeMessage(m_factory->typeName(), message, sender))
            break;
        // Only packages carry the factory's type name; a script's message
        // that borrowed the name is not one.
        if (message->getClassInfo() != &g_CPackageClassInfo)
            continue;
        paPackage* package = static_cast<paPackage*>(message.get());
        // Catches a redundant copy whose original is still queued. If the original is already
        // solid, the key test further down turns the copy away instead.
        bool duplicate = false;
        for (int32_t i = 0; i < m_queue.count() && !duplicate; ++i)
            duplicate = m_queue.at(i)->sequenceNumber == package->sequenceNumber;
        if (duplicate || package->machine == m_ownMachine)
            continue;
        // Only packages with requests are tested against the wipe number; empty ones go on to the
        // lists.
        if (hasContent(*package) && compareSequenceNumbers(package->wipeSequenceNumber, m_wipeNumber))
            continue;
        if (package->ephemeral) {
            insertByKey(m_ephemeralList, package, m_ownMachine);
        } else if (m_lastSolidKey < package->key()) {
            if (!insertByKey(m_queue, package, m_ownMachine))
                fail(NET_NO_MEMORY);
        }
    }
    // Runs after the messages are taken in, so that when a machine has gone, its packages queued
    // just above are removed in the same call.
    presenceStep(network);
}

void CPackageManager::presenceStep(CNetwork& network)
{
    bool presence[2];
    int32_t slots;
    readPresence(network, presence, slots);
    bool changed = false;
    for (int32_t i = 0; i < slots; ++i)
        changed = changed || presence[i] != m_present[i];
    if (!changed)
        return;

    // Goes backwards because removeAt shifts the later packages down; going forwards would skip
    // the one after each removal.
    for (int32_t at = m_queue.count() - 1; at >= 0; --at) {
        paPackage* package = m_queue.at(at);
        if (!presence[package->machine & 1]) {
            m_queue.removeAt(at);
            continue;
        }
        if (package->machine != m_ownMachine)
            continue;
        // A machine that has just arrived gets every own package not yet solid.
        for (int32_t i = 0; i < 2; ++i) {
            // The contains test avoids queuing a package for sending twice. Clearing the mark of a
            // departed machine lets it be sent again on return, and lets advanceSolid's comparison
            // of sentTo with m_present succeed meanwhile.
            if (!package->sentTo[i] && presence[i]) {
                if (!m_outgoingList.contains(package) && !m_outgoingList.append(package))
                    fail(NET_NO_MEMORY);
            } else if (package->sentTo[i] && !presence[i]) {
                package->sentTo[i] = false;
            }
        }
    }
    // Stored last, because the comparison above needs the old values to notice a change.
    m_present[0] = presence[0];
    m_present[1] = presence[1];
}

// ---------------------------------------------------------------- solid and tentative states

CPackageManager::SolidResult CPackageManager::advanceSolid(CPackageList& output, int32_t limit)
{
    // Each present machine's frontier starts at its last solid package and is moved along its
    // chain below.
    Frontier frontier[2];
    for (int32_t i = 0; i < 2; ++i) {
        if (m_present[i])
            frontier[i] = {m_machineRecord[i].lastSolidSequence, m_machineRecord[i].lastSolidValid, m_lastSolidKey,
                           false};
        else
            frontier[i] = {0, false, kNoKey, false};
    }

    // If the last solid number is 5 and the queue holds 6 (after 5) and 8 (after 7), the frontier
    // reaches 6 and stalls at 8 until 7 arrives.
    for (int32_t i = 0; i < m_queue.count(); ++i) {
        const paPackage& package = *m_queue.at(i);
        Frontier& f = frontier[package.machine & 1];
        if (f.stalled)
            continue;
        if (f.continuedBy(package)) {
            // A linked package with another wipe number leaves the frontier where it is, so a
            // package linking to that one stalls the chain.
            if (package.wipeSequenceNumber == m_wipeNumber)
                f = {package.sequenceNumber, true, package.key(), false};
        } else if (m_present[package.machine & 1]) {
            f.stalled = true;
        }
    }
    // Ephemeral packages prove that their machine has got as far as their key, but no package
    // links to them, so only the key moves and the sequence number stays.
    for (int32_t i = 0; i < m_ephemeralList.count(); ++i) {
        const paPackage& package = *m_ephemeralList.at(i);
        Frontier& f = frontier[package.machine & 1];
        if (!f.stalled && f.continuedBy(package) && f.key < package.key())
            f.key = package.key();
    }

    bool moving = false;
    // The limit is the smallest frontier key among the present machines. If one has reached time
    // 300 and the other 200, a package at 250 waits, since the slower machine might still send
    // something before it.
    paPackageKey limitKey{Time{INT64_MAX}, -1, 0};
    for (int32_t i = 0; i < 2; ++i) {
        if (!m_present[i])
            continue;
        moving = moving || !frontier[i].stalled;
        if (frontier[i].key < limitKey)
            limitKey = frontier[i].key;
    }
    // Nothing becomes solid when no machine is present or every present one is stalled.
    if (!moving)
        return {};

    // Predictions up to the limit's time are given up: with a limit at 200, those at 150 and 200
    // go and one at 210 stays.
    while (m_predictedList.count() > 0 && !(limitKey.time < m_predictedList.at(0)->time)) {
        paCountedRef<paPackage> passed;
        m_predictedList.popFront(passed);
    }

    SolidResult result;
    int32_t handedOut = 0;
    // A limit of 0 means no limit; packages dropped for an absent machine do not count towards it.
    while (m_queue.count() > 0 && (limit == 0 || handedOut < limit)) {
        paPackage* first = m_queue.at(0);
        const int32_t machine = first->machine & 1;
        const bool own = first->machine == m_ownMachine;
        if (own) {
            // Never solid before every present machine has been sent it.
            if (first->sentTo[0] != m_present[0] || first->sentTo[1] != m_present[1])
                break;
            if (limitKey < first->key())
                break;
        } else if (m_present[machine] && limitKey < first->key()) {
            break;
        }

        paCountedRef<paPackage> package;
        m_queue.popFront(package);
        // The other machine has left, so its package is taken out of the queue but not handed
        // over.
        if (!own && !m_present[machine])
            continue;
        if (package->ephemeralStart) {
            // areAllPackagesSolid compares this with the current wipe number to see whether the
            // machine's ephemeral start is solid.
            m_machineRecord[machine].ephemeralStartWipe = package->wipeSequenceNumber;
            m_machineRecord[machine].ephemeralStartValid = true;
        }
        if (!output.append(package.get())) {
            fail(NET_NO_MEMORY);
            break;
        }
        result = {package->sequenceNumber, true};
        // From here on, receivePackages refuses normal packages at or before this key.
        m_lastSolidKey = package->key();
        m_machineRecord[machine].lastSolidSequence = package->sequenceNumber;
        m_machineRecord[machine].lastSolidValid = true;
        ++handedOut;
    }
    return result;
}

Time CPackageManager::advanceSolidState(CPackageList& output)
{
    advanceSolid(output, 0);
    // Returns the last solid time even when this call made nothing solid.
    return m_lastSolidKey.time;
}

void CPackageManager::advanceTentativeState(Time time, CPackageList& output)
{
    const CPackageList* lists[3] = {&m_queue, &m_predictedList, &m_ephemeralList};
    const int32_t counts[3] = {m_queue.count(), m_predictedList.count(), m_ephemeralList.count()};
    int32_t next[3] = {0, 0, 0};
    const Time oldest = Time::subtract(time, Time{kMaxTentativeAge});
    // Merges three lists ordered from oldest to newest by taking the smallest next key each round.
    // On equal keys the earlier list wins: queue, then predicted, then ephemeral. The lists
    // themselves stay unchanged.
    for (;;) {
        int32_t pick = -1;
        paPackage* package = nullptr;
        for (int32_t l = 0; l < 3; ++l) {
            if (next[l] >= counts[l])
                continue;
            paPackage* candidate = lists[l]->at(next[l]);
            if (!package || candidate->key() < package->key()) {
                package = candidate;
                pick = l;
            }
        }
        // The picked package is the earliest one left, so once it lies after the requested time,
        // the rest do too.
        if (!package || time < package->time)
            return;
        if (package->time < oldest && counts[pick] > 1) {
            // This machine has fallen too far behind to catch up.
            fail(NET_CONNECTION_LOST);
            return;
        }
        // A package with another wipe number is left out, but its index still advances below so
        // that the merge goes on.
        if (package->wipeSequenceNumber == m_wipeNumber && !output.append(package)) {
            fail(NET_NO_MEMORY);
            return;
        }
        ++next[pick];
    }
}

// ---------------------------------------------------------------- the other operations

void CPackageManager::deinit()
{
    m_predictedList.clear();
    m_queue.clear();
    m_outgoingList.clear();
    m_redundancyList.clear();
    m_resendList.clear();
    // With both marked absent, the next presence step treats a connected machine as newly arrived.
    m_present[0] = m_present[1] = false;
    m_ownMachine = -1;
    m_sequenceCounter = 0;
    m_redundancyDelay = Time{};
    m_redundancyEnabled = false;
}

int32_t CPackageManager::incrementWipeNumber()
{
    const int32_t old = m_wipeNumber;
    // The mask keeps the number within 0 to kMaxSequenceNumber; the caller gets the number that
    // was valid before.
    m_wipeNumber = (old + 1) & kMaxSequenceNumber;
    return old;
}

int32_t CPackageManager::advanceWipeState()
{
    // The normal queue is kept; its packages with the old number are skipped by
    // advanceTentativeState.
    const int32_t old = incrementWipeNumber();
    m_predictedList.clear();
    m_ephemeralList.clear();
    return old;
}

bool CPackageManager::areAllPackagesSolid() const
{
    // An error counts as finished, so a caller waiting for this does not wait on a manager that
    // has stopped receiving.
    if (hasError())
        return true;
    for (int32_t i = 0; i < 2; ++i) {
        const MachineRecord& record = m_machineRecord[i];
        // A present machine is done once its ephemeral start marker for the current wipe number is
        // solid; a marker from an earlier wipe does not count. With no machine present the answer
        // is true.
        if (m_present[i] && !(record.ephemeralStartValid && record.ephemeralStartWipe == m_wipeNumber))
            return false;
    }
    return true;
}

void CPackageManager::setRedundancyDelay(double seconds)
{
    // Fractions of a microsecond are cut off: 0.25 seconds gives 250000, and 1.9 microseconds give
    // 1.
    m_redundancyDelay = Time{int64_t(std::trunc(seconds * 1'000'000.0))};
}

// ---------------------------------------------------------------- Lua class "CPackageManager"

namespace {

void luaDispose(CPackageManager* manager, lua_State* L) { luaDisposeScriptHandle(L, manager, "CPackageManager"); }

void luaSetBandwidthMonitor(CPackageManager* manager, paLuaOptional<CBandwidthMonitor*> monitor)
{
    // Calling it without an argument removes the monitor.
    manager->setBandwidthMonitor(monitor.present ? monitor.value : nullptr);
}

// The network argument is part of the call's form only.
int32_t luaAdvanceWipeState(CPackageManager* manager, paLuaOptional<CNetwork*>)
{
    return manager->advanceWipeState();
}

// The time argument is part of the call's form only.
Time luaAdvanceSolidState(CPackageManager* manager, Time, CPackageList* output)
{
    return manager->advanceSolidState(*output);
}

void luaAdvanceTentativeState(CPackageManager* manager, Time time, CPackageList* output)
{
    manager->advanceTentativeState(time, *output);
}

void luaReceivePackages(CPackageManager* manager, CNetwork* network) { manager->receivePackages(*network); }

void luaSendOutgoingPackages(CPackageManager* manager, Time time, CNetwork* network)
{
    manager->sendOutgoingPackages(time, *network);
}

// Whole microseconds must fit a Time: anything else is the script's mistake.
void luaSetRedundancyDelay(CPackageManager* manager, lua_State* L, double seconds)
{
    const double microseconds = seconds * 1'000'000.0;
    // The bound lies just below the largest signed 64-bit value, about 9.22e18; converting a
    // larger double or a NaN to an integer would be undefined.
    if (!std::isfinite(microseconds) || std::fabs(microseconds) >= 9.2e18)
        luaErrorf(L, "setRedundancyDelay: %g seconds is not a usable delay", seconds);
    manager->setRedundancyDelay(seconds);
}

} // namespace

paLuaClassInfo g_CPackageManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPackageManager, g_CPackageManagerRegistration);

// Made natively (the simulation's createPackageManager): scripts construct none.
void luaRegisterCPackageManager(paLuaTableScope& scope)
{
    // The list, network and monitor classes that the methods below take as arguments are
    // registered ahead of this one.
    luaRunClassRegistration(scope, g_CPackageListRegistration);
    luaRunClassRegistration(scope, g_CPANetErrorInfoRegistration);
    luaRunClassRegistration(scope, g_CNetworkRegistration);
    luaRunClassRegistration(scope, g_CBandwidthMonitorRegistration);
    luaBeginClass<CPackageManager>(scope, "CPackageManager")
        .method("dispose", luaDispose)
        .method("init", &CPackageManager::init)
        .method("deinit", &CPackageManager::deinit)
        .method("setBandwidthMonitor", luaSetBandwidthMonitor)
        .method("hasError", &CPackageManager::hasError)
        .method("getLastError", &CPackageManager::getLastError)
        .method("enterEphemeralMode", &CPackageManager::enterEphemeralMode)
        .method("exitEphemeralMode", &CPackageManager::exitEphemeralMode)
        .method("advanceWipeState", luaAdvanceWipeState)
        .method("incrementWipeNumber", &CPackageManager::incrementWipeNumber)
        .method("advanceSolidState", luaAdvanceSolidState)
        .method("advanceTentativeState", luaAdvanceTentativeState)
        .method("receivePackages", luaReceivePackages)
        .method("sendOutgoingPackages", luaSendOutgoingPackages)
        .method("areAllPackagesSolid", &CPackageManager::areAllPackagesSolid)
        .method("getPackageQueueLength", &CPackageManager::getPackageQueueLength)
        .method("setRedundancyDelay", luaSetRedundancyDelay)
        .method("setRedundancyEnabled", &CPackageManager::setRedundancyEnabled)
        .method("setPrintPackages", &CPackageManager::setPrintPackages);
}
