#pragma once
// A group of events that threads wait on together: a wait returns the lowest
// signalled index. Auto-reset events are consumed by the wait that reports
// them; manual-reset events stay signalled until reset. One bitmask, changed
// by atomic operations, holds the events: setting one and polling need no
// lock. A mutex and condition variable serve only threads that block, so any
// waiter can take any event.
#include <pthread.h>
#include <cstdint>

namespace plat {

class WaitSet {
public:
    static constexpr int kMaxEvents = 64;
    static constexpr int kTimeout = -1;
    static constexpr int kFailed = -2;

    WaitSet() = default;
    ~WaitSet() { destroy(); }
    WaitSet(const WaitSet&) = delete;
    WaitSet& operator=(const WaitSet&) = delete;

    // count events (1 to kMaxEvents), none signalled; bit i of manualMask makes
    // event i manual-reset. False when the system refuses (or it exists already).
    bool create(int count, uint64_t manualMask);
    void destroy();
    bool isCreated() const { return m_created; }
    int count() const { return m_count; }

    void set(int index);
    void reset(int index);
    // Threads that poll (wait with time-out 0) in a loop may count themselves
    // here while they do. Setting an auto-reset event then wakes no blocked
    // waiter while the pollers outnumber the signalled auto-reset events: a
    // counted poller must poll again before it stops counting or blocks.
    // Stopping counts (delta < 0) passes on what the pollers no longer cover.
    void addPollers(int delta);
    // Only the time-outs 0 (look and return) and kWaitInfinite are supported.
    // Returns the lowest signalled index, kTimeout, or kFailed (not created,
    // or another time-out).
    int waitAny(uint32_t timeoutMs);
    // Wakes that went through the system (a signal or broadcast of the
    // condition variable), since creation: what a set costs when no poller
    // covers it and a waiter is blocked.
    uint64_t systemWakes() const { return __atomic_load_n(&m_systemWakes, __ATOMIC_RELAXED); }
    // Threads counted by addPollers now.
    int pollers() const { return __atomic_load_n(&m_pollers, __ATOMIC_SEQ_CST); }
    // Threads blocked in waitAny now.
    int blockedWaiters() const { return __atomic_load_n(&m_waiters, __ATOMIC_SEQ_CST); }
    // Blocked threads already signalled and not yet back from the wait.
    int wakingWaiters() const { return __atomic_load_n(&m_waking, __ATOMIC_SEQ_CST); }

private:
    // The lowest signalled index, consumed when auto-reset; -1 when none.
    int take();
    // Wakes one blocked waiter when signalled auto-reset events outnumber the
    // pollers (or always for a manual-reset bit).
    void wakeFor(uint64_t bit);
    // Signals one waiter not yet woken, if any; the mutex held.
    void signalOneLocked();

    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    uint64_t m_signalled = 0; // atomic
    uint64_t m_manual = 0;
    int m_count = 0;
    int m_waiters = 0; // atomic; changed under the mutex
    int m_pollers = 0; // atomic
    int m_waking = 0; // atomic; signals sent whose waiter has not run yet
    uint64_t m_systemWakes = 0; // atomic
    bool m_created = false;
};

} // namespace plat
