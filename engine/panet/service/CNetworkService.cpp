/*
 * Ties the two connectors, the session controller and two optional parts, matchmaking and online,
 * into one service and passes calls on to the parts they concern. The update method drives them in
 * a fixed order and ends by handing a session that matchmaking has ready to the controller. Either
 * optional part may be missing, so its presence is checked before it is called. Settings meant for
 * the online part are kept here as well, so that one set later still receives them. The last part
 * binds the service to Lua, through small adapters where a script needs a different form of a
 * method.
 */
#include "engine/panet/service/CNetworkService.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/lan/PANetSocketSession.h"
#include "engine/panet/service/CSessionController.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/steam/PANetSteamLobby.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/UserId.h"

CNetworkService::CNetworkService(CMarshaller* marshaller, uint32_t gameId, bool universes,
                                 CBandwidthMonitor* monitor)
    : m_marshaller(marshaller)
{
    // The platform objects take no context on this platform.
    m_networkConnector.init(nullptr, nullptr, true);
    m_sessionConnector.setGameId(gameId);
    // The controller is given the address of a member, so it must not outlive this service; the
    // destructor deletes it before the members go.
    m_controller = new CSessionController(monitor, &m_sessionConnector, marshaller, universes);
}

CNetworkService::~CNetworkService()
{
    // Lua's record of this address goes first, before any part that a script could reach through
    // the service is torn down.
    luaForgetObjectPointer(&g_CNetworkServiceClassInfo, this);
    if (m_online)
        m_online->releaseLeaderboards();
    delete m_controller;
    m_controller = nullptr;
    delete m_matchmaking;
    // The members go next: the session connector closes its sessions, the
    // network connector ends its platform object, then the online services.
}

void CNetworkService::update(float dt, int64_t frameTime)
{
    m_networkConnector.update(dt);
    // Steam lobbies carry it, so that builds numbering types differently
    // do not join each other.
    if (m_marshaller)
        setSteamProtocolFingerprint(m_marshaller->fingerprint());
    m_sessionConnector.update(dt);
    m_controller->update(dt, Time{frameTime});
    if (m_matchmaking)
        m_matchmaking->update(dt);
    if (m_online)
        m_online->update(dt);
    if (!m_matchmaking)
        return;
    int32_t handleId = -1;
    bool hosted = false;
    // A hosted session starts with the advertised info, a joined one with a default CGameInfo,
    // whose matchInProgress is false. The controller's update has already run in this call, so its
    // first update with the new session comes with the next call.
    if (m_matchmaking->takeSession(&handleId, &hosted))
        m_controller->attachSession(handleId, hosted ? m_advertisedGameInfo : CGameInfo{});
}

void CNetworkService::setMatchmaking(INetworkMatchmaking* matchmaking)
{
    // Setting the present object again must end here, since the delete below would destroy the
    // very object being kept. Any other pointer passes into the service's ownership, and null just
    // ends the present one.
    if (matchmaking == m_matchmaking)
        return;
    delete m_matchmaking;
    m_matchmaking = matchmaking;
}

void CNetworkService::setOnline(INetworkOnline* online)
{
    if (online == m_online.get())
        return;
    // The controller lets go of the old online part before reset gives it up, and gets the new one
    // only once it is in place. Without this step it would hold a stale pointer in between.
    m_controller->setOnline(nullptr);
    m_online.reset(online);
    m_controller->setOnline(online);
    if (m_online) {
        // A part that arrives late catches up with earlier calls: after pauseFrontEndJobs it
        // starts with setPaused(true). A negative lead controller is not passed on here.
        m_online->setPaused(m_frontEndJobsPaused);
        if (m_leadController >= 0)
            m_online->setLeadController(m_leadController);
    }
}

void CNetworkService::pauseFrontEndJobs()
{
    m_frontEndJobsPaused = true;
    if (m_online)
        m_online->setPaused(true);
}

void CNetworkService::unpauseFrontEndJobs()
{
    m_frontEndJobsPaused = false;
    if (m_online)
        m_online->setPaused(false);
}

void CNetworkService::setLeadControllerInfo(int32_t index)
{
    m_leadController = index;
    // A part already present gets the index as it is, negative or not; only the catching up in
    // setOnline leaves negative ones out.
    if (m_online)
        m_online->setLeadController(index);
}

void CNetworkService::blockUser(int32_t userIndex, const UserId& user)
{
    if (m_online)
        m_online->blockUser(userIndex, user);
}

void CNetworkService::proceedToGameplay()
{
    // Counted even when there is no matchmaking to pass the call to, so the number tells of calls,
    // not of effects.
    ++m_proceedCalls;
    if (m_matchmaking)
        m_matchmaking->proceedToGameplay();
}

void CNetworkService::startGame()
{
    if (m_matchmaking)
        m_matchmaking->stopAll();
    // Matchmaking is stopped in any case, but the online part hears of a start only while the
    // controller has a session attached.
    if (m_online && m_controller->isAttached())
        m_online->startGame();
}

void CNetworkService::endGame()
{
    // Unlike startGame, this asks for no attached session, so the online part is still told after
    // closeAllSessions has detached it.
    if (m_online)
        m_online->endGame();
}

bool CNetworkService::isHosting() const
{
    // Matchmaking can answer true with no session attached to the controller. Otherwise the
    // attached session's role decides, and having no session means not hosting.
    if (m_matchmaking && m_matchmaking->hosting())
        return true;
    PANetSession* live = m_controller->session();
    return live && live->getRole() == PANetSession::kRoleHost;
}

