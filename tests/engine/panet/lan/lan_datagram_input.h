#pragma once
// Arbitrary bytes as datagrams from peers through a LAN session's dispatch:
// the datagram fuzz target and the corpus test share it. The input is a
// series of chunks, each a control byte, a 16-bit little-endian length and
// that many datagram bytes. The control byte's bit 0 picks the session (a
// host whose member 1 is at one address, or a client whose host is at
// another), bits 1-2 the source (the member, a stranger, the session's own
// address), bits 3-7 the seconds the session is then updated by (in 1/8 s).
// Whatever is deliverable is taken out after each chunk. Neither session has
// a socket, so nothing leaves the process.
// <cstddef> first: the session headers use size_t without it.
#include <cstddef>

#include "tests/engine/panet/lan/lan_session_fixture.h"

#include <cstdint>

namespace lantest {

inline void feedLanDatagrams(const uint8_t* data, size_t size)
{
    static paLanPoolSet* pools = [] {
        auto* set = new paLanPoolSet();
        set->init(96, 1200, 4);
        return set;
    }();
    const PANetSocketAddress memberAddress = PANetSocketAddress::make(lanTestIp(127, 0, 0, 3), 1001);
    const PANetSocketAddress hostAddress = PANetSocketAddress::make(lanTestIp(127, 0, 0, 2), 1000);
    const PANetSocketAddress stranger = PANetSocketAddress::make(lanTestIp(127, 0, 0, 5), 999);
    PANetSocketSession host(pools->pools());
    PANetSocket noSocket;
    host.initialiseHost(noSocket, paLan::kProtocolVersion, kLanTestGameId, "fuzz", 4, "host", 4);
    PANetSocketSessionTestPeer(host).addMember(1, memberAddress);
    PANetSocketSession client(pools->pools());
    PANetSocketSessionInfo info;
    info.setHost(hostAddress, UserId());
    PANetSocketMemberInfo hostInfo;
    hostInfo.set(nullptr, 0, nullptr, 0, &hostAddress, UserId());
    PANetSocketMemberInfo self;
    self.set(nullptr, 0, nullptr, 0, &memberAddress, UserId());
    client.initialiseClient(noSocket, paLan::kProtocolVersion, kLanTestGameId, 1, info, hostInfo, self);
    LanTestListener listener;
    host.addListener(&listener);
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t control = data[at];
        size_t length = size_t(data[at + 1] | data[at + 2] << 8);
        at += 3;
        if (length > size - at)
            length = size - at;
        PANetSocketSession& target = (control & 1) ? client : host;
        const PANetSocketAddress& member = (control & 1) ? hostAddress : memberAddress;
        const PANetSocketAddress own = (control & 1) ? memberAddress : PANetSocketAddress(); // the host has no socket address
        const int32_t source = (control >> 1) & 3;
        const PANetSocketAddress& from = source == 0 ? member : source == 1 ? stranger : own;
        target.receiveDatagram(data + at, int32_t(length), from);
        at += length;
        lanDrain(target);
        if (PANetSessionMemberInfo* pending = target.getPendingMember())
            (control & 0x80) ? (void)target.acceptPendingMember(pending) : target.rejectPendingMember(pending, 1);
        target.update(float(control >> 3) / 8.0f);
        lanDrain(target);
    }
}

} // namespace lantest
