#pragma once
// The barriers of one network (CBarrier, engine/panet/exchange): a record
// per live barrier id, in creation order, filled by this machine's barriers
// and by the barrier messages the other machine sends.
//
// Barrier ids are 14-bit sequence numbers (makeSequenceNumber(n, 0)); an id
// is older than another when it comes first in compareSequenceNumbers, so
// after 16,383 the ids continue at 0 and 0 is newer than 16,380. A record
// stays until every older barrier has completed on this machine and the
// other machine has signalled it; then the oldest live id moves up to the
// completed barrier and the older records go in one step.
//
// The network calls receiveMessages at the start of each send step, and
// reset with advanceGeneration at deinit: barriers made before no longer
// touch the table. Peers' messages for an id that is not a barrier id, for
// a retired id, or that would need a 65th record are dropped.
#include "engine/core/time/paTime.h"

#include <cstdint>

class CNetwork;

struct paBarrierRecord {
    Time releaseTime; // 0 until known
    int32_t barrierId = 0;
    int32_t sender = -1; // the participant whose arrival came last
    bool ownArrived = false;
    // The other side has signalled: an arrival received by the master, a
    // release received by the other machine (from the start when alone).
    bool remoteArrived = false;
    int64_t ownData = 0;
    int64_t remoteData = 0;
};

class paBarrierTable {
public:
    static constexpr int32_t kMaxRecords = 64;

    paBarrierTable() { reset(); }

    // nextId 1, oldestLiveId 0, no records.
    void reset();
    void advanceGeneration() { ++m_generation; }
    int32_t generation() const { return m_generation; }

    // The id of a new barrier; the next id follows it with wrap-around.
    int32_t takeNextId();
    // The id's record, or null.
    paBarrierRecord* find(int32_t barrierId);
    // The id's record, added when there is none (remoteArrived as given,
    // everything else unset); null when the table is full.
    paBarrierRecord* open(int32_t barrierId, bool remoteArrived);
    // The id comes before the oldest live id: its barrier is over.
    bool isRetired(int32_t barrierId) const;

    // Takes the received arrivals, then the received release times.
    void receiveMessages(CNetwork& network);
    // This machine passed barrier b: its own arrival is recorded (a machine
    // that is not the master tells the master once more), and when every
    // older record is settled on both sides the oldest live id moves to b.
    void complete(int32_t barrierId, CNetwork& network);

    int32_t nextId() const { return m_nextId; }
    int32_t oldestLiveId() const { return m_oldestLiveId; }
    int32_t recordCount() const { return m_count; }
    const paBarrierRecord& record(int32_t index) const { return m_records[index]; }

private:
    void receiveArrivals(CNetwork& network);
    void receiveReleaseTimes(CNetwork& network);
    void retireBefore(int32_t barrierId);

    paBarrierRecord m_records[kMaxRecords];
    int32_t m_count = 0;
    int32_t m_nextId = 1;
    int32_t m_oldestLiveId = 0;
    int32_t m_generation = 0;
};
