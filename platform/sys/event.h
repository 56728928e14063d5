#pragma once
// Events for hand-offs between threads. An auto-reset event lets one wait
// through per signal and clears itself; a manual-reset event stays signalled
// until reset and lets every waiter through.
#include <pthread.h>
#include <time.h>
#include <cstdint>

namespace plat {

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

enum class WaitResult {
    Signalled,
    Timeout,
    Failed, // the event was never created
};

// A mutex and a condition variable made and destroyed together, as Event and
// WaitSet hold them; timed waits on the condition measure the monotonic clock,
// so that changing the wall clock cannot stretch or cut them. False, with
// neither made, when the system refuses either.
bool createMutexAndCondition(pthread_mutex_t* mutex, pthread_cond_t* cond);
void destroyMutexAndCondition(pthread_mutex_t* mutex, pthread_cond_t* cond);
// The monotonic time timeoutMs from now, for timed waits on such conditions.
timespec monotonicDeadline(uint32_t timeoutMs);

class Event {
public:
    enum class Reset { Auto, Manual };

    Event() = default;
    ~Event() { destroy(); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the system cannot create it (or it exists already).
    bool create(Reset reset, bool initiallySignalled = false);
    void destroy();
    bool isCreated() const { return m_created; }

    void signal();
    void reset();
    // Waits up to timeoutMs (kWaitInfinite: no limit; 0: only looks).
    WaitResult wait(uint32_t timeoutMs = kWaitInfinite);

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_created = false;
    bool m_manual = false;
    bool m_signalled = false;
};

} // namespace plat
