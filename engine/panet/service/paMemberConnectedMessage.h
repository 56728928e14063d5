#pragma once
// The host's word that a member is in the session, with the member's display
// name ("paMemberConnectedMessage"): the host sends one for every member to
// all when a client connects, and each session controller records the name.
#include "engine/core/text/paString.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "engine/panet/marshal/paSerialisable.h"
#include "engine/panet/transport/CMessage.h"

#include <cstdint>

class paMemberConnectedMessage final : public paSerialisable<paMemberConnectedMessage, CMessage> {
public:
    static constexpr const char* kRegisteredName = "paMemberConnectedMessage";

    paMemberConnectedMessage() = default;
    paMemberConnectedMessage(int32_t memberId, const paString& memberName)
        : memberId(memberId), memberName(memberName)
    {
    }

    paString typeName() const override { return registeredName(); }
    bool serialiseFields(paSerialiser& s);

    int32_t memberId = -1;
    paString memberName;
};
