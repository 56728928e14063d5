#include "game/rules/format/detail/CMatchTimeEntity.h"

#include "engine/luabind/paLuaBind.h"

namespace {

// The interval from the base to now, in seconds, and the base moved to now:
// each interval is counted once.
float takeInterval(Time* base, Time now)
{
    const int64_t micro = Time::subtract(now, *base).microseconds;
    *base = now;
    return float(double(micro) / 1000000.0);
}

} // namespace

void CMatchTimeEntity::startStoppageTime(Time now)
{
    if (stoppageTimeActive)
        return;
    matchElapsedTime += takeInterval(&baseTime, now);
    stoppageTimeActive = true;
}

void CMatchTimeEntity::stopStoppageTime(Time now)
{
    if (!stoppageTimeActive)
        return;
    stoppageElapsedTime += takeInterval(&baseTime, now);
    stoppageTimeActive = false;
}

void CMatchTimeEntity::endCurrentTimePeriod(Time now)
{
    const float interval = takeInterval(&baseTime, now);
    if (stoppageTimeActive)
        stoppageElapsedTime += interval;
    else
        matchElapsedTime += interval;
    timeStoppedAfterWipe = true;
}

void CMatchTimeEntity::reset()
{
    *this = CMatchTimeEntity();
    stoppageTimeActive = true;
}

// ---------------------------------------------------------------- Lua class "CMatchTimeEntity"

paLuaClassInfo g_CMatchTimeEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchTimeEntity, g_CMatchTimeEntityRegistration);

namespace {

using MatchTimeEntity = CMatchTimeEntity;

template <bool MatchTimeEntity::*Flag>
void raise(MatchTimeEntity& m)
{
    m.*Flag = true;
}
void setPeriodComplete(MatchTimeEntity& m, bool on) { m.periodComplete = on; }

#define TV_TIME_FLAG(name) .readOnlyField(#name, &MatchTimeEntity::name)

} // namespace

void luaRegisterCMatchTimeEntity(paLuaTableScope& scope)
{
    luaBeginClass<MatchTimeEntity>(scope, "CMatchTimeEntity")
        .ownedConstructor<>()
        .field("baseTime", &MatchTimeEntity::baseTime)
        .field("timeStoppedAfterWipe", &MatchTimeEntity::timeStoppedAfterWipe)
        .readOnlyField("matchElapsedTime", &MatchTimeEntity::matchElapsedTime)
        .readOnlyField("stoppageElapsedTime", &MatchTimeEntity::stoppageElapsedTime)
        TV_TIME_FLAG(stoppageTimeActive) TV_TIME_FLAG(periodExpired) TV_TIME_FLAG(periodComplete)
        TV_TIME_FLAG(periodCanEndAtNextStoppage) TV_TIME_FLAG(goldenPointActive)
        TV_TIME_FLAG(unlimitedExtraTimeActive) TV_TIME_FLAG(extraTimeActive)
        .method("startStoppageTime", &MatchTimeEntity::startStoppageTime)
        .method("stopStoppageTime", &MatchTimeEntity::stopStoppageTime)
        .method("endCurrentTimePeriod", &MatchTimeEntity::endCurrentTimePeriod)
        .method("setPeriodExpired", &raise<&MatchTimeEntity::periodExpired>)
        .method("activateGoldenPoint", &raise<&MatchTimeEntity::goldenPointActive>)
        .method("setPeriodCanEndNextStoppage", &raise<&MatchTimeEntity::periodCanEndAtNextStoppage>)
        .method("activateUnlimitedExtraTime", &raise<&MatchTimeEntity::unlimitedExtraTimeActive>)
        .method("activateExtraTime", &raise<&MatchTimeEntity::extraTimeActive>)
        .method("setPeriodComplete", &setPeriodComplete)
        .method("reset", &MatchTimeEntity::reset);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_TIME_FLAG
