#pragma once
// A port offset of this test program's own, for tests that bind the fixed
// LAN ports below 1024. ctest runs programs in parallel; two that bound
// 127.0.0.2:1000 at once would take each other's datagrams. The claim is a
// datagram socket bound to 127.0.0.1:offset+1000 and held until the program
// ends, so no other program that claims through here can take the same
// offset; the offsets lie below the system's ephemeral ports (32768 on).
// The offset is also put in the environment, so that a child process this
// program starts (a peer of a two-process test) adopts it instead of
// claiming one of its own. An offset the developer set by hand in
// TV_NET_PORT_OFFSET is not adopted: programs running at once would share it.
#include "platform/net/loopback_policy.h"
#include "platform/net/socket.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tvtest {

// The offset claimed (and set for the process); 0 when none was free.
inline uint16_t claimPortOffset()
{
    static const uint16_t claimed = [] {
        const char* inherited = getenv("TV_TEST_PORT_OFFSET_CLAIMED");
        const char* offsetText = getenv("TV_NET_PORT_OFFSET");
        if (inherited && offsetText && strcmp(inherited, offsetText) == 0) {
            const uint16_t offset = uint16_t(strtoul(offsetText, nullptr, 10));
            if (offset != 0 && plat::net::setPortOffset(offset))
                return offset;
        }
        static plat::net::Socket claim;
        constexpr uint32_t kFirst = 2, kSlots = 30, kStep = 1024;
        const uint32_t start = uint32_t(getpid()) % kSlots;
        for (uint32_t i = 0; i < kSlots; ++i) {
            const uint16_t offset = uint16_t((kFirst + (start + i) % kSlots) * kStep);
            if (!claim.open(plat::net::SocketKind::Datagram) ||
                !claim.bind(plat::net::Addr4{plat::net::ipv4(127, 0, 0, 1), uint16_t(offset + 1000)}))
                continue;
            plat::net::setPortOffset(offset);
            char text[16];
            snprintf(text, sizeof text, "%u", unsigned(offset));
            setenv("TV_NET_PORT_OFFSET", text, 1);
            setenv("TV_TEST_PORT_OFFSET_CLAIMED", text, 1);
            return offset;
        }
        claim.close();
        return uint16_t(0);
    }();
    return claimed;
}

} // namespace tvtest
