#pragma once
// The application's single entry point to networking: it owns the network
// connector, the session connector and the session controller, updates them
// once a frame in that order, and scripts reach them through it.
//
// The custom match and the matchmakers are the game's: it registers them
// (setMatchmaking), the service updates them after the controller and
// attaches the session they produce. Without them (engine-only programs)
// getCustomMatch answers nil and a session reaches the controller only
// through attachSession.
//
// Not built here (the online services): the friends-list manager, the
// leaderboards, the block list and the voice controller. Their getters
// answer nil, no busy job of theirs is counted, and what acts only on them
// does nothing. blockUser answers true and does nothing else, as the block
// list would.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/connector/CNetworkConnector.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/service/CGameInfo.h"
#include "engine/panet/service/INetworkMatchmaking.h"

#include <cstdint>

class CMarshaller;
class CNetwork;
class CSessionController;
struct UserId;

class CNetworkService {
public:
    // The marshaller codes the controller's network (it must outlive the
    // service); gameId: the title's id for the session connector;
    // universes: the controller's network keeps fixed-capacity arrays.
    explicit CNetworkService(CMarshaller* marshaller, uint32_t gameId = CSessionConnector::kDefaultGameId,
                             bool universes = false);
    CNetworkService(const CNetworkService&) = delete;
    CNetworkService& operator=(const CNetworkService&) = delete;
    // The controller (detaching its session), then the session connector
    // (closing every session), then the network connector.
    ~CNetworkService();

    // One frame: the network connector, the session connector (calls, then
    // finders), the session controller, the matchmaking, then the handover
    // of the session the matchmaking produced.
    void update(float dt, int64_t frameTime);

    // Takes ownership of the game's matchmaking (replacing any before).
    void setMatchmaking(INetworkMatchmaking* matchmaking);
    INetworkMatchmaking* matchmaking() const { return m_matchmaking; }

    // True while the session connector or the matchmaking is busy.
    bool asyncJobInProgress() const
    {
        return m_sessionConnector.isBusy() || (m_matchmaking && m_matchmaking->busy());
    }
    CMarshaller* getMarshaller() const { return m_marshaller; }
    CNetworkConnector* getNetworkConnector() { return &m_networkConnector; }
    CSessionConnector* getSessionConnector() { return &m_sessionConnector; }
    CSessionController* getSessionController() { return m_controller; }
    PANetSessionCallScheduler* getSessionCallScheduler() { return m_sessionConnector.getSessionCallScheduler(); }

    void setAdvertisedGameInfo(const CGameInfo& info) { m_advertisedGameInfo = info; }
    const CGameInfo& advertisedGameInfo() const { return m_advertisedGameInfo; }
    // The custom match hosts, or a session is attached and this machine hosts it.
    bool isHosting() const;
    // Stops the matchmaking, detaches the controller's session, then asks
    // every session to close.
    void closeAllSessions();
    // The attached session drops its members; the controller lets go of
    // their connections.
    void disconnectFromMembers();
    bool currentlyInSession() const;
    bool waitingForInitialState() const;
    CNetwork* getCurrentSessionNetwork() const;
    int32_t getCurrentSessionHandleId() const;
    void pauseFrontEndJobs() { m_frontEndJobsPaused = true; }
    void unpauseFrontEndJobs() { m_frontEndJobsPaused = false; }
    bool frontEndJobsPaused() const { return m_frontEndJobsPaused; }
    // Tells the matchmaking to proceed; the frame's handover attaches the
    // session it produced.
    void proceedToGameplay();
    // Stops the matchmaking before a game starts.
    void startGame();
    void setLeadControllerInfo(int32_t index) { m_leadController = index; }
    int32_t leadController() const { return m_leadController; }
    void setDisconnectionSimulation(bool simulate) { m_networkConnector.setForcedOffline(simulate); }
    // The silence time-out of the LAN sessions, live and to come.
    void setKeepAliveTime(float seconds) { m_sessionConnector.setLanKeepAliveTime(seconds); }
    void resetKeepAliveTime();
    float keepAliveTime() const { return m_sessionConnector.lanKeepAliveTime(); }

private:
    friend class CNetworkServiceTestPeer; // what only tests read

    CMarshaller* m_marshaller; // lifetime: the program's marshaller, which outlives the service
    CNetworkConnector m_networkConnector;
    CSessionConnector m_sessionConnector;
    CSessionController* m_controller; // lifetime: owned, deleted first
    INetworkMatchmaking* m_matchmaking = nullptr; // lifetime: owned, deleted after the controller
    bool m_frontEndJobsPaused = false;
    int32_t m_leadController = -1;
    CGameInfo m_advertisedGameInfo;
    int32_t m_closeAllCalls = 0;
    int32_t m_proceedCalls = 0;
};

PA_LUA_CLASS(CNetworkService, g_CNetworkServiceClassInfo);
extern int32_t g_CNetworkServiceRegistration;
// "CNetworkService": asyncJobInProgress, the getters of the owned objects
// (nil for those not built), setAdvertisedGameInfo, isHosting,
// sendInviteToHostedGame, closeAllSessions, disconnectFromMembers,
// currentlyInSession, waitingForInitialState, getCurrentSessionNetwork,
// getCurrentSessionHandleId, blockUser, pauseFrontEndJobs,
// unpauseFrontEndJobs, proceedToGameplay, startGame, endGame,
// isParentalLocked, setLeadControllerInfo, setDisconnectionSimulation,
// setKeepAliveTime, resetKeepAliveTime.
void luaRegisterCNetworkService(paLuaTableScope& scope);
