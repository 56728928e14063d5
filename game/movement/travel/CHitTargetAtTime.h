#pragma once
// Makes a player arrive at a point at a given time: its speed is the
// distance over the time left, held between limits, and it can aim to
// arrive at a chosen speed. Its arrival facing (faceAtTarget and its
// distance) stays on the machine that made it: the wire form leaves it out.
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CHitTargetAtTime;
PA_LUA_CLASS(CHitTargetAtTime, g_CHitTargetAtTimeClassInfo);

class CHitTargetAtTime final : public paMovementCommandKind<CHitTargetAtTime>, public paMovementPolicies {
public:
    static constexpr const char* kInstanceName = "HitTargetAtTime";
    static constexpr const char* kFactoryName = "kuHitTargetAtTime";

    CHitTargetAtTime() = default;
    // target must be finite.
    CHitTargetAtTime(vec2 target, Time targetTime) : target(target), targetTime(targetTime) {}
    CHitTargetAtTime(paLuaId, paLuaAny, vec2 target, Time targetTime);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    // From targetTime on.
    bool isAtTarget(const vec2&, Time time) const override { return !(time < targetTime); }

    bool serialiseFields(paSerialiser& s);

    vec2 target{};
    Time targetTime{};
    paOptionalGridStep minSpeed;
    paOptionalGridStep maxSpeed;
    vec2 faceAtTarget{};
    bool hasFaceAtTarget = false;
    paOptionalGridStep faceAtTargetDistance;
    paOptionalGridStep desiredTargetSpeed;
};

extern int32_t g_CHitTargetAtTimeRegistration;
void luaRegisterCHitTargetAtTime(paLuaTableScope& scope);
