/*
 * Codes the three transfer messages, with one serialiseFields per type serving both writing and
 * reading, so the order of its calls is the wire layout.
 */
#include "engine/panet/exchange/paMessageFragments.h"

#include "engine/core/base/paFatal.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include <cstring>

bool paMessageFragmentsHeader::serialiseFields(paSerialiser& s)
{
    serialiseUInt8(s, &fragmentCount);
    serialiseUInt32(s, &totalSize);
    return s.isOk();
}

paMessageFragment::paMessageFragment(uint8_t index, const uint8_t* bytes, int32_t count) : index(index)
{
    // Checked before the copy, because data is a fixed array of kMaxSize bytes.
    if (count < 0 || count > kMaxSize)
        paFatal("paMessageFragment: %d bytes (at most %d)", count, kMaxSize);
    size = uint16_t(count);
    memcpy(data, bytes, size_t(count));
}

bool paMessageFragment::serialiseFields(paSerialiser& s)
{
    serialiseUInt8(s, &index);
    serialiseUInt16(s, &size);
    // The size must be checked before the bytes are coded: a claimed 1,025 would run past data.
    if (!s.isOk() || size > kMaxSize) {
        // Nothing a peer claims past this point is read into the fragment.
        if (s.isReading())
            size = 0;
        s.setFailed();
        return false;
    }
    serialiseBytes(s, data, size);
    return s.isOk();
}

bool paMessageFragmentAck::serialiseFields(paSerialiser& s)
{
    serialiseUInt8(s, &index);
    return s.isOk();
}
