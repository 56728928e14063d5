#pragma once
// Where sockets may reach. Tests and headless runs must never send a packet
// off the machine, yet the LAN sessions broadcast and bind fixed ports below
// 1024, and several test programs run at once. The policy, chosen once from
// TV_NET:
//   - loopback (the default): the machine's local addresses are 127.0.0.2 to
//     127.0.0.5, so that peers in one process or on one machine each find an
//     address of their own; a datagram to 255.255.255.255 is sent as unicast
//     to each of those addresses at the same port; a send or connect to an
//     address outside 127.0.0.0/8 is refused (NetError::Unreachable).
//   - system: the machine's IPv4 interfaces that are up, real broadcast, no
//     refusals: players on a real LAN.
// Either way a port offset (TV_NET_PORT_OFFSET, or setPortOffset) moves the
// ports 1..1023 to offset+1..offset+1023 wherever a port meets the system,
// and reports such ports back as below 1024, so that fixed low ports work
// without root and parallel test programs keep apart. Without one, loopback
// moves them by kLoopbackPortOffset: nothing leaves the machine there, so no
// peer expects the real ports, and a user without privileges can bind them.
// The system mode keeps the real ports, which peers on the LAN use.
#include <cstdint>

namespace plat::net {

enum class NetMode { Loopback, System };

NetMode mode();

// The local IPv4 addresses (network order) in list order, at most
// `capacity`; the count.
int32_t localAddresses(uint32_t* out, int32_t capacity);

// The loopback mode's offset when none is given: the LAN's 1000 and 1001
// become 2024 and 2025, above the ports Linux keeps for root and below the
// offsets test programs claim (tests/support/port_offset.h).
constexpr uint16_t kLoopbackPortOffset = 1024;

// The process-wide port offset: TV_NET_PORT_OFFSET at first use; when it is
// unset or not a number below 64512, kLoopbackPortOffset in loopback mode
// and 0 in system mode. The setter takes effect for every later call
// (values of 64512 and above are refused); tests set it so that programs
// running at once never bind the same address and port.
uint16_t portOffset();
bool setPortOffset(uint16_t offset);

// A port as the system sees it, and back.
uint16_t systemPort(uint16_t port);
uint16_t policyPort(uint16_t systemPort);

// In loopback mode TV_NET_ADDRS (dotted addresses in 127.0.0.0/8, comma
// separated, at most four) replaces the local addresses, so that two
// processes on one machine each take their own.
//
// TV_NET_LOSS (a percentage, 0 to 100) drops that share of the datagrams
// that would leave, chosen by a generator seeded from TV_NET_LOSS_SEED
// (default 1), as a lossy network would; the sender sees success.
//
// TV_NET_LOG names a file to which every distinct bound, sent-to and
// connected address is appended ("bind 127.0.0.2:2024"), so that a test can
// show nothing was ever aimed off the machine.

// Whether a packet to `address` (network order) may be sent at all.
bool mayReach(uint32_t address);

// Where a datagram to `address` goes: the policy addresses for the broadcast
// address in loopback mode, else the address itself, or nowhere when it may
// not be reached. Fills out (room for kMaxDestinations); the count.
constexpr int32_t kMaxDestinations = 4;
int32_t datagramDestinations(uint32_t address, uint32_t* out);
// Asks the test filter (testing::setDatagramFilter) whether a datagram
// leaves; true when none is set.
bool datagramPasses(uint32_t address, uint16_t port, int32_t size);

// Appends "kind a.b.c.d:port" to the TV_NET_LOG file the first time that
// kind meets that address and port (port in host order, as the system sees
// it). Nothing without TV_NET_LOG.
void logAddress(const char* kind, uint32_t address, uint16_t port);
// Datagrams dropped by TV_NET_LOSS so far.
uint64_t datagramsLost();

namespace testing {
// Overrides TV_NET for the process.
void setMode(NetMode mode);
// Forgets the offset read or set, so that the next use reads
// TV_NET_PORT_OFFSET again.
void rereadPortOffset();
// A hook asked before each datagram leaves (after the broadcast fan-out, once
// per destination): false drops it while the sender sees success, as a lossy
// network would. Null removes it. The hook runs on the sending thread.
using DatagramFilter = bool (*)(void* context, uint32_t address, uint16_t port, int32_t size);
void setDatagramFilter(DatagramFilter filter, void* context);
} // namespace testing

} // namespace plat::net
