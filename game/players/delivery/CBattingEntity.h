#pragma once
// What the batting side knows about one delivery, in two fetch records
// without pointers: CBattingEntity, the striker's outcome (whether and how
// the bat met the ball, the stroke played and its input timing, and the
// batter's stance for each hand and side of the stage), and CStrikeParams,
// the making of one strike (stick inputs, the shot grid cell, the chosen and
// replaced shot, timing and line errors, the edge, the multipliers and the
// contact geometry). The scripts' stroke judgement fills them field by field;
// they are copied byte for byte into job buffers and game state.
//
// Conventions: bools are one byte, ids one byte with 128 for none, enums
// 32-bit, an optional is its value and then a presence byte, a fixed name is
// zero-padded text shorter than its field. CStrikeParams keeps its interned
// names as 32-bit ids of the permanent name table (paPermanentNames), not as
// pointers: a pointer would not fit the 4-byte fields on 64 bits, and the
// copies must be equal byte for byte on every machine. Equal texts give equal
// ids.
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "game/players/records/CRecordOptional.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/marshal/paMarshalTypes.h"
#include "game/sim/ids/CGuid.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum CreasePosition : int32_t {
    CreasePosition_Straddle = 0,
    CreasePosition_OnCrease = 1,
    CreasePosition_Forward = 2,
    CreasePosition_Count = 3,
};
enum StumpPosition : int32_t {
    StumpPosition_Leg = 0,
    StumpPosition_LegMiddle = 1,
    StumpPosition_Middle = 2,
    StumpPosition_MiddleOff = 3,
    StumpPosition_Off = 4,
    StumpPosition_Count = 5,
};
enum CConnectionType : int32_t {
    CConnectionType_None = 0,
    CConnectionType_TestSwing = 1,
    CConnectionType_Miss = 2,
    CConnectionType_Connect = 3,
    CConnectionType_Physics = 4,
    CConnectionType_Count = 5,
};
enum EBatEdge : int32_t {
    EBatEdge_None = 0,
    EBatEdge_Inside = 1,
    EBatEdge_Outside = 2,
    EBatEdge_Count = 3,
};

struct CBattingEntity {
    static constexpr int32_t kInputTimingSize = 10;
    static constexpr int32_t kBodyPartSize = 32;
    static constexpr int32_t kShotNameSize = 64;

    // Every byte set, the padding too: copies are compared byte for byte.
    CBattingEntity() { clear(); }

    uint8_t valid = 0;
    uint8_t ballLeft = 0;
    uint8_t connectedWithBall = 0;
    uint8_t possibleThinEdge = 0;
    uint8_t thinEdge = 0;
    uint8_t edge = 0;
    uint8_t reactedToHit = 0;
    float collisionThickness = 0.0f;
    float footPlacementError = 0.0f;
    int32_t connectionType = CConnectionType_None;
    vec3 connectionPosition;
    Time connectionTime;
    uint8_t strikerId = 0; // reads 0 after construction and clear, not none
    float aggression = 0.0f;
    float defensiveness = 0.0f;
    int32_t rightHandedStageLeftStumpPosition = StumpPosition_Leg;
    int32_t rightHandedStageRightStumpPosition = StumpPosition_Middle;
    int32_t leftHandedStageLeftStumpPosition = StumpPosition_Middle;
    int32_t leftHandedStageRightStumpPosition = StumpPosition_Leg;
    int32_t rightHandedStageLeftCreasePosition = CreasePosition_OnCrease;
    int32_t rightHandedStageRightCreasePosition = CreasePosition_OnCrease;
    int32_t leftHandedStageLeftCreasePosition = CreasePosition_OnCrease;
    int32_t leftHandedStageRightCreasePosition = CreasePosition_OnCrease;
    char inputTiming[kInputTimingSize] = {};
    uint8_t inputTimingPresent = 0;
    char hitOnBodyPart[kBodyPartSize] = {};
    uint8_t hitOnBodyPartPresent = 0;
    Time hitAtTime;
    char shotName[kShotNameSize] = {};
    uint8_t nonStrikerHasBackedUp = 0;

    // Every byte zero, then the stance defaults.
    void clear();
    // Every byte zero but the eight stance fields, which are kept.
    void reset();
    bool wasCleanHit() const { return connectionType == CConnectionType_Connect; }
};

struct CStrikeParams {
    CStrikeParams() { clear(); }

