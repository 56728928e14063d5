#pragma once
// A byte queue over storage it does not own: writes append at the write
// position, reads take the oldest bytes, both wrapping at the end of the
// storage. A write longer than the free space is cut to it. The sessions
// queue their member events in one. Main thread only; paLockedByteRing is
// the form two threads may share.
#include <cstdint>

class paByteRing {
public:
    paByteRing(void* storage, uint32_t capacity) : m_storage(static_cast<uint8_t*>(storage)), m_capacity(capacity), m_free(capacity) {}
    virtual ~paByteRing() = default;
    paByteRing(const paByteRing&) = delete;
    paByteRing& operator=(const paByteRing&) = delete;

    // Bytes written: min(length, free space).
    virtual uint32_t write(const void* source, uint32_t length);
    // Bytes read: min(length, used bytes), oldest first.
    virtual uint32_t read(void* destination, uint32_t length);
    // As read, leaving the ring as it was.
    virtual uint32_t peek(void* destination, uint32_t length);
    // Empty.
    virtual void reset();
    // Full, with no bytes written: what follows are capacity bytes of
    // whatever the storage holds.
    virtual void markFull();
    virtual uint32_t usedBytes();

    uint32_t capacity() const { return m_capacity; }

private:
    uint32_t copyOut(void* destination, uint32_t length) const;

    uint8_t* m_storage;
    uint32_t m_capacity;
    uint32_t m_writePosition = 0;
    uint32_t m_free;
};
