#include "engine/panet/socket/PANetSocketAddress.h"

#include "engine/core/text/paTextUtil.h"
#include "platform/net/socket.h"

const char* formatSocketAddress(const PANetSocketAddress& address)
{
    // Per thread: the sockets' logs may format on any thread.
    static thread_local char text[64];
    formatToBuffer(text, sizeof text, "%s:%d", plat::net::ipv4Text(address.address).text, int(address.port));
    return text;
}
