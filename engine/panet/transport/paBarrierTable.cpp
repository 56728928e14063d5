#include "engine/panet/transport/paBarrierTable.h"

#include "engine/core/base/paLog.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/paBarrierMessages.h"
#include "engine/panet/transport/paSequenceNumbers.h"

namespace {

// Barrier ids are sequences of channel 0: anything else is no barrier's.
bool isBarrierId(int32_t id) { return id >= 0 && id <= kMaxSequenceNumber; }

} // namespace

void paBarrierTable::reset()
{
    m_nextId = 1;
    m_oldestLiveId = 0;
    m_count = 0;
}

int32_t paBarrierTable::takeNextId()
{
    const int32_t id = m_nextId;
    m_nextId = makeSequenceNumber(id + 1, 0);
    return id;
}

paBarrierRecord* paBarrierTable::find(int32_t barrierId)
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_records[i].barrierId == barrierId)
            return &m_records[i];
    return nullptr;
}

paBarrierRecord* paBarrierTable::open(int32_t barrierId, bool remoteArrived)
{
    if (paBarrierRecord* record = find(barrierId))
        return record;
    if (m_count >= kMaxRecords)
        return nullptr;
    paBarrierRecord& record = m_records[m_count++];
    record = paBarrierRecord{};
    record.barrierId = barrierId;
    record.remoteArrived = remoteArrived;
    return &record;
}

bool paBarrierTable::isRetired(int32_t barrierId) const { return compareSequenceNumbers(barrierId, m_oldestLiveId); }

void paBarrierTable::receiveMessages(CNetwork& network)
{
    receiveArrivals(network);
    receiveReleaseTimes(network);
}

void paBarrierTable::receiveArrivals(CNetwork& network)
{
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    while (network.takeMessage(paBarrierArrivalMessage::registeredName(), message, sender)) {
        const auto* arrival = dynamic_cast<const paBarrierArrivalMessage*>(message.get());
        if (!arrival || !isBarrierId(arrival->barrierId) || isRetired(arrival->barrierId))
            continue;
        // An arrival may come before this machine made the barrier: its record
        // waits for it.
        paBarrierRecord* record = open(arrival->barrierId, false);
        if (!record) {
            paLogLine("barriers: an arrival for barrier %d is dropped, %d barriers are live\n", arrival->barrierId,
                      kMaxRecords);
            continue;
        }
        record->remoteArrived = true;
        record->sender = sender;
        record->remoteData = arrival->data;
    }
}

void paBarrierTable::receiveReleaseTimes(CNetwork& network)
{
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    while (network.takeMessage(paBarrierReleaseTimeMessage::registeredName(), message, sender)) {
        const auto* release = dynamic_cast<const paBarrierReleaseTimeMessage*>(message.get());
        if (!release || !isBarrierId(release->barrierId) || isRetired(release->barrierId))
            continue;
        paBarrierRecord* record = find(release->barrierId);
        if (!record)
            continue;
        record->remoteArrived = true;
        record->releaseTime = release->releaseTime;
        record->remoteData = release->data;
    }
}

void paBarrierTable::complete(int32_t barrierId, CNetwork& network)
{
    if (isRetired(barrierId))
        return;
    if (paBarrierRecord* record = find(barrierId))
        record->ownArrived = true;
    if (network.machineCount() > 1 && !network.isMaster()) {
        // The master has the real value already.
        paCountedRef<CMessage> arrival(new paBarrierArrivalMessage(network.participantId(), barrierId, 0));
        network.unicastReliable(arrival.get(), network.sessionMasterId());
    }
    if (!compareSequenceNumbers(m_oldestLiveId, barrierId))
        return;
    for (int32_t i = 0; i < m_count; ++i) {
        const paBarrierRecord& record = m_records[i];
        if (compareSequenceNumbers(record.barrierId, barrierId) && !(record.ownArrived && record.remoteArrived))
            return;
    }
    m_oldestLiveId = barrierId;
    retireBefore(barrierId);
}

void paBarrierTable::retireBefore(int32_t barrierId)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < m_count; ++i)
        if (!compareSequenceNumbers(m_records[i].barrierId, barrierId))
            m_records[kept++] = m_records[i];
    m_count = kept;
}
