#pragma once
// A member's round-trip statistics: the last 60 samples and long-run running
// values (Welford's method). Queries blend the long-run mean and deviation
// toward those of the recent samples.
#include <cstdint>

class paRoundtripStats {
public:
    static constexpr int32_t kRecentSamples = 60;

    void add(double seconds);
    void reset();
    // long-run + (recent - long-run) * blend, for the mean and for the
    // standard deviation (0 unless a set holds more than two samples).
    void get(float blend, float* mean, float* deviation) const;
    int32_t recentCount() const { return m_recentCount; }
    double longRunCount() const { return m_count; }

private:
    double m_recent[kRecentSamples] = {};
    int32_t m_recentCount = 0;
    int32_t m_recentNext = 0; // where the next sample goes
    double m_count = 0.0;
    double m_mean = 0.0;
    double m_squares = 0.0;
};
