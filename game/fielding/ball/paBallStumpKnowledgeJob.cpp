#include "game/fielding/ball/paBallStumpKnowledgeJob.h"

#include "engine/core/math/paVector.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"

namespace {

// The closest approach to the ground line z = lineZ between from and to; a
// time or position the ring does not give keeps what the record holds.
void closestToLine(const CBallTrajectory& ring, Time from, Time to, float lineZ, Time* time, vec3* position)
{
    Time t;
    if (!ring.closestTimeToLine(from, to, vec2(0.0f, lineZ), vec2(0.0f, 1.0f), &t))
        return;
    *time = t;
    vec3 p;
    if (ring.pos3At(t, &p))
        *position = p;
}

} // namespace

void computeBallStumpKnowledge(const CBoundaryConfig& ground, Time now, const CRuleDict& rules, const CBallInfo& ball,
                               const CBallTrajectoryKnowledge& rings, const CBallTrajectory& highRes,
                               CBallStumpKnowledge* out)
{
    float se = 0.0f;
    if (rings.isValid && rules.getFloat("strikerEnd", &se)) {
        const Time from = Time::max(now, highRes.tailTime());
        const Time to = highRes.headTime();
        const float line = ground.pitchLength * se * 0.5f;
        closestToLine(highRes, from, to, line, &out->strikerEndClosestTime, &out->strikerEndClosestPosition);
        closestToLine(highRes, from, to, -line, &out->nonStrikerEndClosestTime, &out->nonStrikerEndClosestPosition);
        return;
    }
    const vec3 here(ball.position.x, ball.height, ball.position.y);
    out->strikerEndClosestTime = now;
    out->nonStrikerEndClosestTime = now;
    out->strikerEndClosestPosition = here;
    out->nonStrikerEndClosestPosition = here;
}
