/*
 * Runs online-play operations as tasks that are created, updated each frame and possibly
 * cancelled. If the service has matchmaking, construction adds the task to its list and starts the
 * work at once. Each update then polls the service and the agent at work, and records the outcome
 * in m_status and m_lastError. Success is read from the service's session, except in the find
 * task, which succeeds once its list is filled. Destruction cancels unfinished work and leaves the
 * list, while forgetService cuts a task off from a service that is going away.
 */
#include "game/online/matchmaking/CGameTasks.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/session/PANetSingleResultFinder.h"
#include "engine/panet/service/CNetworkService.h"
#include "game/online/CSessionSearchResults.h"
#include "game/online/matchmaking/CCustomMatch.h"
#include "game/online/matchmaking/CGameMatchmaking.h"
#include "game/online/matchmaking/CMatchmakers.h"
#include "game/online/matchmaking/CSessionAgents.h"
#include "game/online/matchmaking/paSessionMatchingLua.h"

namespace {

constexpr CPANetErrorInfo kTaskCancelledError{NET_CANCELLED, 0};
constexpr CPANetErrorInfo kNoMatchmaking{NET_API_CALL_FAILURE, 0};
// The session info could not be copied into a finder the connector holds.
constexpr CPANetErrorInfo kNoSessionInfo{NET_API_CALL_INVALID, 0};

// Success is not counted as an end, so a successful host, join or matchmaker task keeps checking
// the session on later updates and can drop back to busy, cancelled or error once the session is
// gone.
bool gameTaskEnded(ETaskStatus status) { return status == kTaskError || status == kTaskCancelled; }

} // namespace

// Joins the list before a derived constructor body starts any work. Without matchmaking the task
// begins in error, and the derived constructors find customMatch() or m_matchmaking null and start
// nothing.
CGameTask::CGameTask(CNetworkService* service)
    : m_service(service), m_matchmaking(gameMatchmakingOf(service))
{
    if (m_matchmaking)
        m_matchmaking->addTask(this);
    else
        finishTask(kTaskError, kNoMatchmaking);
}

void CGameTask::forgetService()
{
    // With both pointers cleared, later update, cancel and destructor calls skip the service. A
    // task that had already finished keeps its result.
    m_service = nullptr;
    m_matchmaking = nullptr;
    if (m_status == kTaskBusy || m_status == kTaskIdle)
        finishTask(kTaskError, kNoMatchmaking);
}

bool CGameTask::serviceGone()
{
    if (m_matchmaking)
        return false;
    if (m_status == kTaskBusy || m_status == kTaskIdle)
        finishTask(kTaskError, kNoMatchmaking);
    return true;
}

void CGameTask::finishTask(ETaskStatus status, CPANetErrorInfo error)
{
    m_status = status;
    m_lastError = error;
}

bool CGameTask::cancel()
{
    // The stopWork overrides use the matchmaking without a null test of their own, so this one has
    // to come first.
    if (m_matchmaking)
        stopWork();
    // Applies to a finished task too: cancelling a successful host task stops the hosting and
    // turns its status to cancelled.
    finishTask(kTaskCancelled, kTaskCancelledError);
    return true;
}

// Has to be called from the derived destructors: once the base destructor runs, the derived part
// is gone and stopWork would resolve to the empty base version.
void CGameTask::cancelIfRunning()
{
    if (m_status != kTaskError && m_status != kTaskSuccess && m_status != kTaskCancelled)
        cancel();
    // The constructor gave the matchmaking this pointer, so it must be taken back before the
    // object goes. After forgetService there is no list left to leave.
    if (m_matchmaking)
        m_matchmaking->removeTask(this);
    m_matchmaking = nullptr;
}

CCustomMatch* CGameTask::customMatch() const { return m_matchmaking ? m_matchmaking->customMatch() : nullptr; }

// ---------------------------------------------------------------- hosting

