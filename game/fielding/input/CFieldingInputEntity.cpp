/*
 * Answers, for a given time, which fielding inputs are active and what throw is held or was lately
 * released, and offers the same to Lua. Each input is stored as the time until which it counts, so
 * nothing has to clear it when it lapses. Throw questions go to the embedded throwInputHelper,
 * with throwExpiryTime as the limit for a released one.
 */
#include "game/fielding/input/CFieldingInputEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "game/fielding/control/EAutomatedFielding.h"

paLuaClassInfo g_CFieldingInputEntityClassInfo;
paLuaClassInfo g_EAutomatedFieldingClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFieldingInputEntity, g_CFieldingInputEntityRegistration);

// A time far in the past makes isActive false for any ordinary now, which is how an input is
// switched off.
void CFieldingInputEntity::reset(float expirySeconds)
{
    side = 0;
    for (Time& t : inputTimes)
        t = Time{Time::kLargeNegativeTime};
    throwExpiryTime = expirySeconds;
}

uint8_t CFieldingInputEntity::activeInputs(Time now) const
{
    uint8_t bits = 0;
    // Bit i stands for inputTimes[i]: with only DiveLeft (1) and Slide (4) active the result is 2
    // + 16 = 18.
    for (int32_t i = 0; i < kFieldingInputCount; ++i)
        if (isActive(i, now))
            bits = uint8_t(bits | (1u << i));
    return bits;
}

// With an expiry of 0.5 s, a throw released at 10.0 is reported at 10.4 but not at 10.6. On false
// neither output is written, so callers must set them beforehand.
bool CFieldingInputEntity::getThrowTarget(Time time, CReturnThrowTarget* target, double* heldSeconds) const
{
    if (!throwInputHelper.releasedWithin(time, double(throwExpiryTime)))
        return false;
    *target = throwInputHelper.target();
    *heldSeconds = throwInputHelper.heldSeconds(time);
    return true;
}

// Can't succeed together with getThrowTarget for the same state, since one needs the button down
// and the other needs it released.
bool CFieldingInputEntity::getHeldTarget(Time time, CReturnThrowTarget* target, double* heldSeconds) const
{
    if (!throwInputHelper.isHeld(time))
        return false;
    *target = throwInputHelper.target();
    *heldSeconds = throwInputHelper.heldSeconds(time);
    return true;
}

namespace {

using Input = CFieldingInputEntity;
using TargetAndSeconds = paLuaOptional<std::tuple<CReturnThrowTarget, double>>;

// Folds the flag and the two outputs into one optional for Lua. The starting values keep the tuple
// defined when there is no throw.
TargetAndSeconds throwTarget(const Input& input, Time time)
{
    TargetAndSeconds out;
    CReturnThrowTarget target = kReturnThrowTarget_None;
    double seconds = 0.0;
    out.present = input.getThrowTarget(time, &target, &seconds);
    out.value = {target, seconds};
    return out;
}

TargetAndSeconds heldTarget(const Input& input, Time time)
{
    TargetAndSeconds out;
    CReturnThrowTarget target = kReturnThrowTarget_None;
    double seconds = 0.0;
    out.present = input.getHeldTarget(time, &target, &seconds);
    out.value = {target, seconds};
    return out;
}

// The index is a template argument so that each Lua property gets its own plain function; it isn't
// checked against the array size.
template <int32_t I>
Time inputTime(const Input& input)
{
    return input.inputTimes[I];
}
template <int32_t I>
void setInputTime(Input& input, Time t)
{
    input.inputTimes[I] = t;
}

} // namespace

void luaRegisterCFieldingInputEntity(paLuaTableScope& scope)
{
    // Registered ahead of the class below, which exposes the helper as a field and its target enum
    // in method results.
    luaRunClassRegistration(scope, g_CReturnThrowInputHelperRegistration);
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_EAutomatedFieldingClassInfo, "EAutomatedFielding");
    e.addValue(EAutomatedFielding_FullyAutomated, "FullyAutomated");
    e.addValue(EAutomatedFielding_SemiAutomated, "SemiAutomated");
    e.addValue(EAutomatedFielding_Manual, "Manual").setCount(EAutomatedFielding_Count);
    e.close();

    // The numbers 0 to 5 must follow the EFieldingInput bit order, or a script would set a
    // different input from the one isActive tests.
    luaBeginValueClass<Input>(scope, "CFieldingInputEntity", 0, luaConstructValue<Input>)
        .defaultConstructed()
        .field("side", &Input::side)
        .property("DiveForward", &inputTime<0>, &setInputTime<0>)
        .property("DiveLeft", &inputTime<1>, &setInputTime<1>)
        .property("DiveRight", &inputTime<2>, &setInputTime<2>)
        .property("TapOrStopBall", &inputTime<3>, &setInputTime<3>)
        .property("Slide", &inputTime<4>, &setInputTime<4>)
        .property("Reflex", &inputTime<5>, &setInputTime<5>)
        .field("throwInputHelper", &Input::throwInputHelper)
        .field("throwExpiryTime", &Input::throwExpiryTime)
        .field("gatherSegmentStart", &Input::gatherSegmentStart)
        .field("gatherSegmentEnd", &Input::gatherSegmentEnd)
        .method("reset", &Input::reset)
        .method("getThrowTarget", &throwTarget)
        .method("getHeldTarget", &heldTarget)
        .assignment("copy")
        .fetchSize();
}
