// Feeds arbitrary bytes as a peer's packets through a network's receive path;
// see tests/engine/panet/frame_packet_input.h.
#include "tests/engine/panet/transport/frame_packet_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    nettest::feedFramePackets(data, size);
    return 0;
}
