#pragma once
// Makes a player stand, facing the ball or a point, and decides when the
// player is slow enough to idle (3 m/s unless set otherwise). The idle AI
// issues it natively with the idle policy it chose.
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CIdleCommand;
PA_LUA_CLASS(CIdleCommand, g_CIdleCommandClassInfo);

class CIdleCommand final : public paMovementCommandKind<CIdleCommand> {
public:
    static constexpr const char* kInstanceName = "IdleCommand";
    static constexpr const char* kFactoryName = "kuIdleCommand";

    // The decoder's blank; a made command draws its variation.
    CIdleCommand() = default;
    explicit CIdleCommand(const paString& idlePolicyName);
    CIdleCommand(paLuaId, paLuaAny);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    bool wantsToClobberMovementContext() const override { return wantToClobberMovementContext; }
    bool serialiseFields(paSerialiser& s);

    paOptionalString idlePolicy;
    paOptionalGroundPoint target;
    // Not quantised: finite only.
    float minSpeedToIdle = 3.0f;
    bool hasMinSpeedToIdle = true;
    bool faceBall = false;
    bool wantToClobberMovementContext = false;
    uint8_t idleVariation = 0;
};

extern int32_t g_CIdleCommandRegistration;
void luaRegisterCIdleCommand(paLuaTableScope& scope);
