/*
 * Keeps object pointers in reusable entries, each named by an index and a generation. add raises
 * the generation when it takes an entry, so handles from an earlier use no longer match in remove
 * or resolve.
 */
#include "engine/animation/props/paLiveRegistry.h"

paLiveRegistry::Handle paLiveRegistry::add(void* object)
{
    uint32_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        index = uint32_t(m_entries.size());
        m_entries.push_back({nullptr, 0});
    }
    Entry& entry = m_entries[index];
    entry.object = object;
    // 0 means no object, so the generation after 0xFFFFFFFF is 1.
    entry.generation = entry.generation + 1 == 0 ? 1 : entry.generation + 1;
    return {index, entry.generation};
}

void paLiveRegistry::remove(const Handle& handle)
{
    if (handle.index >= m_entries.size() || m_entries[handle.index].generation != handle.generation)
        return;
    m_entries[handle.index].object = nullptr;
    m_free.push_back(handle.index);
}

void* paLiveRegistry::resolve(uint32_t index, uint32_t generation) const
{
    if (generation == 0 || index >= m_entries.size())
        return nullptr;
    const Entry& entry = m_entries[index];
    return entry.generation == generation ? entry.object : nullptr;
}
