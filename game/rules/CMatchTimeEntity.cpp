#include "game/rules/CMatchTimeEntity.h"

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

using M = CMatchTimeEntity;

template <bool M::*Flag>
bool flagOf(const M& m)
{
    return m.*Flag;
}
template <bool M::*Flag>
void raise(M& m)
{
    m.*Flag = true;
}
template <float M::*Field>
float secondsOf(const M& m)
{
    return m.*Field;
}
void setPeriodComplete(M& m, bool on) { m.periodComplete = on; }
void resetForScripts(M& m) { m.reset(); }

#define TV_TIME_FLAG(name) .property(#name, &flagOf<&M::name>)

} // namespace

void luaRegisterCMatchTimeEntity(paLuaTableScope& scope)
{
    luaBeginClass<M>(scope, "CMatchTimeEntity")
        .ownedConstructor<>()
        .field("baseTime", &M::baseTime)
        .field("timeStoppedAfterWipe", &M::timeStoppedAfterWipe)
        .property("matchElapsedTime", &secondsOf<&M::matchElapsedTime>)
        .property("stoppageElapsedTime", &secondsOf<&M::stoppageElapsedTime>)
        TV_TIME_FLAG(stoppageTimeActive) TV_TIME_FLAG(periodExpired) TV_TIME_FLAG(periodComplete)
        TV_TIME_FLAG(periodCanEndAtNextStoppage) TV_TIME_FLAG(goldenPointActive)
        TV_TIME_FLAG(unlimitedExtraTimeActive) TV_TIME_FLAG(extraTimeActive)
        .method("startStoppageTime", &M::startStoppageTime)
        .method("stopStoppageTime", &M::stopStoppageTime)
        .method("endCurrentTimePeriod", &M::endCurrentTimePeriod)
        .method("setPeriodExpired", &raise<&M::periodExpired>)
        .method("activateGoldenPoint", &raise<&M::goldenPointActive>)
        .method("setPeriodCanEndNextStoppage", &raise<&M::periodCanEndAtNextStoppage>)
        .method("activateUnlimitedExtraTime", &raise<&M::unlimitedExtraTimeActive>)
        .method("activateExtraTime", &raise<&M::extraTimeActive>)
        .method("setPeriodComplete", &setPeriodComplete)
        .method("reset", &resetForScripts);
}
