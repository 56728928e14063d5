#pragma once
// Open-addressing hash maps with linear probing. A map is an array of slot
// records; the key is the first member of the slot and the rest is the value.
// A free slot holds the map's empty key. Erasing shifts the later entries of a
// run back, so there are no tombstones and runs stay short.
//
// The probing, growth and erase logic is plain code over a slot size and a key
// size (paHashMapCore); the templates only add types, so the many instances
// of the map cost little to build.
//
// Order: iteration walks the slots, which is hash order broken by insertion
// history: which colliding key came first, when the map grew, what was
// erased. Two maps of the same entries agree only when everything was done to
// them in the same order, and an address key's slot differs between runs.
// Code whose state or results depend on the order (float sums, the first
// match, what is written out) sorts the entries, or keeps an order of its own
// that is part of the state; a map whose slots are themselves the state
// (copied, saved or sent as bytes) is filled in an order every machine shares.
//
// Ownership: a map of paString keys holds one reference to every key it
// stores, taken when the key is inserted and dropped when the entry is
// erased, cleared or freed. Values are raw bytes the owner manages: an owner
// whose values hold references releases them before it erases or frees.
#include "engine/core/text/paHash.h"
#include "engine/core/text/paString.h"

#include <cstdint>
#include <cstring>

// The hash of a stored key, read from the key's bytes.
using paHashKeyFn = uint32_t (*)(const void* key);

uint32_t paHashPointerKey(const void* key); // hashInt32 of the address folded to 32 bits

// Key traits. A traits struct names the key type, how a stored key hashes and
// whether the map holds references to its keys. Keys that hash some other way
// have their own traits of the same shape (8-bit ids: paIdKey in
// CIdManager.h; owners with a private hash, such as FNV of a digest word,
// write theirs).
struct paIntKey {
    using Type = int32_t;
    static constexpr bool kStrings = false;
    static uint32_t hash(const void* key)
    {
        int32_t value;
        memcpy(&value, key, sizeof(value));
        return hashInt32(value);
    }
    static Type defaultEmpty() { return -1; }
};

// Permanent-name ids (paPermanentNames.h) as keys of maps inside records that
// are copied as bytes and read by jobs; 0 (no name) marks a free slot. An id
// is its text's own, so a key's slot is the same on every machine that puts
// the same keys in in the same order.
struct paNameIdKey {
    using Type = uint32_t;
    static constexpr bool kStrings = false;
    static uint32_t hash(const void* key) { return paIntKey::hash(key); }
    static Type defaultEmpty() { return 0; }
};

// Interned-string keys, compared by record identity. The empty key is always
// the null handle, so every interned string (the empty text too) can be a key.
struct paStringKey {
    using Type = paString;
    static constexpr bool kStrings = true;
    static uint32_t hash(const void* key) { return static_cast<const paString*>(key)->hash(); }
    static Type defaultEmpty() { return paString::fromRecord(nullptr); }
};

// Address keys. Addresses are 64-bit here, so the key is the whole pointer and
// only its hash is 32-bit: the high word is xor-ed into the low word and the
// result hashed by hashInt32, as a 32-bit address key would be.
template <class T = void>
struct paPointerKey {
    using Type = T*;
    static constexpr bool kStrings = false;
    static uint32_t hash(const void* key) { return paHashPointerKey(key); }
    static Type defaultEmpty() { return nullptr; }
};

// Slot count for a threshold t: max(t + 1, t * 100 / 75), so a map is at most
// 75% full and a probe always meets a free slot.
constexpr int64_t paHashMapCapacityFor(int64_t threshold)
{
    const int64_t scaled = threshold * 100 / 75;
    return threshold + 1 > scaled ? threshold + 1 : scaled;
}

// The state and the untyped operations shared by paHashMap and
// paInlineHashMap. The slot storage is passed in, so the core holds no
// pointer and a record with an inline map inside can be copied.
class paHashMapCore {
public:
    template <class K>
    static K loadAs(const uint8_t* p)
    {
        K v;
        memcpy(&v, p, sizeof(K));
        return v;
    }

