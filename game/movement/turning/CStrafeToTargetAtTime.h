#pragma once
// Keeps a facing while a player arrives at a point exactly at a given time.
// A zero facing keeps the player's current facing.
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CStrafeToTargetAtTime;
PA_LUA_CLASS(CStrafeToTargetAtTime, g_CStrafeToTargetAtTimeClassInfo);

class CStrafeToTargetAtTime final : public paMovementCommandKind<CStrafeToTargetAtTime> {
public:
    static constexpr const char* kInstanceName = "StrafeToTarget";
    static constexpr const char* kFactoryName = "kuStrafeToTargetAtTime";

    CStrafeToTargetAtTime() = default;
    CStrafeToTargetAtTime(vec2 facing, vec2 target, Time targetTime, const paString& idlePolicyName);
    CStrafeToTargetAtTime(paLuaId, paLuaAny, vec2 facing, vec2 target, Time targetTime,
                          paLuaOptional<paString> idlePolicyName);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    bool serialiseFields(paSerialiser& s);

    // A direction held on the position grid.
    paGroundPoint facing;
    paGroundPoint target;
    Time targetTime{};
    paOptionalString idlePolicy;
    uint8_t idleVariation = 0;
};

extern int32_t g_CStrafeToTargetAtTimeRegistration;
void luaRegisterCStrafeToTargetAtTime(paLuaTableScope& scope);
