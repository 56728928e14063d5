#pragma once
// Critical section: a recursive lock that spins briefly before it blocks,
// with a try-enter that never blocks.
#include <pthread.h>

namespace plat {

class CriticalSection {
public:
    explicit CriticalSection(unsigned spinCount = 8000);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    bool tryEnter();
    void leave();

private:
    pthread_mutex_t m_mutex;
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
