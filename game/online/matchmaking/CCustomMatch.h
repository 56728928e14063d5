#pragma once
// The scripts' tool for online matches: finds games (the hunter), joins one
// (the seeker) or hosts one and gathers opponents (the gatherer), and hands
// the resulting session, by its handle id, to whoever takes it (the network
// service gives it to its session controller). The network service owns one.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/CSessionMember.h"

#include <cstdint>

class CSessionConnector;
class CSessionGatherer;
class CSessionHunter;
class CSessionSearchResults;
class CSessionSeeker;

class CCustomMatch {
public:
    explicit CCustomMatch(CSessionConnector* connector, void* context = nullptr);
    CCustomMatch(const CCustomMatch&) = delete;
    CCustomMatch& operator=(const CCustomMatch&) = delete;
    // Disposes the hosted and the joined session and destroys the agents.
    ~CCustomMatch();

    void findGames(int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo);
    void joinGame(int32_t localUserIndex, int32_t finderId);
    void hostGame(int32_t localUserIndex, bool privateSlots, int32_t slotCount,
                  const CSessionMatchingInfo& matchingInfo);
    void update(float seconds);
    void disconnectFromRemoteMatch();
    void stopHosting();
    void cancelHunter();
    bool isConnected() const;
    CPANetErrorInfo getLastError() const { return m_lastError; }
    int32_t getHostedSession() const;
    int32_t getRemoteSession() const { return m_joinedId; }
    int32_t retrieveHostedSession();
    int32_t retrieveRemoteSession();
    // The joined session id, or else the hosted one (hosted says which).
    int32_t retrieveSuccessfulSession(bool* hosted);
    // The first pending member's record while the gatherer waits for members.
    bool getPendingMember(CSessionMember* member);
    void acceptPendingMember();
    void rejectPendingMember();
    void getSearchResults(CSessionSearchResults& results);
    bool isHosting() const { return m_gathererActive; }
    bool canSendInvite() const;
    // A hunter, gatherer or seeker is working.
    bool busy() const { return m_hunterActive || m_gathererActive || m_seekerActive; }

    CSessionHunter* hunter() const { return m_hunter; }
    CSessionGatherer* gatherer() const { return m_gatherer; }
    CSessionSeeker* seeker() const { return m_seeker; }
    bool hunterActive() const { return m_hunterActive; }
    bool seekerActive() const { return m_seekerActive; }
    float clock() const { return m_clock; }

private:
    CSessionConnector* m_connector; // lifetime: the service's, outlives the custom match
    void* m_context; // lifetime: opaque, only passed on to the connector
    CSessionSeeker* m_seeker = nullptr;     // lifetime: owned
    CSessionHunter* m_hunter = nullptr;     // lifetime: owned
    CSessionGatherer* m_gatherer = nullptr; // lifetime: owned
    int32_t m_hostedId;
    int32_t m_joinedId;
    CPANetErrorInfo m_lastError;
    float m_clock = 0;
    bool m_hunterActive = false;
    bool m_gathererActive = false;
    bool m_seekerActive = false;
};

PA_LUA_CLASS(CCustomMatch, g_CCustomMatchClassInfo);
extern int32_t g_CCustomMatchRegistration;
// "CCustomMatch": findGames, joinGame, hostGame, update,
// disconnectFromRemoteMatch, cancelSeeker, stopHosting, cancelGatherer,
// cancelHunter, isConnected, getLastError, getHostedSession,
// getRemoteSession, retrieveHostedSession, retrieveRemoteSession,
// retrieveSuccessfulSession (-> id, hosted), getPendingMember,
// acceptPendingMember, rejectPendingMember, getSearchResults, isHosting,
// canSendInvite.
void luaRegisterCCustomMatch(paLuaTableScope& scope);
