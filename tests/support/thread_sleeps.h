#pragma once
// Replaces the sleeps of the test's own thread for a scope; threads it
// starts (job workers, readers) keep sleeping for real.
#include "platform/sys/clock.h"

namespace tvtest {

class ThreadSleeps {
public:
    explicit ThreadSleeps(plat::SleepFn fn) { plat::setThreadSleepFunction(fn); }
    ~ThreadSleeps() { restore(); }
    ThreadSleeps(const ThreadSleeps&) = delete;
    ThreadSleeps& operator=(const ThreadSleeps&) = delete;

    void restore() { plat::setThreadSleepFunction(nullptr); }
};

} // namespace tvtest
