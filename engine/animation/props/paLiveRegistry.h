#pragma once
// Live objects by index and generation, for plain records that name an
// object which cannot live in a block copied byte for byte (a prop, a
// player's animation). A freed entry's generation moves on, so an old
// handle finds nothing. Main thread only.
#include <cstdint>
#include <vector>

class paLiveRegistry {
public:
    struct Handle {
        uint32_t index = 0;
        uint32_t generation = 0; // 0: no object
    };

    Handle add(void* object);
    void remove(const Handle& handle);
    // The live object of a handle, or null.
    void* resolve(uint32_t index, uint32_t generation) const;
    // The entries in index order, for a walk over every live object: an
    // index below slotCount() holds its object or null.
    uint32_t slotCount() const { return uint32_t(m_entries.size()); }
    Handle handleAt(uint32_t index) const { return {index, m_entries[index].object ? m_entries[index].generation : 0}; }

private:
    struct Entry {
        void* object;
        uint32_t generation;
    };
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_free;
};
