/*
 * Carries progress and unlock calls from scripts to Steam's stats interface, provided the
 * controller's user is signed in and not a guest. start and poll request the user's stats, and
 * onStatsReceived settles the request through two flags: m_requested for one in flight, m_received
 * for a usable answer. Calls that are refused are dropped, not queued. The Lua wrappers at the end
 * turn 1-based controllers into 0-based indices and clamp counts to 32 bits.
 */
#include "game/online/steam/CAchievements.h"

#include "engine/luabind/paLuaBind.h"

namespace steam = plat::steam;

namespace {
constexpr int32_t kStatsOk = 1;
constexpr int32_t kStatsNoneYet = 2; // the user has no stats yet: usable
} // namespace

CSteamAchievements::CSteamAchievements()
    : m_statsListener(this, &CSteamAchievements::onStatsReceived, steam::kUserStatsReceived)
{
}

bool CSteamAchievements::loggedOn()
{
    steam::User* user = steam::user();
    return user && user->loggedOn();
}

void CSteamAchievements::start(bool disabled)
{
    m_disabled = disabled;
    // Being logged off is no failure here: both flags stay clear, so poll makes the request once
    // the user is logged on.
    if (disabled || !loggedOn())
        return;
    if (steam::UserStats* stats = steam::userStats())
        m_requested = stats->requestCurrentStats();
}

void CSteamAchievements::poll()
{
    // A request in flight blocks another until its answer clears m_requested; a refused request
    // leaves the flag false, so the next call tries again.
    if (m_disabled || m_received || m_requested || !loggedOn())
        return;
    if (steam::UserStats* stats = steam::userStats())
        m_requested = stats->requestCurrentStats();
}

void CSteamAchievements::unlock(const char* name)
{
    steam::UserStats* stats = steam::userStats();
    if (m_disabled || !stats || !name)
        return;
    bool achieved = false;
    // getAchievement fails for an unknown name and while the stats are not loaded, so neither case
    // reaches setAchievement.
    if (!stats->getAchievement(name, &achieved) || achieved)
        return;
    stats->setAchievement(name);
    // setAchievement changes only the local copy of the stats; storeStats sends it to Steam.
    stats->storeStats();
}

void CSteamAchievements::indicateProgress(const char* name, uint32_t current, uint32_t maximum)
{
    steam::UserStats* stats = steam::userStats();
    // Equal counts are refused too: 10 of 10 shows nothing, and a maximum of 0 can never pass.
    if (m_disabled || !stats || !name || current >= maximum)
        return;
    stats->indicateAchievementProgress(name, current, maximum);
    stats->storeStats();
}

void CSteamAchievements::onStatsReceived(const steam::UserStatsReceived& answer)
{
    // Another game's stats (the high half holds more than the app id).
    steam::Utils* utils = steam::utils();
    if (!utils || answer.gameId != uint64_t(utils->appId()))
        return;
    m_requested = false;
    // Anything else lets poll ask again.
    m_received = answer.result == kStatsOk || answer.result == kStatsNoneYet;
}

CLuaAchievementService::CLuaAchievementService(CSteamAchievements* steam, bool disabled)
    : m_signIn(std::make_unique<CSignInMonitor>()), m_steam(steam), m_disabled(disabled)
{
    if (disabled)
        return;
    m_signIn->init(0, false);
    m_signIn->beginWatching();
}

CLuaAchievementService::~CLuaAchievementService()
{
    // Undoes the constructor's steps in reverse order, and only when it took them.
    if (m_disabled)
        return;
    m_signIn->endWatching();
    m_signIn->deinit();
}

void CLuaAchievementService::update(float seconds)
{
    m_signIn->update(seconds);
}

bool CLuaAchievementService::isAllowed(int32_t controllerIndex) const
{
    const SignInState state = m_signIn->getState(controllerIndex);
    return state.has(SignInState::kSignedIn) && !state.has(SignInState::kGuest);
}

void CLuaAchievementService::updateProgress(const char* name, int32_t controllerIndex, uint32_t current,
                                            uint32_t maximum)
{
    if (m_steam && isAllowed(controllerIndex))
        m_steam->indicateProgress(name, current, maximum);
}

void CLuaAchievementService::unlock(const char* name, int32_t controllerIndex)
{
    if (m_steam && isAllowed(controllerIndex))
        m_steam->unlock(name);
}

// ---------------------------------------------------------------- Lua class "CLuaAchievementService"

paLuaClassInfo g_CLuaAchievementServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLuaAchievementService, g_CLuaAchievementServiceRegistration);

namespace {

// Negative counts are no progress: they read as 0.
uint32_t progressCount(int64_t value) { return value < 0 ? 0u : value > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(value); }

// The unnamed third parameter is accepted from scripts and ignored. For example, controller 1 with
// current -5 and maximum 10 reaches the service as index 0 with 0 of 10.
void achievementProgress(CLuaAchievementService* service, const char* name, int32_t, int32_t controller,
                         paLuaInteger current, paLuaInteger maximum)
{
    service->updateProgress(name, controller - 1, progressCount(current.value), progressCount(maximum.value));
}

void achievementUnlock(CLuaAchievementService* service, const char* name, int32_t, int32_t controller)
{
    service->unlock(name, controller - 1);
}

bool achievementNoError(CLuaAchievementService*) { return false; }
CPANetErrorInfo achievementLastError(CLuaAchievementService*) { return {}; }
int32_t achievementRequiredSpace(CLuaAchievementService*) { return 0; }

} // namespace

// The application owns the service: scripts construct none.
void luaRegisterCLuaAchievementService(paLuaTableScope& scope)
{
    // getLastError returns a CPANetErrorInfo, so that class is registered first.
    luaRunClassRegistration(scope, g_CPANetErrorInfoRegistration);
    luaBeginClass<CLuaAchievementService>(scope, "CLuaAchievementService")
        .method("updateProgress", &achievementProgress)
        .method("unlock", &achievementUnlock)
        .method("hasErrorOccurred", &achievementNoError)
        .method("wasSizeError", &achievementNoError)
        .method("getLastError", &achievementLastError)
        .method("getRequiredSpace", &achievementRequiredSpace);
}
