#pragma once
// What only tests read and set of a LAN session, through its friend: the
// class's public functions are the ones its users call.
#include "engine/core/containers/PFreeList.h"
#include "engine/panet/lan/PANetSocketSession.h"

#include <cstring>
#include <vector>

class PANetSocketSessionTestPeer {
public:
    explicit PANetSocketSessionTestPeer(PANetSocketSession& target) : m_target(target) {}

    uint32_t rate() const { return m_target.m_rate; }
    void setRate(uint32_t rate) { m_target.m_rate = rate; }
    int32_t allowance() const { return m_target.m_allowance; }
    float smoothedAckTime() const { return m_target.m_smoothedAckTime; }
    float keepAliveTimer() const { return m_target.m_keepAliveTimer; }
    float keepAliveTime() const { return m_target.m_keepAliveTime; }
    int32_t sendQueueCount() const { return m_target.m_sendCount; }
    int32_t receiveQueueCount() const { return m_target.m_receiveCount; }
    bool isLeaving(int32_t member) const { return m_target.isLeaving(member); }
    uint16_t nextExpected(int32_t member) const { return m_target.m_members[member].nextExpectedSequence; }
    uint16_t nextSend(int32_t member) const { return m_target.m_members[member].nextSendSequence; }
    float silence(int32_t member) const { return m_target.m_members[member].silence; }

    // The resend timer of the send queue's record at index.
    float resendTimer(int32_t index) const { return m_target.sendRecord(index)->resendTimer; }

    // The datagrams queued for a member and not yet flushed, oldest first.
    std::vector<std::vector<uint8_t>> queuedDatagrams(int32_t member) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (int32_t i = 0; i < m_target.m_bufferCounts[member]; ++i) {
            const auto* buffer = static_cast<const paLanDatagramBuffer*>(
                m_target.m_pools.buffers->at(m_target.m_bufferQueues[member][i]));
            out.emplace_back(buffer->bytes, buffer->bytes + buffer->length);
        }
        return out;
    }
    // Drops what is queued for a member, as if it had been sent.
    void discardQueued(int32_t member)
    {
        for (int32_t i = 0; i < m_target.m_bufferCounts[member]; ++i)
            m_target.m_pools.buffers->give(m_target.m_pools.buffers->at(m_target.m_bufferQueues[member][i]));
        m_target.m_bufferCounts[member] = 0;
    }
    // Makes a member present at an address, as an accepted join would.
    void addMember(int32_t member, const PANetSocketAddress& address)
    {
        PANetSocketMemberInfo info;
        info.set(nullptr, 0, nullptr, 0, &address, UserId());
        m_target.setUpMember(member, info, address);
    }

private:
    PANetSocketSession& m_target;
};
