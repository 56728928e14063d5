#pragma once
// A clock-synchronisation request (masterTime 0) or the master's reply
// ("paTimeMessage"). Both times are coded against the time context.
#include "engine/core/time/paTime.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"

class paTimeMessage final : public paSerialisable<paTimeMessage, CMessage> {
public:
    static constexpr const char* kRegisteredName = "paTimeMessage";

    paTimeMessage() = default;
    paTimeMessage(Time sendTime, Time masterTime) : sendTime(sendTime), masterTime(masterTime) {}

    Time sendTime;
    Time masterTime;

    paString typeName() const override { return registeredName(); }
    bool serialiseFields(paSerialiser& s);
};
