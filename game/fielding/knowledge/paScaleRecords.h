#pragma once
// The per-player-scale records of the fielding libraries (the gather unit
// data, the reflex planes and their triangulations): at most 34 scale keys,
// each owning one record that is allocated once, 16-byte aligned and
// value-initialised, and kept (and refilled in place) until the owner lets
// go of them all. Main thread only.
#include "engine/core/containers/paInlineHashMap.h"

#include <climits>
#include <cstdint>

// A player scale's key: trunc(s * 10000) formed in single precision, so that
// scales closer than the fourth decimal share their records. A scale beyond
// the key's range takes the nearest end (INT32_MIN, the free key, excluded);
// NaN takes 0.
int32_t fieldingScaleKey(float scale);

template <class T>
class paScaleRecords {
public:
    static constexpr int32_t kMaxScales = 34;
    struct Slot {
        int32_t key;
        T* record; // owned
    };

    paScaleRecords() = default;
    paScaleRecords(const paScaleRecords&) = delete;
    paScaleRecords& operator=(const paScaleRecords&) = delete;
    ~paScaleRecords() { releaseAll(); }

    T* find(float scale) const
    {
        const Slot* slot = m_slots.find(fieldingScaleKey(scale));
        return slot ? slot->record : nullptr;
    }
    int32_t getCount() const { return m_slots.getCount(); }
    // How many keys these scales add to those held.
    int32_t countNew(const float* scales, int32_t n) const
    {
        int32_t keys[kMaxScales];
        int32_t added = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t key = fieldingScaleKey(scales[i]);
            bool known = m_slots.find(key) != nullptr;
            for (int32_t k = 0; k < added && !known; ++k)
                known = keys[k] == key;
            if (known)
                continue;
            if (added == kMaxScales)
                return kMaxScales + 1; // more than any map holds
            keys[added++] = key;
        }
        return added;
    }
    // The scale's record, made when its key has none (*made true). A 35th
    // key is a fatal stop (countNew first).
    T* acquire(float scale, bool* made)
    {
        bool found = false;
        Slot& slot = m_slots.slotAt(m_slots.insert(fieldingScaleKey(scale), &found));
        *made = !found;
        if (!found)
            slot.record = new T();
        return slot.record;
    }
    void releaseAll()
    {
        for (Slot& slot : m_slots)
            delete slot.record;
        m_slots.clear();
    }

    // The slots, in slot order.
    typename paInlineHashMap<Slot, kMaxScales>::Iterator begin() const { return m_slots.begin(); }
    typename paInlineHashMap<Slot, kMaxScales>::Iterator end() const { return m_slots.end(); }

private:
    paInlineHashMap<Slot, kMaxScales> m_slots{INT32_MIN};
};
