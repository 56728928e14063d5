/*
 * Keeps the session's frame time, answers stamp checks from one flag and decides whether this
 * machine is the master.
 */
#include "engine/panet/transport/detail/paGameSession.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/transport/CNetwork.h"

#include <cstring>

void paGameSession::init(int32_t) { m_time = Time{}; }

// Also lifts a stamp refusal, so it does not carry over into the next session; init leaves that
// flag alone.
void paGameSession::deinit()
{
    m_time = Time{};
    m_refuseStamps = false;
}

void paGameSession::update(float, Time time, CNetwork&) { m_time = time; }

void paGameSession::writeStamp(uint8_t (&stamp)[kStampSize]) const { memset(stamp, 0, kStampSize); }

bool paGameSession::readStamp(const uint8_t (&)[kStampSize]) const { return !m_refuseStamps; }

void paGameSession::sendStep(CNetwork&) {}

uint32_t paGameSession::receiveStep(CNetwork&) { return NET_SUCCESS; }

// The test for a non-negative id keeps two unset ids, such as -1 and -1, from matching and making
// every machine master.
bool paGameSession::isMaster(const CNetwork& network) const
{
    // A machine alone in its network has nobody to defer to, whatever master
    // id it was given.
    return (network.participantId() >= 0 && network.participantId() == network.sessionMasterId()) ||
           network.machineCount() == 1;
}
