#pragma once
// A hash map whose slots live inside the owning record: the same probing,
// erase and key rules as paHashMap, sized for kMaxEntries entries when it is
// constructed (max(n + 1, n * 100 / 75) slots) and fixed afterwards, so
// inserting a new key into a full inline map is a fatal error.
// The map holds no pointer, so a record holding one (with non-string keys)
// may be copied byte for byte: such a map is trivially copyable, and a record
// of plain fields and maps can be a Lua value class or a pool element.
#include "engine/core/containers/paHashMap.h"

#include <type_traits>

namespace paInlineHashMapDetail {

template <class Slot, int32_t kMaxEntries, class Key>
class Map {
public:
    using KeyType = typename Key::Type;
    using Iterator = paHashMapIterator<Slot>;
    static constexpr int32_t kSlotCount = int32_t(paHashMapCapacityFor(kMaxEntries));
    static_assert(kMaxEntries > 0, "an inline map holds at least one entry");
    static_assert(sizeof(KeyType) == 1 || sizeof(KeyType) == 2 || sizeof(KeyType) == 4 || sizeof(KeyType) == 8,
                  "hash map keys are 1, 2, 4 or 8 bytes");
    static_assert(sizeof(Slot) >= sizeof(KeyType), "the key is the first member of the slot");

    explicit Map(const KeyType& emptyKey = Key::defaultEmpty())
    {
        m_core.init(int32_t(sizeof(Slot)), int32_t(sizeof(KeyType)), Key::kStrings, &emptyKey, 0);
        m_core.resizeInline(bytes(), kSlotCount, kMaxEntries, &Key::hash);
    }

    int32_t findSlot(uint32_t hash, const KeyType& key, bool* found) const
    {
        return m_core.lookup(bytes(), hash, &key, found);
    }
    int32_t lookup(const KeyType& key, bool* found) const
    {
        if (isEmptyKey(key)) {
            *found = false;
            return -1;
        }
        return m_core.lookup(bytes(), Key::hash(&key), &key, found);
    }
    Slot* find(const KeyType& key) const
    {
        bool found;
        const int32_t index = lookup(key, &found);
        return found ? &slots()[index] : nullptr;
    }

    // Finds or adds the slot of a key; a new slot holds the key (string keys
    // with a reference) and the caller writes the value. A new key when the
    // map holds its maximum is a fatal error.
    int32_t insert(const KeyType& key, bool* found)
    {
        uint8_t* storage = bytes();
        return m_core.insert(&storage, isEmptyKey(key) ? 0 : Key::hash(&key), &key, found, &Key::hash);
    }
    void eraseAt(int32_t index) { m_core.eraseAt(bytes(), index, &Key::hash); }
    void clear() { m_core.clear(bytes()); }
    // Rebuilds for maxEntries entries, re-placing the entries held; the slot
    // count this needs must fit the storage.
    void resize(int32_t maxEntries) { m_core.resizeInline(bytes(), kSlotCount, maxEntries, &Key::hash); }

    Iterator begin() const { return Iterator::first(slots(), &m_core); }
    Iterator end() const { return Iterator::at(slots() + m_core.capacity(), slots(), &m_core); }

    Slot& slotAt(int32_t index) const { return slots()[index]; }
    bool isFreeSlot(int32_t index) const { return m_core.isFree(reinterpret_cast<const uint8_t*>(&slots()[index])); }
    int32_t getCount() const { return m_core.count(); }
    int32_t getCapacity() const { return m_core.capacity(); }
    int32_t getThreshold() const { return m_core.threshold(); }
    // Whether bytes that may have been written as something else (a job
    // buffer a script bound) still have this map's shape: its slot count,
    // slot and key sizes, a count within the limit. Walks and lookups of a
    // sound map stay inside its storage.
    bool isSound() const
    {
        static const Map fresh;
        return m_core.sameShape(fresh.m_core) && m_core.count() >= 0 && m_core.count() <= kMaxEntries;
    }

protected:
    uint8_t* bytes() const { return const_cast<uint8_t*>(m_storage); }
    Slot* slots() const { return reinterpret_cast<Slot*>(bytes()); }
    bool isEmptyKey(const KeyType& key) const // an 8-byte copy, as in paHashMap
    {
        static_assert(sizeof(KeyType) <= 8);
        uint8_t bytes[8] = {};
        memcpy(bytes, &key, sizeof(KeyType));
        return m_core.isFree(bytes);
    }

    alignas(Slot) uint8_t m_storage[sizeof(Slot) * kSlotCount];
    paHashMapCore m_core;
};

// String keys: the map holds references, released when it ends; copies
// would share them without counting.
template <class Slot, int32_t kMaxEntries, class Key>
class OwningMap : public Map<Slot, kMaxEntries, Key> {
public:
    using Map<Slot, kMaxEntries, Key>::Map;
    OwningMap(const OwningMap&) = delete;
    OwningMap& operator=(const OwningMap&) = delete;
    ~OwningMap() { this->clear(); }
};

} // namespace paInlineHashMapDetail

template <class Slot, int32_t kMaxEntries, class Key = paIntKey>
class paInlineHashMap
    : public std::conditional_t<Key::kStrings, paInlineHashMapDetail::OwningMap<Slot, kMaxEntries, Key>,
                                paInlineHashMapDetail::Map<Slot, kMaxEntries, Key>> {
    using Base = std::conditional_t<Key::kStrings, paInlineHashMapDetail::OwningMap<Slot, kMaxEntries, Key>,
                                    paInlineHashMapDetail::Map<Slot, kMaxEntries, Key>>;

public:
    using Base::Base;
};
