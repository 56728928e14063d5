/*
 * Codes sendTime, then masterTime, through one serialiser that reads or writes, so both ends must
 * keep this order.
 */
#include "engine/panet/lockstep/clock/paTimeMessage.h"

#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

bool paTimeMessage::serialiseFields(paSerialiser& s)
{
    serialiseInt64Delta(s, &sendTime.microseconds);
    serialiseInt64Delta(s, &masterTime.microseconds);
    return s.isOk();
}
