#pragma once
// The engine's quicksort. Not stable: elements that compare equal to the
// pivot go to its left. The exact order it leaves equal elements in is part
// of how some callers behave, so the partition scheme is fixed.
#include <cstdint>

// Negative: a before b; 0: equal; positive: b before a.
using paSortCompareFn = int (*)(const void* a, const void* b, void* userData);
using paSortSwapFn = void (*)(void* a, void* b, int32_t size);

// Sorts count elements of elementSize bytes in place and returns 0. Without a
// swap function only 4-byte elements can be sorted (they are swapped as
// 32-bit words); other sizes without one are a fatal error.
int32_t quickSort(void* data, int32_t count, int32_t elementSize, paSortCompareFn compare, paSortSwapFn swap,
                  void* userData);
