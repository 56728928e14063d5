#pragma once
// A counting semaphore: waits take one count, releases add counts up to the
// maximum it was created with.
#include "platform/sys/event.h"

#include <cstdint>

namespace plat {

class Semaphore {
public:
    static constexpr int32_t kMaxCount = 0x7FFFFFFF;

    Semaphore() = default;
    ~Semaphore() { destroy(); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // False when the system cannot create it, it exists already, or the
    // counts are out of range (0 <= initial <= maximum).
    bool create(int32_t initial, int32_t maximum = kMaxCount);
    void destroy();
    bool isCreated() const { return m_created; }

    // Adds count; false (nothing added) past the maximum or when not
    // created. previous, when given, receives the count before.
    bool release(int32_t count, int32_t* previous = nullptr);
    // Takes one count, waiting up to timeoutMs (kWaitInfinite: no limit;
    // 0: only looks).
    WaitResult wait(uint32_t timeoutMs = kWaitInfinite);
    int32_t count();

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    int32_t m_count = 0;
    int32_t m_maximum = 0;
    bool m_created = false;
};

} // namespace plat
