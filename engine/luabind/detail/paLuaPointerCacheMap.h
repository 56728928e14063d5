#pragma once
// The native half of the pointer cache: {descriptor, object} to the object's
// userdata and its slot in the cache table. Its key is a pair of addresses
// (16 bytes), wider than the engine hash map's keys, so it is this one fixed
// open-addressing table: 13,333 slots for at most 10,000 entries, linear
// probing, backward-shift erase, the pair hashed as (descriptor >> 2) xor the
// byte-swapped object address (mixed, then scaled onto the slots by a
// multiply); beside it, a count of entries per hash of the
// object address alone. Plain storage: it lives in the bridge context,
// which its Lua state frees without running destructors.
#include <cstdint>

struct paLuaClassInfo;

struct paLuaCacheEntry {
    const paLuaClassInfo* info; // null marks a free slot
    const void* object;
    void* userdata;             // the userdata's block; null while a replacement is made
    uint16_t slot;              // slot in the cache table
    uint32_t room;              // the bytes its pusher vouches the object has, 0 when none did
};

class paLuaPointerCacheMap {
public:
    static constexpr int32_t kCapacity = 13333;

    void reset(); // empties
    paLuaCacheEntry* find(const paLuaClassInfo* info, const void* object)
    {
        const int32_t i = probe(info, object);
        return m_slots[i].info ? &m_slots[i] : nullptr;
    }
    // The key's entry, added (with the key set) when absent. The slot stack
    // keeps live entries below the capacity, so there is always room.
    paLuaCacheEntry* findOrAdd(const paLuaClassInfo* info, const void* object);
    void erase(paLuaCacheEntry* entry);
    int32_t count() const { return m_count; }
    // False when no entry can be for `object`, of any class: entries are
    // counted by a hash of their object's address, so a finaliser of an
    // object never pushed from native code usually skips the lookup.
    bool mayHold(const void* object) const { return m_objectCounts[objectBucket(object)] != 0; }
    // Slot i (0 <= i < kCapacity), free or not: for sweeps over every entry.
    paLuaCacheEntry* slotAt(int32_t i) { return &m_slots[i]; }

private:
    static constexpr int32_t kObjectBuckets = 16384;
    static int32_t objectBucket(const void* object)
    {
        return int32_t((uint64_t(uintptr_t(object)) * 0x9E3779B97F4A7C15ull) >> 50);
    }
    int32_t home(const paLuaClassInfo* info, const void* object) const
    {
        const uint64_t h = (uint64_t(uintptr_t(info)) >> 2) ^ __builtin_bswap64(uint64_t(uintptr_t(object)));
        // Mixed by a multiply and scaled onto the slots by another: a
        // division took most of a push's lookup.
        const uint64_t mixed = (h ^ (h >> 32)) * 0x9E3779B97F4A7C15ull;
        return int32_t(((mixed >> 32) * uint64_t(kCapacity)) >> 32);
    }
    // The key's slot, or the first free slot of its run.
    int32_t probe(const paLuaClassInfo* info, const void* object) const
    {
        int32_t i = home(info, object);
        while (m_slots[i].info && !(m_slots[i].info == info && m_slots[i].object == object))
            if (++i == kCapacity)
                i = 0;
        return i;
    }

    paLuaCacheEntry m_slots[kCapacity];
    uint16_t m_objectCounts[kObjectBuckets]; // entries per bucket: at most kCapacity, so never wraps
    int32_t m_count;
};
