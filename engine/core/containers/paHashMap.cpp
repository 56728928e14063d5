/*
 * Implements the type-independent core of an open-addressing hash map with linear probing. Slots
 * are raw bytes that begin with the key, and a slot holding the empty key is free. The caller
 * keeps the slot pointer and passes it in, while the core keeps the sizes, count, threshold and
 * home-slot multiplier. After init, insert looks a key up, grows through resize when the count
 * reaches the threshold, and then looks it up again. eraseAt moves later entries back into the
 * hole, so no deletion markers are needed.
 */
#include "engine/core/containers/paHashMap.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/text/paHash.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Folds the upper half of the eight key bytes into the lower with XOR, so both halves reach the
// 32-bit hash.
uint32_t paHashPointerKey(const void* key)
{
    uint64_t address;
    memcpy(&address, key, sizeof(address));
    return hashInt32(int32_t(uint32_t(address) ^ uint32_t(address >> 32)));
}

namespace {

// Multiplier for an exact hash mod n by multiplication (Lemire's fastmod):
// ceil(2^64 / n), which wraps to 0 for n = 1 and gives 0 as every remainder.
constexpr uint64_t modMultiplier(uint32_t n)
{
    // 2^64 itself does not fit in 64 bits, so 2^64 - 1 is divided and 1 added: n = 4 gives exactly
    // 2^62.
    return n == 0 ? 0 : ~uint64_t(0) / n + 1;
}

// hash mod n, exact for every 32-bit hash and n, given n's multiplier.
inline uint32_t modulo(uint32_t hash, uint64_t multiplier, uint32_t n)
{
    // The wrapped product is the fractional part of hash / n, and multiplying by n leaves the
    // remainder in the high word. For hash 7 and n = 4, 7 * 2^62 wraps to 3 * 2^62, and times 4
    // that is 3 * 2^64, giving 3.
    return uint32_t((static_cast<unsigned __int128>(multiplier * hash) * n) >> 64);
}


// The slot-by-slot walk from slot i: the first slot that holds the key or is
// free, at most n probes.
template <class K>
int32_t walk(const uint8_t* slots, int32_t n, int32_t slotSize, int32_t i, K wanted, K empty, bool* found)
{
    // If neither the key nor a free slot turns up, n probes end back at the start slot with found
    // untouched. The caller must therefore clear found first and check that the slot is free
    // before writing to it.
    for (int32_t probes = 0; probes < n; ++probes) {
        K stored;
        memcpy(&stored, slots + int64_t(i) * slotSize, sizeof(K));
        if (stored == wanted) {
            *found = true;
            return i;
        }
        if (stored == empty)
            return i;
        if (++i == n)
            i = 0;
    }
    return i;
}

#if defined(__SSE2__)
// The 4-byte keys of four consecutive slots of kSlotSize bytes.
template <int kSlotSize>
inline __m128i loadKeys(const uint8_t* p)
{
    const auto at = [p](int offset) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offset)); };
    if constexpr (kSlotSize == 4) {
        return at(0);
    } else if constexpr (kSlotSize == 8) {
        // Each load holds key, value, key, value; picking elements 0 and 2 of both gathers the
        // four keys in slot order.
        return _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(at(0)), _mm_castsi128_ps(at(16)), _MM_SHUFFLE(2, 0, 2, 0)));
    } else {
        // Each load begins with one slot's key, and the unpacks join the four keys in slot order.
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(16)), _mm_unpacklo_epi32(at(32), at(48)));
    }
}

// The same answer as walk() for 4-byte keys in small slots, a window of slots
// at a time: the window's first slot holding the key or free is the slot the
// walk stops at. One predictable branch per window replaces a hard-to-predict
// branch per slot, so independent lookups overlap their cache misses.
template <int kSlotSize>
int32_t walkWindows(const uint8_t* slots, int32_t n, int32_t i, uint32_t wanted, uint32_t empty, bool* found)
{
    const __m128i key = _mm_set1_epi32(int32_t(wanted));
    const __m128i free = _mm_set1_epi32(int32_t(empty));
    // A window must not read past the last slot, so walk handles the tail and the wrap-around.
    // With 10 slots and a start at 5, one window covers slots 5 to 8 and walk goes on from 9.
    while (i <= n - 4) {
        const __m128i keys = loadKeys<kSlotSize>(slots + int64_t(i) * kSlotSize);
        const uint32_t match = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(keys, key))));
        const uint32_t stop = match | uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(keys, free))));
        if (stop != 0) {
            // The lowest set bit is the first stop in probe order. If slot 1 of the window is free
            // and slot 3 matches, first is 1 and found is false, just as walk would answer.
            const int32_t first = __builtin_ctz(stop);
            *found = ((match >> first) & 1) != 0;
            return i + first;
        }
        i += 4;
    }
    // When the last window ends exactly at the end of the table, i equals n and has to wrap to 0
    // before walk uses it.
    return walk<uint32_t>(slots, n, kSlotSize, i == n ? 0 : i, wanted, empty, found);
}
#endif

} // namespace

