#pragma once
// A bounded list kept inside its owner: the count, the capacity fixed at
// construction and the capacity's worth of elements, so tour records stay
// plain blocks that copy and compress without fix-up.
#include <cstdint>

template <class T, int32_t N>
struct CTourList {
    static constexpr int32_t kCapacity = N;
    int32_t count = 0;
    uint32_t capacity = N;
    T items[N] = {};

    bool full() const { return count >= N; }
    // False, and nothing changes, when the list is full.
    bool append(const T& value)
    {
        if (full())
            return false;
        items[count++] = value;
        return true;
    }
    // Removes element i and moves the later ones down; the freed slot at
    // the end is reset to a constructed element.
    void removeAt(int32_t i)
    {
        if (i < 0 || i >= count)
            return;
        for (int32_t k = i; k + 1 < count; ++k)
            items[k] = items[k + 1];
        items[--count] = T{};
    }
    void clear()
    {
        for (int32_t k = 0; k < count; ++k)
            items[k] = T{};
        count = 0;
    }
};
