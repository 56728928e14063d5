#include "engine/core/containers/paSort.h"

#include "engine/core/base/paFatal.h"

#include <cstring>

namespace {

struct Sorter {
    char* data;
    int32_t size;
    paSortCompareFn compare;
    paSortSwapFn swap;
    void* userData;

    char* at(int32_t i) const { return data + int64_t(i) * size; }

    void exchange(int32_t i, int32_t j) const
    {
        if (swap) {
            swap(at(i), at(j), size);
        } else {
            uint32_t a, b;
            memcpy(&a, at(i), 4);
            memcpy(&b, at(j), 4);
            memcpy(at(i), &b, 4);
            memcpy(at(j), &a, 4);
        }
    }

    // The middle element becomes the pivot at hi; everything that compares
    // <= 0 against it goes left of it.
    int32_t partition(int32_t lo, int32_t hi) const
    {
        exchange(lo + (hi - lo) / 2, hi);
        int32_t store = lo;
        for (int32_t i = lo; i < hi; ++i) {
            if (compare(at(i), at(hi), userData) <= 0) {
                exchange(i, store);
                ++store;
            }
        }
        exchange(hi, store);
        return store;
    }

    // Each partition is sorted on its own, so taking the smaller side first
    // gives the same result as left-then-right while the recursion stays
    // O(log n) deep (runs of equal elements split very unevenly).
    void sort(int32_t lo, int32_t hi) const
    {
        while (lo < hi) {
            const int32_t p = partition(lo, hi);
            if (p - lo < hi - p) {
                sort(lo, p - 1);
                lo = p + 1;
            } else {
                sort(p + 1, hi);
                hi = p - 1;
            }
        }
    }
};

} // namespace

int32_t quickSort(void* data, int32_t count, int32_t elementSize, paSortCompareFn compare, paSortSwapFn swap,
                  void* userData)
{
    if (count <= 1)
        return 0;
    if (!swap && elementSize != 4)
        paFatal("quickSort: %d-byte elements need a swap function", elementSize);
    const Sorter sorter{static_cast<char*>(data), elementSize, compare, swap, userData};
    sorter.sort(0, count - 1);
    return 0;
}
