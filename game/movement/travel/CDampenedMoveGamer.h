#pragma once
// Moves a player toward a destination that slides from one point to another
// over a time window, eased by an exponent (1 linear; above 1 it stays near
// the start longer; 0 jumps to the target at once).
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CDampenedMoveGamer;
PA_LUA_CLASS(CDampenedMoveGamer, g_CDampenedMoveGamerClassInfo);

class CDampenedMoveGamer final : public paMovementCommandKind<CDampenedMoveGamer> {
public:
    static constexpr const char* kInstanceName = "DampenedMoveGamer";
    static constexpr const char* kFactoryName = "paDampenedMoveGamer";

    CDampenedMoveGamer() = default;
    CDampenedMoveGamer(vec2 originalDestination, vec2 targetDestination, Time originalTime, Time targetTime,
                       float desiredSpeed);
    CDampenedMoveGamer(paLuaId, paLuaAny, vec2 originalDestination, vec2 targetDestination, Time originalTime,
                       Time targetTime, float desiredSpeed);

    // A player standing on its destination keeps its facing and stands.
    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    vec2 getCurrentDestination(Time time) const;

    bool serialiseFields(paSerialiser& s);

    paGroundPoint originalDestination;
    paGroundPoint targetDestination;
    Time originalTime{};
    Time targetTime{};
    paGridStep desiredSpeed;
    paGridStep dampeningFactor = paGridStep::of(1.0f, DAMPENING_GRID);
    paOptionalGridStep urgency;
};

extern int32_t g_CDampenedMoveGamerRegistration;
void luaRegisterCDampenedMoveGamer(paLuaTableScope& scope);
