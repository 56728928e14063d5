#pragma once
// Runs a player round a centre, facing it, from a start point to an end
// point on a circle, slowing and stopping by the arc left to run.
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CMoveInCircleAroundPoint;
PA_LUA_CLASS(CMoveInCircleAroundPoint, g_CMoveInCircleAroundPointClassInfo);

class CMoveInCircleAroundPoint final : public paMovementCommandKind<CMoveInCircleAroundPoint> {
public:
    static constexpr const char* kInstanceName = "MoveInCircleAroundPoint";
    static constexpr const char* kFactoryName = "paMoveInCircleAroundPoint";

    CMoveInCircleAroundPoint() = default;
    CMoveInCircleAroundPoint(vec2 centre, float radius, vec2 start, vec2 end);
    CMoveInCircleAroundPoint(paLuaId, paLuaAny, vec2 centre, float radius, vec2 start, vec2 end);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    // The remaining arc at the position is at most stopDistance.
    bool isAtTarget(const vec2& position, Time time) const override;
    // Metres of circle left to run from p to the end; 0 once p has passed
    // the end on the side away from the start.
    float remainingArc(vec2 p) const;

    bool serialiseFields(paSerialiser& s);

    paGroundPoint centre;
    paGroundPoint end;
    paGroundPoint start;
    paGridStep radius;
    paGridStep speed;
    int32_t strafePolicy = -1;
    paString idlePolicy;
    bool idleWithPoseOffset = false;
    // Not quantised: finite only.
    float stopDistance = 0.2f;
    float slowDistance = 0;
    float slowSpeed = 0;
};

extern int32_t g_CMoveInCircleAroundPointRegistration;
void luaRegisterCMoveInCircleAroundPoint(paLuaTableScope& scope);