void CNetworkService::closeAllSessions()
{
    ++m_closeAllCalls;
    if (m_matchmaking)
        m_matchmaking->stopAll();
    // The controller detaches before the connector shuts the sessions down, so that it is not left
    // holding one that has been closed. Matchmaking is stopped before both.
    m_controller->detachSession();
    m_sessionConnector.shutDownAllSessions();
}

void CNetworkService::disconnectFromMembers() { m_controller->disconnectFromMembers(); }

bool CNetworkService::currentlyInSession() const { return m_controller->isAttached(); }

bool CNetworkService::waitingForInitialState() const { return m_controller->waitingForInitialState(); }

CNetwork* CNetworkService::getCurrentSessionNetwork() const { return m_controller->network(); }

int32_t CNetworkService::getCurrentSessionHandleId() const { return m_controller->handleId(); }

void CNetworkService::resetKeepAliveTime() { setKeepAliveTime(PANetSocketSession::kDefaultKeepAliveTime); }

// ---------------------------------------------------------------- Lua class "CNetworkService"

paLuaClassInfo g_CNetworkServiceClassInfo;
PA_LUA_REGISTRATION(luaRegisterCNetworkService, g_CNetworkServiceRegistration);

namespace {

// The service's own voice controller: there is none (the controller's is
// not handed out), so nil.
paLuaOptional<bool> networkServiceLuaAbsent(CNetworkService*) { return {}; }

// Nothing is done by what acts only on parts that are not built (the custom
// match's invitation).
void networkServiceLuaNothing(CNetworkService*) {}

// The block list's blockUser reports success whatever it did.
bool networkServiceLuaBlockUser(CNetworkService* service, int32_t userIndex, UserId user)
{
    service->blockUser(userIndex, user);
    return true;
}

paLuaBoundObject networkServiceLuaLeaderboards(CNetworkService* service)
{
    // A script may ask while no online part is set; it then gets an empty bound object instead of
    // a call through null. The friends list does the same, and the custom match does so for
    // missing matchmaking.
    return service->online() ? service->online()->leaderboardsForScripts() : paLuaBoundObject{};
}

paLuaBoundObject networkServiceLuaFriendsList(CNetworkService* service)
{
    return service->online() ? service->online()->friendsListForScripts() : paLuaBoundObject{};
}

paLuaBoundObject networkServiceLuaCustomMatch(CNetworkService* service)
{
    return service->matchmaking() ? service->matchmaking()->customMatchForScripts() : paLuaBoundObject{};
}

void networkServiceLuaStartGame(CNetworkService* service) { service->startGame(); }

// Wraps the plain handle number in SessionHandleId, a type with its own Lua registration, which
// runs below.
SessionHandleId networkServiceLuaHandleId(CNetworkService* service) { return {service->getCurrentSessionHandleId()}; }

void networkServiceLuaSetGameInfo(CNetworkService* service, CGameInfo info) { service->setAdvertisedGameInfo(info); }

} // namespace

void luaRegisterCNetworkService(paLuaTableScope& scope)
{
    // The registrations of the types that the methods below take or hand out run first, such as
    // UserId for blockUser and SessionHandleId for getCurrentSessionHandleId.
    luaRunClassRegistration(scope, g_CNetworkConnectorRegistration);
    luaRunClassRegistration(scope, g_CSessionConnectorRegistration);
    luaRunClassRegistration(scope, g_CSessionControllerRegistration);
    luaRunClassRegistration(scope, g_SessionHandleIdRegistration);
    luaRunClassRegistration(scope, g_CNetworkRegistration);
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaBeginClass<CNetworkService>(scope, "CNetworkService")
        .method("asyncJobInProgress", &CNetworkService::asyncJobInProgress)
        .method("getSessionCallScheduler", &CNetworkService::getSessionCallScheduler)
        .method("getNetworkConnector", &CNetworkService::getNetworkConnector)
        .method("getSessionConnector", &CNetworkService::getSessionConnector)
        .method("getLeaderboards", &networkServiceLuaLeaderboards)
        .method("getFriendsListManager", &networkServiceLuaFriendsList)
        .method("getCustomMatch", &networkServiceLuaCustomMatch)
        .method("getSessionController", &CNetworkService::getSessionController)
        .method("getSessionVoiceController", &networkServiceLuaAbsent)
        .method("setAdvertisedGameInfo", &networkServiceLuaSetGameInfo)
        .method("isHosting", &CNetworkService::isHosting)
        .method("sendInviteToHostedGame", &networkServiceLuaNothing)
        .method("closeAllSessions", &CNetworkService::closeAllSessions)
        .method("disconnectFromMembers", &CNetworkService::disconnectFromMembers)
        .method("currentlyInSession", &CNetworkService::currentlyInSession)
        .method("waitingForInitialState", &CNetworkService::waitingForInitialState)
        .method("getCurrentSessionNetwork", &CNetworkService::getCurrentSessionNetwork)
        .method("getCurrentSessionHandleId", &networkServiceLuaHandleId)
        .method("blockUser", &networkServiceLuaBlockUser)
        .method("pauseFrontEndJobs", &CNetworkService::pauseFrontEndJobs)
        .method("unpauseFrontEndJobs", &CNetworkService::unpauseFrontEndJobs)
        .method("proceedToGameplay", &CNetworkService::proceedToGameplay)
        .method("startGame", &networkServiceLuaStartGame)
        .method("endGame", &CNetworkService::endGame)
        .method("isParentalLocked", &CNetworkService::isParentalLocked)
        .method("setLeadControllerInfo", &CNetworkService::setLeadControllerInfo)
        .method("setDisconnectionSimulation", &CNetworkService::setDisconnectionSimulation)
        .method("setKeepAliveTime", &CNetworkService::setKeepAliveTime)
        .method("resetKeepAliveTime", &CNetworkService::resetKeepAliveTime);
}
