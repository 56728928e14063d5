#include "platform/sys/lock.h"

#include <sched.h>

namespace plat {

CriticalSection::CriticalSection(unsigned spinCount) : m_spinCount(spinCount)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection()
{
    pthread_mutex_destroy(&m_mutex);
}

void CriticalSection::enter()
{
    // Short critical sections are usually released within a few hundred
    // cycles, so a bounded spin saves the sleep and wake of a futex wait.
    for (unsigned i = 0; i < m_spinCount; i += 64) {
        if (pthread_mutex_trylock(&m_mutex) == 0)
            return;
        for (int k = 0; k < 64; ++k)
            __builtin_ia32_pause();
    }
    pthread_mutex_lock(&m_mutex);
}

bool CriticalSection::tryEnter()
{
    return pthread_mutex_trylock(&m_mutex) == 0;
}

void CriticalSection::leave()
{
    pthread_mutex_unlock(&m_mutex);
}

} // namespace plat
