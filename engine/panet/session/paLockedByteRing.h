#pragma once
// A byte ring that one thread may write while another reads: write, read,
// peek, reset and the used count each hold the ring's lock for their copy.
// markFull does not lock (it is for a ring nobody else uses yet).
#include "engine/panet/session/paByteRing.h"
#include "platform/sys/lock.h"

class paLockedByteRing : public paByteRing {
public:
    paLockedByteRing(void* storage, uint32_t capacity) : paByteRing(storage, capacity), m_lock(8000) {}

    uint32_t write(const void* source, uint32_t length) override;
    uint32_t read(void* destination, uint32_t length) override;
    uint32_t peek(void* destination, uint32_t length) override;
    void reset() override;
    uint32_t usedBytes() override;

private:
    plat::CriticalSection m_lock;
};
