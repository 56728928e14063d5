/*
 * Manages the raw storage of a growable array: reallocating it, opening a gap for an element and
 * closing one. insertAtBytes calls setCapacityBytes when the count reaches the capacity, so an
 * insertion can move the storage and make earlier element pointers stale.
 */
#include "engine/core/containers/paGrowArray.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"

#include <cstring>

paGrowArrayBase::~paGrowArrayBase()
{
    paFree(m_data);
}

bool paGrowArrayBase::setCapacityBytes(int32_t capacity, int32_t elementSize)
{
    if (capacity > 0) {
        const int64_t bytes = int64_t(capacity) * elementSize;
        if (bytes > INT32_MAX)
            return false;
        // The old block is kept until the new one exists, so a failed allocation leaves the array
        // as it was.
        void* fresh = paAllocAligned(int32_t(bytes), 16);
        if (!fresh)
            return false;
        if (m_data) {
            const int32_t keep = m_capacity < capacity ? m_capacity : capacity;
            if (keep > 0)
                memcpy(fresh, m_data, size_t(keep) * size_t(elementSize));
            paFree(m_data);
        }
        m_data = fresh;
    }
    // The count never exceeds what the storage holds.
    if (m_count > capacity)
        m_count = capacity > 0 ? capacity : 0;
    // With a capacity of zero or less the old block stays in m_data, to be freed by the next
    // reallocation or the destructor.
    m_capacity = capacity;
    return true;
}

void* paGrowArrayBase::insertAtBytes(int32_t index, int32_t elementSize)
{
    if (index < 0 || index > m_count)
        paFatal("grow array: insertion at %d into %d elements", index, m_count);
    if (m_count >= m_capacity) {
        if (m_growBy == 0)
            return nullptr;
        // A step of 4 turns 8 into 12, while a negative step turns 8 into 16.
        int64_t capacity = m_growBy > 0 ? int64_t(m_capacity) + m_growBy : (m_capacity <= 0 ? 1 : int64_t(m_capacity) * 2);
        // A capacity set negative can stay too low after one step, such as -5 + 3, and then
        // becomes count + 1.
        if (capacity <= m_count)
            capacity = int64_t(m_count) + 1;
        if (capacity > INT32_MAX || !setCapacityBytes(int32_t(capacity), elementSize))
            return nullptr;
    }
    char* data = static_cast<char*>(m_data);
    char* at = data + int64_t(index) * elementSize;
    if (index < m_count)
        memmove(at + elementSize, at, size_t(m_count - index) * size_t(elementSize));
    ++m_count;
    return at;
}

void paGrowArrayBase::removeAtBytes(int32_t index, int32_t elementSize)
{
    if (index < 0 || index >= m_count)
        paFatal("grow array: removal at %d from %d elements", index, m_count);
    char* at = static_cast<char*>(m_data) + int64_t(index) * elementSize;
    memmove(at, at + elementSize, size_t(m_count - index - 1) * size_t(elementSize));
    --m_count;
}
