/*
 * Codes the send time and then the master time, both through the 64-bit delta coder.
 */
#include "engine/panet/paTimeMessage.h"

#include "engine/panet/paValueCoders.h"

bool paTimeMessage::serialiseFields(paSerialiser& s)
{
    serialiseInt64Delta(s, &sendTime.microseconds);
    serialiseInt64Delta(s, &masterTime.microseconds);
    return s.isOk();
}
