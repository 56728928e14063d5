/*
 * Lets the machines of a network wait for each other and go on at an agreed session time. Creating
 * a barrier opens a record in the network's barrier table; repeated updates then announce the
 * arrival, learn the release time and wait for the session clock to reach it. The master picks
 * that time and broadcasts it, the other machines read it from the record, and a lone machine
 * picks its own. The record is needed until the release time has passed or the barrier is disposed
 * of, and is retired once. The Lua bindings at the end drive the same steps.
 */
#include "engine/panet/exchange/CBarrier.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/transport/paBarrierMessages.h"
#include "engine/panet/transport/paBarrierTable.h"

CBarrier* CBarrier::create(CNetwork& network, Time offset, CBarrierData data)
{
    const int32_t ownId = network.participantId();
    // The constructor writes m_data at this index, so the id must be in range before a barrier is
    // made.
    if (ownId < 0 || ownId >= CNetwork::kMaxMachines)
        return nullptr;
    paBarrierTable& table = network.barrierTable();
    // An arrival for this id may have come first: its record stays as it is.
    if (!table.open(table.nextId(), network.machineCount() < 2))
        return nullptr;
    // Taken only after the record is open, so a refused open does not use up an id.
    const int32_t id = table.takeNextId();
    return new CBarrier(network, id, Time::add(network.sessionTime(), offset), data);
}

CBarrier::CBarrier(CNetwork& network, int32_t barrierId, Time deadline, CBarrierData data)
    : paLuaObjectHandle(this, kWeakTable), m_network(&network), m_barrierId(barrierId), m_deadline(deadline),
      m_generation(network.barrierTable().generation()), m_ownId(network.participantId())
{
    m_data[m_ownId] = data.value;
}

CBarrier::~CBarrier() = default;

CNetwork* CBarrier::liveNetwork() const
{
    // A network whose table has changed generation since the barrier was made counts as gone;
    // update and dispose then leave that table alone.
    CNetwork* network = m_network.get();
    return network && network->barrierTable().generation() == m_generation ? network : nullptr;
}

void CBarrier::arrive(paBarrierRecord* record)
{
    if (!record)
        return;
    record->ownArrived = true;
    record->ownData = m_data[m_ownId];
}

bool CBarrier::update(bool ready)
{
    CNetwork* network = liveNetwork();
    // Without its network a completed barrier still answers true, and an unfinished one false.
    if (!network)
        return m_barrierComplete;
    paBarrierTable& table = network->barrierTable();
    const Time now = network->sessionTime();
    const int32_t machines = network->machineCount();
    const bool master = network->isMaster();
    // Readiness latches: once accepted, later values of ready are ignored. With two or more
    // machines the clock sync must have started too, since the release is judged by session time.
    if (!m_readyToArrive) {
        m_readyToArrive = ready && (machines < 2 || network->hasClockSyncStarted());
        if (!m_readyToArrive)
            return false;
    }
    // A record goes only once this barrier's id is retired: by then the
    // release time is known here.
    paBarrierRecord* record = table.find(m_barrierId);
    if (machines > 1) {
        if (!master && !m_barrierArrivalSent) {
            arrive(record);
            paCountedRef<CMessage> arrival(
                new paBarrierArrivalMessage(network->participantId(), m_barrierId, m_data[m_ownId]));
            network->unicastReliable(arrival.get(), network->sessionMasterId());
            m_barrierArrivalSent = true;
        }
        // Both roles wait for this flag. On a machine that is not the master, the record's release
        // time must be filled in by the time it is set, as it is read right below.
        if (!m_releaseKnown && record && record->remoteArrived) {
            if (master) {
                // The lead gives the broadcast time to arrive. With now at 1000 and a lead of 50,
                // a deadline of 900 gives 1050, while one of 2000 stays 2000.
                m_releaseTime = Time::max(m_deadline, Time::add(now, Time{kReleaseLeadMicroseconds}));
                record->releaseTime = m_releaseTime;
                paCountedRef<CMessage> release(new paBarrierReleaseTimeMessage(network->participantId(), m_barrierId,
                                                                               m_releaseTime, record->ownData));
                network->broadcastReliable(release.get());
            } else {
                m_releaseTime = record->releaseTime;
            }
            // The record holds a single remote value, so each connected slot gets the same one.
            for (int32_t id = 0; id < network->machineSlotCount(); ++id)
                if (id != m_ownId && network->hasConnection(id))
                    m_data[id] = record->remoteData;
            m_releaseKnown = true;
        }
    } else if (!m_releaseKnown) {
        // Nobody needs telling, so there is no lead: a deadline of 900 with now at 1000 releases
        // in this very update. A barrier whose other machines left before the release was known
        // also ends here instead of waiting on.
        m_releaseTime = Time::max(m_deadline, now);
        m_releaseKnown = true;
        arrive(record);
    }
    if (!m_releaseKnown || now < m_releaseTime)
        return false;
    // Later calls still answer true but do not retire the id again.
    if (!m_barrierComplete) {
        table.complete(m_barrierId, *network);
        m_barrierComplete = true;
    }
    return true;
}

