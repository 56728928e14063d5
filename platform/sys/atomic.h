#pragma once
// Interlocked operations on shared words. Increment and decrement return the
// new value; exchange and compare-exchange return the previous value.
#include <cstdint>
#include <type_traits>

namespace plat {

// One set of operations serves every word width and pointers: T is a 32- or
// 64-bit integer for the arithmetic ones, and may be a pointer for exchange and
// compare-exchange.
template <typename T>
concept InterlockedWord = (std::is_integral_v<T> && (sizeof(T) == 4 || sizeof(T) == 8)) || std::is_pointer_v<T>;

template <InterlockedWord T>
inline T interlockedIncrement(volatile T* p) requires std::is_integral_v<T>
{
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
template <InterlockedWord T>
inline T interlockedDecrement(volatile T* p) requires std::is_integral_v<T>
{
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
template <InterlockedWord T>
inline T interlockedAdd(volatile T* p, std::type_identity_t<T> v) requires std::is_integral_v<T>
{
    return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST);
}
template <InterlockedWord T>
inline T interlockedExchange(volatile T* p, std::type_identity_t<T> v)
{
    return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
template <InterlockedWord T>
inline T interlockedCompareExchange(volatile T* p, std::type_identity_t<T> desired, std::type_identity_t<T> expected)
{
    __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

template <typename T>
inline T atomicLoad(const volatile T* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
template <typename T>
inline void atomicStore(volatile T* p, T v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

// A spin-wait's pause: tells the processor the loop waits on another core
// (x86 `pause`, arm `yield`); nothing where the target has no such hint.
inline void cpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

} // namespace plat
