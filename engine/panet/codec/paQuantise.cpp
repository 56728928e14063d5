#include "engine/panet/codec/paQuantise.h"

#include <cmath>
#include <cstring>

namespace {
// Extended precision throughout: single-precision steps would differ (0.1f
// lies above 0.1, so -250..250 at 0.1 has 4,999 steps, not 5,000).
uint64_t computeStepCount(float min, float max, float resolution)
{
    const long double steps = ((long double)max - (long double)min) / (long double)resolution;
    // A grid with no steps or an unusable resolution has the single step 0.
    if (!(steps >= 1.0L) || std::isinf(steps))
        return 0;
    if (steps >= 18446744073709551615.0L)
        return UINT64_MAX;
    return uint64_t(steps);
}

// Serialisers and quantisers ask for the same one or two grids value after
// value, and the extended-precision division costs more than the coding.
// The last grids seen on this thread are keyed by their exact bits, so a hit
// answers what computeStepCount answered for them.
struct StepCountMemo {
    uint32_t min, max, resolution;
    uint64_t steps;
    bool used;
};
constexpr int kMemoSlots = 2;
thread_local StepCountMemo t_memo[kMemoSlots];
thread_local int t_memoNext = 0;

uint32_t bitsOf(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}
} // namespace

uint64_t quantiseStepCount(float min, float max, float resolution)
{
    const uint32_t a = bitsOf(min), b = bitsOf(max), c = bitsOf(resolution);
    for (const StepCountMemo& m : t_memo)
        if (m.used && m.min == a && m.max == b && m.resolution == c)
            return m.steps;
    const uint64_t steps = computeStepCount(min, max, resolution);
    t_memo[t_memoNext] = {a, b, c, steps, true};
    t_memoNext = (t_memoNext + 1) % kMemoSlots;
    return steps;
}

uint64_t quantizeToRange(float value, const range1D& range)
{
    float v = value;
    if (std::isnan(v) || v < range.min)
        v = range.min;
    if (v > range.max)
        v = range.max;
    const uint64_t steps = quantiseStepCount(range.min, range.max, range.resolution);
    if (steps == 0)
        return 0;
    const long double min = range.min;
    const long double span = (long double)range.max - min;
    const long double half = (((long double)steps * 2.0L * ((long double)v - min)) / span + 1.0L) * 0.5L;
    uint64_t s = uint64_t(half);
    if (s > steps)
        s = steps;
    if (range.roundUp && v > dequantizeFromRange(s, range) && s < steps)
        ++s;
    return s;
}

float dequantizeFromRange(uint64_t step, const range1D& range)
{
    const uint64_t steps = quantiseStepCount(range.min, range.max, range.resolution);
    if (steps == 0)
        return range.min;
    const long double min = range.min;
    return float(min + ((long double)range.max - min) * ((long double)step / (long double)steps));
}

quantisedVec2 quantiseVec2(vec2 value, const range2D& range)
{
    return {quantizeToRange(value.x, {range.min.x, range.max.x, range.resolution.x, false}),
            quantizeToRange(value.y, {range.min.y, range.max.y, range.resolution.y, false})};
}

vec2 dequantiseVec2(quantisedVec2 steps, const range2D& range)
{
    return {dequantizeFromRange(steps.x, {range.min.x, range.max.x, range.resolution.x, false}),
            dequantizeFromRange(steps.y, {range.min.y, range.max.y, range.resolution.y, false})};
}
