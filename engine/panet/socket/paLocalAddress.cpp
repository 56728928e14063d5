#include "engine/panet/socket/paLocalAddress.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/panet/socket/PANetSocket.h"
#include "platform/net/loopback_policy.h"

bool findLocalAddress(uint16_t port, char* out, size_t size)
{
    constexpr int32_t kMaxAddresses = 16;
    uint32_t addresses[kMaxAddresses];
    const int32_t count = plat::net::localAddresses(addresses, kMaxAddresses);
    bool found = false;
    PANetSocket candidate;
    for (int32_t i = 0; i < count && !found; ++i) {
        if (!candidate.Initialise(false, addresses[i], port, false, false))
            continue;
        const uint32_t a = addresses[i];
        formatToBuffer(out, size, "%u.%u.%u.%u", a & 0xFF, a >> 8 & 0xFF, a >> 16 & 0xFF, a >> 24);
        found = true;
    }
    candidate.Finalise();
    return found;
}
