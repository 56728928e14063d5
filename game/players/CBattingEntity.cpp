#include "game/players/CBattingEntity.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/panet/marshal/paMarshalMembers.h"
#include "game/players/paRecordProperties.h"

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

using B = CBattingEntity;
using S = CStrikeParams;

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

// An optional value: nil when absent; nil clears the value and the byte.
template <class R, class T, CRecordOptional<T> R::*M>
paLuaOptional<T> getOptional(const R& record)
{
    paLuaOptional<T> result;
    result.present = (record.*M).present != 0;
    result.value = (record.*M).value;
    return result;
}
template <class R, class T, CRecordOptional<T> R::*M>
void setOptional(R& record, paLuaOptional<T> value)
{
    record.*M = CRecordOptional<T>();
    if (value.present) {
        (record.*M).value = value.value;
        (record.*M).present = 1;
    }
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
    return paPermanentNames::idOf(text, int32_t(length));
}
template <uint32_t S::*M>
paLuaPushed getName(const S& record, lua_State* L)
{
    return pushName(L, record.*M);
}
template <uint32_t S::*M>
void setName(S& record, paLuaChecked<nameId> id)
{
    record.*M = id.value;
}
paLuaPushed getLeaveBranch(const S& record, lua_State* L)
{
    if (!record.leaveBranchAnimation.present) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    return pushName(L, record.leaveBranchAnimation.value);
}
void setLeaveBranch(S& record, paLuaChecked<nameId> id)
{
    record.leaveBranchAnimation = CRecordOptional<uint32_t>();
    if (id.value != 0) {
        record.leaveBranchAnimation.value = id.value;
        record.leaveBranchAnimation.present = 1;
    }
}

int32_t battingFetchSize() { return int32_t(sizeof(B)); }
int32_t strikeFetchSize() { return int32_t(sizeof(S)); }
void copyBatting(B& b, const B& other) { b = other; }
void clearBatting(B& b) { b.clear(); }
void resetBatting(B& b) { b.reset(); }
bool wasCleanHit(const B& b) { return b.wasCleanHit(); }
void copyStrike(S& s, const S& other) { s = other; }
void clearStrike(S& s) { s.clear(); }

void registerEnum(lua_State* L, paLuaClassInfo* info, const char* name, const char* const* names, int32_t count)
{
    paLuaEnumBuilder e;
    luaBeginEnum(L, e, info, name);
    for (int32_t i = 0; i < count; ++i)
        e.addValue(i, names[i]);
    e.setCount(count);
    e.close();
}

} // namespace

