#pragma once
// A clock-synchronisation request (masterTime 0) or the master's reply
// ("paTimeMessage"). Both times are coded against the time context.
#include "engine/core/time/paTime.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/marshal/paMarshalTypes.h"

class CMarshallingRegistrar;

class paTimeMessage final : public CMessage {
public:
    paTimeMessage() = default;
    paTimeMessage(Time sendTime, Time masterTime) : sendTime(sendTime), masterTime(masterTime) {}

    Time sendTime;
    Time masterTime;

    int32_t typeId() const override { return s_typeId; }
    paString typeName() const override;

    static bool serialise(paMarshalContext& context, const CMarshallerEntry& entry, paMarshalObject** object);
    static void registerType(CMarshallingRegistrar& registrar);

private:
    static inline int32_t s_typeId = -1;
};