    void init(int32_t slotSize, int32_t keySize, bool stringKeys, const void* emptyKey, int32_t growBy);

    // Index of the key's slot (found = true), else of the first free slot of
    // its probe sequence; -1 when there are no slots or the key is the empty
    // key (which is never stored).
    int32_t lookup(const uint8_t* slots, uint32_t hash, const void* key, bool* found) const;
    // Finds or adds the key's slot, growing the heap storage in *slots when the
    // count has reached the threshold. A new slot gets the key (string keys
    // with a reference of the map's own); the caller writes the value.
    int32_t insert(uint8_t** slots, uint32_t hash, const void* key, bool* found, paHashKeyFn hashFn);
    // The resize rule over heap storage; false when the array cannot be allocated.
    bool resize(uint8_t** slots, int32_t threshold, paHashKeyFn hashFn);
    // The resize rule over inline storage of slotCount slots; the entries are
    // re-placed in place. A capacity beyond the storage is a fatal error.
    void resizeInline(uint8_t* slots, int32_t slotCount, int32_t threshold, paHashKeyFn hashFn);
    // Removes the entry at index by backward shift (string keys: releases it).
    void eraseAt(uint8_t* slots, int32_t index, paHashKeyFn hashFn);
    // Releases every key and marks every slot free; the storage stays.
    void clear(uint8_t* slots);
    // Releases every key and frees heap storage; capacity and threshold become 0.
    void freeStorage(uint8_t** slots);

    bool isFree(const uint8_t* slot) const
    {
        switch (m_keySize) {
        case 1: return *slot == uint8_t(m_emptyKey);
        case 2: return loadAs<uint16_t>(slot) == uint16_t(m_emptyKey);
        case 4: return loadAs<uint32_t>(slot) == uint32_t(m_emptyKey);
        default: return loadAs<uint64_t>(slot) == m_emptyKey;
        }
    }
    // The first slot in [slot, end) that holds an entry, or end.
    const uint8_t* skipFree(const uint8_t* slot, const uint8_t* end) const;

    int32_t capacity() const { return m_capacity; }
    int32_t threshold() const { return m_threshold; }
    int32_t count() const { return m_count; }
    int32_t growBy() const { return m_growBy; }
    int32_t slotSize() const { return m_slotSize; }
    // The same slot count, threshold, growth, slot and key sizes and key kind
    // as `other` (the entry count and empty key aside).
    bool sameShape(const paHashMapCore& other) const
    {
        return m_capacity == other.m_capacity && m_modMultiplier == other.m_modMultiplier &&
               m_threshold == other.m_threshold && m_growBy == other.m_growBy && m_slotSize == other.m_slotSize &&
               m_keySize == other.m_keySize && m_stringKeys == other.m_stringKeys;
    }
    // The home slot of a hash: hash mod capacity (capacity > 0).
    uint32_t home(uint32_t hash) const;

private:
    void setCapacity(int32_t capacity);
    void placeEntries(uint8_t* slots, int32_t slotCount, const uint8_t* from, int32_t fromCount, paHashKeyFn hashFn);
    void markFree(uint8_t* slot) const;
    void releaseKey(uint8_t* slot) const;

    uint64_t m_emptyKey;   // the empty key's bytes, zero-extended
    uint64_t m_modMultiplier; // makes hash mod capacity a multiplication
    int32_t m_capacity;    // slots
    int32_t m_threshold;   // entries at which the next new key grows the map
    int32_t m_count;       // entries
    int32_t m_growBy;      // -1 (any negative) doubles, 0 fixed, >0 adds
    int32_t m_slotSize;    // bytes per slot
    uint8_t m_keySize;     // 1, 2, 4 or 8
    uint8_t m_stringKeys;  // keys are paString handles the map holds references to
};

