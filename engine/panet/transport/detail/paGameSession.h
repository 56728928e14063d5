#pragma once
// The session machinery of a network: its state stamps, clock and session
// package. The session states are not built yet: for now every packet
// carries a stamp of 8 zero bytes, every stamp is accepted (unless a test
// makes it refuse), no session package is sent, and the session time is the
// latest frame time the network was given.
#include "engine/core/time/paTime.h"

#include <cstdint>

class CNetwork;

class paGameSession {
public:
    static constexpr int32_t kStampSize = 8;

    void init(int32_t participantId);
    void deinit();
    void update(float seconds, Time time, CNetwork& network);
    void setFrameTime(Time time) { m_time = time; }

    void writeStamp(uint8_t (&stamp)[kStampSize]) const;
    // Whether this machine has the state the stamp names.
    bool readStamp(const uint8_t (&stamp)[kStampSize]) const;
    // Queues the session package (none yet).
    void sendStep(CNetwork& network);
    // Applies the session's received packages; answers an error code.
    uint32_t receiveStep(CNetwork& network);

    // This machine is the session's master, or the only machine in the network.
    bool isMaster(const CNetwork& network) const;
    Time sessionTime() const { return m_time; }
    bool hasClockSyncStarted() const { return false; }

    // For tests of held-back packets: stamps are refused while set.
    void setRefuseStamps(bool refuse) { m_refuseStamps = refuse; }

private:
    Time m_time;
    bool m_refuseStamps = false;
};