    vec2 directionOfPlay;
    uint8_t strikerIsRightHanded = 0;
    uint8_t ballBowled = 0;
    CRecordOptional<int32_t> ballWidthIndex;
    CRecordOptional<int32_t> ballHeightIndex;
    CRecordOptional<int32_t> gridIndex;
    int32_t footStickInputIndex = 0;
    float lineInputValue = 0.0f;
    uint8_t footInputRegistered = 0;
    uint8_t inputAccurate = 0;
    uint8_t shotReplaced = 0;
    uint8_t autoFootPlacement = 0;
    int32_t validShotsForGridPosition = 0;
    int32_t shotStickInputIndex = 0;
    float shotStickInputAngle = 0.0f;
    vec2 shotInputDirection;
    vec2 footInputDirection;
    uint32_t leaveAnimation = 0; // permanent name ids; 0 none
    CRecordOptional<uint32_t> leaveBranchAnimation;
    uint32_t inputShot = 0;
    uint8_t inputShotIsPriorityShot = 0;
    uint32_t shotType = 0;
    uint32_t mentalityType = 0;
    vec3 intersectionPoint;
    vec3 ballPositionAtHitTime;
    int32_t randomSeed = 0;
    vec3 batPositionVector;
    vec3 batNormalVector;
    int32_t connectionType = CConnectionType_None;
    uint32_t inputTiming = 0;
    uint32_t lookupInputTiming = 0;
    float timingError = 0.0f;
    int32_t edge = EBatEdge_None;
    float edgeThickness = 0.0f;
    float lineInputError = 0.0f;
    CRecordOptional<float> defensiveAmount;
    CRecordOptional<float> aggressiveAmount;
    CRecordOptional<float> strengthBasedOnDesireAmount;
    Time connectionTime;
    quat intersectionOrientation;
    vec3 intersectionVelocity;
    vec3 intersectionAngularVelocity;
    CRecordOptional<vec2> shotDirection;
    vec2 ballBouncePosition;
    Time ballBounceTime;
    vec3 planePosition;
    uint32_t shotModifier = 0;
    float defensiveMultiplier = 0.0f;
    float aggressiveMultiplier = 0.0f;
    float normalMultiplier = 0.0f;
    float unorthodoxMultiplier = 0.0f;
    float bowlQualityMultiplier = 0.0f;
    CRecordOptional<float> shotQuality;
    uint8_t hitOnFullToss = 0;
    uint8_t bowlCouldHitStumps = 0;
    uint8_t strikeCouldHitStumps = 0;
    uint8_t canBeCaught = 0;
    uint32_t droppedModifier = 0;
    uint8_t widenedShotInput = 0;
    uint8_t dropGridChecking = 0;
    uint8_t noBatPositionVector = 0;
    uint8_t generatedMissSample = 0;
    uint8_t humanStriker = 0;
    uint8_t validShotExistsForInputAndGrid = 0;
    CGuid bowlingDisposalGuid;

    // Every byte zero.
    void clear();
};

static_assert(std::is_trivially_copyable_v<CBattingEntity> && std::is_trivially_copyable_v<CStrikeParams>);
static_assert(sizeof(vec3) == 16 && alignof(vec3) == 4 && alignof(Time) == 8 && alignof(quat) == 4 &&
                  sizeof(CGuid) == 8 && alignof(CGuid) == 8,
              "the records' offsets assume these widths and alignments");
static_assert(offsetof(CBattingEntity, ballLeft) == 1 && offsetof(CBattingEntity, reactedToHit) == 6 &&
                  offsetof(CBattingEntity, collisionThickness) == 8 &&
                  offsetof(CBattingEntity, footPlacementError) == 12 &&
                  offsetof(CBattingEntity, connectionType) == 16 &&
                  offsetof(CBattingEntity, connectionPosition) == 20 &&
                  offsetof(CBattingEntity, connectionTime) == 40 && offsetof(CBattingEntity, strikerId) == 48 &&
                  offsetof(CBattingEntity, aggression) == 52 && offsetof(CBattingEntity, defensiveness) == 56 &&
                  offsetof(CBattingEntity, rightHandedStageLeftStumpPosition) == 60 &&
                  offsetof(CBattingEntity, leftHandedStageRightStumpPosition) == 72 &&
                  offsetof(CBattingEntity, rightHandedStageLeftCreasePosition) == 76 &&
                  offsetof(CBattingEntity, leftHandedStageRightCreasePosition) == 88 &&
                  offsetof(CBattingEntity, inputTiming) == 92 &&
                  offsetof(CBattingEntity, inputTimingPresent) == 102 &&
                  offsetof(CBattingEntity, hitOnBodyPart) == 103 &&
                  offsetof(CBattingEntity, hitOnBodyPartPresent) == 135 &&
                  offsetof(CBattingEntity, hitAtTime) == 136 && offsetof(CBattingEntity, shotName) == 144 &&
                  offsetof(CBattingEntity, nonStrikerHasBackedUp) == 208 && sizeof(CBattingEntity) == 216,
              "batting entity layout");
