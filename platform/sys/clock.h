#pragma once
// The performance counter: the monotonic clock in ticks of 100 ns (10 MHz),
// and sleeps. Tests may replace the counter and the sleeps with their own.
#include <cstdint>

namespace plat {

constexpr int64_t kPerfFrequency = 10'000'000;

int64_t perfCounter();
inline int64_t perfFrequency() { return kPerfFrequency; }

// Replaces the counter (null restores the monotonic clock).
using PerfCounterFn = int64_t (*)();
void setPerfCounter(PerfCounterFn fn);

void sleepMilliseconds(uint32_t ms);
void sleepMicroseconds(uint32_t us);

// Replaces both sleeps (null restores them), so that a test of a loop that
// sleeps can see what it asks for instead of racing the scheduler. The
// replacement gets the length in microseconds, on the thread that sleeps.
using SleepFn = void (*)(uint64_t microseconds);
void setSleepFunction(SleepFn fn);
// Replaces the sleeps of the calling thread only (null restores them), ahead
// of the process-wide replacement: a test can watch the loop it drives while
// the workers and readers it starts keep sleeping for real.
void setThreadSleepFunction(SleepFn fn);

} // namespace plat
