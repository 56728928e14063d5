// Round-trip statistics: a ring of recent samples and long-run running values.
#include "engine/panet/lan/paRoundtripStats.h"

#include <cmath>

namespace {

// sqrt is an IEEE basic operation: correctly rounded on every machine.
double roundtripDeviation(double squares, double count)
{
    // Dividing by count - 1 gives the sample deviation: for 1, 2 and 3 the squares sum to 2, and
    // sqrt(2 / 2) is 1.
    return count > 2.0 ? std::sqrt(squares / (count - 1.0)) : 0.0;
}

} // namespace

void paRoundtripStats::add(double seconds)
{
    const double oldMean = m_mean;
    m_count += 1.0;
    m_mean += (seconds - m_mean) / m_count;
    // One factor uses the new mean and the other the old one, which keeps the sum exact without
    // storing samples. Adding 4 after 2 moves the mean to 3 and adds (4 - 3) * (4 - 2) = 2.
    m_squares += (seconds - m_mean) * (seconds - oldMean);
    m_recent[m_recentNext] = seconds;
    m_recentNext = (m_recentNext + 1) % kRecentSamples;
    if (m_recentCount < kRecentSamples)
        ++m_recentCount;
}

void paRoundtripStats::reset()
{
    *this = paRoundtripStats();
}

void paRoundtripStats::get(float blend, float* mean, float* deviation) const
{
    double recentMean = 0.0;
    double recentSquares = 0.0;
    // The ring fills from slot 0, so the first m_recentCount slots are the valid ones, and their
    // order does not affect the sums.
    for (int32_t i = 0; i < m_recentCount; ++i)
        recentMean += m_recent[i];
    if (m_recentCount > 0)
        recentMean /= m_recentCount;
    for (int32_t i = 0; i < m_recentCount; ++i)
        recentSquares += (m_recent[i] - recentMean) * (m_recent[i] - recentMean);
    const double recentDeviation = roundtripDeviation(recentSquares, m_recentCount);
    const double longDeviation = roundtripDeviation(m_squares, m_count);
    if (mean)
        *mean = float(m_mean + (recentMean - m_mean) * blend);
    if (deviation)
        *deviation = float(longDeviation + (recentDeviation - longDeviation) * blend);
}
