/*
 * Decides which IPv4 addresses the program may use and which ports it really binds, and can drop
 * datagrams to imitate a poor network. In loopback mode, the default, only 127.x.x.x can be
 * reached, a broadcast becomes one datagram to each built-in loopback address, and low ports are
 * shifted by an offset. Settings come from environment variables, read on first use and then kept.
 * For a datagram, datagramDestinations gives the addresses and datagramPasses applies the test
 * filter and then the random loss.
 */
#include "platform/net/loopback_policy.h"

#include "platform/net/socket.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace plat::net {

namespace {

// Marks a setting not yet taken from the environment; mode() and portOffset() replace it on first
// use.
constexpr int32_t kNetUnread = -1;
// No offset was given (TV_NET_PORT_OFFSET unset or not a number, and no
// setPortOffset): the mode's default applies.
constexpr int32_t kNoOffsetGiven = -2;
// Offsets must stay below 64512. The largest, 64511, added to the highest shifted port, 1023,
// gives 65534, so the sum always fits a uint16_t.
constexpr uint32_t kMaxOffset = 65536 - 1024;
constexpr uint32_t kPolicyAddresses[] = {ipv4(127, 0, 0, 2), ipv4(127, 0, 0, 3), ipv4(127, 0, 0, 4), ipv4(127, 0, 0, 5)};
constexpr int32_t kPolicyAddressCount = int32_t(sizeof kPolicyAddresses / sizeof kPolicyAddresses[0]);

std::atomic<int32_t> g_netMode{kNetUnread};
std::atomic<int32_t> g_netPortOffset{kNetUnread};
std::atomic<testing::DatagramFilter> g_netFilter{nullptr};
std::atomic<void*> g_netFilterContext{nullptr};

int32_t offsetFromEnvironment()
{
    const char* text = getenv("TV_NET_PORT_OFFSET");
    if (!text || !*text)
        return kNoOffsetGiven;
    char* end = nullptr;
    const unsigned long value = strtoul(text, &end, 10);
    // The whole text must be a number: "100x" stops at the x and counts as no offset given, as
    // does 64512 or more.
    return *end == '\0' && value < kMaxOffset ? int32_t(value) : kNoOffsetGiven;
}

// TV_NET_ADDRS: the loopback addresses that replace the policy's list.
struct AddressOverride {
    uint32_t addresses[4] = {};
    int32_t count = 0;
    AddressOverride()
    {
        const char* text = getenv("TV_NET_ADDRS");
        // A text longer than 200 characters is ignored as a whole, so the copy below is never cut
        // in the middle of an address.
        if (!text || strlen(text) > 200)
            return;
        // strtok_r writes into the text it splits, so it works on a copy and not on the
        // environment's own string.
        char copy[208];
        snprintf(copy, sizeof copy, "%s", text);
        char* save = nullptr;
        for (char* item = strtok_r(copy, ",", &save); item && count < 4; item = strtok_r(nullptr, ",", &save)) {
            in_addr parsed{};
            // s_addr is in network byte order, so on a little-endian machine its low byte is the
            // first octet, and 127 there means 127.x.x.x.
            if (inet_pton(AF_INET, item, &parsed) == 1 && (parsed.s_addr & 0xFFu) == 127)
                addresses[count++] = parsed.s_addr;
            else
                fprintf(stderr, "net: TV_NET_ADDRS entry \"%.40s\" is not a loopback address; skipped\n", item);
        }
    }
};

const AddressOverride& addressOverride()
{
    static const AddressOverride value;
    return value;
}

// TV_NET_LOSS and TV_NET_LOSS_SEED.
struct Loss {
    std::mutex mutex;
    double share = 0;
    uint32_t state = 1;
    uint64_t lost = 0;
    Loss()
    {
        const char* text = getenv("TV_NET_LOSS");
        if (text && *text) {
            char* end = nullptr;
            const double percent = strtod(text, &end);
            if (*end == '\0' && percent >= 0 && percent <= 100)
                share = percent / 100.0;
            else
                fprintf(stderr, "net: TV_NET_LOSS \"%.40s\" is not a percentage; no loss\n", text);
        }
        const char* seed = getenv("TV_NET_LOSS_SEED");
        // The same seed gives the same run of drops for the same sequence of calls, which makes a
        // lossy run repeatable.
        if (seed && *seed)
            state = uint32_t(strtoul(seed, nullptr, 10));
    }
    bool drops()
    {
        // share is set in the constructor and not changed afterwards, so it can be read without
        // the lock; without loss configured no datagram pays for the mutex.
        if (share <= 0)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits become a fraction from 0 up to but not including 1. A loss of 25
        // percent drops when state >> 8 is below 4194304, and 100 percent drops every datagram.
        const bool drop = double(state >> 8) / double(1u << 24) < share;
        lost += drop ? 1 : 0;
        return drop;
    }
};

Loss& loss()
{
    static Loss value;
    return value;
}

// TV_NET_LOG: each distinct (kind, address, port) once.
struct AddressLog {
    std::mutex mutex;
    std::string path;
    std::set<std::tuple<std::string, uint32_t, uint16_t>> seen;
    AddressLog()
    {
        const char* text = getenv("TV_NET_LOG");
        path = text ? text : "";
    }
};

AddressLog& addressLog()
{
    static AddressLog value;
    return value;
}

} // namespace

