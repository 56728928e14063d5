/*
 * Sums a braking distance and time over two phases of constant deceleration. estimateBraking picks
 * the gait and the speed where the phases meet, then calls addPhase for each phase on one shared
 * estimate.
 */
#include "game/characters/paBrakingEstimate.h"

#include "game/characters/CMovementConfig.h"

#include <cmath>

namespace {

// Adds the distance and time of slowing from `from` to `to` at deceleration a.
void addPhase(float from, float to, float a, paBrakingEstimate* estimate)
{
    // The negated comparisons also reject NaN, and a zero deceleration never reaches the
    // divisions.
    if (!(a > 0.0f) || !(from > to))
        return;
    // For example, 6 to 3 m/s at 6 m/s^2 adds (36 - 9) / 12 = 2.25 m and 0.5 s.
    estimate->distance += (from * from - to * to) / (2.0f * a);
    estimate->time += (from - to) / a;
}

} // namespace

paBrakingEstimate estimateBraking(const CMovementConfig* config, vec2 endFacing, vec2 moveDirection, vec2,
                                  vec2 velocity, const paBrakingRates& rates, float endSpeed,
                                  float urgency)
{
    paBrakingEstimate estimate;
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    if (!config || !(endSpeed < speed))
        return estimate;
    // The dot product is the cosine of the angle only if both vectors have unit length; 0.7071 is
    // cos 45 degrees.
    const bool strafing = endFacing.x * moveDirection.x + endFacing.y * moveDirection.y < 0.70710677f;
    const paBrakingRates::Gait& gait = strafing ? rates.strafing : rates.running;
    const float deceleration = gait.deceleration;
    const float lowSpeedOwn = gait.lowSpeedDeceleration;
    const float threshold = gait.lowSpeedThreshold;
    const float lowSpeedCalm =
        strafing ? config->strafe_deceleration_lowspeed_lowurgency : config->deceleration_lowspeed_lowurgency;
    const float lowSpeed = lowSpeedCalm + (lowSpeedOwn - lowSpeedCalm) * urgency;
    const float end = endSpeed > 0.0f ? endSpeed : 0.0f;
    // With threshold 3 and end speed 4 the split is 4, which leaves the low-speed phase empty.
    const float split = threshold > end ? threshold : end;
    addPhase(speed, split, deceleration, &estimate);
    // A start below the split, say 2 against 3, adds nothing above and brakes from 2 here.
    addPhase(speed < split ? speed : split, end, lowSpeed, &estimate);
    return estimate;
}
