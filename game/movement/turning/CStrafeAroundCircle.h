#pragma once
// Faces a centre and circles it at a radius in a chosen sense, pulled back
// to the circle in proportion to the radius error.
#include "game/movement/shared/paMovementCommandKind.h"
#include "game/movement/shared/paMovementGrids.h"

class CStrafeAroundCircle;
PA_LUA_CLASS(CStrafeAroundCircle, g_CStrafeAroundCircleClassInfo);

class CStrafeAroundCircle final : public paMovementCommandKind<CStrafeAroundCircle> {
public:
    static constexpr const char* kInstanceName = "StrafeAroundCircle";
    static constexpr const char* kFactoryName = "kuStrafeAroundCircle";

    CStrafeAroundCircle() = default;
    CStrafeAroundCircle(vec2 centre, float radius, float sense, float speed, const paString& idlePolicyName);
    CStrafeAroundCircle(paLuaId, paLuaAny, vec2 centre, float radius, float sense, float speed,
                        paLuaOptional<paString> idlePolicyName);

    void computeIntent(const CMovementCommandStep& step, CMovementIntent* intent) override;
    bool serialiseFields(paSerialiser& s);

    paGroundPoint centre;
    paGridStep radius;
    paGridStep sense;
    paGridStep speed;
    paOptionalString idlePolicy;
    uint8_t idleVariation = 0;
};

extern int32_t g_CStrafeAroundCircleRegistration;
void luaRegisterCStrafeAroundCircle(paLuaTableScope& scope);
