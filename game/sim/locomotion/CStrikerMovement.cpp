/*
 * Turns a script's request for the striker's footwork into a motion query and exposes the request,
 * controller and condition records to Lua. A script's call passes through a wrapper that rejects
 * non-finite numbers, then reaches the controller, which copies the request into the planner's
 * arguments and runs the planner on the caller's sequence. Optional values travel as a value plus
 * a Present flag, and that flag decides whether a value counts. The condition record is only
 * filled in here. Registration runs the classes this one builds on before binding its own.
 */
#include "game/sim/locomotion/CStrikerMovement.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/locomotion/CLocomotionSequence.h"
#include "game/sim/locomotion/CMotionQuery.h"
#include "game/sim/locomotion/CStrikerMovementInfo.h"
#include "game/sim/movement/CMovementAttributes.h"

// Keeps nothing between calls: the start context, the output context and the arguments are all
// locals, and the sequence is the one object handed back to the caller. The numbers are not
// checked here, so a C++ caller must pass finite ones itself; the Lua path does so in
// executeQueryLua.
void CStrikerMovementController::executeQuery(const CMotionQueryParams& params, const CMotionSet& motionSet,
                                              const CMovementAttributes& attributes, const CMovementConfig& config,
                                              const CMovementAnimationUnits& units, const CAnimUnits& animUnits,
                                              Time time, CLocomotionSequence& sequence)
{
    CMotionStateContext start;
    // Planning starts where the entry animation ends, so its end position, facing and velocity
    // become the start state, while the clock comes from the time argument and not from the
    // params' queryTime.
    start.animation = params.entryAnimation;
    start.position = params.entryAnimation.endPos;
    start.facing = params.entryAnimation.endFacing;
    start.velocity = params.entryAnimation.endVelocity;
    start.time = time;
    CMotionStateContext out;
    CMotionQueryArgs args;
    // The arguments hold plain pointers to these locals and to the caller's objects, so they are
    // good only for the duration of the runMotionQuery call below.
    args.out = &out;
    args.start = &start;
    args.targetPosition = params.targetState.position;
    args.targetFacing = params.targetState.facing;
    args.facingDistance = 1.0f;
    args.targetVelocity = params.targetState.velocity;
    // Without the flag the argument keeps its own default; copying regardless would pass the
    // record's 0 as a real speed limit.
    if (params.maxSpeedPresent)
        args.maxSpeed = params.maxSpeed;
    args.attributes = &attributes;
    args.config = &config;
    args.units = &units;
    args.motionSet = &motionSet;
    args.animUnits = &animUnits;
    args.urgency = 1.0f;
    args.sequence = &sequence;
    if (params.handPresent)
        args.hand = CHand(params.hand);
    args.playerScale = params.playerScale;
    args.defaultBlendTime = params.defaultBlendTime;
    runMotionQuery(args);
}

// Sets each value together with its Present flag, so that a reader can tell a deliberate false
// from a value never set. Calling it again changes nothing.
void CStrikerMovementCondition::addEndPosition()
{
    endPositionActive = true;
    endPositionActivePresent = true;
    satisfyEndPositionOnce = false;
    satisfyEndPositionOncePresent = true;
}

// A later call replaces the earlier facing and tolerance, as there is room for one. Both are
// stored exactly as given, without normalising or range checks. Unlike the end position, the
// facing is marked to be satisfied once.
void CStrikerMovementCondition::addEndFacing(const vec2& facing, float toleranceAngle)
{
    targetEndFacing = facing;
    targetEndFacingPresent = true;
    endFacingActive = true;
    endFacingActivePresent = true;
    satisfyEndFacingOnce = true;
    satisfyEndFacingOncePresent = true;
    endFacingToleranceAngle = toleranceAngle;
    endFacingToleranceAnglePresent = true;
}

// ---------------------------------------------------------------- Lua classes "CMotionQueryState", "CMotionQueryParams", "CStrikerMovementController", "CStrikerMovementCondition"

