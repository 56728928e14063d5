/*
 * Small helpers for movement commands that read a player's motion and top speed from a step and do
 * the vector, time and policy work, answering with a default or fallback where input is missing.
 */
#include "game/movement/shared/paMovementCommandKind.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "game/movement/shared/paMovementGrids.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/CMovementIntent.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <cmath>

bool serialiseLuaMovementCommand(paMarshalContext& context, const paLuaClassInfo* info)
{
    return serialiseLuaHeldObject<CMovementCommand>(context, info);
}

// Position with facing and velocity are read independently, so either may keep its default. The
// elementSize tests come before the casts, since a pool of smaller records would be read past its
// end.
paPlayerMotion readPlayerMotion(const CMovementCommandStep& step)
{
    paPlayerMotion motion;
    if (step.playerId >= 128)
        return motion;
    if (step.positionInfoPool && step.positionInfoPool->elementSize >= int32_t(sizeof(CPositionInfo)))
        if (const auto* info = static_cast<const CPositionInfo*>(step.positionInfoPool->find(step.playerId))) {
            motion.position = info->position;
            motion.facing = info->facing;
        }
    if (step.velocityInfoPool && step.velocityInfoPool->elementSize >= int32_t(sizeof(CVelocityInfo)))
        if (const auto* info = static_cast<const CVelocityInfo*>(step.velocityInfoPool->find(step.playerId)))
            motion.velocity = info->velocity;
    return motion;
}

float playerTopSpeed(const CMovementCommandStep& step)
{
    return step.movementAttributes ? step.movementAttributes->maxSpeed : 0.0f;
}

// The generator is seeded once and shared by all callers, so results depend on call order. Bits 8
// to 15 are kept: 0x12345678 gives 0x56.
uint8_t drawIdleVariation()
{
    static Random generator(0x1d1e);
    return uint8_t(generator.nextInt31() >> 8);
}

vec2 unitOr(vec2 v, vec2 fallback)
{
    const float length = length2(v);
    // Written as a negated comparison so that NaN takes the fallback too, along with zero and
    // infinity. {3, 4} becomes {0.6, 0.8}.
    if (!(length > 0.0f) || !std::isfinite(length))
        return fallback;
    return {v.x / length, v.y / length};
}

double secondsBetween(Time later, Time earlier)
{
    // Converted before subtracting, so a later time that is really earlier gives a negative
    // result.
    return (double(later.microseconds) - double(earlier.microseconds)) / 1000000.0;
}

void applyPolicies(const paMovementPolicies& policies, CMovementIntent* intent)
{
    // Values are copied even when absent, so check the matching has flag before using one.
    intent->idlePolicy = policies.idlePolicy.value;
    intent->hasIdlePolicy = policies.idlePolicy.present;
    intent->movePolicy = policies.movePolicy.value;
    intent->hasMovePolicy = policies.movePolicy.present;
    intent->strafePolicy = policies.strafePolicy.value;
    intent->hasStrafePolicy = policies.strafePolicy.present;
}