void logAddress(const char* kind, uint32_t address, uint16_t port)
{
    AddressLog& log = addressLog();
    // An empty path means logging is off. The path is fixed once the log is constructed, so this
    // test needs no lock.
    if (log.path.empty())
        return;
    std::lock_guard<std::mutex> lock(log.mutex);
    if (!log.seen.insert({kind, address, port}).second)
        return;
    FILE* f = fopen(log.path.c_str(), "a");
    if (!f)
        return;
    // The address is held in network byte order, so its bytes in memory are already in dotted
    // order.
    const uint8_t* octet = reinterpret_cast<const uint8_t*>(&address);
    fprintf(f, "%s %u.%u.%u.%u:%u\n", kind, octet[0], octet[1], octet[2], octet[3], unsigned(port));
    fclose(f);
}

uint64_t datagramsLost()
{
    Loss& l = loss();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.lost;
}

NetMode mode()
{
    int32_t value = g_netMode.load(std::memory_order_acquire);
    if (value == kNetUnread) {
        const char* text = getenv("TV_NET");
        // Only the exact text "system" opens the real network; unset or anything else keeps the
        // program on loopback.
        value = int32_t(text && strcmp(text, "system") == 0 ? NetMode::System : NetMode::Loopback);
        int32_t expected = kNetUnread;
        // If another thread or testing::setMode stored a mode first, the exchange fails, expected
        // receives that mode and it is used, so all callers agree.
        if (!g_netMode.compare_exchange_strong(expected, value))
            value = expected;
    }
    return NetMode(value);
}

int32_t localAddresses(uint32_t* out, int32_t capacity)
{
    int32_t count = 0;
    if (mode() == NetMode::Loopback) {
        const AddressOverride& chosen = addressOverride();
        // A list from TV_NET_ADDRS with at least one valid entry replaces the built-in one
        // entirely; the two are not merged.
        if (chosen.count > 0) {
            for (int32_t i = 0; i < chosen.count && count < capacity; ++i)
                out[count++] = chosen.addresses[i];
            return count;
        }
        for (uint32_t address : kPolicyAddresses) {
            if (count < capacity)
                out[count++] = address;
        }
        return count;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    for (const ifaddrs* entry = list; entry && count < capacity; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the null test comes before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        out[count++] = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    }
    freeifaddrs(list);
    return count;
}

uint16_t portOffset()
{
    int32_t value = g_netPortOffset.load(std::memory_order_acquire);
    if (value == kNetUnread) {
        int32_t expected = kNetUnread;
        value = offsetFromEnvironment();
        if (!g_netPortOffset.compare_exchange_strong(expected, value))
            value = expected;
    }
    // The marker stays stored rather than the default it leads to, so the default follows the mode
    // if testing::setMode changes it later.
    if (value == kNoOffsetGiven)
        return mode() == NetMode::Loopback ? kLoopbackPortOffset : uint16_t(0);
    return uint16_t(value);
}

bool setPortOffset(uint16_t offset)
{
    if (offset >= kMaxOffset)
        return false;
    g_netPortOffset.store(offset, std::memory_order_release);
    return true;
}

uint16_t systemPort(uint16_t port)
{
    // With an offset of 10000, port 80 becomes 10080. Port 0, which asks the system to choose, and
    // ports from 1024 up pass unchanged.
    return port > 0 && port < 1024 ? uint16_t(port + portOffset()) : port;
}

uint16_t policyPort(uint16_t systemPort)
{
    const uint32_t offset = portOffset();
    // Undoes systemPort: with an offset of 10000, 10080 becomes 80 again, while 10000 and 11024
    // lie outside the shifted range and are returned as they are.
    return offset > 0 && systemPort > offset && systemPort < offset + 1024 ? uint16_t(systemPort - offset) : systemPort;
}

bool mayReach(uint32_t address)
{
    return mode() == NetMode::System || (address & 0xFFu) == 127;
}

namespace testing {

void setMode(NetMode mode) { g_netMode.store(int32_t(mode), std::memory_order_release); }

// The next portOffset() reads the environment again; an offset given through setPortOffset is
// forgotten too.
void rereadPortOffset() { g_netPortOffset.store(kNetUnread, std::memory_order_release); }

void setDatagramFilter(DatagramFilter filter, void* context)
{
    // The context is stored before the filter, so a thread that loads the new filter in
    // datagramPasses also finds its context.
    g_netFilterContext.store(context, std::memory_order_release);
    g_netFilter.store(filter, std::memory_order_release);
}

} // namespace testing

// Returns how many addresses it wrote, 0 when the policy forbids the destination. out needs room
// for kPolicyAddressCount entries, because a broadcast fills that many.
int32_t datagramDestinations(uint32_t address, uint32_t* out)
{
    if (address == kBroadcastAddress && mode() == NetMode::Loopback) {
        for (int32_t i = 0; i < kPolicyAddressCount; ++i)
            out[i] = kPolicyAddresses[i];
        return kPolicyAddressCount;
    }
    if (!mayReach(address))
        return 0;
    out[0] = address;
    return 1;
}

bool datagramPasses(uint32_t address, uint16_t port, int32_t size)
{
    const testing::DatagramFilter filter = g_netFilter.load(std::memory_order_acquire);
    if (filter && !filter(g_netFilterContext.load(std::memory_order_acquire), address, port, size))
        return false;
    // A datagram the filter refused does not get here, so it neither advances the random sequence
    // nor counts in datagramsLost().
    return !loss().drops();
}

} // namespace plat::net
