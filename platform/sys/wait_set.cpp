#include "platform/sys/wait_set.h"

#include "platform/sys/event.h"

namespace plat {

bool WaitSet::create(int count, uint64_t manualMask)
{
    if (m_created || count < 1 || count > kMaxEvents || !createMutexAndCondition(&m_mutex, &m_cond))
        return false;
    m_count = count;
    m_manual = count == 64 ? manualMask : manualMask & ((uint64_t(1) << count) - 1);
    m_signalled = 0;
    m_waiters = 0;
    m_created = true;
    return true;
}

void WaitSet::destroy()
{
    if (!m_created)
        return;
    destroyMutexAndCondition(&m_mutex, &m_cond);
    m_created = false;
    m_count = 0;
}

void WaitSet::set(int index)
{
    if (!m_created || index < 0 || index >= m_count)
        return;
    const uint64_t bit = uint64_t(1) << index;
    pthread_mutex_lock(&m_mutex);
    __atomic_store_n(&m_signalled, m_signalled | bit, __ATOMIC_RELEASE);
    const bool wake = m_waiters > 0;
    pthread_mutex_unlock(&m_mutex);
    // Woken after the unlock, so that the waiter does not at once block on
    // the mutex this thread still holds.
    if (wake) {
        // A manual event releases every waiter; an auto event needs one taker.
        if (m_manual & bit)
            pthread_cond_broadcast(&m_cond);
        else
            pthread_cond_signal(&m_cond);
    }
}

void WaitSet::reset(int index)
{
    if (!m_created || index < 0 || index >= m_count)
        return;
    pthread_mutex_lock(&m_mutex);
    __atomic_store_n(&m_signalled, m_signalled & ~(uint64_t(1) << index), __ATOMIC_RELEASE);
    pthread_mutex_unlock(&m_mutex);
}

int WaitSet::takeLowestLocked()
{
    const int index = __builtin_ctzll(m_signalled);
    const uint64_t bit = uint64_t(1) << index;
    if (!(m_manual & bit))
        __atomic_store_n(&m_signalled, m_signalled & ~bit, __ATOMIC_RELEASE);
    // A waiter woken for an event that another thread took meanwhile may sleep
    // again; pass the wake on while anything stays signalled.
    if (m_signalled != 0 && m_waiters > 0)
        pthread_cond_signal(&m_cond);
    return index;
}

int WaitSet::waitAny(uint32_t timeoutMs)
{
    if (!m_created || (timeoutMs != 0 && timeoutMs != kWaitInfinite))
        return kFailed;
    // Polls are frequent (job workers poll between jobs); an empty set answers
    // without the lock.
    if (timeoutMs == 0 && __atomic_load_n(&m_signalled, __ATOMIC_ACQUIRE) == 0)
        return kTimeout;
    pthread_mutex_lock(&m_mutex);
    if (timeoutMs == 0 && m_signalled == 0) {
        pthread_mutex_unlock(&m_mutex);
        return kTimeout;
    }
    ++m_waiters;
    while (m_signalled == 0)
        pthread_cond_wait(&m_cond, &m_mutex);
    --m_waiters;
    const int index = takeLowestLocked();
    pthread_mutex_unlock(&m_mutex);
    return index;
}

} // namespace plat
