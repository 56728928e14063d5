#pragma once
// A barrier lets both machines of a session pass a point of the game
// together. Each machine arrives once its own condition holds (and, with two
// machines, once clock synchronisation has started); the session master
// waits for the other machine's arrival, then announces a release time on
// the synchronised session time at least 0.3 s ahead, so that the
// announcement reaches the other machine first; both pass when their session
// time reaches it. Alone, a machine passes at its deadline: creation time
// plus the offset.
//
// Each machine may attach an 8-byte value (CBarrierData); the master learns
// the other machine's. Barriers keep their records in the network's table
// (paBarrierTable) and find it through the network at each use: a network
// that ended, or one deinit since the barrier was made (another
// generation), is never touched.
//
// The exchange folder: what scripts exchange between the machines of a
// network: barriers (CBarrier, CBarrierData) and large blocks of objects
// (CLargeDataSerialiser, its messages in paMessageFragments.h).
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/transport/CNetwork.h"

#include <cstdint>

// One 8-byte value a machine attaches to its arrival.
struct CBarrierData {
    int64_t value = 0;
};
PA_LUA_VALUE_CLASS(CBarrierData, g_CBarrierDataClassInfo);

struct paBarrierRecord;
class CBarrier;
PA_LUA_CLASS(CBarrier, g_CBarrierClassInfo);

class CBarrier final : public paLuaObjectHandle {
public:
    // The least time between the master learning of the other machine's
    // arrival and the release.
    static constexpr int64_t kReleaseLeadMicroseconds = 300'000;

    // A barrier of the network's next id whose deadline is the session time
    // plus offset; null when the network has no participant id yet or its
    // table holds kMaxRecords live barriers. Its Lua value is weak: the
    // collector deletes a barrier scripts no longer hold.
    static CBarrier* create(CNetwork& network, Time offset, CBarrierData data);
    ~CBarrier() override;

    PA_LUA_HANDLE_CLASS_TABLE(g_CBarrierClassInfo)

    // One step; true once the barrier is passed. ready is this machine's
    // condition, consulted only while it has not arrived (needsReady).
    bool update(bool ready);
    bool needsReady() const { return !m_readyToArrive; }
    // The value of a participant: its own at once, another machine's once
    // the release time is known (zero before); false when the network holds
    // no connection for the id and it is not this machine's.
    bool getBarrierData(int32_t participantId, CBarrierData* out) const;
    // Completes the barrier in the table when it is of the network's
    // current generation and not complete yet. The caller frees it.
    void dispose();

    int32_t barrierId() const { return m_barrierId; }
    bool readyToArrive() const { return m_readyToArrive; }
    bool barrierArrivalSent() const { return m_barrierArrivalSent; }
    bool releaseKnown() const { return m_releaseKnown; }
    bool barrierComplete() const { return m_barrierComplete; }
    Time releaseTime() const { return m_releaseTime; }
    Time deadline() const { return m_deadline; }
    CNetwork* network() const { return m_network.get(); }

private:
    CBarrier(CNetwork& network, int32_t barrierId, Time deadline, CBarrierData data);
    // The network while the barrier belongs to its current generation.
    CNetwork* liveNetwork() const;
    void arrive(paBarrierRecord* record);

    paLuaWatched<CNetwork> m_network;
    int32_t m_barrierId;
    Time m_deadline;
    Time m_releaseTime;
    bool m_readyToArrive = false;
    bool m_barrierArrivalSent = false;
    bool m_releaseKnown = false;
    bool m_barrierComplete = false;
    int32_t m_generation;
    int32_t m_ownId;
    int64_t m_data[CNetwork::kMaxMachines] = {};
};

extern int32_t g_CBarrierDataRegistration;
extern int32_t g_CBarrierRegistration;
// "CBarrierData": create ([LargeInt]) -> value, getSequenceNumber -> LargeInt.
void luaRegisterCBarrierData(paLuaTableScope& scope);
// "CBarrier": create (network, offset, data), update ([ready function]),
// getBarrierData (participant id), dispose; properties barrierId,
// readyToArrive, barrierArrivalSent, barrierComplete, barrierReleaseTime.
void luaRegisterCBarrier(paLuaTableScope& scope);
