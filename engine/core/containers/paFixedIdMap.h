#pragma once
// A map from 32-bit ids to values whose slots and header are part of a
// record's byte image (saved raw, or sent to the other machine as it lies):
// kSlots slots of {key, value}, kGapWords zero words, then six words {empty
// key (-1), slot count, capacity, count, growth step (0), slot size}. An id's home slot is
// hashInt32(id) mod kSlots (or the Hash policy's hash of it), probed
// forward with wrap-around, so the same entries sit in the same slots on
// every machine. The map never grows: it
// holds at most kMaxEntries ids, and the callers decide what a full map
// means (native callers stop, scripts get an error, loads are corrupt).
//
// The header words may come from a peer or a save: probing uses the
// compile-time slot count, and a count word out of range is recounted.
#include "engine/core/text/paHash.h"

#include <cstdint>
#include <cstring>

// The default home-slot hash.
struct paFixedIdMapHashInt32 {
    static uint32_t hash(int32_t id) { return hashInt32(id); }
};

// Zero words some images keep between the slots and the header.
template <int32_t N>
struct paFixedIdMapGap {
    uint32_t zero[N] = {};
};
template <>
struct paFixedIdMapGap<0> {};

template <class Value, int32_t kSlots, int32_t kMaxEntries, class Hash = paFixedIdMapHashInt32, int32_t kGapWords = 0>
struct paFixedIdMap {
    static constexpr int32_t kEmptyKey = -1;
    static_assert(kMaxEntries < kSlots, "an open-addressing map keeps a free slot");

    struct Slot {
        int32_t key;
        Value value;
    };

    Slot slots[kSlots];
    [[no_unique_address]] paFixedIdMapGap<kGapWords> gap;
    int32_t emptyKey = kEmptyKey;
    int32_t slotCount = kSlots;
    int32_t capacity = kMaxEntries;
    int32_t count = 0;
    int32_t growthStep = 0;
    int32_t slotSize = int32_t(sizeof(Slot));

    paFixedIdMap() { clear(); }

    // Every slot empty, values zeroed.
    void clear()
    {
        memset(static_cast<void*>(slots), 0, sizeof slots);
        for (Slot& slot : slots)
            slot.key = kEmptyKey;
        count = 0;
    }
    // The slot of id, or -1.
    int32_t find(int32_t id) const
    {
        if (id == kEmptyKey)
            return -1;
        const int32_t start = int32_t(Hash::hash(id) % uint32_t(kSlots));
        for (int32_t i = 0; i < kSlots; ++i) {
            const int32_t slot = (start + i) % kSlots;
            if (slots[slot].key == id)
                return slot;
            if (slots[slot].key == kEmptyKey)
                return -1;
        }
        return -1;
    }
    Value* get(int32_t id)
    {
        const int32_t slot = find(id);
        return slot < 0 ? nullptr : &slots[slot].value;
    }
    const Value* get(int32_t id) const
    {
        const int32_t slot = find(id);
        return slot < 0 ? nullptr : &slots[slot].value;
    }
    // True when storing id would need a new entry the map has no room for
    // (or id is the empty key).
    bool wouldOverflow(int32_t id) const { return id == kEmptyKey || (find(id) < 0 && getCount() >= kMaxEntries); }
    // The value of id, added (zeroed) when absent; null when id is the empty
    // key or the map is full.
    Value* tryInsert(int32_t id)
    {
        if (id == kEmptyKey)
            return nullptr;
        const int32_t start = int32_t(Hash::hash(id) % uint32_t(kSlots));
        for (int32_t i = 0; i < kSlots; ++i) {
            Slot& slot = slots[(start + i) % kSlots];
            if (slot.key == id)
                return &slot.value;
            if (slot.key == kEmptyKey) {
                const int32_t held = getCount();
                if (held >= kMaxEntries)
                    return nullptr;
                slot.key = id;
                memset(static_cast<void*>(&slot.value), 0, sizeof slot.value);
                count = held + 1;
                return &slot.value;
            }
        }
        return nullptr;
    }
    // Removes id, moving later entries of its probe run back so that each
    // stays reachable from its home slot. False when id is absent.
    bool erase(int32_t id)
    {
        int32_t hole = find(id);
        if (hole < 0)
            return false;
        slots[hole].key = kEmptyKey;
        for (int32_t i = 1; i < kSlots; ++i) {
            const int32_t slot = (hole + i) % kSlots;
            if (slots[slot].key == kEmptyKey)
                break;
            const int32_t home = int32_t(Hash::hash(slots[slot].key) % uint32_t(kSlots));
            // The entry may move into the hole unless its home lies
            // cyclically after the hole and at or before the entry.
            const int32_t fromHome = (slot - home + kSlots) % kSlots;
            const int32_t fromHole = (slot - hole + kSlots) % kSlots;
            if (fromHome >= fromHole) {
                slots[hole] = slots[slot];
                slots[slot].key = kEmptyKey;
                hole = slot;
                i = 0;
            }
        }
        count = getCount() - 1;
        if (count < 0)
            count = 0;
        return true;
    }
    // The first occupied slot after slot (from -1), or -1.
    int32_t nextOccupied(int32_t slot) const
    {
        for (int32_t i = (slot < 0 ? 0 : slot + 1); i < kSlots; ++i)
            if (slots[i].key != kEmptyKey)
                return i;
        return -1;
    }
    int32_t getCount() const
    {
        if (count >= 0 && count <= kMaxEntries)
            return count;
        int32_t held = 0;
        for (const Slot& slot : slots)
            held += slot.key != kEmptyKey;
        return held;
    }
    // The six header words hold what this map's type says they hold.
    bool headerIsSound() const
    {
        return emptyKey == kEmptyKey && slotCount == kSlots && capacity == kMaxEntries && growthStep == 0 &&
               slotSize == int32_t(sizeof(Slot)) && count >= 0 && count <= kMaxEntries;
    }
    // The header is sound, the count is the number of keyed slots, and every
    // key is found where it lies (once, from its home slot): what a map from
    // a save or a peer must be before it is used.
    bool isSound() const
    {
        if (!headerIsSound())
            return false;
        int32_t held = 0;
        for (int32_t slot = nextOccupied(-1); slot >= 0; slot = nextOccupied(slot)) {
            if (find(slots[slot].key) != slot)
                return false;
            ++held;
        }
        return held == count;
    }
};
