#pragma once
// A packet sink that records what a datagram walk handed it, in order.
#include "engine/panet/lan/paLanProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lantest {

struct LanRecordedPacket {
    std::string what; // "control", "keepalive", "unreliable", "reliable", "ack"
    uint8_t type = 0; // the control sub-type or the packet type
    uint8_t sender = 0;
    uint16_t sequence = 0;
    uint16_t length = 0;
    std::vector<uint8_t> payload;
};

class LanRecordingSink : public paLanPacketSink {
public:
    std::vector<LanRecordedPacket> events;

    void onLanControl(uint8_t controlType, const paLanPacketView& packet) override
    {
        events.push_back({"control", controlType, 0, 0, packet.length, {}});
    }
    void onLanKeepAlive() override { events.push_back({"keepalive", kLanPacketKeepAlive, 0, 0, 7, {}}); }
    void onLanUnreliable(uint8_t sender, const uint8_t* payload, int32_t length) override
    {
        events.push_back({"unreliable", kLanPacketUnreliable, sender, 0, 0, {payload, payload + length}});
    }
    void onLanReliable(uint8_t type, uint8_t sender, uint16_t sequence, const uint8_t* payload, int32_t length) override
    {
        events.push_back({"reliable", type, sender, sequence, 0, {payload, payload + length}});
    }
    void onLanAck(uint16_t sequence) override { events.push_back({"ack", kLanPacketAck, 0, sequence, 9, {}}); }
};

} // namespace lantest
