#pragma once
// A fixed pool of equal-sized elements in one record: a 16-byte header, the
// elements (capacity x element size, rounded up to 16 bytes) and a usage
// bitmap of ceil(capacity / 32) words (bit i of word i / 32, least significant
// first; set = in use). The owner allocates getRecordSize bytes, 16-byte
// aligned, and calls init. Element i sits 16 + i x element size bytes from the
// record's start; the header keeps no pointer to it, so the record may move.
#include <cstdint>

class alignas(16) paBlockPool {
public:
    static int32_t getRecordSize(int32_t capacity, int32_t elementSize);
    // The record as jobs fetch it: its size rounded up to 16 bytes.
    static int32_t getFetchSize(int32_t capacity, int32_t elementSize)
    {
        return (getRecordSize(capacity, elementSize) + 15) & ~15;
    }

    // An empty pool; clears the bitmap.
    void init(int32_t capacity, int32_t elementSize);
    // The lowest free element, marked in use; null when the pool is full.
    void* alloc();
    // Returns an element that alloc handed out. Anything else (null, a
    // pointer outside the pool or between elements, an element not in use)
    // is a fatal error, since it would corrupt the count.
    void free(void* element);
    bool isUsed(int32_t index) const;
    // The lowest free index, or -1.
    int32_t findFree() const;

    uint8_t* getData() { return reinterpret_cast<uint8_t*>(this) + sizeof(paBlockPool); }
    void* getElement(int32_t index) { return getData() + int64_t(index) * m_elementSize; }
    int32_t getCount() const { return m_count; }
    int32_t getCapacity() const { return m_capacity; }
    int32_t getElementSize() const { return m_elementSize; }

private:
    uint32_t* bitmap();
    const uint32_t* bitmap() const { return const_cast<paBlockPool*>(this)->bitmap(); }

    int32_t m_count;       // elements in use
    int32_t m_capacity;
    int32_t m_elementSize;
    int32_t m_reserved;
};
static_assert(sizeof(paBlockPool) == 16, "elements start 16 bytes into the record");
