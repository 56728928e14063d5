#include "game/players/delivery/CBattingEntity.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "game/players/records/paRecordProperties.h"

#include <cstring>

void CBattingEntity::clear()
{
    memset(static_cast<void*>(this), 0, sizeof *this);
    rightHandedStageLeftStumpPosition = StumpPosition_Leg;
    rightHandedStageRightStumpPosition = StumpPosition_Middle;
    leftHandedStageLeftStumpPosition = StumpPosition_Middle;
    leftHandedStageRightStumpPosition = StumpPosition_Leg;
    rightHandedStageLeftCreasePosition = CreasePosition_OnCrease;
    rightHandedStageRightCreasePosition = CreasePosition_OnCrease;
    leftHandedStageLeftCreasePosition = CreasePosition_OnCrease;
    leftHandedStageRightCreasePosition = CreasePosition_OnCrease;
}

void CBattingEntity::reset()
{
    int32_t stance[8];
    memcpy(stance, &rightHandedStageLeftStumpPosition, sizeof stance);
    memset(static_cast<void*>(this), 0, sizeof *this);
    memcpy(&rightHandedStageLeftStumpPosition, stance, sizeof stance);
}
static_assert(offsetof(CBattingEntity, leftHandedStageRightCreasePosition) ==
                  offsetof(CBattingEntity, rightHandedStageLeftStumpPosition) + 7 * 4,
              "reset keeps the eight stance fields as one run");

void CStrikeParams::clear() { memset(static_cast<void*>(this), 0, sizeof *this); }

bool serialiseConnectionTypeValue(paMarshalContext& context)
{
    return paMarshalEnumerator(context, &g_CConnectionTypeClassInfo, "CConnectionType", CConnectionType_Count);
}

// ---------------------------------------------------------------- Lua classes "CBattingEntity", "CStrikeParams"

paLuaClassInfo g_CreasePositionClassInfo;
paLuaClassInfo g_StumpPositionClassInfo;
paLuaClassInfo g_CConnectionTypeClassInfo;
paLuaClassInfo g_EBatEdgeClassInfo;
paLuaClassInfo g_CBattingEntityClassInfo;
paLuaClassInfo g_CStrikeParamsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBattingEntity, g_CBattingEntityRegistration);

namespace {

using BattingEntity = CBattingEntity;
using StrikeParams = CStrikeParams;

// An optional fixed name: the text, then its presence byte.
template <class R, int32_t N, char (R::*M)[N], uint8_t R::*P>
paLuaPushed getOptionalName(const R& record, lua_State* L)
{
    if (!(record.*P)) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    return paLuaPushed{luaPushFixedString(L, record.*M, N)};
}
template <class R, int32_t N, char (R::*M)[N], uint8_t R::*P>
void setOptionalName(R& record, paLuaOptional<paLuaChecked<luaCheckFixedName<N>>> name)
{
    if (name.present)
        memcpy(record.*M, name.value.value.text, size_t(N));
    else
        memset(record.*M, 0, size_t(N));
    record.*P = name.present ? 1 : 0;
}

// An interned name kept as its permanent id: nil for none.
paLuaPushed pushName(lua_State* L, uint32_t id)
{
    if (id == 0)
        lua_pushnil(L);
    else
        lua_pushstring(L, paPermanentNames::textOf(id));
    return paLuaPushed{1};
}
uint32_t nameId(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index))
        return 0;
    size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    return paPermanentNames::luaIdOf(L, text, int32_t(length));
}
template <uint32_t StrikeParams::*M>
paLuaPushed getName(const StrikeParams& record, lua_State* L)
{
    return pushName(L, record.*M);
}
template <uint32_t StrikeParams::*M>
void setName(StrikeParams& record, paLuaChecked<nameId> id)
{
    record.*M = id.value;
}
paLuaPushed getLeaveBranch(const StrikeParams& record, lua_State* L)
{
    if (!record.leaveBranchAnimation.present) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    return pushName(L, record.leaveBranchAnimation.value);
}
void setLeaveBranch(StrikeParams& record, paLuaChecked<nameId> id)
{
    record.leaveBranchAnimation = CRecordOptional<uint32_t>();
    if (id.value != 0) {
        record.leaveBranchAnimation.value = id.value;
        record.leaveBranchAnimation.present = 1;
    }
}

int32_t battingFetchSize() { return int32_t(sizeof(BattingEntity)); }
int32_t strikeFetchSize() { return int32_t(sizeof(StrikeParams)); }
bool wasCleanHit(const BattingEntity& b) { return b.wasCleanHit(); }

} // namespace

