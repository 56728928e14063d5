#include "platform/sys/clock.h"

#include <time.h>

namespace plat {

namespace {
PerfCounterFn g_counter = nullptr;
SleepFn g_sleep = nullptr;
thread_local SleepFn t_sleep = nullptr;

SleepFn replacedSleep()
{
    return t_sleep ? t_sleep : __atomic_load_n(&g_sleep, __ATOMIC_ACQUIRE);
}

void sleepFor(timespec ts)
{
    while (nanosleep(&ts, &ts) != 0) {
    }
}

int64_t monotonicTicks()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kPerfFrequency + ts.tv_nsec / 100;
}
} // namespace

int64_t perfCounter()
{
    PerfCounterFn fn = __atomic_load_n(&g_counter, __ATOMIC_ACQUIRE);
    return fn ? fn() : monotonicTicks();
}

void setPerfCounter(PerfCounterFn fn)
{
    __atomic_store_n(&g_counter, fn, __ATOMIC_RELEASE);
}

void setSleepFunction(SleepFn fn)
{
    __atomic_store_n(&g_sleep, fn, __ATOMIC_RELEASE);
}

void setThreadSleepFunction(SleepFn fn)
{
    t_sleep = fn;
}

void sleepMilliseconds(uint32_t ms)
{
    if (SleepFn fn = replacedSleep())
        return fn(uint64_t(ms) * 1000);
    sleepFor(timespec{time_t(ms / 1000), long(ms % 1000) * 1'000'000L});
}

void sleepMicroseconds(uint32_t us)
{
    if (SleepFn fn = replacedSleep())
        return fn(us);
    sleepFor(timespec{time_t(us / 1'000'000), long(us % 1'000'000) * 1000L});
}

} // namespace plat
