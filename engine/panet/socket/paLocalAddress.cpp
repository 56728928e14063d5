/*
 * Finds an address to host on by really binding a datagram socket to the port on each listed
 * address in turn, stopping at the first that works.
 */
#include "engine/panet/socket/paLocalAddress.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/panet/socket/PANetSocket.h"
#include "platform/net/loopback_policy.h"
#include "platform/net/socket.h"

bool findLocalAddress(uint16_t port, char* out, size_t size)
{
    constexpr int32_t kMaxAddresses = 16;
    uint32_t addresses[kMaxAddresses];
    const int32_t count = plat::net::localAddresses(addresses, kMaxAddresses);
    bool found = false;
    PANetSocket candidate;
    // A zero or negative count skips the loop and the answer is false.
    for (int32_t i = 0; i < count && !found; ++i) {
        if (!candidate.Initialise(false, addresses[i], port, false, false))
            continue;
        formatToBuffer(out, size, "%s", plat::net::ipv4Text(addresses[i]).text);
        found = true;
    }
    candidate.Finalise();
    return found;
}
