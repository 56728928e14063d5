#pragma once
// The settings of practice in the nets: which side bats, the bowler and
// batter practised against, how the net bowler bowls and where it aims, and
// the practice's flags. A 64-byte fetch record in game state; the practice
// scripts read and write it, and raise and clear `dirty`.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum CTrainingSkill : int32_t {
    kTrainingSkill_VeryPoor = 0,
    kTrainingSkill_Poor = 1,
    kTrainingSkill_Average = 2,
    kTrainingSkill_Good = 3,
    kTrainingSkill_VeryGood = 4,
};
// Starts at -1; its Count is the number of names (9), not the largest value + 1.
enum CTrainingDeliveryType : int32_t {
    kTrainingDelivery_InSwing = -1,
    kTrainingDelivery_Seam = 0,
    kTrainingDelivery_OutSwing = 1,
    kTrainingDelivery_RandomPace = 2,
    kTrainingDelivery_LegSpin = 3,
    kTrainingDelivery_OffSpin = 4,
    kTrainingDelivery_Orthodox = 5,
    kTrainingDelivery_Unorthodox = 6,
    kTrainingDelivery_RandomSpin = 7,
};
enum CTrainingWicketSide : int32_t { kTrainingWicket_OverWicket = 0, kTrainingWicket_AroundWicket = 1 };
enum CTrainingLineAndLength : int32_t {
    kTrainingLine_Short = 0,
    kTrainingLine_Good = 1,
    kTrainingLine_Full = 2,
    kTrainingLine_Marker = 3,
    kTrainingLine_Random = 4,
};
enum CTrainingSpeed : int32_t { kTrainingSpeed_Fixed = 0, kTrainingSpeed_Random = 1 };

struct CTrainingEntity {
    static constexpr int32_t kFetchSize = 64;

    vec2 netTrainingBowlingTarget;          // ground point (x, z)
    int32_t battingSide = 2;                // read by the scripts
    int32_t bowlerType = 0;                 // BowlerTypes: BowlerTypeFast
    int32_t bowlerHandedness = 2;           // CHandEnum: Right
    int32_t bowlerSkill = kTrainingSkill_Average;
    int32_t batsmanMentality = 3;           // PlayerMentality: Opportunist
    int32_t batsmanHandedness = 2;          // CHandEnum: Right
    int32_t difficulty = 2;                 // CDifficultyLevel: medium
    int32_t deliveryType = kTrainingDelivery_RandomPace;
    int32_t batsmanSkill = kTrainingSkill_Average;
    int32_t wicketSide = kTrainingWicket_OverWicket;
    int32_t lineAndLength = kTrainingLine_Random;
    int32_t speed = kTrainingSpeed_Random;
    bool haveShownUserControlsHelp = false;
    bool netTrainingTargetLocked = false;
    bool trainingActive = false;
    bool nets = false;
    bool dirty = false;
    uint8_t unused[3] = {}; // zero, so that equal records hash alike

    // Every field back to its value when new.
    void reset() { *this = CTrainingEntity(); }
};

static_assert(sizeof(CTrainingEntity) == CTrainingEntity::kFetchSize && offsetof(CTrainingEntity, battingSide) == 8 &&
                  offsetof(CTrainingEntity, speed) == 52 && offsetof(CTrainingEntity, dirty) == 60 &&
                  std::is_trivially_copyable_v<CTrainingEntity>,
              "training entity layout");

PA_LUA_VALUE_CLASS(CTrainingSkill, g_CTrainingSkillClassInfo);
PA_LUA_VALUE_CLASS(CTrainingDeliveryType, g_CTrainingDeliveryTypeClassInfo);
PA_LUA_VALUE_CLASS(CTrainingWicketSide, g_CTrainingWicketSideClassInfo);
PA_LUA_VALUE_CLASS(CTrainingLineAndLength, g_CTrainingLineAndLengthClassInfo);
PA_LUA_VALUE_CLASS(CTrainingSpeed, g_CTrainingSpeedClassInfo);
PA_LUA_VALUE_CLASS(CTrainingEntity, g_CTrainingEntityClassInfo);
// Binds "CTrainingEntity" and its five enums, after CDifficultyModifier's
// registration (which binds CDifficultyLevel).
extern int32_t g_CTrainingEntityRegistration;
void luaRegisterCTrainingEntity(paLuaTableScope& scope);
