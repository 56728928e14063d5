// Feeds arbitrary bytes as peers' datagrams through a LAN host's and a LAN
// client's dispatch; see tests/engine/panet/lan/lan_datagram_input.h.
#include "tests/engine/panet/lan/lan_datagram_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lantest::feedLanDatagrams(data, size);
    return 0;
}
