#pragma once
// Watches whether the platform user is logged on for the lead controller and
// queues each change for the party, the connected-user tracker or a script
// to act on. On this platform a change is only ever between signed in (1)
// and signed in online (3); sign-in work never runs in the background, so no
// change is ever in progress.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/signin/SignInState.h"

#include <cstdint>

class CIGameConstants;
struct CSystemEventManager;

// One queued change as getNextChange hands it out.
struct CSignInChange {
    int32_t index = -1; // the controller of the user
    SignInState state;
    SignInState lastState;
    UserId offlineId;
    UserId onlineId;
};

class CSignInMonitor {
public:
    static constexpr int32_t kQueueCapacity = 4;

    CSignInMonitor() = default;
    // The scripts' constructor: neither argument is kept.
    CSignInMonitor(CSystemEventManager* events, CIGameConstants* constants);

    // Monitors that controller; active: changes are queued. Takes the
    // platform's signed-in user id and forgets the last answer, so the next
    // update reports a logged-on user as a change.
    void init(int32_t controllerIndex, bool active);
    void deinit();
    void beginWatching() { m_watching = true; }
    void endWatching();
    // When active: drops every queued change and, while the last answer was
    // logged on, queues one logged-on change.
    void refresh();
    // While watching, asks whether the user is logged on; a changed answer is
    // queued when active. A full queue first loses its two newest entries,
    // so the queue always alternates.
    void update(float seconds);
    // 3 while watching and logged on, else 1; plus the guest bit for any
    // controller other than the monitored one.
    SignInState getState(int32_t controllerIndex) const;
    void changeLeadController(int32_t controllerIndex) { m_controllerIndex = controllerIndex; }
    bool signInChangeInProgress() const { return false; }
    // Pops the oldest change into out; false when none is queued.
    bool getNextChange(CSignInChange* out);

    bool isWatching() const { return m_watching; }
    bool isActive() const { return m_active; }
    int32_t queuedCount() const { return m_count; }
    int32_t getLeadControllerIndex() const { return m_controllerIndex; }

private:
    void push(bool loggedOn);

    bool m_queue[kQueueCapacity] = {}; // the logged-on answer after each change
    int32_t m_count = 0;
    UserId m_userId;
    int32_t m_controllerIndex = -1;
    bool m_watching = false;
    bool m_lastLoggedOn = false;
    bool m_active = false;
};

PA_LUA_VALUE_CLASS(CSignInChange, g_CSignInChangeClassInfo);
extern int32_t g_CSignInChangeRegistration;
// "CSignInChange": read-write index, state, lastState, offlineId, onlineId.
void luaRegisterCSignInChange(paLuaTableScope& scope);

PA_LUA_CLASS(CSignInMonitor, g_CSignInMonitorClassInfo);
extern int32_t g_CSignInMonitorRegistration;
// "CSignInMonitor"(system event manager, game constants): controller
// indices are 1-based for scripts.
void luaRegisterCSignInMonitor(paLuaTableScope& scope);
