#include "game/movement/shared/paMovementSteering.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/core/text/paTextUtil.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/paMovementKinematics.h"

#include <cmath>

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
    // Without a configuration or attributes there is nothing to brake with.
    if (!step.movementConfig || !step.movementAttributes)
        return 0.0f;
    float distance = 0.0f;
    slowDownTimeAndDistance(*step.movementConfig, endFacing, moveDirection, facing, velocity,
                            *step.movementAttributes, endSpeed, urgency, &distance);
    return distance;
}

int32_t batInRightHand(const CMovementCommandStep& step)
{
    const CAttachmentInfo* attachment = step.attachmentInfo;
    if (!attachment || !attachment->hasBatJoint())
        return 0;
    return compareStringsNoCase(paPermanentNames::textOf(attachment->batJointName), "righthand_batjoint") == 0 ? 1 : 0;
}