namespace {

// Shared by the host and solo tasks: success while the service hosts a
// session; a custom match that gave up hosting ends the task.
void updateHosting(CNetworkService* service, CCustomMatch* match, ETaskStatus* status, CPANetErrorInfo* error)
{
    // Tested before the gatherer, so a missing gatherer counts as giving up only when no hosted
    // session exists.
    if (service->currentlyInSession() && service->isHosting()) {
        *status = kTaskSuccess;
        return;
    }
    *status = kTaskBusy;
    if (!match->gatherer()) {
        *status = kTaskCancelled;
        *error = kTaskCancelledError;
    } else if (match->gatherer()->getStatus() == kTaskError) {
        *status = kTaskError;
        *error = match->getLastError();
    }
}

} // namespace

CHostGameTask::CHostGameTask(CNetworkService* service, int32_t localUserIndex, bool privateSlots,
                             const CSessionMatchingInfo& matchingInfo)
    : CGameTask(service)
{
    // The count is 2 here and 1 in the solo task, which also forces private slots and passes
    // default matching info.
    if (CCustomMatch* match = customMatch())
        match->hostGame(localUserIndex, privateSlots, 2, matchingInfo);
}

void CHostGameTask::update(float)
{
    // serviceGone must be asked first: it ends the task when the matchmaking is gone, and
    // updateHosting dereferences both the service and the match.
    if (!serviceGone() && !gameTaskEnded(m_status))
        updateHosting(m_service, customMatch(), &m_status, &m_lastError);
}

void CHostGameTask::stopWork() { customMatch()->stopHosting(); }

CSoloGameTask::CSoloGameTask(CNetworkService* service, int32_t localUserIndex) : CGameTask(service)
{
    if (CCustomMatch* match = customMatch())
        match->hostGame(localUserIndex, true, 1, CSessionMatchingInfo{});
}

void CSoloGameTask::update(float)
{
    if (!serviceGone() && !gameTaskEnded(m_status))
        updateHosting(m_service, customMatch(), &m_status, &m_lastError);
}

void CSoloGameTask::stopWork() { customMatch()->stopHosting(); }

// ---------------------------------------------------------------- joining

void CGameTask::updateJoining()
{
    if (serviceGone() || gameTaskEnded(m_status))
        return;
    // A session the service hosts itself is not a join and falls through to the seeker checks.
    if (m_service->currentlyInSession() && !m_service->isHosting()) {
        m_status = kTaskSuccess;
        return;
    }
    m_status = kTaskBusy;
    CCustomMatch* match = customMatch();
    // No seeker and no joined session is reported as cancelled; a seeker in error passes on the
    // match's own error.
    if (!match->seeker())
        finishTask(kTaskCancelled, kTaskCancelledError);
    else if (match->seeker()->getStatus() == kTaskError)
        finishTask(kTaskError, match->getLastError());
}

CJoinGameTask::CJoinGameTask(CNetworkService* service, int32_t localUserIndex, const PANetSessionInfo& info)
    : CGameTask(service)
{
    CCustomMatch* match = customMatch();
    if (!match)
        return;
    PANetSessionInfo* copy = info.copy();
    PANetSingleResultFinder* finder = copy ? new PANetSingleResultFinder() : nullptr;
    if (!finder) {
        delete copy;
        finishTask(kTaskError, kNoSessionInfo);
        return;
    }
    finder->setResult(copy);
    int32_t finderId = SessionHandleId::kInvalid;
    // Both the return value and the id are tested, so joinGame is not reached with an invalid id.
    // The error set here stays, because updateJoining leaves failed tasks alone.
    if (!m_service->getSessionConnector()->adoptFinder(&finderId, finder) || finderId == SessionHandleId::kInvalid) {
        finishTask(kTaskError, kNoSessionInfo);
        return;
    }
    match->joinGame(localUserIndex, finderId);
}

void CJoinGameTask::update(float) { updateJoining(); }

void CJoinGameTask::stopWork() { customMatch()->disconnectFromRemoteMatch(); }

CJoinGameTaskByFinder::CJoinGameTaskByFinder(CNetworkService* service, int32_t localUserIndex, int32_t finderId)
    : CGameTask(service)
{
    if (CCustomMatch* match = customMatch())
        match->joinGame(localUserIndex, finderId);
}

