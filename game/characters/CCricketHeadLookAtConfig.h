#pragma once
// How a player's neck, head, eyes and eyelids follow a look-at target:
// limits, tilts, weights, blend rates and eye and eyelid multipliers, all 0
// until the scripts fill them. The character visual's head solver reads it.
#include "engine/luabind/paLuaClassInfo.h"

#define PA_HEAD_LOOK_AT_FIELDS(X) \
    X(lookAtYawMin) \
    X(lookAtYawMax) \
    X(lookAtPitchMin) \
    X(lookAtPitchMax) \
    X(neckVerticalTiltAngleDegrees) \
    X(headVerticalTiltAngleDegrees) \
    X(eyeVerticalTiltAngleDegrees) \
    X(referenceVerticalTiltAngleDegrees) \
    X(tiltUprightAfterCosAngle) \
    X(headPivotYOffset) \
    X(headPivotZOffset) \
    X(neckWeight) \
    X(headWeight) \
    X(eyeWeight) \
    X(lookToLerp) \
    X(lookAwayLerp) \
    X(eyeOutwardXAxisTranslationMultiplier) \
    X(eyeInwardXAxisTranslationMultiplier) \
    X(eyeLidUpYAxisTranslationMultiplier) \
    X(eyeLidDownYAxisTranslationMultiplier) \
    X(eyeLidOutwardXAxisTranslationMultiplier) \
    X(eyeLidInwardXAxisTranslationMultiplier) \
    X(eyeLidOutwardZAxisTranslationMultiplier) \
    X(eyeLidInwardZAxisTranslationMultiplier) \
    X(eyeLidUpZAxisTranslationMultiplier) \
    X(eyeLidDownZAxisTranslationMultiplier) \
    X(eyeLidOutwardYAxisRotationMultiplier) \
    X(eyeLidInwardYAxisRotationMultiplier) \
    X(eyeLidOutwardZAxisRotationMultiplier) \
    X(eyeLidInwardZAxisRotationMultiplier)

struct CCricketHeadLookAtConfig {
#define PA_HEAD_LOOK_AT_FIELD(name) float name = 0.0f;
    PA_HEAD_LOOK_AT_FIELDS(PA_HEAD_LOOK_AT_FIELD)
#undef PA_HEAD_LOOK_AT_FIELD
};
static_assert(sizeof(CCricketHeadLookAtConfig) == 30 * sizeof(float), "thirty floats");

PA_LUA_VALUE_CLASS(CCricketHeadLookAtConfig, g_CCricketHeadLookAtConfigClassInfo);
extern int32_t g_CCricketHeadLookAtConfigRegistration;
// "CCricketHeadLookAtConfig"(): the thirty numbers (read and write) and
// clone, a new copy.
void luaRegisterCCricketHeadLookAtConfig(paLuaTableScope& scope);
