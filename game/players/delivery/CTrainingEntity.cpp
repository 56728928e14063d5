#include "game/players/delivery/CTrainingEntity.h"

#include "engine/animation/props/CHandEnum.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/players/delivery/BowlerTypes.h"
#include "game/players/delivery/PlayerMentality.h"
#include "game/players/modifiers/CDifficultyModifier.h"

// ---------------------------------------------------------------- Lua class "CTrainingEntity"

paLuaClassInfo g_CTrainingSkillClassInfo;
paLuaClassInfo g_CTrainingDeliveryTypeClassInfo;
paLuaClassInfo g_CTrainingWicketSideClassInfo;
paLuaClassInfo g_CTrainingLineAndLengthClassInfo;
paLuaClassInfo g_CTrainingSpeedClassInfo;
paLuaClassInfo g_CTrainingEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTrainingEntity, g_CTrainingEntityRegistration);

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

    using T = CTrainingEntity;
    luaBeginValueClass<T>(scope, "CTrainingEntity", 0, luaConstructValue<T>)
        .field("netTrainingBowlingTarget", &T::netTrainingBowlingTarget)
        .field("battingSide", &T::battingSide)
        .enumField<BowlerTypes, &T::bowlerType>("bowlerType")
        .enumField<CHandEnum, &T::bowlerHandedness>("bowlerHandedness")
        .enumField<CTrainingSkill, &T::bowlerSkill>("bowlerSkill")
        .enumField<PlayerMentality, &T::batsmanMentality>("batsmanMentality")
        .enumField<CHandEnum, &T::batsmanHandedness>("batsmanHandedness")
        .enumField<CDifficultyLevel, &T::difficulty>("difficulty")
        .enumField<CTrainingDeliveryType, &T::deliveryType>("deliveryType")
        .enumField<CTrainingSkill, &T::batsmanSkill>("batsmanSkill")
        .enumField<CTrainingWicketSide, &T::wicketSide>("wicketSide")
        .enumField<CTrainingLineAndLength, &T::lineAndLength>("lineAndLength")
        .enumField<CTrainingSpeed, &T::speed>("speed")
        .field("haveShownUserControlsHelp", &T::haveShownUserControlsHelp)
        .field("netTrainingTargetLocked", &T::netTrainingTargetLocked)
        .field("trainingActive", &T::trainingActive)
        .field("nets", &T::nets)
        .field("dirty", &T::dirty)
        .assignment("copy")
        .method("reset", &T::reset)
        .fetchSize();
}
