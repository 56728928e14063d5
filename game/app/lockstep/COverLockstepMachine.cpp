#include "game/app/lockstep/COverLockstepMachine.h"

#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/service/CSessionController.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/session/PANetSessionListener.h"
#include "engine/panet/session/PANetSessionMemberInfo.h"
#include "engine/panet/lan/paLanProtocol.h"
#include "engine/panet/socket/paWinsockError.h"
#include "engine/panet/lockstep/packages/CPackageList.h"
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/lockstep/packages/paPackage.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "game/app/lockstep/COverDrawRequest.h"
#include "platform/net/loopback_policy.h"
#include "platform/net/socket.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The network's frame time for one step: its hold-back and fragment ages
// count in steps, never in wall time.
constexpr float kOverStepSeconds = 1.0f / 60.0f;

// A session id is the host's IPv4 address, as sockets hold it.
plat::net::Ipv4Text overHostText(uint64_t sessionId)
{
    return plat::net::ipv4Text(uint32_t(sessionId));
}

} // namespace

// The session's member events, as lines of the machine's events.
class COverLockstepMachine::SessionListener final : public PANetSessionListener {
public:
    explicit SessionListener(COverLockstepMachine& machine) : m_machine(machine) {}
    void onMemberJoined(PANetSession* session, int32_t member) override
    {
        // The joiner said it joined; the host tells of the other member only.
        if (session->isHost() && member != session->getLocalDeviceId())
            m_machine.tell("member %d joined", member);
    }
    void onMemberLeft(PANetSession*, int32_t member) override
    {
        m_machine.tell("member %d left", member);
        if (member == m_machine.m_remoteMember)
            m_machine.m_peerLeft = true;
    }
    void onSessionControlLost(PANetSession*, int32_t reason) override
    {
        m_machine.tell("the session was lost (%s)", sessionControlLostReasonText(reason).c_str());
        m_machine.m_peerLeft = true;
    }
    void onListenerMessage(const void*, int32_t, int32_t) override {}

private:
    COverLockstepMachine& m_machine;
};

COverLockstepMachine::COverLockstepMachine(CMarshaller* marshaller, int32_t machine)
    : m_machine(machine), m_network(paGameSession::newNetwork(marshaller, 2, false)),
      m_manager(new CPackageManager(new paPackageFactory(EPackageKind::Simulation),
                                    paString::fromCString("Simulation")))
{
    m_network->init(machine);
    m_manager->init();
}

COverLockstepMachine::COverLockstepMachine(CMarshaller* marshaller, LuaMachine machine)
    : COverLockstepMachine(marshaller, int32_t(machine.value))
{
}

COverLockstepMachine::~COverLockstepMachine()
{
    m_network->removeRemoteConnections();
    delete m_remote;
    delete m_listener;
    if (m_controller)
        delete m_controller; // detaches, and its network goes with it
    else
        delete m_network;
    delete m_connector; // closes the session
    delete m_manager;
}

bool COverLockstepMachine::isJoined() const
{
    if (m_controller)
        return m_lan == kLanLive && m_controller->isAttached() && !m_controller->waitingForInitialState();
    return m_remote != nullptr;
}

void COverLockstepMachine::join(CConnection* remote)
{
    m_remote = remote;
    m_network->addConnection(remote);
}

bool COverLockstepMachine::joinLoopback(COverLockstepMachine& host, COverLockstepMachine& joiner)
{
    if (host.m_machine != kHost || joiner.m_machine != kJoiner || host.isJoined() || joiner.isJoined() ||
        host.m_lan != kLanNone || joiner.m_lan != kLanNone)
        return false;
    LoopbackConnection* toJoiner = new LoopbackConnection(kHost);
    LoopbackConnection* toHost = new LoopbackConnection(kJoiner);
    // In order and at the next step: one process needs no simulated delays.
    LoopbackConnection::bindQuiet(toJoiner, toHost);
    host.join(toJoiner);
    joiner.join(toHost);
    return true;
}