void CJoinGameTaskByFinder::update(float) { updateJoining(); }

void CJoinGameTaskByFinder::stopWork() { customMatch()->disconnectFromRemoteMatch(); }

// ---------------------------------------------------------------- finding

CFindGameTask::CFindGameTask(CNetworkService* service, int32_t localUserIndex,
                             const CSessionMatchingInfo& matchingInfo, CSessionSearchResults* results)
    : CGameTask(service), m_results(results)
{
    if (CCustomMatch* match = customMatch())
        match->findGames(localUserIndex, matchingInfo);
}

namespace {

// A wrong list is the standard argument error, raised before the task joins
// the matchmaking's list (a Lua error skips the destructor).
CNetworkService* checkedResultsFirst(CNetworkService* service, lua_State* L, int index)
{
    const paLuaClassInfo* info = paLuaClassOf<CSessionSearchResults>::info();
    info->check(L, info, index, nullptr);
    return service;
}

} // namespace

// The check sits in the base initialiser because bases are constructed before members and the
// body; a check in the body would come after addTask.
CFindGameTask::CFindGameTask(CNetworkService* service, int32_t localUserIndex, CSessionMatchingInfo matchingInfo,
                             paLuaAny results, lua_State* L)
    : CGameTask(checkedResultsFirst(service, L, results.index)), m_results(nullptr)
{
    m_heldResults.hold(L, results.index);
    if (CCustomMatch* match = customMatch())
        match->findGames(localUserIndex, matchingInfo);
}

CSessionSearchResults* CFindGameTask::results()
{
    // The C++ form sets m_results. The script form leaves it null and looks the list up through
    // its Lua value, which needs a current Lua state and gives null without one.
    if (m_results)
        return m_results;
    return currentLuaState ? m_heldResults.find(currentLuaState) : nullptr;
}

void CFindGameTask::update(float)
{
    // Goes on only while busy, so unlike in the other tasks a success here is final and the list
    // is filled once.
    if (serviceGone() || m_status != kTaskBusy)
        return;
    CCustomMatch* match = customMatch();
    CSessionHunter* hunter = match->hunter();
    if (!hunter) {
        finishTask(kTaskCancelled, kTaskCancelledError);
    } else if (hunter->getStatus() == kTaskError) {
        finishTask(kTaskError, match->getLastError());
    } else if (hunter->state() == CSessionHunter::kResultsReady) {
        CSessionSearchResults* list = results();
        if (!list) {
            // The script let its list go: nowhere to put what was found.
            finishTask(kTaskError, {NET_API_CALL_INVALID, 0});
            return;
        }
        // The list is filled before the status changes, so whoever sees success finds the results
        // in place.
        match->getSearchResults(*list);
        finishTask(kTaskSuccess, {});
    }
}

void CFindGameTask::stopWork() { customMatch()->cancelHunter(); }

// ---------------------------------------------------------------- matchmakers

namespace {

void updateMatchmaking(CNetworkService* service, int32_t matchmakerState, CPANetErrorInfo matchmakerError,
                       ETaskStatus* status, CPANetErrorInfo* error)
{
    // Any session counts, hosted or joined, since a matchmaker can end up on either side. A
    // matchmaker that is idle, running or successful leaves the task busy until the service itself
    // reports a session.
    if (service->currentlyInSession()) {
        *status = kTaskSuccess;
        return;
    }
    *status = kTaskBusy;
    if (matchmakerState == kMatchmakerError) {
        *status = kTaskError;
        *error = matchmakerError;
    } else if (matchmakerState == kMatchmakerCancelled) {
        *status = kTaskCancelled;
        *error = matchmakerError;
    }
}

} // namespace

CQuickMatchTask::CQuickMatchTask(CNetworkService* service, int32_t localUserIndex,
                                 const CSessionMatchingInfo& matchingInfo)
    : CGameTask(service)
{
    if (m_matchmaking)
        m_matchmaking->quickMatchmaker()->start(localUserIndex, matchingInfo);
}