static_assert(offsetof(CStrikeParams, strikerIsRightHanded) == 8 && offsetof(CStrikeParams, ballBowled) == 9 &&
                  offsetof(CStrikeParams, ballWidthIndex) == 12 && offsetof(CStrikeParams, ballHeightIndex) == 20 &&
                  offsetof(CStrikeParams, gridIndex) == 28 && offsetof(CStrikeParams, footStickInputIndex) == 36 &&
                  offsetof(CStrikeParams, lineInputValue) == 40 &&
                  offsetof(CStrikeParams, footInputRegistered) == 44 &&
                  offsetof(CStrikeParams, autoFootPlacement) == 47 &&
                  offsetof(CStrikeParams, validShotsForGridPosition) == 48 &&
                  offsetof(CStrikeParams, shotStickInputIndex) == 52 &&
                  offsetof(CStrikeParams, shotStickInputAngle) == 56 &&
                  offsetof(CStrikeParams, shotInputDirection) == 60 &&
                  offsetof(CStrikeParams, footInputDirection) == 68 &&
                  offsetof(CStrikeParams, leaveAnimation) == 76 &&
                  offsetof(CStrikeParams, leaveBranchAnimation) == 80 && offsetof(CStrikeParams, inputShot) == 88 &&
                  offsetof(CStrikeParams, inputShotIsPriorityShot) == 92 && offsetof(CStrikeParams, shotType) == 96 &&
                  offsetof(CStrikeParams, mentalityType) == 100 &&
                  offsetof(CStrikeParams, intersectionPoint) == 104 &&
                  offsetof(CStrikeParams, ballPositionAtHitTime) == 120 &&
                  offsetof(CStrikeParams, randomSeed) == 136 && offsetof(CStrikeParams, batPositionVector) == 140 &&
                  offsetof(CStrikeParams, batNormalVector) == 156 &&
                  offsetof(CStrikeParams, connectionType) == 172 && offsetof(CStrikeParams, inputTiming) == 176 &&
                  offsetof(CStrikeParams, lookupInputTiming) == 180 &&
                  offsetof(CStrikeParams, timingError) == 184 && offsetof(CStrikeParams, edge) == 188 &&
                  offsetof(CStrikeParams, edgeThickness) == 192 && offsetof(CStrikeParams, lineInputError) == 196 &&
                  offsetof(CStrikeParams, defensiveAmount) == 200 &&
                  offsetof(CStrikeParams, aggressiveAmount) == 208 &&
                  offsetof(CStrikeParams, strengthBasedOnDesireAmount) == 216 &&
                  offsetof(CStrikeParams, connectionTime) == 224 &&
                  offsetof(CStrikeParams, intersectionOrientation) == 232 &&
                  offsetof(CStrikeParams, intersectionVelocity) == 248 &&
                  offsetof(CStrikeParams, intersectionAngularVelocity) == 264 &&
                  offsetof(CStrikeParams, shotDirection) == 280 &&
                  offsetof(CStrikeParams, ballBouncePosition) == 292 &&
                  offsetof(CStrikeParams, ballBounceTime) == 304 && offsetof(CStrikeParams, planePosition) == 312 &&
                  offsetof(CStrikeParams, shotModifier) == 328 &&
                  offsetof(CStrikeParams, defensiveMultiplier) == 332 &&
                  offsetof(CStrikeParams, bowlQualityMultiplier) == 348 &&
                  offsetof(CStrikeParams, shotQuality) == 352 && offsetof(CStrikeParams, hitOnFullToss) == 360 &&
                  offsetof(CStrikeParams, canBeCaught) == 363 && offsetof(CStrikeParams, droppedModifier) == 364 &&
                  offsetof(CStrikeParams, widenedShotInput) == 368 &&
                  offsetof(CStrikeParams, validShotExistsForInputAndGrid) == 373 &&
                  offsetof(CStrikeParams, bowlingDisposalGuid) == 376 && sizeof(CStrikeParams) == 384,
              "strike parameters layout");

// The simulation registry's coder of a CConnectionType: one value of 5.
bool serialiseConnectionTypeValue(paMarshalContext& context);

PA_LUA_VALUE_CLASS(CreasePosition, g_CreasePositionClassInfo);
PA_LUA_VALUE_CLASS(StumpPosition, g_StumpPositionClassInfo);
PA_LUA_VALUE_CLASS(CConnectionType, g_CConnectionTypeClassInfo);
PA_LUA_VALUE_CLASS(EBatEdge, g_EBatEdgeClassInfo);
PA_LUA_VALUE_CLASS(CBattingEntity, g_CBattingEntityClassInfo);
PA_LUA_VALUE_CLASS(CStrikeParams, g_CStrikeParamsClassInfo);
extern int32_t g_CBattingEntityRegistration;
// The enums "CreasePosition", "StumpPosition", "CConnectionType" and
// "EBatEdge" (enumerators and Count), and the records "CBattingEntity" and
// "CStrikeParams": every field a read-write property, getFetchSize, copy and
// clear (the batting entity also reset and wasCleanHit). Fixed names as long
// as their field or longer are an argument error.
void luaRegisterCBattingEntity(paLuaTableScope& scope);
