#pragma once
// A bounded ring that any number of threads push to and pop from without a
// lock. Producers take positions from the reserve counter and publish them in
// reservation order through the commit counter; consumers take published
// positions from the read counter. Each counter sits on its own cache line.
//
// The job system keeps its work within the ring's capacity; a push that would
// go beyond it is a fatal stop (the entry would overwrite one not yet read).
#include <cstdint>

// Entries of the worker pools' rings and pending queue. The first word tells
// the kinds apart: a record address (job or job list; records are 16-byte
// aligned), 1 for a synchronisation marker, 0 for a consumed slot. In the
// ready ring a list's jobs travel as ranges: the first job's record, with
// kListBit, and the number of consecutive records of the list from there.
struct paJobQueueEntry {
    uintptr_t word0; // CJob*, CJobList*, kMarker or kConsumed
    uint32_t word1;  // tag, tag | kListBit, or the marker's tag mask
    uint32_t count = 0; // a ready list range's job count; else unused

    static constexpr uintptr_t kConsumed = 0;
    static constexpr uintptr_t kMarker = 1;
    static constexpr uint32_t kListBit = 0x80000000u;
};

template <class T>
class paJobRing {
public:
    // capacity must be a power of two; name appears in the overflow message.
    void init(int32_t capacity, const char* name);
    void destroy();

    void push(const T& entry);
    // Reserves count consecutive positions at once; the caller writes each
    // and then publishes them all. Returns the first position.
    uint32_t reserve(int32_t count);
    void write(uint32_t position, const T& entry);
    void publish(uint32_t first, int32_t count);
    // False when no published entry is left.
    bool pop(T* out);
    // Takes consecutive published entries at once: the published count
    // divided by share, at least 1 and at most max, while joins(entry) holds
    // for each (a first entry that does not join is taken alone). Returns
    // how many (0 when none is published).
    int32_t popSome(T* out, int32_t max, int32_t share, bool (*joins)(const T&));

    int32_t capacity() const { return m_capacity; }
    // Published entries not yet taken (a snapshot).
    int32_t size() const;
    // Positions not yet reserved nor still unread (a snapshot).
    int32_t room() const;

private:
    void checkRoom(uint32_t end);

    struct alignas(128) Counter {
        int32_t value;
    };
    Counter m_reserve;
    Counter m_commit;
    Counter m_read;
    Counter m_seenRead; // the read counter as producers last saw it
    int32_t m_capacity = 0;
    const char* m_name = nullptr;
    T* m_entries = nullptr;
};
