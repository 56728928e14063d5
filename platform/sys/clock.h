#pragma once
// The performance counter: the monotonic clock in ticks of 100 ns (10 MHz).
// Tests may replace it with a counter of their own.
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

} // namespace plat
