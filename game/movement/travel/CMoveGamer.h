#pragma once
// Carries a gamer's steering for the player the gamer controls: a direction,
// a speed and a facing. Consecutive gamer commands share one command context
// when the new one asks to inherit it, so the locomotion carries on.
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CMoveGamer;
PA_LUA_CLASS(CMoveGamer, g_CMoveGamerClassInfo);

class CMoveGamer final : public paMovementCommandKind<CMoveGamer>, public paMovementPolicies {
public:
    static constexpr const char* kInstanceName = "MoveGamer";
    static constexpr const char* kFactoryName = "kuMoveGamer";

    CMoveGamer() = default;
    CMoveGamer(vec2 desiredDirection, vec2 facing, float desiredSpeed);
    CMoveGamer(paLuaId, paLuaAny, vec2 desiredDirection, vec2 facing, float desiredSpeed);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    bool inheritsPriorContext() const override { return inheritPriorContext; }
    bool isContextInheritable() const override { return true; }

    bool serialiseFields(paSerialiser& s);

    paGridStep desiredDirection;
    paGridStep desiredSpeed;
    paGridStep facing;
    paOptionalGridStep urgency;
    bool sprintPressed = false;
    // Kept on the machine that made it: not on the wire.
    bool isGamer = false;
    bool lead = false;
    bool inheritPriorContext = false;
    uint8_t idleVariation = 0;
};

// The stop rule of the gamer commands: a command asking for no speed idles a
// player slower than the configuration's gamerShouldStopSpeed.
void applyGamerStopRule(const CMovementCommandStep& step, vec2 velocity, float desiredSpeed, CMovementIntent* intent);

extern int32_t g_CMoveGamerRegistration;
void luaRegisterCMoveGamer(paLuaTableScope& scope);
