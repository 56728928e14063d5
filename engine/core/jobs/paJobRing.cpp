#include "engine/core/jobs/paJobRing.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "platform/sys/atomic.h"
#include "platform/sys/thread.h"

namespace {

// Entries are copied word by word with atomic accesses: a consumer may read a
// slot that a producer is about to reuse (its compare-exchange then fails and
// the value is dropped), and that read must not be a data race.
inline void storeEntry(uint16_t* slot, const uint16_t& v)
{
    __atomic_store_n(slot, v, __ATOMIC_RELAXED);
}
inline uint16_t loadEntry(const uint16_t* slot)
{
    return __atomic_load_n(slot, __ATOMIC_RELAXED);
}
inline void storeEntry(paJobQueueEntry* slot, const paJobQueueEntry& v)
{
    __atomic_store_n(&slot->word0, v.word0, __ATOMIC_RELAXED);
    __atomic_store_n(&slot->word1, v.word1, __ATOMIC_RELAXED);
    __atomic_store_n(&slot->count, v.count, __ATOMIC_RELAXED);
}
inline paJobQueueEntry loadEntry(const paJobQueueEntry* slot)
{
    return paJobQueueEntry{__atomic_load_n(&slot->word0, __ATOMIC_RELAXED),
                           __atomic_load_n(&slot->word1, __ATOMIC_RELAXED),
                           __atomic_load_n(&slot->count, __ATOMIC_RELAXED)};
}

inline uint32_t loadCounter(const int32_t* counter)
{
    return uint32_t(__atomic_load_n(counter, __ATOMIC_SEQ_CST));
}

} // namespace

template <class T>
void paJobRing<T>::init(int32_t capacity, const char* name)
{
    if (capacity < 1 || (capacity & (capacity - 1)) != 0)
        paFatal("job ring \"%s\": capacity %d is not a power of two", name, capacity);
    m_reserve.value = 0;
    m_commit.value = 0;
    m_read.value = 0;
    m_seenRead.value = 0;
    m_capacity = capacity;
    m_name = name;
    m_entries = static_cast<T*>(paAllocAligned(int32_t(sizeof(T)) * capacity, 16));
    for (int32_t i = 0; i < capacity; ++i)
        m_entries[i] = T{};
}

template <class T>
void paJobRing<T>::destroy()
{
    paFree(m_entries);
    m_entries = nullptr;
    m_capacity = 0;
}

template <class T>
void paJobRing<T>::checkRoom(uint32_t end)
{
    // Positions are 32-bit and wrap; distances are taken modulo 2^32. The
    // read counter is looked at only when an earlier look leaves too little
    // room: a look is a cache miss whenever consumers took entries since,
    // and the read position only grows, so an earlier one only understates
    // the room.
    if (end - uint32_t(__atomic_load_n(&m_seenRead.value, __ATOMIC_RELAXED)) <= uint32_t(m_capacity))
        return;
    const uint32_t read = loadCounter(&m_read.value);
    __atomic_store_n(&m_seenRead.value, int32_t(read), __ATOMIC_RELAXED);
    if (end - read > uint32_t(m_capacity))
        paFatal("job ring \"%s\" is full (%d entries)", m_name, m_capacity);
}

template <class T>
int32_t paJobRing<T>::room() const
{
    return m_capacity - int32_t(loadCounter(&m_reserve.value) - loadCounter(&m_read.value));
}

template <class T>
void paJobRing<T>::push(const T& entry)
{
    const uint32_t position = uint32_t(plat::interlockedIncrement(&m_reserve.value)) - 1;
    checkRoom(position + 1);
    write(position, entry);
    publish(position, 1);
}

template <class T>
uint32_t paJobRing<T>::reserve(int32_t count)
{
    for (;;) {
        const int32_t first = plat::atomicLoad(&m_reserve.value);
        const int32_t end = int32_t(uint32_t(first) + uint32_t(count));
        if (plat::interlockedCompareExchange(&m_reserve.value, end, first) == first) {
            checkRoom(uint32_t(end));
            return uint32_t(first);
        }
    }
}

template <class T>
void paJobRing<T>::write(uint32_t position, const T& entry)
{
    storeEntry(&m_entries[position & uint32_t(m_capacity - 1)], entry);
}

template <class T>
void paJobRing<T>::publish(uint32_t first, int32_t count)
{
    const int32_t from = int32_t(first);
    const int32_t to = int32_t(first + uint32_t(count));
    // Earlier reservations publish first, so entries appear in reservation order.
    for (uint32_t spins = 1; plat::interlockedCompareExchange(&m_commit.value, to, from) != from; ++spins) {
        if (spins % 64 == 0)
            plat::yieldThread();
        else
            plat::cpuPause();
    }
}

template <class T>
bool paJobRing<T>::pop(T* out)
{
    for (;;) {
        const uint32_t read = loadCounter(&m_read.value);
        if (int32_t(loadCounter(&m_commit.value) - read) < 1)
            return false;
        // Read before taking the position: once the read counter moves on, a
        // producer may reuse the slot.
        const T entry = loadEntry(&m_entries[read & uint32_t(m_capacity - 1)]);
        if (plat::interlockedCompareExchange(&m_read.value, int32_t(read + 1), int32_t(read)) == int32_t(read)) {
            *out = entry;
            return true;
        }
    }
}

template <class T>
int32_t paJobRing<T>::popSome(T* out, int32_t max, int32_t share, bool (*joins)(const T&))
{
    for (;;) {
        const uint32_t read = loadCounter(&m_read.value);
        const int32_t available = int32_t(loadCounter(&m_commit.value) - read);
        if (available < 1)
            return 0;
        int32_t count = available / share;
        count = count < 1 ? 1 : (count > max ? max : count);
        // Read before taking the positions, as pop does.
        out[0] = loadEntry(&m_entries[read & uint32_t(m_capacity - 1)]);
        if (!joins(out[0]))
            count = 1;
        for (int32_t i = 1; i < count; ++i) {
            out[i] = loadEntry(&m_entries[(read + uint32_t(i)) & uint32_t(m_capacity - 1)]);
            if (!joins(out[i])) {
                count = i;
                break;
            }
        }
        if (plat::interlockedCompareExchange(&m_read.value, int32_t(read + uint32_t(count)), int32_t(read)) ==
            int32_t(read))
            return count;
    }
}

template <class T>
int32_t paJobRing<T>::size() const
{
    return int32_t(loadCounter(&m_commit.value) - loadCounter(&m_read.value));
}

template class paJobRing<uint16_t>;
template class paJobRing<paJobQueueEntry>;
