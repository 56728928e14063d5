/*
 * Changes an open-addressed table that keeps no marks for erased slots: erase closes the gap it
 * makes, so a probe may stop at the first free slot.
 */
#include "engine/luabind/detail/paLuaPointerCacheMap.h"

#include "engine/core/base/paFatal.h"

#include <cstring>

void paLuaPointerCacheMap::reset()
{
    memset(static_cast<void*>(m_slots), 0, sizeof(m_slots));
    memset(m_objectCounts, 0, sizeof(m_objectCounts));
    m_count = 0;
}

paLuaCacheEntry* paLuaPointerCacheMap::findOrAdd(const paLuaClassInfo* info, const void* object)
{
    paLuaCacheEntry& entry = m_slots[probe(info, object)];
    if (!entry.info) {
        entry.info = info;
        entry.object = object;
        ++m_objectCounts[objectBucket(object)];
        ++m_count;
    }
    return &entry;
}

// Erasing can copy another entry into this slot, so entry pointers taken earlier may no longer
// match their key.
void paLuaPointerCacheMap::erase(paLuaCacheEntry* entry)
{
    // Later entries of the run whose home is not cyclically within (hole, j]
    // move back into the hole.
    --m_objectCounts[objectBucket(entry->object)];
    int32_t a = int32_t(entry - m_slots);
    int32_t j = a;
    for (;;) {
        if (++j == kCapacity)
            j = 0;
        if (!m_slots[j].info)
            break;
        const int32_t e = home(m_slots[j].info, m_slots[j].object);
        // With the hole at 5 and an entry at 7, home 6 stays put and home 5 moves.
        const bool homeInGap = (a <= j) ? (a < e && e <= j) : (a < e || e <= j);
        if (!homeInGap) {
            m_slots[a] = m_slots[j];
            a = j;
        }
    }
    m_slots[a] = paLuaCacheEntry{};
    --m_count;
}
