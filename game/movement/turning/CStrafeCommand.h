#pragma once
// Sidesteps a player: a fixed facing, and a fixed travel direction and
// speed, as given (finite numbers only).
#include "game/movement/shared/paMovementCommandKind.h"

class CStrafeCommand;
PA_LUA_CLASS(CStrafeCommand, g_CStrafeCommandClassInfo);

class CStrafeCommand final : public paMovementCommandKind<CStrafeCommand> {
public:
    static constexpr const char* kInstanceName = "StrafeCommand";
    static constexpr const char* kFactoryName = "kuStrafeCommand";

    CStrafeCommand() = default;
    CStrafeCommand(vec2 direction, vec2 facing, float speed) : facing(facing), direction(direction), speed(speed) {}
    CStrafeCommand(paLuaId, paLuaAny, vec2 direction, vec2 facing, float speed);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    bool serialiseFields(paSerialiser& s);

    vec2 facing{};
    vec2 direction{};
    float speed = 0;
};

extern int32_t g_CStrafeCommandRegistration;
void luaRegisterCStrafeCommand(paLuaTableScope& scope);
