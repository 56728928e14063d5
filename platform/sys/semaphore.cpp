/*
 * Builds the semaphore from a count, a mutex and a condition variable: release raises the count
 * and wakes waiters, and wait sleeps while it is zero. create must succeed first; until then the
 * other calls fail or do nothing.
 */
#include "platform/sys/semaphore.h"

#include <cerrno>

namespace plat {

bool Semaphore::create(int32_t initial, int32_t maximum)
{
    // The system objects are made last, so refused arguments leave nothing to undo.
    if (m_created || initial < 0 || maximum < 1 || initial > maximum || !createMutexAndCondition(&m_mutex, &m_cond))
        return false;
    m_count = initial;
    m_maximum = maximum;
    m_created = true;
    return true;
}

void Semaphore::destroy()
{
    if (!m_created)
        return;
    destroyMutexAndCondition(&m_mutex, &m_cond);
    m_created = false;
}

bool Semaphore::release(int32_t count, int32_t* previous)
{
    if (!m_created || count < 1)
        return false;
    pthread_mutex_lock(&m_mutex);
    // Subtracting avoids the overflow that adding could cause. With 8 of 10 counted, releasing 3
    // fails since 3 > 2, and previous still receives 8.
    const bool fits = count <= m_maximum - m_count;
    if (previous)
        *previous = m_count;
    if (fits) {
        m_count += count;
        if (count == 1)
            pthread_cond_signal(&m_cond);
        else
            pthread_cond_broadcast(&m_cond);
    }
    pthread_mutex_unlock(&m_mutex);
    return fits;
}

WaitResult Semaphore::wait(uint32_t timeoutMs)
{
    if (!m_created)
        return WaitResult::Failed;
    // Fixed once, so a wake-up that finds no count does not lengthen the wait.
    const timespec deadline = monotonicDeadline(timeoutMs == kWaitInfinite ? 0 : timeoutMs);
    pthread_mutex_lock(&m_mutex);
    while (m_count == 0) {
        if (timeoutMs == kWaitInfinite)
            pthread_cond_wait(&m_cond, &m_mutex);
        else if (timeoutMs == 0 || pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT)
            break;
    }
    // The count decides, not the reason for waking: one that arrives right at the deadline is
    // still taken.
    const bool taken = m_count > 0;
    if (taken)
        --m_count;
    pthread_mutex_unlock(&m_mutex);
    return taken ? WaitResult::Signalled : WaitResult::Timeout;
}

int32_t Semaphore::count()
{
    if (!m_created)
        return 0;
    pthread_mutex_lock(&m_mutex);
    const int32_t n = m_count;
    pthread_mutex_unlock(&m_mutex);
    return n;
}

} // namespace plat
