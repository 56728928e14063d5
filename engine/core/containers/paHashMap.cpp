#include "engine/core/containers/paHashMap.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/text/paHash.h"

#include <cstring>
#include <new>

uint32_t paHashIntKey(const void* key)
{
    int32_t value;
    memcpy(&value, key, sizeof(value));
    return hashInt32(value);
}

uint32_t paHashStringKey(const void* key)
{
    return static_cast<const paString*>(key)->hash();
}

uint32_t paHashPointerKey(const void* key)
{
    uint64_t address;
    memcpy(&address, key, sizeof(address));
    return hashInt32(int32_t(uint32_t(address) ^ uint32_t(address >> 32)));
}

namespace {

inline uint64_t loadKey(const uint8_t* p, int32_t size)
{
    switch (size) {
    case 1: return *p;
    case 2: { uint16_t v; memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; memcpy(&v, p, 4); return v; }
    default: { uint64_t v; memcpy(&v, p, 8); return v; }
    }
}

// Slot index of a hash: the hash as unsigned, modulo the slot count.
inline int32_t homeOf(uint32_t hash, int32_t capacity)
{
    return int32_t(hash % uint32_t(capacity));
}

// The probe loop, one copy per key width so the compare is a plain load.
template <class K>
int32_t probe(const uint8_t* slots, int32_t capacity, int32_t slotSize, uint32_t hash, K key, K empty, bool* found)
{
    int32_t i = homeOf(hash, capacity);
    for (int32_t n = 0; n < capacity; ++n) {
        K stored;
        memcpy(&stored, slots + int64_t(i) * slotSize, sizeof(K));
        if (stored == empty) {
            *found = false;
            return i;
        }
        if (stored == key) {
            *found = true;
            return i;
        }
        if (++i == capacity)
            i = 0;
    }
    *found = false;
    return i;
}

} // namespace

void paHashMapCore::init(int32_t slotSize, int32_t keySize, bool stringKeys, const void* emptyKey, int32_t growBy)
{
    m_keySize = uint8_t(keySize);
    m_stringKeys = stringKeys ? 1 : 0;
    m_emptyKey = loadKey(static_cast<const uint8_t*>(emptyKey), keySize);
    if (stringKeys && m_emptyKey != 0)
        paFatal("hash map: the empty key of a string-keyed map must be the null handle");
    m_capacity = 0;
    m_threshold = 0;
    m_count = 0;
    m_growBy = growBy;
    m_slotSize = slotSize;
}

bool paHashMapCore::isFree(const uint8_t* slot) const
{
    return loadKey(slot, m_keySize) == m_emptyKey;
}

const uint8_t* paHashMapCore::skipFree(const uint8_t* slot, const uint8_t* end) const
{
    while (slot < end && isFree(slot))
        slot += m_slotSize;
    return slot;
}

void paHashMapCore::markFree(uint8_t* slot) const
{
    // The value bytes are zeroed too, so a new entry never holds a stale
    // handle that an assignment would release.
    memset(slot, 0, size_t(m_slotSize));
    memcpy(slot, &m_emptyKey, m_keySize);
}

void paHashMapCore::releaseKey(uint8_t* slot) const
{
    if (m_stringKeys)
        reinterpret_cast<paString*>(slot)->release();
}

int32_t paHashMapCore::lookup(const uint8_t* slots, uint32_t hash, const void* key, bool* found) const
{
    *found = false;
    if (m_capacity <= 0)
        return -1;
    const uint8_t* k = static_cast<const uint8_t*>(key);
    const uint64_t wanted = loadKey(k, m_keySize);
    if (wanted == m_emptyKey)
        return -1;
    switch (m_keySize) {
    case 1: return probe<uint8_t>(slots, m_capacity, m_slotSize, hash, uint8_t(wanted), uint8_t(m_emptyKey), found);
    case 2: return probe<uint16_t>(slots, m_capacity, m_slotSize, hash, uint16_t(wanted), uint16_t(m_emptyKey), found);
    case 4: return probe<uint32_t>(slots, m_capacity, m_slotSize, hash, uint32_t(wanted), uint32_t(m_emptyKey), found);
    default: return probe<uint64_t>(slots, m_capacity, m_slotSize, hash, wanted, m_emptyKey, found);
    }
}

int32_t paHashMapCore::insert(uint8_t** slots, uint32_t hash, const void* key, bool* found, paHashKeyFn hashFn)
{
    if (loadKey(static_cast<const uint8_t*>(key), m_keySize) == m_emptyKey)
        paFatal("hash map: the empty key cannot be stored");
    int32_t index = lookup(*slots, hash, key, found);
    if (*found)
        return index;
    if (m_count >= m_threshold) {
        if (m_growBy == 0)
            paFatal("hash map: insertion into a full fixed map (%d entries)", m_count);
        // Step until the new threshold is above the count, so that the new
        // entry fits even after a resize below the count.
        int64_t t = m_threshold;
        do
            t = m_growBy < 0 ? (t <= 0 ? 1 : t * 2) : t + m_growBy;
        while (t <= m_count);
        if (t > INT32_MAX || !resize(slots, int32_t(t), hashFn))
            paFatal("hash map: cannot grow to %lld entries of %d bytes", static_cast<long long>(t), m_slotSize);
        index = lookup(*slots, hash, key, found);
    }
    uint8_t* slot = *slots + int64_t(index) * m_slotSize;
    if (index < 0 || !isFree(slot))
        paFatal("hash map: no free slot (%d entries in %d slots)", m_count, m_capacity);
    ++m_count;
    if (m_stringKeys)
        new (slot) paString(*static_cast<const paString*>(key));
    else
        memcpy(slot, key, m_keySize);
    return index;
}

