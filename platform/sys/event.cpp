#include "platform/sys/event.h"

#include <time.h>
#include <cerrno>

namespace plat {

bool createMutexAndCondition(pthread_mutex_t* mutex, pthread_cond_t* cond)
{
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0)
        return false;
    bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    if (!ok)
        return false;
    if (pthread_mutex_init(mutex, nullptr) != 0) {
        pthread_cond_destroy(cond);
        return false;
    }
    return true;
}

void destroyMutexAndCondition(pthread_mutex_t* mutex, pthread_cond_t* cond)
{
    pthread_cond_destroy(cond);
    pthread_mutex_destroy(mutex);
}

timespec monotonicDeadline(uint32_t timeoutMs)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_nsec -= 1'000'000'000L;
        ++deadline.tv_sec;
    }
    return deadline;
}

bool Event::create(Reset reset, bool initiallySignalled)
{
    if (m_created || !createMutexAndCondition(&m_mutex, &m_cond))
        return false;
    m_manual = reset == Reset::Manual;
    m_signalled = initiallySignalled;
    m_created = true;
    return true;
}

void Event::destroy()
{
    if (!m_created)
        return;
    destroyMutexAndCondition(&m_mutex, &m_cond);
    m_created = false;
}

void Event::signal()
{
    if (!m_created)
        return;
    pthread_mutex_lock(&m_mutex);
    m_signalled = true;
    if (m_manual)
        pthread_cond_broadcast(&m_cond);
    else
        pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

void Event::reset()
{
    if (!m_created)
        return;
    pthread_mutex_lock(&m_mutex);
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
}

WaitResult Event::wait(uint32_t timeoutMs)
{
    if (!m_created)
        return WaitResult::Failed;
    const timespec deadline = monotonicDeadline(timeoutMs == kWaitInfinite ? 0 : timeoutMs);
    pthread_mutex_lock(&m_mutex);
    while (!m_signalled) {
        if (timeoutMs == kWaitInfinite) {
            pthread_cond_wait(&m_cond, &m_mutex);
        } else if (timeoutMs == 0 || pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT) {
            if (!m_signalled)
                break;
        }
    }
    const bool signalled = m_signalled;
    if (signalled && !m_manual)
        m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
    return signalled ? WaitResult::Signalled : WaitResult::Timeout;
}

} // namespace plat