// Walks the entries in slot order (the order of hash mod capacity, which
// changes whenever the map is resized).
template <class Slot>
class paHashMapIterator {
public:
    paHashMapIterator(Slot* slot, Slot* end, const paHashMapCore* map) : m_slot(slot), m_end(end), m_map(map) {}
    // At `slot` of the map's slot array `slots` (slots + capacity is the end).
    static paHashMapIterator at(Slot* slot, Slot* slots, const paHashMapCore* map)
    {
        return paHashMapIterator(slot, slots + map->capacity(), map);
    }
    // At the map's first entry.
    static paHashMapIterator first(Slot* slots, const paHashMapCore* map)
    {
        paHashMapIterator it = at(slots, slots, map);
        it.m_slot = it.skip(slots);
        return it;
    }
    Slot& operator*() const { return *m_slot; }
    Slot* operator->() const { return m_slot; }
    Slot* get() const { return m_slot; }
    bool atEnd() const { return m_slot == m_end; }
    paHashMapIterator& operator++()
    {
        m_slot = skip(m_slot + 1);
        return *this;
    }
    bool operator==(const paHashMapIterator& other) const { return m_slot == other.m_slot; }
    bool operator!=(const paHashMapIterator& other) const { return m_slot != other.m_slot; }

    Slot* skip(Slot* from) const
    {
        return reinterpret_cast<Slot*>(const_cast<uint8_t*>(m_map->skipFree(
            reinterpret_cast<const uint8_t*>(from), reinterpret_cast<const uint8_t*>(m_end))));
    }

private:
    Slot* m_slot;
    Slot* m_end;
    const paHashMapCore* m_map;
};

// A map whose slots are a separately allocated array from the global heap.
// It starts with no storage; owners usually size it with a resize to the
// number of entries they expect. It grows only on insertion and never shrinks.
template <class Slot, class Key = paIntKey>
class paHashMap {
public:
    using KeyType = typename Key::Type;
    using Iterator = paHashMapIterator<Slot>;
    static_assert(sizeof(KeyType) == 1 || sizeof(KeyType) == 2 || sizeof(KeyType) == 4 || sizeof(KeyType) == 8,
                  "hash map keys are 1, 2, 4 or 8 bytes");
    static_assert(sizeof(Slot) >= sizeof(KeyType), "the key is the first member of the slot");

    // growBy: -1 doubles the threshold, 0 makes the map fixed, n > 0 adds n.
    explicit paHashMap(int32_t growBy = -1, const KeyType& emptyKey = Key::defaultEmpty())
    {
        m_core.init(int32_t(sizeof(Slot)), int32_t(sizeof(KeyType)), Key::kStrings, &emptyKey, growBy);
    }
    ~paHashMap() { m_core.freeStorage(&m_slots); }
    paHashMap(const paHashMap&) = delete;
    paHashMap& operator=(const paHashMap&) = delete;

    int32_t lookup(uint32_t hash, const KeyType& key, bool* found) const
    {
        return m_core.lookup(bytes(), hash, &key, found);
    }
    int32_t lookup(const KeyType& key, bool* found) const
    {
        if (m_core.capacity() <= 0) { // also keeps a null string key from being hashed
            *found = false;
            return -1;
        }
        return m_core.lookup(bytes(), isEmptyKey(key) ? 0 : Key::hash(&key), &key, found);
    }
    // The entry of the key, or null.
    Slot* find(const KeyType& key) const
    {
        bool found;
        const int32_t index = lookup(key, &found);
        return found ? &slots()[index] : nullptr;
    }

    // Finds or adds the slot of a key. A new slot holds the key (string keys
    // with a reference of the map's own); the caller writes the value.
    int32_t insertIntKey(const KeyType& key, bool* found)
        requires(!Key::kStrings)
    {
        return insertKey(key, found);
    }
    int32_t insertStringKey(const paString& key, bool* found)
        requires(Key::kStrings)
    {
        return insertKey(key, found);
    }

