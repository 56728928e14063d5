#pragma once
// Counts the engine's heap allocations in a benchmark program. The engine's
// allocation entry points are wrapped by the linker (the program links with
// TV_ALLOCATION_WRAPS of tools/bench/CMakeLists.txt): every call from another
// object file counts once. Include it in one source file of the program.
#include <atomic>
#include <cstddef>
#include <cstdint>

class paHeap;

inline std::atomic<int64_t> g_allocations{0};

#define TV_WRAP(mangled, ret, params, args)                                                                           \
    extern "C" ret __real_##mangled params;                                                                            \
    extern "C" ret __wrap_##mangled params                                                                             \
    {                                                                                                                  \
        g_allocations.fetch_add(1, std::memory_order_relaxed);                                                         \
        return __real_##mangled args;                                                                                  \
    }
TV_WRAP(_Z7paAlloci, void*, (int32_t size), (size))
TV_WRAP(_Z14paAllocAlignedii, void*, (int32_t size, int32_t alignment), (size, alignment))
TV_WRAP(_Z13paAllocZeroedii, void*, (int32_t count, int32_t size), (count, size))
TV_WRAP(_Z15paAllocOrReportii, void*, (int32_t size, int32_t alignment), (size, alignment))
TV_WRAP(_Z9paReallocPvi, void*, (void* block, int32_t size), (block, size))
TV_WRAP(_Z11paHeapAllocP6paHeapi, void*, (paHeap * heap, int32_t size), (heap, size))
TV_WRAP(_Z13paAllocObjectmP6paHeapPKc, void*, (size_t size, paHeap* heap, const char* what), (size, heap, what))
TV_WRAP(_Z15paAllocFromHeapiP6paHeap, void*, (int32_t size, paHeap* heap), (size, heap))
TV_WRAP(_Z18paHeapAllocAlignedP6paHeapii, void*, (paHeap * heap, int32_t size, int32_t alignment),
        (heap, size, alignment))
TV_WRAP(_Z13paHeapReallocP6paHeapPviii, void*,
        (paHeap * heap, void* block, int32_t newSize, int32_t oldSize, int32_t alignment),
        (heap, block, newSize, oldSize, alignment))
#undef TV_WRAP
