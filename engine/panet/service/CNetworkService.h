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
// The online services are the game's too (setOnline): the friends list, the
// leaderboards and the block list, updated after the matchmaking and before
// the handover, and the controller's tracker and voice. Without them the
// getters answer nil, no busy job of theirs is counted and what acts only on
// them does nothing. blockUser answers true either way.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/connector/CNetworkConnector.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/service/CGameInfo.h"
#include "engine/panet/service/INetworkMatchmaking.h"

#include <cstdint>
#include <memory>

class CBandwidthMonitor;
class CMarshaller;
class CNetwork;
class CSessionController;
struct UserId;

class CNetworkService {
public:
    // The marshaller codes the controller's network (it must outlive the
    // service); gameId: the title's id for the session connector;
    // universes: the controller's network keeps fixed-capacity arrays;
    // monitor: the developer's bandwidth monitor for the controller's
    // network and its package manager (not owned; may be null).
    explicit CNetworkService(CMarshaller* marshaller, uint32_t gameId = CSessionConnector::kDefaultGameId,
                             bool universes = false, CBandwidthMonitor* monitor = nullptr);
    CNetworkService(const CNetworkService&) = delete;
    CNetworkService& operator=(const CNetworkService&) = delete;
    // The leaderboards, the controller (detaching its session), the
    // matchmaking, the session connector (closing every session), the
    // network connector, then the rest of the online services.
    ~CNetworkService();

    // One frame: the network connector, the session connector (calls, then
    // finders), the session controller, the matchmaking, the leaderboards and
    // the friends list, then the handover of the session the matchmaking
    // produced.
    void update(float dt, int64_t frameTime);

    // Takes ownership of the game's matchmaking (replacing any before).
    void setMatchmaking(INetworkMatchmaking* matchmaking);
    INetworkMatchmaking* matchmaking() const { return m_matchmaking; }
    // Takes ownership of the game's online services (replacing any before)
    // and hands the controller its part of them.
    void setOnline(INetworkOnline* online);
    INetworkOnline* online() const { return m_online.get(); }

    // True while the online services, the session connector or the
    // matchmaking are busy.
    bool asyncJobInProgress() const
    {
        return (m_online && m_online->busy()) || m_sessionConnector.isBusy() ||
               (m_matchmaking && m_matchmaking->busy());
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
    void pauseFrontEndJobs();
    void unpauseFrontEndJobs();
    bool frontEndJobsPaused() const { return m_frontEndJobsPaused; }
    // Tells the matchmaking to proceed; the frame's handover attaches the
    // session it produced.
    void proceedToGameplay();
    // Stops the matchmaking before a game starts; with a session attached the
    // online services freeze the tracker and record who is played with.
    void startGame();
    void endGame();
    bool isParentalLocked() const { return m_online && m_online->isParentalLocked(); }
    void blockUser(int32_t userIndex, const UserId& user);
    // Kept, and passed to the friends list.
    void setLeadControllerInfo(int32_t index);
    int32_t leadController() const { return m_leadController; }
    void setDisconnectionSimulation(bool simulate) { m_networkConnector.setForcedOffline(simulate); }
    // The silence time-out of the LAN sessions, live and to come.
    void setKeepAliveTime(float seconds) { m_sessionConnector.setLanKeepAliveTime(seconds); }
    void resetKeepAliveTime();
    float keepAliveTime() const { return m_sessionConnector.lanKeepAliveTime(); }

private:
    friend class CNetworkServiceTestPeer; // what only tests read

    CMarshaller* m_marshaller; // lifetime: the program's marshaller, which outlives the service
    // Declared before the connectors: what is left of the online services
    // (the friends list) goes after them.
    std::unique_ptr<INetworkOnline> m_online;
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
