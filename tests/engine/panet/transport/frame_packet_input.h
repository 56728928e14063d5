#pragma once
// Arbitrary bytes as packets from a peer through a network's receive path:
// the frame packet fuzz target and the corpus test share it. The input is a
// series of chunks, each a byte of frame time (in 1/32 s), a 16-bit
// little-endian length and that many packet bytes; each chunk's packet
// arrives in a frame of its own. Whatever is filed is taken out again, so a
// message that decoded is also destroyed the ordinary way. A packet that
// sets the network's error is followed by a fresh start (deinit, init), so
// that the packets after a bad one are read too.
#include "tests/engine/panet/transport/network_fixture.h"

#include <cstddef>
#include <cstdint>

namespace nettest {

inline void feedFramePackets(const uint8_t* data, size_t size)
{
    static Registry* registry = new Registry();
    static CNetwork* network = new CNetwork(&registry->marshaller, 2, false, new StubSession());
    RecordingConnection connection(0);
    network->init(1);
    network->addConnection(&connection);
    static const paString kNames[] = {paString::fromCString("netTestBlob"), paString::fromCString("paPacketFragment"),
                                      paNetworkStringTable::StringTableMessageStringAck::name()};
    size_t at = 0;
    while (at + 3 <= size) {
        const float seconds = float(data[at]) / 32;
        size_t length = size_t(data[at + 1] | data[at + 2] << 8);
        at += 3;
        if (length > size - at)
            length = size - at;
        connection.incoming.emplace_back(data + at, data + at + length);
        at += length;
        network->updateReceive(seconds, Time{});
        paCountedRef<CMessage> message;
        int32_t sender = -1;
        for (const paString& name : kNames)
            while (network->takeMessage(name, message, sender)) {
            }
        network->updateSend(seconds);
        if (network->getError().isError()) {
            network->deinit();
            network->init(1);
            network->addConnection(&connection);
        }
    }
    network->deinit();
}

} // namespace nettest
