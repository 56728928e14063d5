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
    m_pollers = 0;
    m_waking = 0;
    m_systemWakes = 0;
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
    __atomic_fetch_or(&m_signalled, bit, __ATOMIC_SEQ_CST);
    wakeFor(bit);
}

void WaitSet::wakeFor(uint64_t bit)
{
    // A blocking waiter counts itself before it looks at the events, and the
    // events are set before the count is read here (both sequentially
    // consistent), so either the waiter sees the event or this sees the waiter.
    // Pollers the same way: one that stops counting looks at the events after.
    // A waiter already woken and not yet back covers an event as a poller
    // does: it looks at the events once it runs (it counts itself back
    // before it looks, and the events are set before this reads the count).
    // Without that, on a busy machine every set before the woken thread is
    // scheduled would wake another.
    if (!(m_manual & bit)) {
        const uint64_t pending = __atomic_load_n(&m_signalled, __ATOMIC_SEQ_CST) & ~m_manual;
        const int covering = __atomic_load_n(&m_pollers, __ATOMIC_SEQ_CST) + __atomic_load_n(&m_waking, __ATOMIC_SEQ_CST);
        if (pending == 0 || covering >= __builtin_popcountll(pending))
            return;
    }
    if (__atomic_load_n(&m_waiters, __ATOMIC_SEQ_CST) == 0)
        return;
    // A waiter between its look and its sleep holds the mutex: under it,
    // every counted waiter is asleep or woken and not yet back.
    pthread_mutex_lock(&m_mutex);
    // A manual event releases every waiter; an auto event needs one taker.
    if (m_manual & bit) {
        __atomic_fetch_add(&m_systemWakes, uint64_t(1), __ATOMIC_RELAXED);
        pthread_cond_broadcast(&m_cond);
    } else {
        signalOneLocked();
    }
    pthread_mutex_unlock(&m_mutex);
}

void WaitSet::signalOneLocked()
{
    // Only while some waiter is asleep and not already woken: then the
    // signal reaches one that will count itself back, so the count of
    // those on their way never exceeds the truth (it may fall short after
    // a spurious return, which costs at most a wake more).
    if (__atomic_load_n(&m_waiters, __ATOMIC_SEQ_CST) <= __atomic_load_n(&m_waking, __ATOMIC_SEQ_CST))
        return;
    __atomic_fetch_add(&m_systemWakes, uint64_t(1), __ATOMIC_RELAXED);
    __atomic_add_fetch(&m_waking, 1, __ATOMIC_SEQ_CST);
    pthread_cond_signal(&m_cond);
}

void WaitSet::addPollers(int delta)
{
    if (!m_created)
        return;
    __atomic_add_fetch(&m_pollers, delta, __ATOMIC_SEQ_CST);
    if (delta < 0)
        wakeFor(0);
}

void WaitSet::reset(int index)
{
    if (!m_created || index < 0 || index >= m_count)
        return;
    const uint64_t bit = uint64_t(1) << index;
    // Looked at first: resetting a clear event is frequent and needs no
    // exclusive hold of the line.
    if (__atomic_load_n(&m_signalled, __ATOMIC_SEQ_CST) & bit)
        __atomic_fetch_and(&m_signalled, ~bit, __ATOMIC_SEQ_CST);
}

int WaitSet::take()
{
    uint64_t signalled = __atomic_load_n(&m_signalled, __ATOMIC_SEQ_CST);
    while (signalled != 0) {
        const int index = __builtin_ctzll(signalled);
        const uint64_t bit = uint64_t(1) << index;
        if (m_manual & bit)
            return index;
        if (__atomic_compare_exchange_n(&m_signalled, &signalled, signalled & ~bit, true, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return index;
    }
    return -1;
}

int WaitSet::waitAny(uint32_t timeoutMs)
{
    if (!m_created || (timeoutMs != 0 && timeoutMs != kWaitInfinite))
        return kFailed;
    // Polls are frequent (job workers poll between jobs) and take no lock.
    const int taken = take();
    if (taken >= 0 || timeoutMs == 0)
        return taken >= 0 ? taken : kTimeout;
    pthread_mutex_lock(&m_mutex);
    __atomic_add_fetch(&m_waiters, 1, __ATOMIC_SEQ_CST);
    int index;
    while ((index = take()) < 0) {
        pthread_cond_wait(&m_cond, &m_mutex);
        // Back from a wake (or a spurious return, which at worst lets a
        // later set wake one more): no longer on its way. Under the mutex,
        // so the count never goes below zero.
        if (__atomic_load_n(&m_waking, __ATOMIC_SEQ_CST) > 0)
            __atomic_sub_fetch(&m_waking, 1, __ATOMIC_SEQ_CST);
    }
    const int others = __atomic_sub_fetch(&m_waiters, 1, __ATOMIC_SEQ_CST);
    // A waiter woken for an event that another thread took meanwhile may sleep
    // again; pass the wake on while anything stays signalled.
    if (others > 0 && __atomic_load_n(&m_signalled, __ATOMIC_SEQ_CST) != 0)
        signalOneLocked();
    pthread_mutex_unlock(&m_mutex);
    return index;
}

} // namespace plat
