#pragma once
// The records through which scripts plan the striker's footwork: the query's
// entry animation and wanted end state, the controller that runs the
// motion-query planner on them, and the condition a script keeps for when a
// striker's movement counts as done.
#include "engine/animation/clips/CHand.h"
#include "engine/core/time/paTime.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/locomotion/CLocomotionAnimation.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CAnimUnits;
class CLocomotionSequence;
class CMotionSet;
struct CMovementAttributes;

struct CMotionQueryState {
    vec2 position{0, 0};
    vec2 velocity{0, 0};
    vec2 facing{0, 0};
};

// A fixed-size record the engine may construct in place.
struct CMotionQueryParams {
    CLocomotionAnimation entryAnimation;
    CMotionQueryState targetState;
    int32_t hand = CHand_None;
    bool handPresent = false;
    float playerScale = 1.0f;
    float defaultBlendTime = 0.1f;
    CMovementAnimationUnits movementAnimUnits;
    float maxSpeed = 0.0f;
    bool maxSpeedPresent = false;
    Time queryTime{0};
};

// Plans the striker from the params' entry animation at `time` toward their
// target state into the sequence, with the units given here (not the
// params' own), urgency 1 and a facing distance of 1 m.
struct CStrikerMovementController {
    static void executeQuery(const CMotionQueryParams& params, const CMotionSet& motionSet,
                             const CMovementAttributes& attributes, const CMovementConfig& config,
                             const CMovementAnimationUnits& units, const CAnimUnits& animUnits, Time time,
                             CLocomotionSequence& sequence);
};

// Kept for the scripts, which evaluate it themselves; the y bounds are the
// second ground coordinate.
struct CStrikerMovementCondition {
    bool endPositionActive = false;
    bool endPositionActivePresent = false;
    bool satisfyEndPositionOnce = false;
    bool satisfyEndPositionOncePresent = false;
    float xCoordinateLessThan = 0.0f;
    bool xCoordinateLessThanPresent = false;
    float yCoordinateLessThan = 0.0f;
    bool yCoordinateLessThanPresent = false;
    float xCoordinateGreaterThan = 0.0f;
    bool xCoordinateGreaterThanPresent = false;
    float yCoordinateGreaterThan = 0.0f;
    bool yCoordinateGreaterThanPresent = false;
    bool endFacingActive = false;
    bool endFacingActivePresent = false;
    bool satisfyEndFacingOnce = false;
    bool satisfyEndFacingOncePresent = false;
    vec2 targetEndFacing{0, 0};
    bool targetEndFacingPresent = false;
    float endFacingToleranceAngle = 0.0f;
    bool endFacingToleranceAnglePresent = false;

    void addEndPosition();
    void addEndFacing(const vec2& facing, float toleranceAngle);
};

PA_LUA_VALUE_CLASS(CMotionQueryState, g_CMotionQueryStateClassInfo);
PA_LUA_VALUE_CLASS(CMotionQueryParams, g_CMotionQueryParamsClassInfo);
PA_LUA_VALUE_CLASS(CStrikerMovementController, g_CStrikerMovementControllerClassInfo);
PA_LUA_VALUE_CLASS(CStrikerMovementCondition, g_CStrikerMovementConditionClassInfo);
// The locomotion classes with the planner's: "CMotionStateContext" and the
// sequences, "CMotionQueryState", "CMotionQueryParams",
// "CStrikerMovementController", "CStrikerMovementCondition" and
// "CStrikerMovementInfo".
extern int32_t g_CStrikerMovementRegistration;
void luaRegisterCStrikerMovement(paLuaTableScope& scope);
