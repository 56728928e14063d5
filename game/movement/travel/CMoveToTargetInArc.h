#pragma once
// Runs a player from an origin to a target along a cubic Bezier curve
// between a start time and an arrival time. The control points make a
// diagonal run first follow the ground's long axis (z) and then bend to the
// target, while a run along an axis stays straight.
//
// An arc with no length, no speed or no time to run (origin on the target,
// speed 0, or arrival at its start) goes straight to the target at once:
// blend 0 and curve fraction 1.
//
// Wire form: the eleven fields of the record, then faceBallDist as an
// optional distance, so a receiving machine computes the same motion.
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CMoveToTargetInArc;
PA_LUA_CLASS(CMoveToTargetInArc, g_CMoveToTargetInArcClassInfo);

class CMoveToTargetInArc final : public paMovementCommandKind<CMoveToTargetInArc> {
public:
    static constexpr const char* kInstanceName = "MoveToTargetInArc";
    static constexpr const char* kFactoryName = "paMoveToTargetInArc";

    CMoveToTargetInArc() = default;
    CMoveToTargetInArc(vec2 target, vec2 origin, Time startTime, Time endTime, float speed);
    CMoveToTargetInArc(paLuaId, paLuaAny, vec2 target, vec2 origin, Time startTime, Time endTime, float speed);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    // Within max(stopDist, 0.5) m of the target.
    bool isAtTarget(const vec2& position, Time time) const override;
    // The curve's point at a time (the stored, quantised points).
    vec2 targetAtTime(Time time) const;
    void setControlPoints(vec2 one, vec2 two);

    bool serialiseFields(paSerialiser& s);

    paGroundPoint origin;
    paGroundPoint target;
    paGroundPoint controlOne;
    paGroundPoint controlTwo;
    paGridStep speed;
    paOptionalGridStep stopDist;
    paOptionalGridStep slowDist;
    paOptionalGridStep faceBallDist;
    paOptionalString idlePolicy;
    Time startTime{};
    Time arrivalTime{};
};

extern int32_t g_CMoveToTargetInArcRegistration;
void luaRegisterCMoveToTargetInArc(paLuaTableScope& scope);
