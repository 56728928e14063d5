#include "game/fielding/control/paAvoidanceSteering.h"

#include "engine/core/ids/CIdPool.h"
#include "engine/core/math/geometry/paIntersection.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/prediction/CPositionInfo.h"

namespace {

constexpr float kLookAhead = 10.0f;
constexpr float kMovingSpeed = 0.1f;
constexpr float kEdgeBand = 0.1f;

const CPositionInfo* positionOf(const CIdPool* pool, uint8_t id)
{
    return static_cast<const CPositionInfo*>(const_cast<CIdPool*>(pool)->find(id));
}

vec2 sub(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
vec2 add(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 scaled(vec2 v, float s) { return {v.x * s, v.y * s}; }
float dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
// The left-hand perpendicular (-z, x) of a ground direction.
vec2 perp(vec2 v) { return {-v.y, v.x}; }

} // namespace

paAvoidanceDetour computeAvoidancePoint(vec2 target, uint8_t playerId, float, const CIdPool* obstaclePool,
                                        const CIdPool* positionPool, const CIdPool* velocityPool)
{
    if (!obstaclePool || !positionPool)
        return {};
    const CPositionInfo* self = positionOf(positionPool, playerId);
    if (!self)
        return {};
    const vec2 p = self->position;
    float distance = 0.0f;
    const vec2 u = normlen2(sub(target, p), &distance);
    if (!(distance > 0.0f))
        return {};
    const vec2 ahead = add(p, scaled(u, distance < kLookAhead ? distance : kLookAhead));

    // 2. The nearest entry point; ties keep the first in pool order.
    int32_t best = -1;
    float bestDistance = 0.0f;
    vec2 entry{};
    const uint8_t* ids = obstaclePool->positionToId();
    for (int32_t at = 0; at < obstaclePool->count; ++at) {
        const uint8_t id = ids[at];
        const CPositionInfo* other = id == playerId ? nullptr : positionOf(positionPool, id);
        if (!other)
            continue;
        const auto* obstacle = static_cast<const CObstacle*>(obstaclePool->elementAt(at));
        vec2 crossings[2];
        if (lineSegmentVsCircle(p, ahead, other->position, obstacle->avoidanceRadius, crossings) == 0)
            continue;
        const float d = length2(sub(crossings[0], p));
        if (best < 0 || d < bestDistance) {
            best = at;
            bestDistance = d;
            entry = crossings[0];
        }
    }
    if (best < 0)
        return {};

    // 4.
    const uint8_t winner = ids[best];
    const CObstacle& obstacle = *static_cast<const CObstacle*>(obstaclePool->elementAt(best));
    const CPositionInfo& other = *positionOf(positionPool, winner);
    const vec2 m = other.position;
    const float r = obstacle.avoidanceRadius;
    const auto* velocity =
        velocityPool ? static_cast<const CVelocityInfo*>(const_cast<CIdPool*>(velocityPool)->find(winner)) : nullptr;
    const vec2 v = velocity ? velocity->velocity : vec2{};
    const float f = length2(sub(p, m));
    float side;
    if (obstacle.movable && length2(v) > kMovingSpeed) {
        const vec2 across = perp(other.facing);
        side = dot(sub(p, m), across) > 0.0f && dot(sub(entry, m), across) > 0.0f ? -1.0f : 1.0f;
    } else {
        side = dot(sub(m, p), perp(u)) > 0.0f ? -1.0f : 1.0f;
    }
    const float clearance = r + 0.5f * (1.0f - 0.1f * f);

    // 5. Well inside the circle: sideways from the centre, when the entry lies ahead.
    if (f < r - kEdgeBand) {
        // f > 0 here: a centre on the player makes the product 0.
        if (!(dot(sub(entry, p), sub(m, p)) > 0.0f))
            return {};
        const vec2 n = scaled(sub(m, p), 1.0f / f);
        const vec2 q = perp(n);
        const float t = dot(sub(entry, m), q) > 0.0f ? 1.0f : -1.0f;
        return {add(m, scaled(q, t * clearance)), true};
    }
    // 6. Outside: round the obstacle on side s.
    if (f - r > kEdgeBand) {
        float length = 0.0f;
        const vec2 w = normlen2(sub(add(m, scaled(perp(u), side * r)), p), &length);
        if (!(length > 0.0f))
            return {};
        return {add(m, scaled(perp(w), side * clearance)), true};
    }
    // 7. Within 0.1 m of the edge.
    return {};
}
