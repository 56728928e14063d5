#include "engine/panet/service/paMemberConnectedMessage.h"

#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

bool paMemberConnectedMessage::serialiseFields(paSerialiser& s)
{
    serialiseInt32(s, &memberId);
    // Through the network's string table, as every text of a message.
    serialiseString(s, {&memberName, nullptr});
    return s.isOk();
}