namespace {

// Shorter keys are widened with zero bits, so the stored empty key and a wanted key can be
// compared as 64-bit values.
inline uint64_t loadKey(const uint8_t* p, int32_t size)
{
    switch (size) {
    case 1: return *p;
    case 2: { uint16_t v; memcpy(&v, p, 2); return v; }
    case 4: { uint32_t v; memcpy(&v, p, 4); return v; }
    default: { uint64_t v; memcpy(&v, p, 8); return v; }
    }
}

} // namespace

void paHashMapCore::init(int32_t slotSize, int32_t keySize, bool stringKeys, const void* emptyKey, int32_t growBy)
{
    m_keySize = uint8_t(keySize);
    m_stringKeys = stringKeys ? 1 : 0;
    m_emptyKey = loadKey(static_cast<const uint8_t*>(emptyKey), keySize);
    if (stringKeys && m_emptyKey != 0)
        paFatal("hash map: the empty key of a string-keyed map must be the null handle");
    // The threshold of 0 makes the first insertion grow the map, or stop fatally if growBy is 0.
    // No slot array is touched here.
    setCapacity(0);
    m_threshold = 0;
    m_count = 0;
    m_growBy = growBy;
    m_slotSize = slotSize;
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
    // This relies on little-endian order, where the first m_keySize bytes of the 64-bit value are
    // its low ones.
    memcpy(slot, &m_emptyKey, m_keySize);
}

void paHashMapCore::releaseKey(uint8_t* slot) const
{
    if (m_stringKeys)
        reinterpret_cast<paString*>(slot)->release();
}

// Capacity and multiplier have to change together, or home would reduce hashes for the wrong slot
// count.
void paHashMapCore::setCapacity(int32_t capacity)
{
    m_capacity = capacity;
    m_modMultiplier = modMultiplier(uint32_t(capacity > 0 ? capacity : 0));
}

uint32_t paHashMapCore::home(uint32_t hash) const
{
    return modulo(hash, m_modMultiplier, uint32_t(m_capacity));
}

int32_t paHashMapCore::lookup(const uint8_t* slots, uint32_t hash, const void* key, bool* found) const
{
    *found = false;
    if (m_capacity <= 0)
        return -1;
    const uint8_t* k = static_cast<const uint8_t*>(key);
    // String keys are compared by the bits of their handles, not by their characters.
    const uint64_t wanted = loadKey(k, m_keySize);
    // Probing for the empty key would match a free slot and report it as found.
    if (wanted == m_emptyKey)
        return -1;
    const int32_t n = m_capacity;
    const int32_t i = int32_t(home(hash));
    switch (m_keySize) {
    case 1: return walk<uint8_t>(slots, n, m_slotSize, i, uint8_t(wanted), uint8_t(m_emptyKey), found);
    case 2: return walk<uint16_t>(slots, n, m_slotSize, i, uint16_t(wanted), uint16_t(m_emptyKey), found);
    case 4:
#if defined(__SSE2__)
        // These slot sizes have a loadKeys layout chosen at compile time; others take the
        // slot-by-slot walk.
        switch (m_slotSize) {
        case 4: return walkWindows<4>(slots, n, i, uint32_t(wanted), uint32_t(m_emptyKey), found);
        case 8: return walkWindows<8>(slots, n, i, uint32_t(wanted), uint32_t(m_emptyKey), found);
        case 16: return walkWindows<16>(slots, n, i, uint32_t(wanted), uint32_t(m_emptyKey), found);
        default: break;
        }
#endif
        return walk<uint32_t>(slots, n, m_slotSize, i, uint32_t(wanted), uint32_t(m_emptyKey), found);
    default: return walk<uint64_t>(slots, n, m_slotSize, i, wanted, m_emptyKey, found);
    }
}