#define TV_OPTIONAL_NAME(R, N, name)                                                                            \
    .property(#name, &getOptionalName<R, N, &R::name, &R::name##Present>,                                       \
              &setOptionalName<R, N, &R::name, &R::name##Present>)
#define TV_INTERNED(name) .property(#name, &getName<&StrikeParams::name>, &setName<&StrikeParams::name>)

void luaRegisterCBattingEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaRunClassRegistration(scope, g_vec3Registration);
    lua_State* L = scope.state();
    // ORDER: each enum's values.
    static const char* const kCrease[] = {"Straddle", "OnCrease", "Forward"};
    static const char* const kStump[] = {"Leg", "LegMiddle", "Middle", "MiddleOff", "Off"};
    static const char* const kConnection[] = {"None", "TestSwing", "Miss", "Connect", "Physics"};
    static const char* const kEdge[] = {"None", "Inside", "Outside"};
    luaAddEnum(L, &g_CreasePositionClassInfo, "CreasePosition", kCrease, CreasePosition_Count);
    luaAddEnum(L, &g_StumpPositionClassInfo, "StumpPosition", kStump, StumpPosition_Count);
    luaAddEnum(L, &g_CConnectionTypeClassInfo, "CConnectionType", kConnection, CConnectionType_Count);
    luaAddEnum(L, &g_EBatEdgeClassInfo, "EBatEdge", kEdge, EBatEdge_Count);

    luaBeginValueClass<BattingEntity>(scope, "CBattingEntity", 0, luaConstructValue<BattingEntity>)
        TV_BOOL_FIELD(BattingEntity, valid)
        TV_BOOL_FIELD(BattingEntity, ballLeft)
        TV_BOOL_FIELD(BattingEntity, connectedWithBall)
        TV_BOOL_FIELD(BattingEntity, possibleThinEdge)
        TV_BOOL_FIELD(BattingEntity, thinEdge)
        TV_BOOL_FIELD(BattingEntity, edge)
        TV_BOOL_FIELD(BattingEntity, reactedToHit)
        .field("collisionThickness", &BattingEntity::collisionThickness)
        .field("footPlacementError", &BattingEntity::footPlacementError)
        TV_ENUM_FIELD(BattingEntity, CConnectionType, connectionType)
        .field("connectionPosition", &BattingEntity::connectionPosition)
        .field("connectionTime", &BattingEntity::connectionTime)
        TV_ID_FIELD(BattingEntity, strikerId)
        .field("aggression", &BattingEntity::aggression)
        .field("defensiveness", &BattingEntity::defensiveness)
        TV_ENUM_FIELD(BattingEntity, StumpPosition, rightHandedStageLeftStumpPosition)
        TV_ENUM_FIELD(BattingEntity, StumpPosition, rightHandedStageRightStumpPosition)
        TV_ENUM_FIELD(BattingEntity, StumpPosition, leftHandedStageLeftStumpPosition)
        TV_ENUM_FIELD(BattingEntity, StumpPosition, leftHandedStageRightStumpPosition)
        TV_ENUM_FIELD(BattingEntity, CreasePosition, rightHandedStageLeftCreasePosition)
        TV_ENUM_FIELD(BattingEntity, CreasePosition, rightHandedStageRightCreasePosition)
        TV_ENUM_FIELD(BattingEntity, CreasePosition, leftHandedStageLeftCreasePosition)
        TV_ENUM_FIELD(BattingEntity, CreasePosition, leftHandedStageRightCreasePosition)
        TV_OPTIONAL_NAME(BattingEntity, 10, inputTiming)
        TV_OPTIONAL_NAME(BattingEntity, 32, hitOnBodyPart)
        .field("hitAtTime", &BattingEntity::hitAtTime)
        TV_NAME_FIELD(BattingEntity, 64, shotName)
        TV_BOOL_FIELD(BattingEntity, nonStrikerHasBackedUp)
        .function("getFetchSize", &battingFetchSize)
        .assignment("copy")
        .method("clear", &BattingEntity::clear)
        .method("reset", &BattingEntity::reset)
        .method("wasCleanHit", &wasCleanHit);

    luaBeginValueClass<StrikeParams>(scope, "CStrikeParams", 0, luaConstructValue<StrikeParams>)
        .field("directionOfPlay", &StrikeParams::directionOfPlay)
        TV_BOOL_FIELD(StrikeParams, strikerIsRightHanded)
        TV_BOOL_FIELD(StrikeParams, ballBowled)
        TV_OPTIONAL(StrikeParams, int32_t, ballWidthIndex)
        TV_OPTIONAL(StrikeParams, int32_t, ballHeightIndex)
        TV_OPTIONAL(StrikeParams, int32_t, gridIndex)
        .field("footStickInputIndex", &StrikeParams::footStickInputIndex)
        .field("lineInputValue", &StrikeParams::lineInputValue)
        TV_BOOL_FIELD(StrikeParams, footInputRegistered)
        TV_BOOL_FIELD(StrikeParams, inputAccurate)
        TV_BOOL_FIELD(StrikeParams, shotReplaced)
        TV_BOOL_FIELD(StrikeParams, autoFootPlacement)
        .field("validShotsForGridPosition", &StrikeParams::validShotsForGridPosition)
        .field("shotStickInputIndex", &StrikeParams::shotStickInputIndex)
        .field("shotStickInputAngle", &StrikeParams::shotStickInputAngle)
        .field("shotInputDirection", &StrikeParams::shotInputDirection)
        .field("footInputDirection", &StrikeParams::footInputDirection)
        TV_INTERNED(leaveAnimation)
        .property("leaveBranchAnimation", &getLeaveBranch, &setLeaveBranch)
        TV_INTERNED(inputShot)
        TV_BOOL_FIELD(StrikeParams, inputShotIsPriorityShot)
        TV_INTERNED(shotType)
        TV_INTERNED(mentalityType)
        .field("intersectionPoint", &StrikeParams::intersectionPoint)
        .field("ballPositionAtHitTime", &StrikeParams::ballPositionAtHitTime)
        .field("randomSeed", &StrikeParams::randomSeed)
        .field("batPositionVector", &StrikeParams::batPositionVector)
        .field("batNormalVector", &StrikeParams::batNormalVector)
        TV_ENUM_FIELD(StrikeParams, CConnectionType, connectionType)
        TV_INTERNED(inputTiming)
        TV_INTERNED(lookupInputTiming)
        .field("timingError", &StrikeParams::timingError)
        TV_ENUM_FIELD(StrikeParams, EBatEdge, edge)
        .field("edgeThickness", &StrikeParams::edgeThickness)
        .field("lineInputError", &StrikeParams::lineInputError)
        TV_OPTIONAL(StrikeParams, float, defensiveAmount)
        TV_OPTIONAL(StrikeParams, float, aggressiveAmount)
        TV_OPTIONAL(StrikeParams, float, strengthBasedOnDesireAmount)
        .field("connectionTime", &StrikeParams::connectionTime)
        .field("intersectionOrientation", &StrikeParams::intersectionOrientation)
        .field("intersectionVelocity", &StrikeParams::intersectionVelocity)
        .field("intersectionAngularVelocity", &StrikeParams::intersectionAngularVelocity)
        TV_OPTIONAL(StrikeParams, vec2, shotDirection)
        .field("ballBouncePosition", &StrikeParams::ballBouncePosition)
        .field("ballBounceTime", &StrikeParams::ballBounceTime)
        .field("planePosition", &StrikeParams::planePosition)
        TV_INTERNED(shotModifier)
        .field("defensiveMultiplier", &StrikeParams::defensiveMultiplier)
        .field("aggressiveMultiplier", &StrikeParams::aggressiveMultiplier)
        .field("normalMultiplier", &StrikeParams::normalMultiplier)
        .field("unorthodoxMultiplier", &StrikeParams::unorthodoxMultiplier)
        .field("bowlQualityMultiplier", &StrikeParams::bowlQualityMultiplier)
        TV_OPTIONAL(StrikeParams, float, shotQuality)
        TV_BOOL_FIELD(StrikeParams, hitOnFullToss)
        TV_BOOL_FIELD(StrikeParams, bowlCouldHitStumps)
        TV_BOOL_FIELD(StrikeParams, strikeCouldHitStumps)
        TV_BOOL_FIELD(StrikeParams, canBeCaught)
        TV_INTERNED(droppedModifier)
        TV_BOOL_FIELD(StrikeParams, widenedShotInput)
        TV_BOOL_FIELD(StrikeParams, dropGridChecking)
        TV_BOOL_FIELD(StrikeParams, noBatPositionVector)
        TV_BOOL_FIELD(StrikeParams, generatedMissSample)
        TV_BOOL_FIELD(StrikeParams, humanStriker)
        TV_BOOL_FIELD(StrikeParams, validShotExistsForInputAndGrid)
        TV_GUID_FIELD(StrikeParams, bowlingDisposalGuid)
        .function("getFetchSize", &strikeFetchSize)
        .assignment("copy")
        .method("clear", &StrikeParams::clear);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_INTERNED
#undef TV_OPTIONAL_NAME
