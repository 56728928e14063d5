#include "game/sim/state/detail/CSimTimeSystem.h"

#include "engine/luabind/paLuaBind.h"

bool CSimTimeSystem::addSimTimeChange(Time time, Time blend, float blendSeconds, float factor)
{
    if (m_changeCount >= kMaxChanges)
        return false;
    const Change change{Time::subtract(time, blend), time, factor, true, blendSeconds};
    // Latest start first; a change starting with others goes after them.
    int32_t at = 0;
    while (at < m_changeCount && m_changes[at].start.microseconds >= change.start.microseconds)
        ++at;
    for (int32_t i = m_changeCount; i > at; --i)
        m_changes[i] = m_changes[i - 1];
    m_changes[at] = change;
    ++m_changeCount;
    return true;
}

void CSimTimeSystem::forceSimTimeChange(Time time, Time blend, float blendSeconds, float factor)
{
    m_changeCount = 0;
    addSimTimeChange(time, blend, blendSeconds, factor);
}

float CSimTimeSystem::getSimTimeFactor(Time now, Time previousTime, Time simTime)
{
    int32_t active = 0;
    while (active < m_changeCount && !(m_changes[active].start.microseconds < now.microseconds))
        ++active;
    if (active == m_changeCount)
        return m_currentFactor;
    Change& change = m_changes[active];
    if (now.microseconds >= change.target.microseconds) {
        m_currentFactor = change.factor;
        // It and every change that began no later are done.
        m_changeCount = active;
        return m_currentFactor;
    }
    if (change.pending) {
        // The blend has a length here: a change of none is applied above.
        m_blendStartFactor = m_currentFactor;
        m_blendRate = (change.factor - m_currentFactor) / change.blendSeconds;
        m_blendStartSimTime = simTime;
        change.pending = false;
    }
    if (now == previousTime)
        return m_currentFactor;
    const double s = Time::toSeconds(Time::subtract(now, change.start));
    // The clock the blend has reached, less simTime: the integral of a
    // factor moving linearly from blendStartFactor at the change's start.
    const double reached = Time::toSeconds(Time::subtract(m_blendStartSimTime, simTime)) +
                           double(m_blendStartFactor) * s + 0.5 * double(m_blendRate) * s * s;
    double factor = reached / Time::toSeconds(Time::subtract(now, previousTime));
    if (!(factor > 0))
        factor = 0;
    if (factor > 1)
        factor = 1;
    m_currentFactor = float(factor);
    return m_currentFactor;
}

void CSimTimeSystem::removeImportantAt(int32_t index)
{
    for (int32_t i = index; i + 1 < m_importantCount; ++i)
        m_importantTimes[i] = m_importantTimes[i + 1];
    --m_importantCount;
}

void CSimTimeSystem::addImportantSimTime(Time time)
{
    int32_t at = 0;
    while (at < m_importantCount && m_importantTimes[at].microseconds < time.microseconds)
        ++at;
    if (at < m_importantCount && m_importantTimes[at] == time)
        return;
    if (m_importantCount >= kMaxImportantTimes) {
        m_importantTimes[0] = time;
        m_importantCount = 1;
        return;
    }
    for (int32_t i = m_importantCount; i > at; --i)
        m_importantTimes[i] = m_importantTimes[i - 1];
    m_importantTimes[at] = time;
    ++m_importantCount;
}

double CSimTimeSystem::applyImportantSimTimeDtClamp(Time time, Time dt, double dtSeconds)
{
    const Time end = Time::add(time, dt);
    while (m_importantCount > 0 && m_importantTimes[0].microseconds < time.microseconds)
        removeImportantAt(0);
    if (m_importantCount > 0 && m_importantTimes[0].microseconds <= end.microseconds) {
        const Time stop = m_importantTimes[0];
        removeImportantAt(0);
        return Time::toSeconds(Time::subtract(stop, time));
    }
    return dtSeconds;
}

// ---------------------------------------------------------------- Lua class "CSimTimeSystem"

paLuaClassInfo g_CSimTimeSystemClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSimTimeSystem, g_CSimTimeSystemRegistration);

namespace {

void addChange(CSimTimeSystem& system, Time time, paLuaSeconds blend, float factor, lua_State* L)
{
    if (!system.addSimTimeChange(time, blend.time, float(blend.seconds), factor))
        luaL_error(L, "CSimTimeSystem: no room for a time-factor change beyond %d",
                   int(CSimTimeSystem::kMaxChanges));
}
void forceChange(CSimTimeSystem& system, Time time, paLuaSeconds blend, float factor)
{
    system.forceSimTimeChange(time, blend.time, float(blend.seconds), factor);
}
float factor(CSimTimeSystem& system, Time now, Time previousTime, Time simTime)
{
    return system.getSimTimeFactor(now, previousTime, simTime);
}
void addImportant(CSimTimeSystem& system, Time time) { system.addImportantSimTime(time); }
double clamp(CSimTimeSystem& system, Time time, paLuaSeconds dt)
{
    return system.applyImportantSimTimeDtClamp(time, dt.time, dt.seconds);
}

} // namespace

void luaRegisterCSimTimeSystem(paLuaTableScope& scope)
{
    luaBeginClass<CSimTimeSystem>(scope, "CSimTimeSystem")
        .ownedConstructor<>()
        .method("addSimTimeChange", &addChange)
        .method("forceSimTimeChange", &forceChange)
        .method("getSimTimeFactor", &factor)
        .method("addImportantSimTime", &addImportant)
        .method("applyImportantSimTimeDtClamp", &clamp);
}
