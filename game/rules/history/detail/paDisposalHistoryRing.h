#pragma once
// The ring of a ball disposal history: the last N entries pushed, oldest
// first from head, and an index from each entry's 32-bit id to its ring slot
// (a fixed inline hash map keyed with hashInt32; a later push under an id
// takes the id over). The index keeps slot numbers rather than addresses, so
// its entries stay 8 bytes.
//
// Entries are handed out by address while they are held; a push that writes
// over a slot first makes every Lua value pointing into the slot dead, so a
// script that kept one gets an argument error rather than another delivery's
// data. Destroying the ring does the same for all of its slots.
#include "engine/core/containers/paInlineHashMap.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaClass.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

template <class E, int32_t N>
class paDisposalHistoryRing {
public:
    using Entry = E;
    static constexpr int32_t kCapacity = N;
    static constexpr int32_t kNoId = -1;

    struct IndexSlot {
        int32_t id;
        int32_t slot;
    };
    using Index = paInlineHashMap<IndexSlot, N>;

    paDisposalHistoryRing()
    {
        for (int32_t& id : m_indexedId)
            id = kNoId;
    }
    ~paDisposalHistoryRing() { forgetLuaValues(m_entries, sizeof m_entries); }
    paDisposalHistoryRing(const paDisposalHistoryRing&) = delete;
    paDisposalHistoryRing& operator=(const paDisposalHistoryRing&) = delete;

    int32_t head() const { return m_head; }
    int32_t count() const { return m_count; }
    const Index& index() const { return m_index; }

    // Adds a copy of the entry as the newest, dropping the oldest when full.
    void pushHead(const E& entry)
    {
        // The source may be a slot of this ring, even the one written below.
        E copy;
        copy.copyFrom(entry);
        if (m_count == N) {
            unindex(m_head);
            --m_count;
            m_head = (m_head + 1) % N;
        }
        const int32_t slot = (m_head + m_count) % N;
        ++m_count;
        forgetLuaValues(&m_entries[slot], sizeof(E));
        if (copy.id != kNoId) {
            bool found = false;
            const int32_t at = m_index.insert(copy.id, &found);
            if (found && m_indexedId[m_index.slotAt(at).slot] == copy.id)
                m_indexedId[m_index.slotAt(at).slot] = kNoId;
            m_index.slotAt(at) = IndexSlot{copy.id, slot};
            m_indexedId[slot] = copy.id;
        }
        m_entries[slot].copyFrom(copy);
    }
    // Removes the newest entry; the ring must hold one. Its slot keeps its
    // bytes until a push writes over it.
    void popHead()
    {
        unindex((m_head + m_count - 1) % N);
        --m_count;
    }
    // Forgets every entry; head stays where it was.
    void reset()
    {
        m_count = 0;
        m_index.clear();
        for (int32_t& id : m_indexedId)
            id = kNoId;
    }

    // The i-th oldest entry (0 <= i < count()).
    E* entry(int32_t i) { return &m_entries[(m_head + i) % N]; }
    // The newest entry, or null when empty.
    E* newest() { return m_count > 0 ? entry(m_count - 1) : nullptr; }
    // The entry indexed under id, or null.
    E* findById(int32_t id)
    {
        const IndexSlot* found = id == kNoId ? nullptr : m_index.find(id);
        return found ? &m_entries[found->slot] : nullptr;
    }

private:
    // The id the slot was indexed under leaves the index, unless the index
    // has since moved that id to a newer slot.
    void unindex(int32_t slot)
    {
        const int32_t id = m_indexedId[slot];
        m_indexedId[slot] = kNoId;
        if (id == kNoId)
            return;
        bool found = false;
        const int32_t at = m_index.lookup(id, &found);
        if (found && m_index.slotAt(at).slot == slot)
            m_index.eraseAt(at);
    }
    // The bridge's record outlives no state: without a current state there
    // are no Lua values to forget.
    static void forgetLuaValues(const void* begin, size_t size)
    {
        if (currentLuaState && g_luaBridgeState)
            luaForgetObjectPointersIn(begin, size);
    }

    E m_entries[N];
    int32_t m_indexedId[N]; // the id each slot is indexed under, or kNoId
    int32_t m_head = 0;
    int32_t m_count = 0;
    Index m_index{kNoId};
};