void COverLockstepMachine::send(LuaDraw draw)
{
    if (int32_t* slot = m_outgoing.pushBack())
        *slot = int32_t(draw.value);
}

bool COverLockstepMachine::step()
{
    if (!isJoined() || m_network->getError().isError() || m_manager->hasError())
        return false;
    ++m_step;
    const Time time{int64_t(m_step) * kStepMicroseconds};
    // Over a LAN session the controller runs the network's receive and send
    // once a frame (update); joined by loopback the step runs them.
    if (!m_controller)
        m_network->updateReceive(kOverStepSeconds, time);
    m_manager->receivePackages(*m_network);

    paPackage* package = m_manager->beginNetworkPackage(time, *m_network);
    for (int32_t draw : m_outgoing)
        package->requestList()->add(new COverDrawRequest(draw));
    m_sent += m_outgoing.getCount();
    m_outgoing.clear();
    m_manager->finishNetworkPackage(package, *m_network);
    package->drop();
    m_manager->sendOutgoingPackages(time, *m_network);
    if (!m_controller)
        m_network->updateSend(kOverStepSeconds);

    if (m_solidRead == m_solid.getCount()) {
        m_solid.clear();
        m_solidRead = 0;
    }
    CPackageList solid;
    m_manager->advanceSolidState(solid);
    for (int32_t p = 0; p < solid.count(); ++p) {
        const CRequestList* requests = solid.at(p)->requestList();
        for (int32_t r = 0; requests && r < requests->count(); ++r) {
            const COverDrawRequest* draw = dynamic_cast<const COverDrawRequest*>(requests->at(r));
            int32_t* slot = draw ? m_solid.pushBack() : nullptr;
            if (slot)
                *slot = draw->draw();
        }
    }
    return true;
}

paLuaOptional<int32_t> COverLockstepMachine::takeDraw()
{
    if (m_solidRead == m_solid.getCount())
        return {};
    return {m_solid[m_solidRead++], true};
}

const char* COverLockstepMachine::errorText()
{
    CPANetErrorInfo error = m_network->getError();
    const char* where = "network";
    if (!error.isError()) {
        error = m_manager->getLastError();
        where = "package manager";
    }
    if (!error.isError())
        return m_lanError;
    char text[48];
    error.writeDisplayText(text, int32_t(sizeof text));
    snprintf(m_errorText, sizeof m_errorText, "%s: %s", where, text);
    return m_errorText;
}

void COverLockstepMachine::tell(const char* format, ...)
{
    if (m_eventCount == kEventSlots) {
        m_eventFirst = (m_eventFirst + 1) % kEventSlots;
        --m_eventCount;
    }
    char* slot = m_events[(m_eventFirst + m_eventCount) % kEventSlots];
    ++m_eventCount;
    va_list args;
    va_start(args, format);
    vsnprintf(slot, sizeof m_events[0], format, args);
    va_end(args);
}

paLuaOptional<const char*> COverLockstepMachine::takeEvent()
{
    if (m_eventCount == 0)
        return {};
    const char* text = m_events[m_eventFirst];
    m_eventFirst = (m_eventFirst + 1) % kEventSlots;
    --m_eventCount;
    return {text, true};
}

// ---------------------------------------------------------------- LAN

void COverLockstepMachine::failLan(const char* what, uint32_t code, uint32_t nativeCode)
{
    if (m_lanError[0])
        return;
    // A socket's failure in words, not as its number.
    if (const char* words = nativeCode ? winsockErrorText(int32_t(nativeCode)) : nullptr) {
        // The LAN's fixed ports lie below 1024, which Linux keeps for root.
        const bool denied = nativeCode == 10013;
        snprintf(m_lanError, sizeof m_lanError, "%s: %s%s", what, words,
                 denied ? " (ports below 1024 need root; TV_NET_PORT_OFFSET moves them)" : "");
        return;
    }
    const char* name = netErrorCodeTextOrNull(code);
    if (name)
        snprintf(m_lanError, sizeof m_lanError, "%s: %s 0x%08x", what, name, nativeCode);
    else
        snprintf(m_lanError, sizeof m_lanError, "%s: error 0x%08x 0x%08x", what, code, nativeCode);
}

