#include "engine/panet/codec/paQuantise.h"

#include "engine/panet/codec/detail/paExtended.h"

#include <cmath>
#include <cstring>

namespace {
// The 80-bit extended arithmetic these grids were first defined in, done in
// integers (paExtended), so every machine computes the same steps: float
// steps would differ (0.1f lies above 0.1, so -250..250 at 0.1 has 4,999
// steps, not 5,000), and long double is 80 bits on x86-64 but 128 on aarch64.
uint64_t computeStepCount(float min, float max, float resolution)
{
    // A grid with no steps or an unusable resolution has the single step 0:
    // an infinite or undefined quotient, or one below 1.
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(resolution) || resolution == 0.0f)
        return 0;
    const paExtended steps =
        (paExtended::fromFloat(max) - paExtended::fromFloat(min)) / paExtended::fromFloat(resolution);
    if (compare(steps, paExtended::fromUInt64(1)) < 0)
        return 0;
    uint64_t count = UINT64_MAX;
    if (compare(steps, paExtended::fromUInt64(UINT64_MAX)) >= 0 || !steps.truncToUInt64(&count))
        return UINT64_MAX;
    return count;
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
    // steps > 0: min, max and their span are finite and the span not zero.
    // (steps x 2 x (v - min) / span + 1) x 0.5, rounded as 80 bits round.
    const paExtended min = paExtended::fromFloat(range.min);
    const paExtended span = paExtended::fromFloat(range.max) - min;
    const paExtended twice = paExtended::fromUInt64(steps) * paExtended::fromUInt64(2);
    paExtended half = (twice * (paExtended::fromFloat(v) - min)) / span + paExtended::fromUInt64(1);
    --half.exponent; // x 0.5, exact
    uint64_t s = steps;
    if (!half.truncToUInt64(&s) || s > steps)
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
    const paExtended min = paExtended::fromFloat(range.min);
    const paExtended span = paExtended::fromFloat(range.max) - min;
    return (min + span * (paExtended::fromUInt64(step) / paExtended::fromUInt64(steps))).toFloat();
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
