#pragma once
// Steam achievements: CSteamAchievements asks Steam once for the user's
// stats, listens for their arrival and performs unlocks and progress notes;
// CLuaAchievementService is the scripts' "achievementService" over it, which
// lets only the monitored user (controller 0) earn anything. The application
// makes both at start-up, polls them every frame and destroys them at
// shutdown.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/online/signin/CSignInMonitor.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"

#include <cstdint>
#include <memory>

class CSteamAchievements {
public:
    CSteamAchievements();
    // disabled ("nosignin"): nothing is ever asked of Steam. Otherwise the
    // stats are requested now when the user is logged on.
    void start(bool disabled);
    // Once per frame: asks again while no usable answer has come.
    void poll();
    // Sets the achievement once; already achieved, or stats not there yet:
    // nothing.
    void unlock(const char* name);
    // Shows progress while current is below maximum.
    void indicateProgress(const char* name, uint32_t current, uint32_t maximum);

    bool isRequested() const { return m_requested; }
    bool isReceived() const { return m_received; }

private:
    void onStatsReceived(const plat::steam::UserStatsReceived& answer);
    static bool loggedOn();

    plat::steam::CallbackListener<CSteamAchievements, plat::steam::UserStatsReceived> m_statsListener;
    bool m_requested = false;
    bool m_received = false;
    bool m_disabled = false;
};

class CLuaAchievementService {
public:
    // Not disabled: watches controller 0 (changes not queued).
    CLuaAchievementService(CSteamAchievements* steam, bool disabled);
    ~CLuaAchievementService();
    CLuaAchievementService(const CLuaAchievementService&) = delete;
    CLuaAchievementService& operator=(const CLuaAchievementService&) = delete;

    // Forwards to the sign-in monitor.
    void update(float seconds);
    // Controller indices are 0-based here.
    void updateProgress(const char* name, int32_t controllerIndex, uint32_t current, uint32_t maximum);
    void unlock(const char* name, int32_t controllerIndex);
    // Signed in and not a guest: only the monitored user.
    bool isAllowed(int32_t controllerIndex) const;

    const CSignInMonitor& monitor() const { return *m_signIn; }

private:
    std::unique_ptr<CSignInMonitor> m_signIn;
    CSteamAchievements* m_steam; // lifetime: the application destroys this service before the Steam achievements
    bool m_disabled;
};

PA_LUA_CLASS(CLuaAchievementService, g_CLuaAchievementServiceClassInfo);
extern int32_t g_CLuaAchievementServiceRegistration;
// "CLuaAchievementService" (no constructor; the application's): updateProgress,
// unlock, hasErrorOccurred, wasSizeError, getLastError, getRequiredSpace.
// Controller indices are 1-based.
void luaRegisterCLuaAchievementService(paLuaTableScope& scope);
