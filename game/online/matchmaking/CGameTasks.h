#pragma once
// The tasks scripts start online play with: each drives the network
// service's custom match or one of its matchmakers and reports when the
// service has a session. Cancelling always ends a task cancelled;
// destroying one that has not finished cancels it first.
#include "engine/core/tasks/CTask.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaHeld.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "game/metagame/competitions/COnlineTournament.h"

#include <cstdint>

class CCustomMatch;
class CGameMatchmaking;
class CNetworkService;
class CSessionSearchResults;
class PANetSessionInfo;

class CGameTask : public CTask {
public:
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return m_lastError; }
    bool cancel() override;
    // The service's matchmaking is going (scripts may keep a task past the
    // service's shutdown): an unfinished task ends in error and touches
    // neither again.
    void forgetService();

protected:
    explicit CGameTask(CNetworkService* service);
    // Ends the task cancelled without touching the service (a task whose
    // service has no matchmaking).
    void finishTask(ETaskStatus status, CPANetErrorInfo error);
    // What cancelling undoes on the service.
    virtual void stopWork() {}
    // The derived destructor's first step: cancels an unfinished task and
    // leaves the matchmaking's list.
    void cancelIfRunning();
    // True (the task ended in error) when the service went.
    bool serviceGone();
    CCustomMatch* customMatch() const;
    // The join tasks' update: success once the service is in a session it
    // does not host; a custom match that stopped seeking ends the task.
    void updateJoining();

    CNetworkService* m_service; // lifetime: the application's, outlives the scripts' tasks
    CGameMatchmaking* m_matchmaking; // lifetime: the service's
    CPANetErrorInfo m_lastError;
    ETaskStatus m_status = kTaskBusy;
};

// Hosts a custom match for two (or, solo, a private one for one player).
class CHostGameTask final : public CGameTask {
public:
    CHostGameTask(CNetworkService* service, int32_t localUserIndex, bool privateSlots,
                  const CSessionMatchingInfo& matchingInfo);
    ~CHostGameTask() override { cancelIfRunning(); }
    void update(float seconds) override;

private:
    void stopWork() override;
};
// The solo game is a one-slot private host.
class CSoloGameTask final : public CGameTask {
public:
    CSoloGameTask(CNetworkService* service, int32_t localUserIndex);
    ~CSoloGameTask() override { cancelIfRunning(); }
    void update(float seconds) override;

private:
    void stopWork() override;
};

// Joins the session a script holds the info of (from a finder's results, an
// invitation): a copy goes into a single-result finder the connector holds,
// so the script's record stays its own.
class CJoinGameTask final : public CGameTask {
public:
    CJoinGameTask(CNetworkService* service, int32_t localUserIndex, const PANetSessionInfo& info);
    ~CJoinGameTask() override { cancelIfRunning(); }
    void update(float seconds) override;

private:
    void stopWork() override;
};

// Joins the first result of a session finder the connector holds.
class CJoinGameTaskByFinder final : public CGameTask {
public:
    CJoinGameTaskByFinder(CNetworkService* service, int32_t localUserIndex, int32_t finderId);
    ~CJoinGameTaskByFinder() override { cancelIfRunning(); }
    void update(float seconds) override;

private:
    void stopWork() override;
};

class CFindGameTask final : public CGameTask {
public:
    // results: filled on success; must outlive the task.
    CFindGameTask(CNetworkService* service, int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo,
                  CSessionSearchResults* results);
    // The scripts' form: the list at that stack slot is held through its Lua
    // value, so the collector keeps it while the task lives (anything else
    // there is the standard argument error).
    CFindGameTask(CNetworkService* service, int32_t localUserIndex, CSessionMatchingInfo matchingInfo,
                  paLuaAny results, lua_State* L);
    ~CFindGameTask() override { cancelIfRunning(); }
    void update(float seconds) override;

private:
    void stopWork() override;
    CSessionSearchResults* results();

    CSessionSearchResults* m_results; // lifetime: the caller's, outlives the task; null when held
    paLuaHeld<CSessionSearchResults> m_heldResults;
};

class CQuickMatchTask final : public CGameTask {
public:
    CQuickMatchTask(CNetworkService* service, int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo);
    ~CQuickMatchTask() override { cancelIfRunning(); }
    void update(float seconds) override;

private:
    void stopWork() override;
};

class CTournamentMatchTask final : public CGameTask {
public:
    CTournamentMatchTask(CNetworkService* service, int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo,
                         const COnlineTournament& tournament);
    ~CTournamentMatchTask() override { cancelIfRunning(); }
    void update(float seconds) override;

private:
    void stopWork() override;
};

PA_LUA_CLASS(CHostGameTask, g_CHostGameTaskClassInfo);
PA_LUA_CLASS(CSoloGameTask, g_CSoloGameTaskClassInfo);
PA_LUA_CLASS(CJoinGameTask, g_CJoinGameTaskClassInfo);
PA_LUA_CLASS(CJoinGameTaskByFinder, g_CJoinGameTaskByFinderClassInfo);
PA_LUA_CLASS(CFindGameTask, g_CFindGameTaskClassInfo);
PA_LUA_CLASS(CQuickMatchTask, g_CQuickMatchTaskClassInfo);
PA_LUA_CLASS(CTournamentMatchTask, g_CTournamentMatchTaskClassInfo);
extern int32_t g_CGameTasksRegistration;
// The game tasks, each a CTask constructed with the service first:
// CHostGameTask (user, private, matching info), CSoloGameTask (user),
// CJoinGameTask (user, PANetSessionInfo), CJoinGameTaskByFinder (user,
// finder id: an integer), CFindGameTask (user,
// matching info, CSessionSearchResults), CQuickMatchTask (user, matching
// info), CTournamentMatchTask (user, matching info, COnlineTournament).
void luaRegisterCGameTasks(paLuaTableScope& scope);
