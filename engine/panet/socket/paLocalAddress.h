#pragma once
// The machine's address for LAN hosting and finding: the first local IPv4
// address (in the system's list order; the loopback policy's 127.0.0.2-5 in
// tests and headless runs) on which a datagram socket can bind `port`.
#include <cstddef>
#include <cstdint>

// Writes the address as dotted text ("127.0.0.2") into out (16 bytes hold
// any) and answers true; false, with out untouched, when no address will
// take the port or the address list cannot be read.
bool findLocalAddress(uint16_t port, char* out, size_t size);
