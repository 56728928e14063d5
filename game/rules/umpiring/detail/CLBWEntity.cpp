#include "game/rules/umpiring/detail/CLBWEntity.h"

#include "engine/core/math/geometry/CRange.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>
#include <cstring>
#include <tuple>

const vec3& CLBWEntity::getPredictedStumpHitPosition(bool* hitting) const
{
    const bool onTheFull = firstCollisionRecorded && !ballBounced;
    *hitting = onTheFull ? physicsHittingStumpsWithoutCracks : physicsHittingStumpsWithCracks;
    return onTheFull ? predictedStumpHitPositionWithoutCracks : predictedStumpHitPositionWithCracks;
}

void CLBWEntity::isInUmpiresCallArea(const CRange& heightRange, const CRange& lineRange, bool* inHeight,
                                     bool* inLine) const
{
    bool hitting = false;
    const vec3& p = getPredictedStumpHitPosition(&hitting);
    const float height = std::fabs(p.y);
    const float line = std::fabs(p.x);
    *inHeight = hitting && heightRange.min <= height && height <= heightRange.max;
    *inLine = hitting && lineRange.min <= line && line <= lineRange.max;
}

// ---------------------------------------------------------------- Lua class "CLBWEntity"

paLuaClassInfo g_CLBWEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLBWEntity, g_CLBWEntityRegistration);

namespace {

using LBWEntity = CLBWEntity;

std::tuple<vec3, bool> predicted(const LBWEntity& e)
{
    bool hitting = false;
    const vec3 p = e.getPredictedStumpHitPosition(&hitting);
    return {p, hitting};
}

std::tuple<bool, bool> inUmpiresCallArea(const LBWEntity& e, const CRange& height, const CRange& line)
{
    bool inHeight = false;
    bool inLine = false;
    e.isInUmpiresCallArea(height, line, &inHeight, &inLine);
    return {inHeight, inLine};
}

void lbwEntityCopyFrom(LBWEntity& e, const LBWEntity& other) { memmove(static_cast<void*>(&e), &other, sizeof e); }

#define TV_LBW_FIELD(name) .field(#name, &LBWEntity::name)

} // namespace

void luaRegisterCLBWEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_vec3Registration);
    luaBeginClass<LBWEntity>(scope, "CLBWEntity")
        .ownedConstructor<>()
        .fetchSize()
        .method("copy", &lbwEntityCopyFrom)
        .method("reset", &LBWEntity::reset)
        .method("getPredictedStumpHitPosition", &predicted)
        .method("isInUmpiresCallArea", &inUmpiresCallArea)
        TV_LBW_FIELD(bouncePosition) TV_LBW_FIELD(hitPadPosition) TV_LBW_FIELD(predictedStumpHitPositionWithCracks)
        TV_LBW_FIELD(predictedStumpHitPositionWithoutCracks) TV_LBW_FIELD(collisionTime)
        TV_LBW_FIELD(batsmanAttemptedShot) TV_LBW_FIELD(ballBounced) TV_LBW_FIELD(hitBatBeforePads)
        TV_LBW_FIELD(hitPads) TV_LBW_FIELD(hitGloves) TV_LBW_FIELD(shotPlayed) TV_LBW_FIELD(firstCollisionRecorded)
        TV_LBW_FIELD(predictionMade) TV_LBW_FIELD(physicsHittingStumpsWithCracks)
        TV_LBW_FIELD(physicsHittingStumpsWithoutCracks) TV_LBW_FIELD(batsmanIsRightHanded);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_LBW_FIELD
