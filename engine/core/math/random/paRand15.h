#pragma once
// A generator of the C runtime's shape (values 0 to 32767), ours so that
// every platform draws the same numbers: the C library's range and sequence
// differ between systems.
#include <cstdint>

class paRand15 {
public:
    static constexpr int32_t kMax = 32767;

    explicit paRand15(uint32_t seed = 1) : m_state(seed) {}
    void seed(uint32_t seed) { m_state = seed; }
    // 0 to 32767.
    int32_t next()
    {
        m_state = m_state * 214013u + 2531011u;
        return int32_t((m_state >> 16) & 0x7fffu);
    }

private:
    uint32_t m_state;
};

// The process-wide instance (seed 1 until seeded), for draws the C runtime's
// generator would make. Main thread only.
paRand15& processRand15();