// Only reads the matchmaker's state; nothing here advances it, so the matchmaker needs its own
// update calls.
void CQuickMatchTask::update(float)
{
    if (serviceGone() || gameTaskEnded(m_status))
        return;
    const CQuickMatchmaker* quick = m_matchmaking->quickMatchmaker();
    updateMatchmaking(m_service, quick->state(), quick->getLastError(), &m_status, &m_lastError);
}

// stop may return false while an agent is still winding down; the task is marked cancelled without
// waiting for it.
void CQuickMatchTask::stopWork() { m_matchmaking->quickMatchmaker()->stop(); }

CTournamentMatchTask::CTournamentMatchTask(CNetworkService* service, int32_t localUserIndex,
                                           const CSessionMatchingInfo& matchingInfo,
                                           const COnlineTournament& tournament)
    : CGameTask(service)
{
    // The matchmaker copies the tournament, so the caller's object need not outlive this call.
    if (m_matchmaking)
        m_matchmaking->tournamentMatchmaker()->start(localUserIndex, matchingInfo, tournament);
}

void CTournamentMatchTask::update(float)
{
    if (serviceGone() || gameTaskEnded(m_status))
        return;
    const CTournamentMatchmaker* tournament = m_matchmaking->tournamentMatchmaker();
    updateMatchmaking(m_service, tournament->state(), tournament->getLastError(), &m_status, &m_lastError);
}

void CTournamentMatchTask::stopWork() { m_matchmaking->tournamentMatchmaker()->stop(); }

// ---------------------------------------------------------------- Lua classes

paLuaClassInfo g_CHostGameTaskClassInfo;
paLuaClassInfo g_CSoloGameTaskClassInfo;
paLuaClassInfo g_CJoinGameTaskClassInfo;
paLuaClassInfo g_CJoinGameTaskByFinderClassInfo;
paLuaClassInfo g_CFindGameTaskClassInfo;
paLuaClassInfo g_CQuickMatchTaskClassInfo;
paLuaClassInfo g_CTournamentMatchTaskClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGameTasks, g_CGameTasksRegistration);

void luaRegisterCGameTasks(paLuaTableScope& scope)
{
    // CTask is the base of each class below and the others are types their constructors take, so
    // they are registered first.
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_CNetworkServiceRegistration);
    luaRunClassRegistration(scope, g_CSessionMatchingInfoRegistration);
    luaRunClassRegistration(scope, g_CSessionSearchResultsRegistration);
    luaRunClassRegistration(scope, g_COnlineTournamentRegistration);
    luaRunClassRegistration(scope, g_PANetSessionInfoRegistration);
    luaBeginClass<CHostGameTask, CTask>(scope, "CHostGameTask")
        .ownedConstructor<CNetworkService*, int32_t, bool, CSessionMatchingInfo>();
    luaBeginClass<CSoloGameTask, CTask>(scope, "CSoloGameTask").ownedConstructor<CNetworkService*, int32_t>();
    luaBeginClass<CJoinGameTask, CTask>(scope, "CJoinGameTask")
        .ownedConstructor<CNetworkService*, int32_t, const PANetSessionInfo&>();
    luaBeginClass<CJoinGameTaskByFinder, CTask>(scope, "CJoinGameTaskByFinder")
        .ownedConstructor<CNetworkService*, int32_t, int32_t>();
    // paLuaAny and lua_State select the script form of the constructor, which gets a stack index
    // instead of a list pointer.
    luaBeginClass<CFindGameTask, CTask>(scope, "CFindGameTask")
        .ownedConstructor<CNetworkService*, int32_t, CSessionMatchingInfo, paLuaAny, lua_State*>();
    luaBeginClass<CQuickMatchTask, CTask>(scope, "CQuickMatchTask")
        .ownedConstructor<CNetworkService*, int32_t, CSessionMatchingInfo>();
    luaBeginClass<CTournamentMatchTask, CTask>(scope, "CTournamentMatchTask")
        .ownedConstructor<CNetworkService*, int32_t, CSessionMatchingInfo, COnlineTournament&>();
}
