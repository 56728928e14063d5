#include "game/movement/shared/paMovementSteering.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/core/text/paTextUtil.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/characters/paBrakingEstimate.h"
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/sim/movement/CMovementAttributes.h"

#include <cmath>
#include <cstring>

namespace {

int32_t quantityIndex(const char* name)
{
    for (int32_t i = 0; i < paMovementQuantities::kCount; ++i)
        if (strcmp(paMovementQuantities::kNames[i], name) == 0)
            return i;
    return -1;
}

paBrakingRates ratesOf(const CMovementAttributes* attributes)
{
    static const int32_t indices[6] = {
        quantityIndex("deceleration"),        quantityIndex("deceleration_lowspeed"),
        quantityIndex("lowspeed_acceleration_threshold"), quantityIndex("strafe_deceleration"),
        quantityIndex("strafe_deceleration_lowspeed"), quantityIndex("strafe_lowspeed_acceleration_threshold")};
    paBrakingRates rates;
    if (!attributes)
        return rates;
    float values[6];
    for (int32_t i = 0; i < 6; ++i)
        values[i] = indices[i] < 0 ? 0.0f : attributes->values[indices[i]];
    rates.running = {values[0], values[1], values[2]};
    rates.strafing = {values[3], values[4], values[5]};
    return rates;
}

} // namespace

vec2 directionToBall(const CMovementCommandStep& step, vec2 p, vec2 fallback)
{
    return unitOr({step.ballPosition.x - p.x, step.ballPosition.z - p.y}, fallback);
}

int8_t turnTowardBall(const CMovementCommandStep& step, vec2 p, vec2 f)
{
    const vec2 b = directionToBall(step, p, {0.0f, 0.0f});
    const float angle = paAtan2(b.y * f.x - b.x * f.y, f.x * b.x + f.y * b.y) * 57.295776f;
    return angle < 0.0f ? int8_t(-1) : int8_t(1);
}

float brakingDistance(const CMovementCommandStep& step, vec2 endFacing, vec2 moveDirection, vec2 facing,
                      vec2 velocity, float endSpeed, float urgency)
{
    return estimateBraking(step.movementConfig, endFacing, moveDirection, facing, velocity,
                           ratesOf(step.movementAttributes), endSpeed, urgency)
        .distance;
}

int32_t batInRightHand(const CMovementCommandStep& step)
{
    const CAttachmentInfo* attachment = step.attachmentInfo;
    if (!attachment || !attachment->hasBatJoint())
        return 0;
    return compareStringsNoCase(paPermanentNames::textOf(attachment->batJointName), "righthand_batjoint") == 0 ? 1 : 0;
}
