/*
 * Turns repeated polling of the platform's logged-on flag into a short queue of changes. The
 * update method compares the fresh answer with m_lastLoggedOn and queues a difference, and
 * getNextChange later rebuilds the full change from one stored flag. That only works because
 * neighbouring entries differ, which the overflow handling preserves. Two switches gate the work:
 * watching allows the platform to be asked, active allows answers to be queued. The Lua wrappers
 * at the end add 1-based controller indices and an optional result.
 */
#include "game/online/signin/CSignInMonitor.h"

#include "engine/luabind/paLuaBind.h"
#include "game/online/CIGameConstants.h"
#include "game/online/CSystemEventManager.h"
#include "platform/steam/services.h"

#include <climits>

namespace {
bool platformLoggedOn()
{
    plat::steam::User* user = plat::steam::user();
    return user && user->loggedOn();
}
} // namespace

CSignInMonitor::CSignInMonitor(CSystemEventManager*, CIGameConstants*) {}

void CSignInMonitor::init(int32_t controllerIndex, bool active)
{
    m_controllerIndex = controllerIndex;
    m_active = active;
    m_lastLoggedOn = false;
    // The id is requested for local user 0 whatever the controller index, so changes carry the
    // same id after the lead controller moves.
    m_userId = UserId::forLocalUser(0, true);
}

void CSignInMonitor::deinit()
{
    m_controllerIndex = -1;
    m_active = false;
    m_lastLoggedOn = false;
}

// Clears the active flag too. A later beginWatching resumes polling, but nothing is queued until
// init sets the flag again.
void CSignInMonitor::endWatching()
{
    m_watching = false;
    m_active = false;
}

void CSignInMonitor::refresh()
{
    if (!m_active)
        return;
    // A queue of on, off, on whose last answer is on shrinks to a single on. If the last answer is
    // off the queue is left empty, and no logged-off change is queued in its place.
    m_count = 0;
    if (m_lastLoggedOn)
        push(true);
}

void CSignInMonitor::update(float)
{
    if (!m_watching)
        return;
    const bool loggedOn = platformLoggedOn();
    if (loggedOn == m_lastLoggedOn)
        return;
    // Stored before the active test, so a change seen while inactive still shows in getState. It
    // is not queued afterwards, since the next poll finds the same answer.
    m_lastLoggedOn = loggedOn;
    if (!m_active)
        return;
    // Dropping the two newest keeps the queue alternating: its last entry
    // is then the opposite of the new one.
    if (m_count == kQueueCapacity)
        m_count -= 2;
    push(loggedOn);
}

void CSignInMonitor::push(bool loggedOn)
{
    if (m_count < kQueueCapacity)
        m_queue[m_count++] = loggedOn;
}

// Answers from the last poll without asking the platform. With lead controller 0 and a logged-on
// user, index 0 gives 0x3 and index 1 gives 0x23.
SignInState CSignInMonitor::getState(int32_t controllerIndex) const
{
    SignInState state{m_watching && m_lastLoggedOn ? SignInState::kLoggedOn : SignInState::kLoggedOff};
    if (controllerIndex != m_controllerIndex)
        state.word |= SignInState::kGuest;
    return state;
}

bool CSignInMonitor::getNextChange(CSignInChange* out)
{
    if (m_count == 0)
        return false;
    // Only the new answer is stored, so the previous state is taken to be its opposite. The
    // remaining entries, three at most, move down one place to keep the oldest at the front.
    const bool loggedOn = m_queue[0];
    for (int32_t i = 1; i < m_count; ++i)
        m_queue[i - 1] = m_queue[i];
    --m_count;
    // The controller is the one monitored now, not when the change was queued:
    // changeLeadController in between relabels entries still waiting.
    out->index = m_controllerIndex;
    out->state.word = loggedOn ? SignInState::kLoggedOn : SignInState::kLoggedOff;
    out->lastState.word = loggedOn ? SignInState::kLoggedOff : SignInState::kLoggedOn;
    out->offlineId = m_userId;
    out->onlineId = m_userId;
    return true;
}

// ---------------------------------------------------------------- Lua classes "CSignInChange", "CSignInMonitor"

paLuaClassInfo g_CSignInChangeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSignInChange, g_CSignInChangeRegistration);
paLuaClassInfo g_CSignInMonitorClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSignInMonitor, g_CSignInMonitorRegistration);

namespace {

// A script's controller index, 1-based, as the native 0-based index.
int32_t nativeController(lua_State* L, paLuaInteger index, int argument)
{
    // INT32_MIN itself is refused because subtracting 1 would leave the 32-bit range. Script index
    // 1 becomes 0, and 0 becomes -1. luaL_argerror does not return, so the conversion below sees
    // only values in range.
    if (index.value <= INT32_MIN || index.value > INT32_MAX)
        luaL_argerror(L, argument, lua_pushfstring(L, "controller index %f is outside the 32-bit range",
                                                   double(index.value)));
    return int32_t(index.value - 1);
}

void monitorInit(CSignInMonitor& monitor, lua_State* L, paLuaInteger index, bool active, paLuaAny)
{
    // The index is argument 2 in error messages because the monitor itself is argument 1.
    monitor.init(nativeController(L, index, 2), active);
}
SignInState monitorGetState(const CSignInMonitor& monitor, lua_State* L, paLuaInteger index)
{
    return monitor.getState(nativeController(L, index, 2));
}
void monitorChangeLead(CSignInMonitor& monitor, lua_State* L, paLuaInteger index)
{
    monitor.changeLeadController(nativeController(L, index, 2));
}
void monitorUpdate(CSignInMonitor& monitor, float seconds) { monitor.update(seconds); }
paLuaOptional<CSignInChange> monitorNextChange(CSignInMonitor& monitor)
{
    CSignInChange change;
    if (!monitor.getNextChange(&change))
        return {};
    return paLuaOptional<CSignInChange>{change, true};
}

} // namespace

void luaRegisterCSignInChange(paLuaTableScope& scope)
{
    // The classes of the state and id fields are registered before the class that exposes them.
    luaRunClassRegistration(scope, g_SignInStateRegistration);
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaBeginValueClass<CSignInChange>(scope, "CSignInChange")
        .field("index", &CSignInChange::index)
        .field("state", &CSignInChange::state)
        .field("lastState", &CSignInChange::lastState)
        .field("offlineId", &CSignInChange::offlineId)
        .field("onlineId", &CSignInChange::onlineId);
}

void luaRegisterCSignInMonitor(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CSignInChangeRegistration);
    luaRunClassRegistration(scope, g_CSystemEventManagerRegistration);
    luaRunClassRegistration(scope, g_CIGameConstantsRegistration);
    luaBeginClass<CSignInMonitor>(scope, "CSignInMonitor")
        .ownedConstructor<CSystemEventManager*, CIGameConstants*>()
        .method("init", &monitorInit)
        .method("deinit", &CSignInMonitor::deinit)
        .method("beginWatching", &CSignInMonitor::beginWatching)
        .method("endWatching", &CSignInMonitor::endWatching)
        .method("refresh", &CSignInMonitor::refresh)
        .method("update", &monitorUpdate)
        .method("getState", &monitorGetState)
        .method("changeLeadController", &monitorChangeLead)
        .method("signInChangeInProgress", &CSignInMonitor::signInChangeInProgress)
        .method("getNextChange", &monitorNextChange);
}