void COverLockstepMachine::startLan()
{
    // A start that failed may be tried again: the first one's pieces serve.
    if (m_controller)
        return;
    m_connector = new CSessionConnector();
    m_listener = new SessionListener(*this);
    // The session controller's network replaces the machine's own.
    m_controller = new CSessionController(nullptr, m_connector, m_network->marshaller(), false);
    delete m_network;
    m_network = m_controller->network();
}

bool COverLockstepMachine::hostLan()
{
    if (m_machine != kHost || m_lan != kLanNone || isJoined())
        return false;
    startLan();
    m_call = m_connector->hostLanSession(nullptr, 0, CSessionMatchingInfo{});
    if (m_call == SessionHandleId::kInvalid)
        return false;
    m_lan = kLanHosting;
    return true;
}

bool COverLockstepMachine::joinLan()
{
    if (m_machine != kJoiner || m_lan != kLanNone || isJoined())
        return false;
    startLan();
    if (!startFinder())
        return false;
    m_lan = kLanFinding;
    tell("looking for a session");
    return true;
}

bool COverLockstepMachine::startFinder()
{
    PANetSessionFinder* finder = m_connector->findLanSessions(&m_finder, nullptr, 0);
    if (!finder)
        return false;
    if (finder->getStatus() == PANetSessionFinder::kError) {
        const CPANetErrorInfo error = finder->getError();
        failLan("finding a session failed", error.errorCode, error.nativeErrorCode);
    }
    return true;
}

PANetSession* COverLockstepMachine::session() const
{
    return m_connector ? m_connector->liveSession(m_call) : nullptr;
}

void COverLockstepMachine::update(float seconds)
{
    if (!m_connector || m_lan == kLanEnded)
        return;
    m_connector->update(seconds);
    if (m_lan == kLanHosting)
        hostStep();
    else if (m_lan == kLanFinding)
        findStep();
    else if (m_lan == kLanJoining)
        joinStep();
    if (m_lan == kLanLive)
        playStep(seconds);
}

PANetSession* COverLockstepMachine::awaitSession(const char* failure)
{
    const PANetSessionCall* call = m_connector->findSession(m_call);
    if (!call || call->state == PANetSessionCall::kFailed) {
        const CPANetErrorInfo error = call ? call->lastError : CPANetErrorInfo{};
        failLan(failure, error.errorCode, error.nativeErrorCode);
        return nullptr;
    }
    return session();
}

void COverLockstepMachine::hostStep()
{
    // Binding the hosts' port is what fails a host: the port as the session
    // knows it, and where the policy moved it to on this machine.
    char failure[96];
    const uint16_t port = paLan::kHostPort;
    const uint16_t systemPort = plat::net::systemPort(port);
    const int32_t at = snprintf(failure, sizeof failure, "cannot host on UDP port %u", unsigned(port));
    if (systemPort != port)
        snprintf(failure + at, sizeof failure - size_t(at), " (%u on this machine)", unsigned(systemPort));
    PANetSession* live = awaitSession(failure);
    if (!live)
        return;
    if (!m_listener->listedOn()) {
        live->addListener(m_listener);
        tell("hosting a session at %s", overHostText(live->getSessionId()).text);
    }
    // The first member that asks plays the other side.
    PANetSessionMemberInfo* pending = live->getPendingMember();
    if (!pending)
        return;
    const int32_t member = live->acceptPendingMember(pending);
    if (member == PANetSession::kNoMember)
        return;
    m_remoteMember = member;
    // The controller welcomes the new member.
    m_controller->attachSession(m_call, CGameInfo{});
    m_lan = kLanLive;
}

