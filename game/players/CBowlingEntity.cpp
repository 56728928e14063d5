#include "game/players/CBowlingEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/paRecordProperties.h"

#include <cstring>

void CBowlingEntity::clear()
{
    memset(static_cast<void*>(this), 0, sizeof *this);
    memcpy(releasePointName, "InvalidString", sizeof "InvalidString");
    initialVelocityRotationQuat = quat(0.0f, 0.0f, 0.0f, 1.0f);
}

// ---------------------------------------------------------------- Lua class "CBowlingEntity"

paLuaClassInfo g_CBowlingEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBowlingEntity, g_CBowlingEntityRegistration);

namespace {

using C = CBowlingEntity;

int32_t fetchSize() { return C::kFetchSize; }
void copy(C& c, const C& other) { c = other; }
void clear(C& c) { c.clear(); }

paLuaOptional<float> seamOrientation(const C& c)
{
    paLuaOptional<float> result;
    result.present = c.seamOrientation.present != 0;
    result.value = c.seamOrientation.value;
    return result;
}
void setSeamOrientation(C& c, paLuaOptional<float> value)
{
    c.seamOrientation = CBowlingOptionalFloat();
    if (value.present) {
        c.seamOrientation.value = value.value;
        c.seamOrientation.present = 1;
    }
}

} // namespace

void luaRegisterCBowlingEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaRunClassRegistration(scope, g_vec3Registration);
    luaBeginValueClass<C>(scope, "CBowlingEntity", 0, luaConstructValue<C>)
        TV_GUID_FIELD(C, bowlGuid)
        .field("earliestAllowedBowlingTime", &C::earliestAllowedBowlingTime)
        .field("releaseTime", &C::releaseTime)
        .field("strikerLatestPossibleHitTime", &C::strikerLatestPossibleHitTime)
        TV_NAME_FIELD(C, 16, footPlacement)
        TV_NAME_FIELD(C, 16, lineName)
        TV_NAME_FIELD(C, 16, lengthName)
        TV_NAME_FIELD(C, 16, releasePointName)
        .field("initialVelocityRotationQuat", &C::initialVelocityRotationQuat)
        .field("footPlantPosition", &C::footPlantPosition)
        .field("bouncePosition", &C::bouncePosition)
        .field("angularVelocity", &C::angularVelocity)
        .field("predictedStumpPositionWithDeviation", &C::predictedStumpPositionWithDeviation)
        .field("predictedStumpPositionWithoutDeviation", &C::predictedStumpPositionWithoutDeviation)
        .field("bowlTarget", &C::bowlTarget)
        .field("startPosition", &C::startPosition)
        .field("spinLastModified", &C::spinLastModified)
        .property("seamOrientation", &seamOrientation, &setSeamOrientation)
        .field("bowlingPhase", &C::bowlingPhase)
        .field("bowlingZone", &C::bowlingZone)
        .field("spinDirection", &C::spinDirection)
        .field("bowlingType", &C::bowlingType)
        .field("bowlingSubType", &C::bowlingSubType)
        .field("secondarySpin", &C::secondarySpin)
        .field("spinInput", &C::spinInput)
        .field("bowlingLine", &C::bowlingLine)
        .field("bowlingSpeed", &C::bowlingSpeed)
        .field("spinPower", &C::spinPower)
        .field("finalSpinPower", &C::finalSpinPower)
        .field("bowlQuality", &C::bowlQuality)
        .field("edgeQuality", &C::edgeQuality)
        .field("swingDirectionValue", &C::swingDirectionValue)
        .field("seamDirectionValue", &C::seamDirectionValue)
        .field("initialSpeed", &C::initialSpeed)
        TV_ID_FIELD(C, bowlerId)
        TV_ID_FIELD(C, strikerId)
        TV_ID_FIELD(C, freeHitStrikerId)
        TV_BOOL_FIELD(C, footPlanted)
        TV_BOOL_FIELD(C, bowlQualityAnalysed)
        TV_BOOL_FIELD(C, noBallBowled)
        TV_BOOL_FIELD(C, actuallyNoBalled)
        TV_BOOL_FIELD(C, jumpMade)
        TV_BOOL_FIELD(C, frontFootNoBall)
        TV_BOOL_FIELD(C, bouncerNoBall)
        TV_BOOL_FIELD(C, bounceTwiceNoBall)
        TV_BOOL_FIELD(C, wideBowled)
        TV_BOOL_FIELD(C, side1BlockingBowler)
        TV_BOOL_FIELD(C, side2BlockingBowler)
        TV_BOOL_FIELD(C, wasPoorRelease)
        TV_BOOL_FIELD(C, isSlowerBall)
        TV_BOOL_FIELD(C, ballShined)
        TV_BOOL_FIELD(C, freeHitActive)
        TV_BOOL_FIELD(C, invalidFieldSelected)
        TV_BOOL_FIELD(C, failedToBowl)
        TV_BOOL_FIELD(C, hasBowledBall)
        TV_BOOL_FIELD(C, bowlCouldHitStumps)
        TV_BOOL_FIELD(C, physicsHittingStumpsWithDeviation)
        TV_BOOL_FIELD(C, physicsHittingStumpsWithoutDeviation)
        .method("copy", &copy)
        .method("clear", &clear)
        .function("getFetchSize", &fetchSize);
}