paLuaClassInfo g_CMotionQueryStateClassInfo;
paLuaClassInfo g_CMotionQueryParamsClassInfo;
paLuaClassInfo g_CStrikerMovementControllerClassInfo;
paLuaClassInfo g_CStrikerMovementConditionClassInfo;
// Ties the registration function to the id that other registrations can pass to
// luaRunClassRegistration, as the function below does for the classes it needs.
PA_LUA_REGISTRATION(luaRegisterCStrikerMovement, g_CStrikerMovementRegistration);

namespace {

using State = CMotionQueryState;
using Params = CMotionQueryParams;
using Condition = CStrikerMovementCondition;

// Infinity minus infinity and NaN minus NaN are both NaN, which equals nothing, so the test fails
// for them; 3.5 - 3.5 is 0 and passes. It relies on strict floating-point rules: a build that
// assumes finite math could fold it to true.
bool strikerFinite(float x) { return x - x == 0.0f; }
bool strikerFinite(const vec2& v) { return strikerFinite(v.x) && strikerFinite(v.y); }

void setState(State& s, const State& other) { s = other; }

paLuaOptional<CHand> paramsHand(const Params& p) { return {CHand(p.hand), p.handPresent}; }
// A value outside the three hands stores None.
void setParamsHand(Params& p, paLuaOptional<CHand> hand)
{
    // The flag follows whether a value was given, not whether it was in range: CHand_None + 1
    // leaves handPresent true with None stored, while an absent value clears the flag and also
    // stores None.
    p.handPresent = hand.present;
    // The range test needs CHand_Left to stay the lowest enumerator and CHand_None the highest.
    p.hand = hand.present && hand.value >= CHand_Left && hand.value <= CHand_None ? hand.value : CHand_None;
}
void setAnimUnits(Params& p, const CMovementAnimationUnits& units) { p.movementAnimUnits = units; }
// Returned by value, so changing the clone's own fields leaves the source record as it was.
Params cloneParams(const Params& p) { return p; }

// Hand-checked before the planner runs: a script's value that is not finite
// is named here rather than planned with.
void executeQueryLua(CStrikerMovementController&, lua_State* L, const Params& params, const CMotionSet& motionSet,
                     const CMovementAttributes& attributes, const CMovementConfig& config,
                     const CMovementAnimationUnits& units, const CAnimUnits& animUnits, Time time,
                     CLocomotionSequence& sequence)
{
    // Every check is evaluated while the table is built, and table order decides which field is
    // named when several fail. An absent maxSpeed passes whatever it holds, because the controller
    // won't read it. A new float that the controller reads needs a row here.
    const struct {
        const char* name;
        bool finite;
    } fields[] = {
        {"entryAnimation.endPos", strikerFinite(params.entryAnimation.endPos)},
        {"entryAnimation.endFacing", strikerFinite(params.entryAnimation.endFacing)},
        {"entryAnimation.endVelocity", strikerFinite(params.entryAnimation.endVelocity)},
        {"targetState.position", strikerFinite(params.targetState.position)},
        {"targetState.facing", strikerFinite(params.targetState.facing)},
        {"targetState.velocity", strikerFinite(params.targetState.velocity)},
        {"playerScale", strikerFinite(params.playerScale)},
        {"defaultBlendTime", strikerFinite(params.defaultBlendTime)},
        {"maxSpeed", !params.maxSpeedPresent || strikerFinite(params.maxSpeed)},
    };
    // luaL_error does not return, so the first bad field ends the call before the sequence is
    // touched. The table holds only pointers and bools, so nothing is left undestroyed if the
    // error unwinds by longjmp.
    for (const auto& field : fields)
        if (!field.finite)
            luaL_error(L, "CStrikerMovementController:executeQuery: the params' %s is not finite", field.name);
    CStrikerMovementController::executeQuery(params, motionSet, attributes, config, units, animUnits, time, sequence);
}

} // namespace