void COverLockstepMachine::findStep()
{
    PANetSessionFinder* finder = m_connector->getSessionFinder(m_finder);
    if (!finder) {
        startFinder();
        return;
    }
    if (finder->sessionCount() > 0) {
        PANetSessionInfo* found = finder->getSessionInfo(0);
        m_connector->disposeSessionFinder(m_finder);
        if (!found)
            return;
        tell("found a session at %s", overHostText(found->getSessionId()).text);
        m_call = m_connector->joinLanSession(nullptr, 0, found);
        delete found; // the join task keeps what it needs
        if (m_call == SessionHandleId::kInvalid)
            failLan("joining failed", NET_NO_MEMORY, 0);
        m_lan = kLanJoining;
        return;
    }
    const int32_t status = finder->getStatus();
    if (status == PANetSessionFinder::kError) {
        const CPANetErrorInfo error = finder->getError();
        failLan("finding a session failed", error.errorCode, error.nativeErrorCode);
    } else if (status == PANetSessionFinder::kIdle) {
        // A search window ended with nobody: the host may not be up yet.
        m_connector->disposeSessionFinder(m_finder);
        startFinder();
    }
}

void COverLockstepMachine::joinStep()
{
    PANetSession* live = awaitSession("joining failed");
    if (!live)
        return;
    live->addListener(m_listener);
    m_remoteMember = live->getHostDeviceId();
    tell("joined the session at %s as member %d", overHostText(live->getSessionId()).text, live->getLocalDeviceId());
    // The machine is joined once the host's welcome has come.
    m_controller->attachSession(m_call, CGameInfo{});
    m_lan = kLanLive;
}

// The controller's frame (wall seconds and their sum as its time, which
// reach only the session's timers and clock), then what it sent leaves at
// once rather than at the session's next update.
void COverLockstepMachine::playStep(float seconds)
{
    m_lanTime.microseconds += int64_t(double(seconds) * 1e6);
    m_controller->update(seconds, m_lanTime);
    PANetSession* live = session();
    if (!live || !m_controller->isAttached()) {
        if (m_machine == kJoiner && !m_joinedOnce) {
            failLan("no welcome came from the host", NET_CONNECT_TIMEOUT, 0);
            return;
        }
        if (!m_peerLeft)
            tell("the session closed");
        m_peerLeft = true;
        return;
    }
    m_joinedOnce = m_joinedOnce || isJoined();
    live->flush();
}

void COverLockstepMachine::leave()
{
    if (!m_connector || m_lan == kLanEnded)
        return;
    if (PANetSession* live = session()) {
        live->disconnectFromAll();
        live->flush();
    }
    if (m_controller->isAttached())
        m_controller->detachSession(); // disposes of the call
    else
        m_connector->disposeSession(m_call);
    m_lan = kLanEnded;
    tell("session ended");
}

// ---------------------------------------------------------------- Lua class "COverLockstepMachine"

paLuaClassInfo g_COverLockstepMachineClassInfo;
PA_LUA_REGISTRATION(luaRegisterCOverLockstepMachine, g_COverLockstepMachineRegistration);

void luaRegisterCOverLockstepMachine(paLuaTableScope& scope)
{
    luaBeginClass<COverLockstepMachine>(scope, "COverLockstepMachine")
        .ownedConstructor<CMarshaller*, COverLockstepMachine::LuaMachine>()
        .function("joinLoopback", &COverLockstepMachine::joinLoopback)
        .method("send", &COverLockstepMachine::send)
        .method("step", &COverLockstepMachine::step)
        .method("takeDraw", &COverLockstepMachine::takeDraw)
        .method("machine", &COverLockstepMachine::machine)
        .method("isJoined", &COverLockstepMachine::isJoined)
        .method("steps", &COverLockstepMachine::steps)
        .method("drawsSent", &COverLockstepMachine::drawsSent)
        .method("errorText", &COverLockstepMachine::errorText)
        .method("hostLan", &COverLockstepMachine::hostLan)
        .method("joinLan", &COverLockstepMachine::joinLan)
        .method("update", &COverLockstepMachine::update)
        .method("takeEvent", &COverLockstepMachine::takeEvent)
        .method("peerLeft", &COverLockstepMachine::peerLeft)
        .method("leave", &COverLockstepMachine::leave);
}
