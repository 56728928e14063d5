#include "engine/panet/transport/paBarrierMessages.h"

#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

void serialiseBarrierValue(paSerialiser& s, int64_t* value)
{
    uint8_t bytes[8];
    const uint64_t v = uint64_t(*value);
    for (int32_t i = 0; i < 8; ++i)
        bytes[i] = uint8_t(v >> (8 * i));
    serialiseBytes(s, bytes, 8);
    if (!s.isReading())
        return;
    uint64_t read = 0;
    for (int32_t i = 0; i < 8; ++i)
        read |= uint64_t(bytes[i]) << (8 * i);
    *value = int64_t(read);
}

bool paBarrierArrivalMessage::serialiseFields(paSerialiser& s)
{
    serialiseInt32(s, &senderId);
    serialiseInt32(s, &barrierId);
    serialiseBarrierValue(s, &data);
    return s.isOk();
}

bool paBarrierReleaseTimeMessage::serialiseFields(paSerialiser& s)
{
    serialiseInt32(s, &senderId);
    serialiseInt32(s, &barrierId);
    serialiseInt64Delta(s, &releaseTime.microseconds);
    serialiseBarrierValue(s, &data);
    return s.isOk();
}
