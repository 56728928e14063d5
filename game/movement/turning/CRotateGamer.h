#pragma once
// Turns a player on the spot to a facing.
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CRotateGamer;
PA_LUA_CLASS(CRotateGamer, g_CRotateGamerClassInfo);

class CRotateGamer final : public paMovementCommandKind<CRotateGamer> {
public:
    static constexpr const char* kInstanceName = "RotateGamer";
    static constexpr const char* kFactoryName = "kuRotateGamer";

    CRotateGamer() = default;
    CRotateGamer(vec2 facing, const paString& idlePolicyName);
    CRotateGamer(paLuaId, paLuaAny, vec2 facing, paLuaOptional<paString> idlePolicyName);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    bool serialiseFields(paSerialiser& s);

    paGridStep facing;
    paOptionalString idlePolicy;
    uint8_t idleVariation = 0;
};

extern int32_t g_CRotateGamerRegistration;
void luaRegisterCRotateGamer(paLuaTableScope& scope);
