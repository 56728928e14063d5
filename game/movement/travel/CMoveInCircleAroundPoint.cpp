#include "game/movement/travel/CMoveInCircleAroundPoint.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paStreamCoder.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/sim/movement/CMovementIntent.h"

#include <cmath>

namespace {

float crossOf(vec2 a, vec2 b) { return a.y * b.x - a.x * b.y; }

} // namespace

CMoveInCircleAroundPoint::CMoveInCircleAroundPoint(vec2 centrePoint, float radiusValue, vec2 startPoint,
                                                   vec2 endPoint)
    : centre(paGroundPoint::of(centrePoint)), end(paGroundPoint::of(endPoint)), start(paGroundPoint::of(startPoint)),
      radius(paGridStep::of(radiusValue, DISTANCE_GRID))
{
}

CMoveInCircleAroundPoint::CMoveInCircleAroundPoint(paLuaId, paLuaAny, vec2 centrePoint, float radiusValue,
                                                   vec2 startPoint, vec2 endPoint)
    : CMoveInCircleAroundPoint(centrePoint, radiusValue, startPoint, endPoint)
{
}

float CMoveInCircleAroundPoint::remainingArc(vec2 p) const
{
    const vec2 c = centre.value();
    const vec2 e = end.value();
    const vec2 s = start.value();
    const vec2 zero{0.0f, 0.0f};
    const vec2 u = unitOr({p.x - c.x, p.y - c.y}, zero);
    const vec2 su = unitOr({s.x - c.x, s.y - c.y}, zero);
    const vec2 eu = unitOr({e.x - c.x, e.y - c.y}, zero);
    if (crossOf(eu, su) * crossOf(eu, u) < 0.0f)
        return 0.0f;
    const float cosine = clamp1(dot2(eu, u), -1.0f, 1.0f);
    return paAcos(cosine) * radius.value(DISTANCE_GRID);
}

bool CMoveInCircleAroundPoint::isAtTarget(const vec2& position, Time) const
{
    return remainingArc(position) <= stopDistance;
}

void CMoveInCircleAroundPoint::computeIntent(const CMovementCommandStep& step, CMovementIntent* intent)
{
    const paPlayerMotion player = readPlayerMotion(step);
    const vec2 c = centre.value();
    const vec2 e = end.value();
    const vec2 u = unitOr({player.position.x - c.x, player.position.y - c.y}, {0.0f, 0.0f});
    const vec2 eu = unitOr({e.x - c.x, e.y - c.y}, {0.0f, 0.0f});
    const float arc = remainingArc(player.position);
    const float runSpeed = arc < slowDistance ? slowSpeed : speed.value(SPEED_GRID);
    const float turn = paAtan2(u.y * eu.x - eu.y * u.x, eu.x * u.x + eu.y * u.y) * 57.295776f;
    const float sense = turn > 0.0f ? 1.0f : -1.0f;
    intent->facing = {-u.x, -u.y};
    intent->velocity = {u.y * sense * runSpeed, -u.x * sense * runSpeed};
    intent->idlePolicy = idlePolicy;
    intent->hasIdlePolicy = true;
    intent->strafePolicy = strafePolicy;
    intent->hasStrafePolicy = true;
    intent->canMove = false;
    intent->canStrafe = true;
    intent->allowIdleTurn = false;
    if (stopDistance > arc) {
        intent->idleNow = true;
        intent->idleDecided = true;
        if (idleWithPoseOffset) {
            intent->targetPosition = e;
            intent->hasTargetPosition = true;
        }
        intent->idleWithPoseOffset = idleWithPoseOffset;
    }
}

bool CMoveInCircleAroundPoint::serialiseFields(paSerialiser& s)
{
    serialiseGroundPoint(s, &centre);
    serialiseGroundPoint(s, &end);
    serialiseGroundPoint(s, &start);
    serialiseGridStep(s, &radius.step, DISTANCE_GRID);
    serialiseGridStep(s, &speed.step, SPEED_GRID);
    serialiseFiniteFloat(s, &slowDistance);
    serialiseFiniteFloat(s, &stopDistance);
    serialiseFiniteFloat(s, &slowSpeed);
    serialiseInt32(s, &strafePolicy);
    serialiseStringRaw(s, &idlePolicy);
    serialiseBool(s, &idleWithPoseOffset);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CMoveInCircleAroundPoint"

paLuaClassInfo g_CMoveInCircleAroundPointClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMoveInCircleAroundPoint, g_CMoveInCircleAroundPointRegistration);

namespace {

using MoveInCircleAroundPoint = CMoveInCircleAroundPoint;

void setSpeed(MoveInCircleAroundPoint& c, float value) { c.speed = paGridStep::of(value, SPEED_GRID); }
CAnimUnitRef strafePolicy(const MoveInCircleAroundPoint& c) { return {c.strafePolicy}; }
void setStrafePolicy(MoveInCircleAroundPoint& c, CAnimUnitRef ref) { c.strafePolicy = ref.animUnitIndex; }
paString idlePolicy(const MoveInCircleAroundPoint& c) { return c.idlePolicy; }
// The policy travels as a raw string, which peers read up to 127 characters.
paString checkIdlePolicy(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    if (length > size_t(paStreamCoder::kMaxStringLength))
        luaL_argerror(L, index, "an idle policy of at most 127 characters expected");
    return paString::fromChars(text, int32_t(length));
}
void setIdlePolicy(MoveInCircleAroundPoint& c, paLuaChecked<checkIdlePolicy> name) { c.idlePolicy = name.value; }
float stopDistance(const MoveInCircleAroundPoint& c) { return c.stopDistance; }
void setStopDistance(MoveInCircleAroundPoint& c, paLuaChecked<luaCheckFiniteNumber> value) { c.stopDistance = value; }
float slowDistance(const MoveInCircleAroundPoint& c) { return c.slowDistance; }
void setSlowDistance(MoveInCircleAroundPoint& c, paLuaChecked<luaCheckFiniteNumber> value) { c.slowDistance = value; }
float slowSpeed(const MoveInCircleAroundPoint& c) { return c.slowSpeed; }
void setSlowSpeed(MoveInCircleAroundPoint& c, paLuaChecked<luaCheckFiniteNumber> value) { c.slowSpeed = value; }

} // namespace

void luaRegisterCMoveInCircleAroundPoint(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<MoveInCircleAroundPoint, CMovementCommand>(scope, "CMoveInCircleAroundPoint")
        .handleConstructor<paLuaId, paLuaAny, vec2, float, vec2, vec2>()
        .property("speed", &paMovementLua::step<MoveInCircleAroundPoint, &MoveInCircleAroundPoint::speed, &SPEED_GRID>, &setSpeed)
        .property("strafePolicy", &strafePolicy, &setStrafePolicy)
        .property("idlePolicy", &idlePolicy, &setIdlePolicy)
        .property("idleWithPoseOffset", &paMovementLua::flag<MoveInCircleAroundPoint, &MoveInCircleAroundPoint::idleWithPoseOffset>, &paMovementLua::setFlag<MoveInCircleAroundPoint, &MoveInCircleAroundPoint::idleWithPoseOffset>)
        .property("stopDistance", &stopDistance, &setStopDistance)
        .property("slowDistance", &slowDistance, &setSlowDistance)
        .property("slowSpeed", &slowSpeed, &setSlowSpeed)
        .registerVtable(MoveInCircleAroundPoint());
}