    bool resizeIntKeys(int32_t threshold)
        requires(!Key::kStrings)
    {
        return resizeBytes(threshold);
    }
    bool resizeStringKeys(int32_t threshold)
        requires(Key::kStrings)
    {
        return resizeBytes(threshold);
    }

    void eraseAt(int32_t index)
        requires(!Key::kStrings)
    {
        m_core.eraseAt(bytes(), index, &Key::hash);
    }
    // Releases the key at index and removes the entry.
    void eraseStringKeySlot(int32_t index)
        requires(Key::kStrings)
    {
        m_core.eraseAt(bytes(), index, &Key::hash);
    }

    // Marks every slot free (string keys: releases them); storage stays.
    void clear() { m_core.clear(bytes()); }
    void clearStringKeys()
        requires(Key::kStrings)
    {
        clear();
    }
    void resetStringKeys()
        requires(Key::kStrings)
    {
        clear();
    }
    // Releases the keys and frees the storage; capacity and threshold become 0.
    void freeStorage() { m_core.freeStorage(&m_slots); }
    void freeStringKeys()
        requires(Key::kStrings)
    {
        freeStorage();
    }

    // For {paString key, paString value} slots: releases the values, then
    // clears and frees the map.
    void destroyStringToString()
        requires(Key::kStrings)
    {
        for (Iterator it = begin(); it != end(); ++it)
            it->value.release();
        clear();
        freeStorage();
    }
    // Insert-or-assign for {paString key, paString value} slots: an existing
    // value is released and the new one copied in (with a reference). Answers
    // whether the key was present.
    bool setStringValue(const paString& key, const paString& value)
        requires(Key::kStrings)
    {
        bool found;
        const int32_t index = insertKey(key, &found); // may move the slots
        Slot& slot = slots()[index];
        if (found)
            slot.value.assign(value);
        else
            slot.value.copy(value);
        return found;
    }
    // For {paString key, pointer value} slots: the value, or null when absent.
    auto findStringValue(const paString& key) const
        requires(Key::kStrings)
    {
        const Slot* slot = find(key);
        return slot ? slot->value : nullptr;
    }
    // Iterator at the key's slot, or at the end when the key is absent.
    Iterator findStringKeyIter(const paString& key) const
        requires(Key::kStrings)
    {
        Slot* slot = find(key);
        return slot ? Iterator::at(slot, slots(), &m_core) : end();
    }

    Iterator begin() const { return Iterator::first(slots(), &m_core); }
    Iterator end() const { return Iterator::at(slots() + m_core.capacity(), slots(), &m_core); }

    Slot& slotAt(int32_t index) const { return slots()[index]; }
    bool isFreeSlot(int32_t index) const { return m_core.isFree(reinterpret_cast<const uint8_t*>(&slots()[index])); }
    Slot* getSlots() const { return slots(); }
    int32_t getCount() const { return m_core.count(); }
    int32_t getCapacity() const { return m_core.capacity(); }
    int32_t getThreshold() const { return m_core.threshold(); }
    int32_t getGrowBy() const { return m_core.growBy(); }

private:
    uint8_t* bytes() const { return m_slots; }
    Slot* slots() const { return reinterpret_cast<Slot*>(m_slots); }
    // Through an 8-byte copy: the core reads as many bytes as its key size,
    // which the compiler cannot see is never more than the key's own.
    bool isEmptyKey(const KeyType& key) const
    {
        static_assert(sizeof(KeyType) <= 8);
        uint8_t bytes[8] = {};
        memcpy(bytes, &key, sizeof(KeyType));
        return m_core.isFree(bytes);
    }
    int32_t insertKey(const KeyType& key, bool* found)
    {
        return m_core.insert(&m_slots, isEmptyKey(key) ? 0 : Key::hash(&key), &key, found, &Key::hash);
    }
    bool resizeBytes(int32_t threshold)
    {
        return m_core.resize(&m_slots, threshold, &Key::hash);
    }

    uint8_t* m_slots = nullptr;
    paHashMapCore m_core;
};
