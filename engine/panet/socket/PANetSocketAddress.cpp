#include "engine/panet/socket/PANetSocketAddress.h"

#include "engine/core/text/paTextUtil.h"

const char* formatSocketAddress(const PANetSocketAddress& address)
{
    // Per thread: the sockets' logs may format on any thread.
    static thread_local char text[64];
    const uint32_t a = address.address;
    formatToBuffer(text, sizeof text, "%d.%d.%d.%d:%d", int(a & 0xFF), int(a >> 8 & 0xFF), int(a >> 16 & 0xFF), int(a >> 24),
                   int(address.port));
    return text;
}