#define TV_OPTIONAL_NAME(R, N, name)                                                                            \
    .property(#name, &getOptionalName<R, N, &R::name, &R::name##Present>,                                       \
              &setOptionalName<R, N, &R::name, &R::name##Present>)
#define TV_OPTIONAL(R, T, name) .property(#name, &getOptional<R, T, &R::name>, &setOptional<R, T, &R::name>)
#define TV_INTERNED(name) .property(#name, &getName<&S::name>, &setName<&S::name>)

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
    registerEnum(L, &g_CreasePositionClassInfo, "CreasePosition", kCrease, CreasePosition_Count);
    registerEnum(L, &g_StumpPositionClassInfo, "StumpPosition", kStump, StumpPosition_Count);
    registerEnum(L, &g_CConnectionTypeClassInfo, "CConnectionType", kConnection, CConnectionType_Count);
    registerEnum(L, &g_EBatEdgeClassInfo, "EBatEdge", kEdge, EBatEdge_Count);

    luaBeginValueClass<B>(scope, "CBattingEntity", 0, luaConstructValue<B>)
        TV_BOOL_FIELD(B, valid)
        TV_BOOL_FIELD(B, ballLeft)
        TV_BOOL_FIELD(B, connectedWithBall)
        TV_BOOL_FIELD(B, possibleThinEdge)
        TV_BOOL_FIELD(B, thinEdge)
        TV_BOOL_FIELD(B, edge)
        TV_BOOL_FIELD(B, reactedToHit)
        .field("collisionThickness", &B::collisionThickness)
        .field("footPlacementError", &B::footPlacementError)
        TV_ENUM_FIELD(B, CConnectionType, connectionType)
        .field("connectionPosition", &B::connectionPosition)
        .field("connectionTime", &B::connectionTime)
        TV_ID_FIELD(B, strikerId)
        .field("aggression", &B::aggression)
        .field("defensiveness", &B::defensiveness)
        TV_ENUM_FIELD(B, StumpPosition, rightHandedStageLeftStumpPosition)
        TV_ENUM_FIELD(B, StumpPosition, rightHandedStageRightStumpPosition)
        TV_ENUM_FIELD(B, StumpPosition, leftHandedStageLeftStumpPosition)
        TV_ENUM_FIELD(B, StumpPosition, leftHandedStageRightStumpPosition)
        TV_ENUM_FIELD(B, CreasePosition, rightHandedStageLeftCreasePosition)
        TV_ENUM_FIELD(B, CreasePosition, rightHandedStageRightCreasePosition)
        TV_ENUM_FIELD(B, CreasePosition, leftHandedStageLeftCreasePosition)
        TV_ENUM_FIELD(B, CreasePosition, leftHandedStageRightCreasePosition)
        TV_OPTIONAL_NAME(B, 10, inputTiming)
        TV_OPTIONAL_NAME(B, 32, hitOnBodyPart)
        .field("hitAtTime", &B::hitAtTime)
        TV_NAME_FIELD(B, 64, shotName)
        TV_BOOL_FIELD(B, nonStrikerHasBackedUp)
        .function("getFetchSize", &battingFetchSize)
        .method("copy", &copyBatting)
        .method("clear", &clearBatting)
        .method("reset", &resetBatting)
        .method("wasCleanHit", &wasCleanHit);

    luaBeginValueClass<S>(scope, "CStrikeParams", 0, luaConstructValue<S>)
        .field("directionOfPlay", &S::directionOfPlay)
        TV_BOOL_FIELD(S, strikerIsRightHanded)
        TV_BOOL_FIELD(S, ballBowled)
        TV_OPTIONAL(S, int32_t, ballWidthIndex)
        TV_OPTIONAL(S, int32_t, ballHeightIndex)
        TV_OPTIONAL(S, int32_t, gridIndex)
        .field("footStickInputIndex", &S::footStickInputIndex)
        .field("lineInputValue", &S::lineInputValue)
        TV_BOOL_FIELD(S, footInputRegistered)
        TV_BOOL_FIELD(S, inputAccurate)
        TV_BOOL_FIELD(S, shotReplaced)
        TV_BOOL_FIELD(S, autoFootPlacement)
        .field("validShotsForGridPosition", &S::validShotsForGridPosition)
        .field("shotStickInputIndex", &S::shotStickInputIndex)
        .field("shotStickInputAngle", &S::shotStickInputAngle)
        .field("shotInputDirection", &S::shotInputDirection)
        .field("footInputDirection", &S::footInputDirection)
        TV_INTERNED(leaveAnimation)
        .property("leaveBranchAnimation", &getLeaveBranch, &setLeaveBranch)
        TV_INTERNED(inputShot)
        TV_BOOL_FIELD(S, inputShotIsPriorityShot)
        TV_INTERNED(shotType)
        TV_INTERNED(mentalityType)
        .field("intersectionPoint", &S::intersectionPoint)
        .field("ballPositionAtHitTime", &S::ballPositionAtHitTime)
        .field("randomSeed", &S::randomSeed)
        .field("batPositionVector", &S::batPositionVector)
        .field("batNormalVector", &S::batNormalVector)
        TV_ENUM_FIELD(S, CConnectionType, connectionType)
        TV_INTERNED(inputTiming)
        TV_INTERNED(lookupInputTiming)
        .field("timingError", &S::timingError)
        TV_ENUM_FIELD(S, EBatEdge, edge)
        .field("edgeThickness", &S::edgeThickness)
        .field("lineInputError", &S::lineInputError)
        TV_OPTIONAL(S, float, defensiveAmount)
        TV_OPTIONAL(S, float, aggressiveAmount)
        TV_OPTIONAL(S, float, strengthBasedOnDesireAmount)
        .field("connectionTime", &S::connectionTime)
        .field("intersectionOrientation", &S::intersectionOrientation)
        .field("intersectionVelocity", &S::intersectionVelocity)
        .field("intersectionAngularVelocity", &S::intersectionAngularVelocity)
        TV_OPTIONAL(S, vec2, shotDirection)
        .field("ballBouncePosition", &S::ballBouncePosition)
        .field("ballBounceTime", &S::ballBounceTime)
        .field("planePosition", &S::planePosition)
        TV_INTERNED(shotModifier)
        .field("defensiveMultiplier", &S::defensiveMultiplier)
        .field("aggressiveMultiplier", &S::aggressiveMultiplier)
        .field("normalMultiplier", &S::normalMultiplier)
        .field("unorthodoxMultiplier", &S::unorthodoxMultiplier)
        .field("bowlQualityMultiplier", &S::bowlQualityMultiplier)
        TV_OPTIONAL(S, float, shotQuality)
        TV_BOOL_FIELD(S, hitOnFullToss)
        TV_BOOL_FIELD(S, bowlCouldHitStumps)
        TV_BOOL_FIELD(S, strikeCouldHitStumps)
        TV_BOOL_FIELD(S, canBeCaught)
        TV_INTERNED(droppedModifier)
        TV_BOOL_FIELD(S, widenedShotInput)
        TV_BOOL_FIELD(S, dropGridChecking)
        TV_BOOL_FIELD(S, noBatPositionVector)
        TV_BOOL_FIELD(S, generatedMissSample)
        TV_BOOL_FIELD(S, humanStriker)
        TV_BOOL_FIELD(S, validShotExistsForInputAndGrid)
        TV_GUID_FIELD(S, bowlingDisposalGuid)
        .function("getFetchSize", &strikeFetchSize)
        .method("copy", &copyStrike)
        .method("clear", &clearStrike);
}
