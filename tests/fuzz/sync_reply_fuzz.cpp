// The bandwidth channel's reading of the sync server's reply to its open
// request: arbitrary bytes as a reply body, whole and as the first bytes of
// a longer one. Whatever it accepts names the sync host and a real port.
#include "engine/panet/sync/detail/paSyncBandwidthChannel.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr uint32_t kSyncHost = 0x0100007F; // 127.0.0.1
    const int32_t kept = size < size_t(paSyncBandwidthChannel::kReplyBytes) ? int32_t(size)
                                                                             : paSyncBandwidthChannel::kReplyBytes;
    for (bool cut : {false, true}) {
        uint32_t address = 0;
        uint16_t port = 0;
        if (paSyncBandwidthChannel::readEndpoint(data, kept, cut, kSyncHost, &address, &port) &&
            (address != kSyncHost || port == 0))
            abort();
    }
    return 0;
}
