#include "game/players/delivery/CTrainingEntity.h"

#include "engine/animation/props/CHandEnum.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/players/delivery/detail/BowlerTypes.h"
#include "game/players/delivery/detail/PlayerMentality.h"
#include "game/players/modifiers/CDifficultyModifier.h"

// ---------------------------------------------------------------- Lua class "CTrainingEntity"

paLuaClassInfo g_CTrainingSkillClassInfo;
paLuaClassInfo g_CTrainingDeliveryTypeClassInfo;
paLuaClassInfo g_CTrainingWicketSideClassInfo;
paLuaClassInfo g_CTrainingLineAndLengthClassInfo;
paLuaClassInfo g_CTrainingSpeedClassInfo;
paLuaClassInfo g_CTrainingEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTrainingEntity, g_CTrainingEntityRegistration);

namespace {

using T = CTrainingEntity;

// An enum field: stored as its 32-bit value, seen by scripts as E.
template <class E, int32_t T::*M>
E getEnum(const CTrainingEntity& entity)
{
    return E(entity.*M);
}
template <class E, int32_t T::*M>
void setEnum(CTrainingEntity& entity, E value)
{
    entity.*M = int32_t(value);
}

#define TV_TRAINING_ENUM(name, E) .property(#name, &getEnum<E, &T::name>, &setEnum<E, &T::name>)

} // namespace

void luaRegisterCTrainingEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CDifficultyModifierRegistration);
    luaRunClassRegistration(scope, g_BowlerTypesRegistration);
    luaRunClassRegistration(scope, g_PlayerMentalityRegistration);
    luaRunClassRegistration(scope, g_CHandEnumRegistration);

    lua_State* L = scope.state();
    static const char* const kSkills[] = {"VeryPoor", "Poor", "Average", "Good", "VeryGood"};
    luaAddEnum(L, &g_CTrainingSkillClassInfo, "CTrainingSkill", kSkills, 5);
    static const char* const kDeliveries[] = {"InSwing",  "Seam",     "OutSwing",   "RandomPace", "LegSpin",
                                              "OffSpin",  "Orthodox", "Unorthodox", "RandomSpin"};
    luaAddEnum(L, &g_CTrainingDeliveryTypeClassInfo, "CTrainingDeliveryType", kDeliveries, 9, kTrainingDelivery_InSwing);
    static const char* const kSides[] = {"OverWicket", "AroundWicket"};
    luaAddEnum(L, &g_CTrainingWicketSideClassInfo, "CTrainingWicketSide", kSides, 2);
    static const char* const kLines[] = {"Short", "Good", "Full", "Marker", "Random"};
    luaAddEnum(L, &g_CTrainingLineAndLengthClassInfo, "CTrainingLineAndLength", kLines, 5);
    static const char* const kSpeeds[] = {"Fixed", "Random"};
    luaAddEnum(L, &g_CTrainingSpeedClassInfo, "CTrainingSpeed", kSpeeds, 2);

    luaBeginValueClass<CTrainingEntity>(scope, "CTrainingEntity", 0, luaConstructValue<CTrainingEntity>)
        .field("netTrainingBowlingTarget", &T::netTrainingBowlingTarget)
        .field("battingSide", &T::battingSide)
        TV_TRAINING_ENUM(bowlerType, BowlerTypes)
        TV_TRAINING_ENUM(bowlerHandedness, CHandEnum)
        TV_TRAINING_ENUM(bowlerSkill, CTrainingSkill)
        TV_TRAINING_ENUM(batsmanMentality, PlayerMentality)
        TV_TRAINING_ENUM(batsmanHandedness, CHandEnum)
        TV_TRAINING_ENUM(difficulty, CDifficultyLevel)
        TV_TRAINING_ENUM(deliveryType, CTrainingDeliveryType)
        TV_TRAINING_ENUM(batsmanSkill, CTrainingSkill)
        TV_TRAINING_ENUM(wicketSide, CTrainingWicketSide)
        TV_TRAINING_ENUM(lineAndLength, CTrainingLineAndLength)
        TV_TRAINING_ENUM(speed, CTrainingSpeed)
        .field("haveShownUserControlsHelp", &T::haveShownUserControlsHelp)
        .field("netTrainingTargetLocked", &T::netTrainingTargetLocked)
        .field("trainingActive", &T::trainingActive)
        .field("nets", &T::nets)
        .field("dirty", &T::dirty)
        .assignment("copy")
        .method("reset", &CTrainingEntity::reset)
        .fetchSize();
}

// Unity builds compile this file with others: its macros end here.
#undef TV_TRAINING_ENUM
