#pragma once
// The socket address record every socket caller passes: family (2, IPv4),
// port in host order, the IPv4 address as sockets hold it (network order:
// the first octet in the lowest byte) and eight zero bytes. Two records are
// equal when address and port are; family and padding are not compared.
#include <cstdint>

struct PANetSocketAddress {
    static constexpr uint16_t kFamilyIPv4 = 2;

    uint16_t family = kFamilyIPv4;
    uint16_t port = 0;
    uint32_t address = 0;
    uint8_t zero[8] = {};

    static PANetSocketAddress make(uint32_t address, uint16_t port)
    {
        PANetSocketAddress record;
        record.address = address;
        record.port = port;
        return record;
    }

    friend bool operator==(const PANetSocketAddress& a, const PANetSocketAddress& b)
    {
        return a.address == b.address && a.port == b.port;
    }
};
static_assert(sizeof(PANetSocketAddress) == 16, "the record is 16 bytes");

// "a.b.c.d:port", the address bytes in memory order. The text lives in a
// buffer of the calling thread, overwritten by its next call.
const char* formatSocketAddress(const PANetSocketAddress& address);