int32_t paHashMapCore::insert(uint8_t** slots, uint32_t hash, const void* key, bool* found, paHashKeyFn hashFn)
{
    if (loadKey(static_cast<const uint8_t*>(key), m_keySize) == m_emptyKey)
        paFatal("hash map: the empty key cannot be stored");
    // A key already present is answered before the threshold test, so a full fixed map still
    // accepts it.
    int32_t index = lookup(*slots, hash, key, found);
    if (*found)
        return index;
    if (m_count >= m_threshold) {
        if (m_growBy == 0)
            paFatal("hash map: insertion into a full fixed map (%d entries)", m_count);
        // Step until the new threshold is above the count, so that the new
        // entry fits even after a resize below the count.
        int64_t t = m_threshold;
        // From threshold 4 with 9 entries, doubling goes through 8 to 16, while a step of 4 goes
        // through 8 to 12.
        do
            t = m_growBy < 0 ? (t <= 0 ? 1 : t * 2) : t + m_growBy;
        while (t <= m_count);
        if (t > INT32_MAX || !resize(slots, int32_t(t), hashFn))
            paFatal("hash map: cannot grow to %lld entries of %d bytes", static_cast<long long>(t), m_slotSize);
        // The resize placed the entries anew, so the index found before it is no longer valid.
        index = lookup(*slots, hash, key, found);
    }
    uint8_t* slot = *slots + int64_t(index) * m_slotSize;
    if (index < 0 || !isFree(slot))
        paFatal("hash map: no free slot (%d entries in %d slots)", m_count, m_capacity);
    ++m_count;
    // A string key is constructed in place as a paString, which releaseKey later releases; other
    // keys are plain bytes. The value bytes are left alone.
    if (m_stringKeys)
        new (slot) paString(*static_cast<const paString*>(key));
    else
        memcpy(slot, key, m_keySize);
    return index;
}

// The target needs a free slot for every entry, or the inner search never ends. Keys are not
// compared, because entries from one map are already distinct.
void paHashMapCore::placeEntries(uint8_t* slots, int32_t slotCount, const uint8_t* from, int32_t fromCount,
                                 paHashKeyFn hashFn)
{
    // m_modMultiplier still describes the old capacity here, since callers update it only after
    // placing the entries.
    const uint64_t multiplier = modMultiplier(uint32_t(slotCount));
    for (int32_t i = 0; i < fromCount; ++i) {
        const uint8_t* entry = from + int64_t(i) * m_slotSize;
        if (isFree(entry))
            continue;
        int32_t j = int32_t(modulo(hashFn(entry), multiplier, uint32_t(slotCount)));
        while (!isFree(slots + int64_t(j) * m_slotSize))
            if (++j == slotCount)
                j = 0;
        // Moved whole; a string key keeps its reference.
        memcpy(slots + int64_t(j) * m_slotSize, entry, size_t(m_slotSize));
    }
}

bool paHashMapCore::resize(uint8_t** slots, int32_t threshold, paHashKeyFn hashFn)
{
    // Slots and entries stay as they are, but the next new key finds the count at or above the
    // threshold and triggers growth or the fatal stop.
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
    // The old slots stay untouched until this allocation succeeds, so a false result leaves the
    // map as it was.
    uint8_t* fresh = static_cast<uint8_t*>(paAlloc(int32_t(bytes)));
    if (!fresh)
        return false;
    for (int64_t i = 0; i < capacity; ++i)
        markFree(fresh + i * m_slotSize);
    if (*slots) {
        // m_capacity must still be the old slot count at this point, as it bounds the read of the
        // old array.
        placeEntries(fresh, int32_t(capacity), *slots, m_capacity, hashFn);
        paFree(*slots);
    }
    *slots = fresh;
    setCapacity(int32_t(capacity));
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
    // Old and new positions share the same memory, so the entries are packed into a temporary
    // block before the slots are cleared.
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
    setCapacity(int32_t(capacity));
    m_threshold = threshold;
}

void paHashMapCore::eraseAt(uint8_t* slots, int32_t index, paHashKeyFn hashFn)
{
    if (index < 0 || index >= m_capacity || isFree(slots + int64_t(index) * m_slotSize))
        paFatal("hash map: erase of slot %d, which holds no entry", index);
    const int32_t n = m_capacity;
    int32_t a = index;
    // Only the erased entry's key is released. Entries moved below carry their references along,
    // and the last hole is overwritten without a release.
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
            const int32_t e = int32_t(home(hashFn(entry)));
            // With the hole at 2 and an entry at 5, home 4 must stay but home 1 may move. Across
            // the wrap, with the hole at 8 and the entry at 1, homes 9 and 0 stay and home 7 may
            // move.
            const bool mayMove = (a < e && a < j) ? j < e : (a < j || (j < e && a >= e));
            if (mayMove)
                break;
        }
        if (isFree(entry))
            break;
        memcpy(slots + int64_t(a) * m_slotSize, entry, size_t(m_slotSize));
        // The moved entry leaves a new hole, and the search repeats from there until the run ends
        // at a free slot.
        a = j;
    }
    markFree(slots + int64_t(a) * m_slotSize);
    --m_count;
}

// Capacity and threshold are kept, so the map can be refilled without a new allocation.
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
    // Keys are released before their block is freed. The caller's pointer becomes null, so a
    // repeated call only resets the fields.
    if (*slots) {
        clear(*slots);
        paFree(*slots);
        *slots = nullptr;
    }
    m_count = 0;
    setCapacity(0);
    m_threshold = 0;
}
