#pragma once
// The most recent replay records of one or more replay systems: byte records
// that start with their Time, kept in strictly increasing time order in one
// data area reused circularly. New records push out the oldest ones, whether
// the index table or the data area runs out first.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CReplayRingBuffer {
public:
    struct Entry {
        uint8_t* record;
        int32_t length;
    };
    static constexpr int32_t kTimeBytes = 8;

    CReplayRingBuffer() = default;
    ~CReplayRingBuffer() { dispose(); }
    CReplayRingBuffer(const CReplayRingBuffer&) = delete;
    CReplayRingBuffer& operator=(const CReplayRingBuffer&) = delete;

    // Storage for count records and bytes bytes. Storage held before is freed
    // and the ring emptied first, so no old index survives.
    void initialise(int32_t count, int32_t bytes);
    // Frees the storage and empties the ring; appends are refused until the
    // next initialise.
    void dispose();
    void reset() { m_head = m_tail = 0; }
    // Drops, from the oldest, every record earlier than time.
    void expire(Time time);
    bool contains(Time time) const;
    // The widest span between recorded frames inside [start, end], or start =
    // end when fewer than two records lie inside.
    void makeStartEndTimesClean(Time* start, Time* end) const;

    // Stores a copy of a record and returns its entry; null (nothing stored)
    // without storage, or for a record shorter than its time or longer than
    // the data area.
    const Entry* append(const void* record, int32_t length);
    // Drops records from the newest end while they are at or after time.
    void dropFrom(Time time);
    // The newest record at or before time, else the tail; -1 when empty.
    int32_t findIndex(Time time) const;
    // False when empty; else the bracketing indices i0 <= i1 and the fraction.
    bool findBracket(Time time, int32_t* i0, int32_t* i1, float* t) const;

    bool hasStorage() const { return m_data != nullptr; }
    bool isEmpty() const { return m_head == m_tail; }
    int32_t headIndex() const { return m_head; }
    int32_t tailIndex() const { return m_tail; }
    int32_t count() const { return m_head - m_tail; }
    int32_t maxCount() const { return m_maxCount; }
    int32_t sizeBytes() const { return m_sizeBytes; }
    int32_t headOffset() const;
    int32_t tailOffset() const;

    const uint8_t* data() const { return m_data; }
    // The entry of a live record index (tail to head - 1).
    const Entry& entry(int32_t index) const { return m_entries[index % m_maxCount]; }
    Time timeAt(int32_t index) const;
    Time newestTime() const { return timeAt(m_head - 1); }
    Time oldestTime() const { return timeAt(m_tail); }

private:
    void dropOverlapping(const uint8_t* from, const uint8_t* to);

    Entry* m_entries = nullptr;
    int32_t m_maxCount = 0;
    uint8_t* m_data = nullptr;
    int32_t m_sizeBytes = 0;
    int32_t m_head = 0;
    int32_t m_tail = 0;
};

PA_LUA_CLASS(CReplayRingBuffer, g_CReplayRingBufferClassInfo);
extern int32_t g_CReplayRingBufferRegistration;
void luaRegisterCReplayRingBuffer(paLuaTableScope& scope);
