#pragma once
// A fixed wall clock for tests whose records take their time from
// UTCTime::now.
#include "engine/core/time/UTCTime.h"

#include <cstdint>

namespace tvtest {

// UTCTime::now reads `seconds` (Unix time) while the clock lives.
class FixedUtcClock {
public:
    explicit FixedUtcClock(int64_t seconds) : m_previous(setUtcFileTimeClock(&read)) { set(seconds); }
    ~FixedUtcClock() { setUtcFileTimeClock(m_previous); }
    FixedUtcClock(const FixedUtcClock&) = delete;
    FixedUtcClock& operator=(const FixedUtcClock&) = delete;
    static void set(int64_t seconds) { fileTime() = kUnixEpochFileTime + seconds * 10000000; }

private:
    static int64_t& fileTime()
    {
        static int64_t time = 0;
        return time;
    }
    static int64_t read() { return fileTime(); }
    paFileTimeClock m_previous;
};

} // namespace tvtest
