#include "platform/sys/lock.h"

#include "platform/sys/atomic.h"

#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

void futexWait(uint32_t* word, uint32_t expected)
{
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(uint32_t* word)
{
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

void CriticalSection::enterContended(uintptr_t self)
{
    // Only the holder can have stored its own tag, so this is a re-entry.
    if (__atomic_load_n(&m_owner, __ATOMIC_RELAXED) == self) {
        ++m_depth;
        return;
    }
    // Short critical sections are usually released within a few hundred
    // cycles, so a bounded spin saves the sleep and wake of a futex wait.
    bool taken = false;
    for (unsigned i = 0; i < m_spinCount && !taken; ++i) {
        uint32_t expected = kFree;
        taken = __atomic_load_n(&m_state, __ATOMIC_RELAXED) == kFree &&
                __atomic_compare_exchange_n(&m_state, &expected, kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
        if (!taken)
            cpuPause();
    }
    // Sleep with the word marked, so that the holder's leave wakes one sleeper;
    // a woken thread keeps the mark because others may still sleep.
    while (!taken && __atomic_exchange_n(&m_state, kSleepers, __ATOMIC_ACQUIRE) != kFree)
        futexWait(&m_state, kSleepers);
    __atomic_store_n(&m_owner, self, __ATOMIC_RELAXED);
    m_depth = 1;
}

bool CriticalSection::tryEnter()
{
    const uintptr_t self = selfTag();
    uint32_t expected = kFree;
    if (__atomic_compare_exchange_n(&m_state, &expected, kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        __atomic_store_n(&m_owner, self, __ATOMIC_RELAXED);
        m_depth = 1;
        return true;
    }
    if (__atomic_load_n(&m_owner, __ATOMIC_RELAXED) == self) {
        ++m_depth;
        return true;
    }
    return false;
}

void CriticalSection::wakeOne()
{
    futexWake(&m_state);
}

} // namespace plat
