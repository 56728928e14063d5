/*
 * Two open-addressing tables with linear probing: one finds a cache entry by descriptor and object
 * together, the other finds a class descriptor by vtable address. Both go through the same probe,
 * and a null key field marks a free slot, so null cannot serve as a key. The cache map needs reset
 * before its first lookup, since that is where its slots are allocated. Erasing closes the gap it
 * leaves, which lets a lookup stop at the first free slot.
 */
#include "engine/luabind/paLuaPointerMaps.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/paFatal.h"
#include "engine/core/paHash.h"

#include <cstring>

namespace {
uint32_t cacheHash(const paLuaClassInfo* info, const void* object)
{
    // The byte swap puts the object's fast-changing low bytes at the top, away from the
    // descriptor's low bits; the fold below then brings them into the 32 bits that are kept.
    const uint64_t h = (uint64_t(uintptr_t(info)) >> 2) ^ __builtin_bswap64(uint64_t(uintptr_t(object)));
    return uint32_t(h ^ (h >> 32));
}

uint32_t vtableHash(const void* vtable)
{
    const uint64_t a = uint64_t(uintptr_t(vtable));
    return hashInt32(int32_t(uint32_t(a ^ (a >> 32))));
}

// Linear probing from the home slot of `hash`; stops at the key or the first free slot.
template <class Slot, class IsFree, class Matches>
int32_t probe(Slot* slots, int32_t capacity, uint32_t hash, IsFree isFree, Matches matches, bool* found)
{
    int32_t i = int32_t(hash % uint32_t(capacity));
    for (int32_t n = 0; n < capacity; ++n) {
        if (isFree(slots[i])) {
            *found = false;
            return i;
        }
        if (matches(slots[i])) {
            *found = true;
            return i;
        }
        if (++i == capacity)
            i = 0;
    }
    *found = false;
    // Reached only when every slot was visited and held another key.
    return -1;
}
}

void paLuaPointerCacheMap::reset()
{
    const int32_t bytes = kCapacity * int32_t(sizeof(paLuaCacheEntry));
    if (!m_slots)
        m_slots = static_cast<paLuaCacheEntry*>(paAlloc(bytes));
    // Zeroed slots have a null info and so count as free. A later reset reuses the same block,
    // dropping its entries.
    memset(static_cast<void*>(m_slots), 0, size_t(bytes));
    m_count = 0;
}

paLuaCacheEntry* paLuaPointerCacheMap::find(const paLuaClassInfo* info, const void* object)
{
    bool found;
    const int32_t i = probe(
        m_slots, kCapacity, cacheHash(info, object), [](const paLuaCacheEntry& e) { return e.info == nullptr; },
        [&](const paLuaCacheEntry& e) { return e.info == info && e.object == object; }, &found);
    return found ? &m_slots[i] : nullptr;
}

paLuaCacheEntry* paLuaPointerCacheMap::findOrAdd(const paLuaClassInfo* info, const void* object)
{
    bool found;
    const int32_t i = probe(
        m_slots, kCapacity, cacheHash(info, object), [](const paLuaCacheEntry& e) { return e.info == nullptr; },
        [&](const paLuaCacheEntry& e) { return e.info == info && e.object == object; }, &found);
    if (found)
        return &m_slots[i];
    // The slot stack caps live entries below the capacity, so a free slot exists.
    if (i < 0)
        paFatal("Lua pointer cache map is full");
    // Only the key is written; whatever else the entry holds stays as the free slot had it.
    ++m_count;
    m_slots[i].info = info;
    m_slots[i].object = object;
    return &m_slots[i];
}

// Moves other entries, so pointers obtained earlier from find or findOrAdd may no longer name the
// same pair. The scan ends only at a free slot, so the map must have one.
void paLuaPointerCacheMap::erase(paLuaCacheEntry* entry)
{
    // Backward-shift deletion: later entries of the run whose home is not
    // cyclically within (hole, j] move into the hole.
    int32_t a = int32_t(entry - m_slots);
    int32_t j = a;
    for (;;) {
        if (++j == kCapacity)
            j = 0;
        if (m_slots[j].info == nullptr)
            break;
        const int32_t e = int32_t(cacheHash(m_slots[j].info, m_slots[j].object) % uint32_t(kCapacity));
        const bool homeInGap = (a <= j) ? (a < e && e <= j) : (a < e || e <= j);
        // With homes 5, 5 and 7 in slots 5, 6 and 7, erasing slot 5 moves the second entry there
        // and the hole to 6. The third stays, as its home 7 lies past the hole, and slot 6 is
        // cleared.
        if (!homeInGap) {
            m_slots[a] = m_slots[j];
            a = j;
        }
    }
    m_slots[a] = paLuaCacheEntry{};
    --m_count;
}

void paLuaVtableMap::set(const void* vtable, const paLuaClassInfo* info)
{
    bool found;
    const int32_t i = probe(
        m_slots, kCapacity, vtableHash(vtable), [](const Slot& s) { return s.vtable == nullptr; },
        [&](const Slot& s) { return s.vtable == vtable; }, &found);
    if (!found) {
        // Only a new vtable counts towards the limit; setting a known one again just replaces its
        // descriptor, even when the map is full.
        if (m_count >= kMaxEntries)
            paFatal("Lua vtable registry is full (%d classes with virtual functions)", kMaxEntries);
        ++m_count;
        m_slots[i].vtable = vtable;
    }
    m_slots[i].info = info;
}

const paLuaClassInfo* paLuaVtableMap::find(const void* vtable) const
{
    bool found;
    const int32_t i = probe(
        m_slots, kCapacity, vtableHash(vtable), [](const Slot& s) { return s.vtable == nullptr; },
        [&](const Slot& s) { return s.vtable == vtable; }, &found);
    return found ? m_slots[i].info : nullptr;
}