void luaRegisterCStrikerMovement(paLuaTableScope& scope)
{
    // These cover types that the bindings below use as fields or arguments, such as the hand, the
    // motion set and the anim units, so they run first.
    luaRunClassRegistration(scope, g_CLocomotionRegistration);
    luaRunClassRegistration(scope, g_CHandRegistration);
    luaRunClassRegistration(scope, g_CMovementConfigRegistration);
    luaRunClassRegistration(scope, g_CMovementAttributesRegistration);
    luaRunClassRegistration(scope, g_CMotionSetRegistration);
    luaRunClassRegistration(scope, g_CAnimUnitsRegistration);
    luaBeginValueClass<State>(scope, "CMotionQueryState")
        .defaultConstructed()
        .field("position", &State::position)
        .field("velocity", &State::velocity)
        .field("facing", &State::facing)
        .method("set", &setState);
    // The hand has its own accessor pair because it is stored as an integer and range-checked on
    // write; maxSpeed goes through the flagged helpers, which are given both the value and its
    // Present flag.
    luaBeginValueClass<Params>(scope, "CMotionQueryParams")
        .defaultConstructed()
        .property("entryAnimation", &luaMemberViewOf<Params, &Params::entryAnimation>,
                  &luaSetMemberCopy<Params, &Params::entryAnimation>)
        .property("targetState", &luaMemberViewOf<Params, &Params::targetState>,
                  &luaSetMemberCopy<Params, &Params::targetState>)
        .property("movementAnimUnits", &luaMemberViewOf<Params, &Params::movementAnimUnits>,
                  &luaSetMemberCopy<Params, &Params::movementAnimUnits>)
        .property("hand", &paramsHand, &setParamsHand)
        .field("playerScale", &Params::playerScale)
        .field("defaultBlendTime", &Params::defaultBlendTime)
        .property("maxSpeed", &luaFlaggedOf<Params, &Params::maxSpeed, &Params::maxSpeedPresent>,
                  &luaSetFlagged<Params, &Params::maxSpeed, &Params::maxSpeedPresent>)
        .field("queryTime", &Params::queryTime)
        .method("setAnimUnits", &setAnimUnits)
        .method("clone", &cloneParams);
    luaBeginValueClass<CStrikerMovementController>(scope, "CStrikerMovementController")
        .defaultConstructed()
        .method("executeQuery", &executeQueryLua);
    // The four coordinate bounds have getters and setters, while the facing values are bound with
    // getters alone, so a script sets them through addEndFacing, which keeps them and their flags
    // in step.
    luaBeginValueClass<Condition>(scope, "CStrikerMovementCondition")
        .defaultConstructed()
        .property("xCoordinateLessThan", &luaFlaggedOf<Condition, &Condition::xCoordinateLessThan, &Condition::xCoordinateLessThanPresent>,
                  &luaSetFlagged<Condition, &Condition::xCoordinateLessThan, &Condition::xCoordinateLessThanPresent>)
        .property("yCoordinateLessThan", &luaFlaggedOf<Condition, &Condition::yCoordinateLessThan, &Condition::yCoordinateLessThanPresent>,
                  &luaSetFlagged<Condition, &Condition::yCoordinateLessThan, &Condition::yCoordinateLessThanPresent>)
        .property("xCoordinateGreaterThan", &luaFlaggedOf<Condition, &Condition::xCoordinateGreaterThan, &Condition::xCoordinateGreaterThanPresent>,
                  &luaSetFlagged<Condition, &Condition::xCoordinateGreaterThan, &Condition::xCoordinateGreaterThanPresent>)
        .property("yCoordinateGreaterThan", &luaFlaggedOf<Condition, &Condition::yCoordinateGreaterThan, &Condition::yCoordinateGreaterThanPresent>,
                  &luaSetFlagged<Condition, &Condition::yCoordinateGreaterThan, &Condition::yCoordinateGreaterThanPresent>)
        .property("endFacingActive", &luaFlaggedOf<Condition, &Condition::endFacingActive, &Condition::endFacingActivePresent>)
        .property("satisfyEndFacingOnce", &luaFlaggedOf<Condition, &Condition::satisfyEndFacingOnce, &Condition::satisfyEndFacingOncePresent>)
        .property("targetEndFacing", &luaFlaggedOf<Condition, &Condition::targetEndFacing, &Condition::targetEndFacingPresent>)
        .property("endFacingToleranceAngle", &luaFlaggedOf<Condition, &Condition::endFacingToleranceAngle, &Condition::endFacingToleranceAnglePresent>)
        .method("addEndPosition", &Condition::addEndPosition)
        .method("addEndFacing", &Condition::addEndFacing);
    luaRunClassRegistration(scope, g_CStrikerMovementInfoRegistration);
}