void paHashMapCore::placeEntries(uint8_t* slots, int32_t slotCount, const uint8_t* from, int32_t fromCount,
                                 paHashKeyFn hashFn)
{
    for (int32_t i = 0; i < fromCount; ++i) {
        const uint8_t* entry = from + int64_t(i) * m_slotSize;
        if (isFree(entry))
            continue;
        int32_t j = homeOf(hashFn(entry), slotCount);
        while (!isFree(slots + int64_t(j) * m_slotSize))
            if (++j == slotCount)
                j = 0;
        // Moved whole; a string key keeps its reference.
        memcpy(slots + int64_t(j) * m_slotSize, entry, size_t(m_slotSize));
    }
}

bool paHashMapCore::resize(uint8_t** slots, int32_t threshold, paHashKeyFn hashFn)
{
    if (threshold <= 0) {
        m_threshold = threshold;
        return true;
    }
    // Room for every entry already held, should the threshold be below the count.
    int64_t capacity = paHashMapCapacityFor(threshold);
    if (capacity < int64_t(m_count) + 1)
        capacity = int64_t(m_count) + 1;
    const int64_t bytes = capacity * m_slotSize;
    if (bytes > INT32_MAX)
        return false;
    uint8_t* fresh = static_cast<uint8_t*>(paAlloc(int32_t(bytes)));
    if (!fresh)
        return false;
    for (int64_t i = 0; i < capacity; ++i)
        markFree(fresh + i * m_slotSize);
    if (*slots) {
        placeEntries(fresh, int32_t(capacity), *slots, m_capacity, hashFn);
        paFree(*slots);
    }
    *slots = fresh;
    m_capacity = int32_t(capacity);
    m_threshold = threshold;
    return true;
}

void paHashMapCore::resizeInline(uint8_t* slots, int32_t slotCount, int32_t threshold, paHashKeyFn hashFn)
{
    if (threshold <= 0) {
        m_threshold = threshold;
        return;
    }
    int64_t capacity = paHashMapCapacityFor(threshold);
    if (capacity < int64_t(m_count) + 1)
        capacity = int64_t(m_count) + 1;
    if (capacity > slotCount)
        paFatal("inline hash map: %lld slots needed, %d held", static_cast<long long>(capacity), slotCount);
    uint8_t* saved = nullptr;
    if (m_count > 0) {
        saved = static_cast<uint8_t*>(paAlloc(m_count * m_slotSize));
        int32_t n = 0;
        for (int32_t i = 0; i < m_capacity; ++i) {
            const uint8_t* slot = slots + int64_t(i) * m_slotSize;
            if (!isFree(slot))
                memcpy(saved + int64_t(n++) * m_slotSize, slot, size_t(m_slotSize));
        }
    }
    for (int64_t i = 0; i < capacity; ++i)
        markFree(slots + i * m_slotSize);
    if (saved) {
        placeEntries(slots, int32_t(capacity), saved, m_count, hashFn);
        paFree(saved);
    }
    m_capacity = int32_t(capacity);
    m_threshold = threshold;
}

void paHashMapCore::eraseAt(uint8_t* slots, int32_t index, paHashKeyFn hashFn)
{
    if (index < 0 || index >= m_capacity || isFree(slots + int64_t(index) * m_slotSize))
        paFatal("hash map: erase of slot %d, which holds no entry", index);
    const int32_t n = m_capacity;
    int32_t a = index;
    releaseKey(slots + int64_t(a) * m_slotSize);
    for (;;) {
        // Find the next entry after the hole whose home is not cyclically
        // within (a, j]; it may move back into the hole.
        int32_t j = a;
        uint8_t* entry;
        for (;;) {
            if (++j == n)
                j = 0;
            entry = slots + int64_t(j) * m_slotSize;
            if (isFree(entry))
                break;
            const int32_t e = homeOf(hashFn(entry), n);
            const bool mayMove = (a < e && a < j) ? j < e : (a < j || (j < e && a >= e));
            if (mayMove)
                break;
        }
        if (isFree(entry))
            break;
        memcpy(slots + int64_t(a) * m_slotSize, entry, size_t(m_slotSize));
        a = j;
    }
    markFree(slots + int64_t(a) * m_slotSize);
    --m_count;
}

void paHashMapCore::clear(uint8_t* slots)
{
    for (int32_t i = 0; i < m_capacity; ++i) {
        uint8_t* slot = slots + int64_t(i) * m_slotSize;
        if (!isFree(slot))
            releaseKey(slot);
        markFree(slot);
    }
    m_count = 0;
}

void paHashMapCore::freeStorage(uint8_t** slots)
{
    if (*slots) {
        clear(*slots);
        paFree(*slots);
        *slots = nullptr;
    }
    m_count = 0;
    m_capacity = 0;
    m_threshold = 0;
}
