#pragma once
// The two native maps of the bridge, keyed by addresses: the pointer cache
// ({descriptor, object} to the object's userdata and slot) and the vtable
// registry (virtual-table address to descriptor). Both are fixed-size; the
// bridge reaches them only through these few operations.
#include <cstdint>

struct paLuaClassInfo;

struct paLuaCacheEntry {
    const paLuaClassInfo* info; // key, with object; {null-as-(-1), 0} marks a free slot
    const void* object;
    void* userdata;             // address of the userdata's block
    uint16_t slot;              // slot in the cache table
};

class paLuaPointerCacheMap {
public:
    static constexpr int32_t kCapacity = 13333; // at most 10,000 entries live
    void reset();                               // allocates on first use; empties
    paLuaCacheEntry* find(const paLuaClassInfo* info, const void* object);
    // The entry of the key, added with the key set when absent.
    paLuaCacheEntry* findOrAdd(const paLuaClassInfo* info, const void* object);
    void erase(paLuaCacheEntry* entry);
    int32_t count() const { return m_count; }

private:
    paLuaCacheEntry* m_slots = nullptr;
    int32_t m_count = 0;
};

class paLuaVtableMap {
public:
    static constexpr int32_t kCapacity = 170;
    static constexpr int32_t kMaxEntries = 128;
    // Inserts or replaces; the 129th address is a fatal stop.
    void set(const void* vtable, const paLuaClassInfo* info);
    const paLuaClassInfo* find(const void* vtable) const;

private:
    struct Slot {
        const void* vtable;
        const paLuaClassInfo* info;
    };
    Slot m_slots[kCapacity] = {};
    int32_t m_count = 0;
};