bool CBarrier::getBarrierData(int32_t participantId, CBarrierData* out) const
{
    if (participantId < 0 || participantId >= CNetwork::kMaxMachines)
        return false;
    const CNetwork* network = m_network.get();
    // The own value can be read without a network; another machine's needs a connection now, even
    // if its value was copied earlier.
    if (participantId != m_ownId && !(network && network->hasConnection(participantId)))
        return false;
    out->value = m_data[participantId];
    return true;
}

void CBarrier::dispose()
{
    CNetwork* network = liveNetwork();
    // A completed barrier has already retired its id in update.
    if (network && !m_barrierComplete) {
        network->barrierTable().complete(m_barrierId, *network);
        m_barrierComplete = true;
    }
}

// ---------------------------------------------------------------- Lua classes "CBarrierData" and "CBarrier"

paLuaClassInfo g_CBarrierDataClassInfo;
paLuaClassInfo g_CBarrierClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBarrierData, g_CBarrierDataRegistration);
PA_LUA_REGISTRATION(luaRegisterCBarrier, g_CBarrierRegistration);

namespace {

CBarrierData barrierDataLuaCreate(paLuaOptional<int64_t> value)
{
    return CBarrierData{value.present ? value.value : 0};
}

int64_t barrierDataLuaSequenceNumber(const CBarrierData& data) { return data.value; }

CBarrier* barrierLuaCreate(lua_State* L, CNetwork* network, Time offset, CBarrierData data)
{
    // create answers null for this case too; testing it first keeps it apart from the full table
    // reported below.
    if (network->participantId() < 0)
        luaL_error(L, "CBarrier.create: the network has no participant id (init it first)");
    CBarrier* barrier = CBarrier::create(*network, offset, data);
    if (!barrier)
        luaL_error(L, "CBarrier.create: %d barriers are live on the network already", paBarrierTable::kMaxRecords);
    return barrier;
}

// update([ready]): the ready function runs script code, after which the
// barrier and its network are found again.
bool barrierLuaUpdate(CBarrier& barrier, lua_State* L, paLuaAny ready)
{
    const int type = lua_type(L, ready.index);
    if (type != LUA_TNONE && type != LUA_TNIL && type != LUA_TFUNCTION)
        luaL_argerror(L, ready.index, "a function or nil expected");
    if (!barrier.network())
        luaWatchedGoneError(L, "CBarrier", "network");
    // Without a function the script counts as ready at once.
    bool r = true;
    if (barrier.needsReady() && type == LUA_TFUNCTION) {
        lua_pushvalue(L, ready.index);
        lua_call(L, 0, 1);
        r = lua_toboolean(L, -1) != 0;
        lua_settop(L, -2);
        // The function may have disposed of this barrier, which deletes it; even the network test
        // below would then read freed memory.
        luaCheckStillLive(L, &g_CBarrierClassInfo, 1, &barrier);
        if (!barrier.network())
            luaWatchedGoneError(L, "CBarrier", "network");
    }
    return barrier.update(r);
}

// Participant ids are 1-based in scripts; nil for a machine the network does not hold.
paLuaOptional<CBarrierData> barrierLuaGetData(const CBarrier& barrier, paLuaInteger participantId)
{
    paLuaOptional<CBarrierData> data;
    const lua_Integer id = participantId.value - 1;
    // The range is tested before the cast to int32_t, which could otherwise turn a huge id into a
    // valid slot. Script id 1 reads slot 0.
    data.present = id >= 0 && id < CNetwork::kMaxMachines && barrier.getBarrierData(int32_t(id), &data.value);
    return data;
}

// The barrier's userdata dies with it.
void barrierLuaDispose(CBarrier* barrier)
{
    // The destructor does not retire the id, so dispose must run before the delete.
    barrier->dispose();
    delete barrier;
}

paLuaOptional<Time> barrierLuaReleaseTime(const CBarrier& barrier)
{
    // Scripts get nil until the release time is known.
    return {barrier.releaseTime(), barrier.releaseKnown()};
}

} // namespace

void luaRegisterCBarrierData(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_LargeIntRegistration);
    luaBeginValueClass<CBarrierData>(scope, "CBarrierData", 0, nullptr, false)
        .function("create", &barrierDataLuaCreate)
        .method("getSequenceNumber", &barrierDataLuaSequenceNumber);
}

void luaRegisterCBarrier(paLuaTableScope& scope)
{
    // The classes that create takes as arguments are registered first.
    luaRunClassRegistration(scope, g_CBarrierDataRegistration);
    luaRunClassRegistration(scope, g_CNetworkRegistration);
    luaBeginClass<CBarrier>(scope, "CBarrier")
        .function("create", &barrierLuaCreate)
        .method("update", &barrierLuaUpdate)
        .method("getBarrierData", &barrierLuaGetData)
        .method("dispose", &barrierLuaDispose)
        .property("barrierId", &CBarrier::barrierId)
        .property("readyToArrive", &CBarrier::readyToArrive)
        .property("barrierArrivalSent", &CBarrier::barrierArrivalSent)
        .property("barrierComplete", &CBarrier::barrierComplete)
        .property("barrierReleaseTime", &barrierLuaReleaseTime);
}
