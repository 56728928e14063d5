#pragma once
// Runs a player along a fixed direction at a fixed speed, as given (finite
// numbers only).
#include "game/movement/shared/paMovementCommandKind.h"

class CMoveHeading;
PA_LUA_CLASS(CMoveHeading, g_CMoveHeadingClassInfo);

class CMoveHeading final : public paMovementCommandKind<CMoveHeading> {
public:
    static constexpr const char* kInstanceName = "MoveHeading";
    static constexpr const char* kFactoryName = "kuMoveHeading";

    CMoveHeading() = default;
    CMoveHeading(vec2 direction, float speed) : direction(direction), speed(speed) {}
    CMoveHeading(paLuaId, paLuaAny, vec2 direction, float speed);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    bool serialiseFields(paSerialiser& s);

    vec2 direction{};
    float speed = 0;
};

extern int32_t g_CMoveHeadingRegistration;
void luaRegisterCMoveHeading(paLuaTableScope& scope);
