#pragma once
// One connection of the developer sync client as the pieces built on it see
// it: whole-message sends, exact receives, and its two locks (sends and
// receives). A request that waits for its reply holds both for the whole
// exchange, so that replies pair with requests in order.
#include "platform/sys/lock.h"

#include <cstdint>

class paSyncConnection {
public:
    virtual ~paSyncConnection() = default;
    // Sends all the bytes; false when the connection failed.
    virtual bool send(const void* data, int32_t size) = 0;
    // Reads exactly size bytes; false when the connection failed or closed first.
    virtual bool receive(void* buffer, int32_t size) = 0;

    // Takes both locks: tries the send lock, then the receive lock, and
    // lets the first go again while the second is busy.
    void lockBoth();
    void unlockBoth();

    plat::CriticalSection sendLock{8000};
    plat::CriticalSection receiveLock{8000};
};

// The number every sync request that expects a reply starts with: one
// process-wide counter, incremented before use (the first request carries 1).
uint32_t nextSyncRequestNumber();
