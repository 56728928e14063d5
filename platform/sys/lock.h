#pragma once
// Critical section: a recursive lock that spins briefly before it blocks,
// with a try-enter that never blocks. Taking a free lock or leaving one that
// nobody waits for is one atomic operation each, inlined at the call site.
#include <cstdint>

namespace plat {

class CriticalSection {
public:
    explicit CriticalSection(unsigned spinCount = 8000) : m_spinCount(spinCount) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter()
    {
        const uintptr_t self = selfTag();
        uint32_t expected = kFree;
        if (__builtin_expect(__atomic_compare_exchange_n(&m_state, &expected, kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED), 1)) {
            __atomic_store_n(&m_owner, self, __ATOMIC_RELAXED);
            m_depth = 1;
            return;
        }
        enterContended(self);
    }

    bool tryEnter();

    void leave()
    {
        if (--m_depth > 0)
            return;
        __atomic_store_n(&m_owner, uintptr_t(0), __ATOMIC_RELAXED);
        if (__builtin_expect(__atomic_exchange_n(&m_state, kFree, __ATOMIC_RELEASE) == kSleepers, 0))
            wakeOne();
    }

private:
    enum : uint32_t { kFree = 0, kHeld = 1, kSleepers = 2 };

    // A word unique to the calling thread while it lives: the address of a
    // thread-local byte, cheaper to reach than a system thread id.
    static uintptr_t selfTag()
    {
        static thread_local char tag;
        return uintptr_t(&tag);
    }

    void enterContended(uintptr_t self);
    void wakeOne();

    uint32_t m_state = kFree;
    uintptr_t m_owner = 0; // written by the holder only; 0 when free
    uint32_t m_depth = 0;  // recursion depth, touched by the holder only
    unsigned m_spinCount;
};

// Holds a critical section for one scope.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& cs) : m_cs(cs) { m_cs.enter(); }
    ~ScopedLock() { m_cs.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& m_cs;
};

} // namespace plat
