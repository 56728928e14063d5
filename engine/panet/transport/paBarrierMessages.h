#pragma once
// The two messages of the barriers (CBarrier): a machine's arrival at a
// barrier, sent to the session master, and the master's release time, sent
// to every machine. Each carries the sender's participant id, the barrier id
// and the 8-byte value a machine attached, coded low byte first.
#include "engine/core/time/paTime.h"
#include "engine/panet/marshal/paSerialisable.h"
#include "engine/panet/transport/CMessage.h"

#include <cstdint>

class paBarrierArrivalMessage final : public paSerialisable<paBarrierArrivalMessage, CMessage> {
public:
    static constexpr const char* kRegisteredName = "paBarrierArrivalMessage";

    paBarrierArrivalMessage() = default;
    paBarrierArrivalMessage(int32_t senderId, int32_t barrierId, int64_t data)
        : senderId(senderId), barrierId(barrierId), data(data)
    {
    }

    int32_t senderId = 0;
    int32_t barrierId = 0;
    int64_t data = 0;

    paString typeName() const override { return registeredName(); }
    bool serialiseFields(paSerialiser& s);
};

class paBarrierReleaseTimeMessage final : public paSerialisable<paBarrierReleaseTimeMessage, CMessage> {
public:
    static constexpr const char* kRegisteredName = "paBarrierReleaseTimeMessage";

    paBarrierReleaseTimeMessage() = default;
    paBarrierReleaseTimeMessage(int32_t senderId, int32_t barrierId, Time releaseTime, int64_t data)
        : senderId(senderId), barrierId(barrierId), releaseTime(releaseTime), data(data)
    {
    }

    int32_t senderId = 0;
    int32_t barrierId = 0;
    Time releaseTime;
    int64_t data = 0;

    paString typeName() const override { return registeredName(); }
    bool serialiseFields(paSerialiser& s);
};

// The 8 bytes of a barrier value, low byte first, in either direction.
void serialiseBarrierValue(paSerialiser& s, int64_t* value);
