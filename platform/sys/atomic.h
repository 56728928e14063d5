#pragma once
// Interlocked operations on shared words. Increment and decrement return the
// new value; exchange and compare-exchange return the previous value.
#include <cstdint>

namespace plat {

inline int32_t interlockedIncrement(volatile int32_t* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline int32_t interlockedDecrement(volatile int32_t* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline int32_t interlockedAdd(volatile int32_t* p, int32_t v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
inline int32_t interlockedExchange(volatile int32_t* p, int32_t v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline int32_t interlockedCompareExchange(volatile int32_t* p, int32_t desired, int32_t expected)
{
    __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

inline int64_t interlockedIncrement64(volatile int64_t* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline int64_t interlockedDecrement64(volatile int64_t* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline int64_t interlockedAdd64(volatile int64_t* p, int64_t v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
inline int64_t interlockedExchange64(volatile int64_t* p, int64_t v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline int64_t interlockedCompareExchange64(volatile int64_t* p, int64_t desired, int64_t expected)
{
    __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

template <typename T>
inline T* interlockedExchangePointer(T* volatile* p, T* v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
template <typename T>
inline T* interlockedCompareExchangePointer(T* volatile* p, T* desired, T* expected)
{
    __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

template <typename T>
inline T atomicLoad(const volatile T* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
template <typename T>
inline void atomicStore(volatile T* p, T v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

inline void cpuPause() { __builtin_ia32_pause(); }

} // namespace plat
