#include "game/players/delivery/CBowlingEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paRecordProperties.h"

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

using BowlingEntity = CBowlingEntity;

} // namespace

void luaRegisterCBowlingEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaRunClassRegistration(scope, g_vec3Registration);
    luaBeginValueClass<BowlingEntity>(scope, "CBowlingEntity", 0, luaConstructValue<BowlingEntity>)
        TV_GUID_FIELD(BowlingEntity, bowlGuid)
        .field("earliestAllowedBowlingTime", &BowlingEntity::earliestAllowedBowlingTime)
        .field("releaseTime", &BowlingEntity::releaseTime)
        .field("strikerLatestPossibleHitTime", &BowlingEntity::strikerLatestPossibleHitTime)
        TV_NAME_FIELD(BowlingEntity, 16, footPlacement)
        TV_NAME_FIELD(BowlingEntity, 16, lineName)
        TV_NAME_FIELD(BowlingEntity, 16, lengthName)
        TV_NAME_FIELD(BowlingEntity, 16, releasePointName)
        .field("initialVelocityRotationQuat", &BowlingEntity::initialVelocityRotationQuat)
        .field("footPlantPosition", &BowlingEntity::footPlantPosition)
        .field("bouncePosition", &BowlingEntity::bouncePosition)
        .field("angularVelocity", &BowlingEntity::angularVelocity)
        .field("predictedStumpPositionWithDeviation", &BowlingEntity::predictedStumpPositionWithDeviation)
        .field("predictedStumpPositionWithoutDeviation", &BowlingEntity::predictedStumpPositionWithoutDeviation)
        .field("bowlTarget", &BowlingEntity::bowlTarget)
        .field("startPosition", &BowlingEntity::startPosition)
        .field("spinLastModified", &BowlingEntity::spinLastModified)
        TV_OPTIONAL(BowlingEntity, float, seamOrientation)
        .field("bowlingPhase", &BowlingEntity::bowlingPhase)
        .field("bowlingZone", &BowlingEntity::bowlingZone)
        .field("spinDirection", &BowlingEntity::spinDirection)
        .field("bowlingType", &BowlingEntity::bowlingType)
        .field("bowlingSubType", &BowlingEntity::bowlingSubType)
        .field("secondarySpin", &BowlingEntity::secondarySpin)
        .field("spinInput", &BowlingEntity::spinInput)
        .field("bowlingLine", &BowlingEntity::bowlingLine)
        .field("bowlingSpeed", &BowlingEntity::bowlingSpeed)
        .field("spinPower", &BowlingEntity::spinPower)
        .field("finalSpinPower", &BowlingEntity::finalSpinPower)
        .field("bowlQuality", &BowlingEntity::bowlQuality)
        .field("edgeQuality", &BowlingEntity::edgeQuality)
        .field("swingDirectionValue", &BowlingEntity::swingDirectionValue)
        .field("seamDirectionValue", &BowlingEntity::seamDirectionValue)
        .field("initialSpeed", &BowlingEntity::initialSpeed)
        TV_ID_FIELD(BowlingEntity, bowlerId)
        TV_ID_FIELD(BowlingEntity, strikerId)
        TV_ID_FIELD(BowlingEntity, freeHitStrikerId)
        TV_BOOL_FIELD(BowlingEntity, footPlanted)
        TV_BOOL_FIELD(BowlingEntity, bowlQualityAnalysed)
        TV_BOOL_FIELD(BowlingEntity, noBallBowled)
        TV_BOOL_FIELD(BowlingEntity, actuallyNoBalled)
        TV_BOOL_FIELD(BowlingEntity, jumpMade)
        TV_BOOL_FIELD(BowlingEntity, frontFootNoBall)
        TV_BOOL_FIELD(BowlingEntity, bouncerNoBall)
        TV_BOOL_FIELD(BowlingEntity, bounceTwiceNoBall)
        TV_BOOL_FIELD(BowlingEntity, wideBowled)
        TV_BOOL_FIELD(BowlingEntity, side1BlockingBowler)
        TV_BOOL_FIELD(BowlingEntity, side2BlockingBowler)
        TV_BOOL_FIELD(BowlingEntity, wasPoorRelease)
        TV_BOOL_FIELD(BowlingEntity, isSlowerBall)
        TV_BOOL_FIELD(BowlingEntity, ballShined)
        TV_BOOL_FIELD(BowlingEntity, freeHitActive)
        TV_BOOL_FIELD(BowlingEntity, invalidFieldSelected)
        TV_BOOL_FIELD(BowlingEntity, failedToBowl)
        TV_BOOL_FIELD(BowlingEntity, hasBowledBall)
        TV_BOOL_FIELD(BowlingEntity, bowlCouldHitStumps)
        TV_BOOL_FIELD(BowlingEntity, physicsHittingStumpsWithDeviation)
        TV_BOOL_FIELD(BowlingEntity, physicsHittingStumpsWithoutDeviation)
        .assignment("copy")
        .method("clear", &BowlingEntity::clear)
        .fetchSize();
}
