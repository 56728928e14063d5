/*
 * Runs a two-machine game session through three states: detached (handle -1), waiting for the
 * host's welcome, and attached with an initialised network. Connections and name records are built
 * in two fixed pools and indexed by member id, which doubles as the network's participant id. In a
 * frame the network first works on packets queued earlier, then the session is drained into the
 * connections, so a packet drained now reaches the normal receive in the next update. Between
 * calls the session is held by handle, not pointer, and looked up again. Detaching undoes both the
 * waiting and the attached state and has to come before another attach.
 */
#include "engine/panet/service/CSessionController.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMember.h"
#include "engine/panet/connector/PANetConnection.h"
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/lockstep/state/paSolidSessionState.h"
#include "engine/panet/lockstep/paWelcomeMessage.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/service/INetworkMatchmaking.h"
#include "engine/panet/service/paMemberConnectedMessage.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionMemberInfo.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/paNetworkStringTable.h"

#include <cstring>
#include <new>

namespace {

// The display name in a member's record: the CSessionMember's name field,
// which need not be terminated when a peer filled it.
paString sessionMemberName(const PANetSessionMemberInfo* member)
{
    if (!member)
        return {};
    // A record starting with "Ann" and a zero byte gives a length of 3; a field without a zero
    // gives kNameBytes, so the read stops at the field's end.
    const char* name = reinterpret_cast<const char*>(member->getData());
    const void* end = memchr(name, 0, CSessionMember::kNameBytes);
    const int32_t length = end ? int32_t(static_cast<const char*>(end) - name) : CSessionMember::kNameBytes;
    return paString::fromChars(name, length);
}

// Takes every message the session holds for the application. A receive that
// answers false may have consumed one internal message (a member
// announcement) with application messages behind it, so the loop stops only
// at the second false in a row.
template <class Deliver>
void drainSession(PANetSession& session, Deliver deliver)
{
    uint8_t buffer[PANetSession::kReceiveBufferBytes];
    // With the answers false, true, false, false, misses goes 1, 0, 1, 2: the message behind the
    // first false is still delivered and the loop ends after the fourth call.
    for (int32_t misses = 0; misses < 2;) {
        int32_t length = 0;
        int32_t from = PANetSession::kNoMember;
        bool reliable = false;
        if (!session.receive(buffer, int32_t(sizeof buffer), &length, &from, &reliable)) {
            ++misses;
            continue;
        }
        misses = 0;
        deliver(from, buffer, length);
    }
}

// Hands a received packet to the connection; one it refuses (or none) is dropped.
void offer(PANetConnection* connection, const uint8_t* bytes, int32_t length)
{
    if (!connection)
        return;
    // An accepted packet belongs to the connection from here on; a refused one is still ours and
    // is destroyed.
    paMessageBuffer* packet = paMessageBuffer::makeForReading(bytes, length);
    if (packet && !connection->enqueueReceived(packet))
        paMessageBuffer::destroy(packet);
}

} // namespace

CSessionController::CSessionController(CBandwidthMonitor* monitor, CSessionConnector* connector,
                                       CMarshaller* marshaller, bool universes)
    : m_connector(connector), m_network(paGameSession::newNetwork(marshaller, kMaxSessionMembers, universes))
{
    // The block size has to be in place before init, which is given just the count and a label.
    m_connectionPool.elementSize = int32_t(sizeof(PANetConnection));
    m_connectionPool.init(kMaxSessionMembers, "SessionController::ConnectionPool");
    m_memberPool.elementSize = int32_t(sizeof(MemberName));
    m_memberPool.init(kMaxSessionMembers, "SessionController::ConnectedMemberPool");
    // The developer's bandwidth display sees the frames and the session's packages.
    m_network->setBandwidthMonitor(monitor);
    // The cast relies on the network having been made by paGameSession::newNetwork above.
    static_cast<paGameSession&>(m_network->session()).packageManager().setBandwidthMonitor(monitor);
}

CSessionController::~CSessionController()
{
    luaForgetObjectPointer(&g_CSessionControllerClassInfo, this);
    // detachSession returns early when nothing is attached, so the two releases follow it
    // regardless; after a full detach they find empty slots and do nothing.
    detachSession();
    releaseConnections();
    releaseNames();
    // The network goes once the connections have been removed from it, and the pools last, because
    // connections and names live in their blocks.
    delete m_network;
    m_connectionPool.release();
    m_memberPool.release();
}

PANetSession* CSessionController::session() const { return m_connector->liveSession(m_handleId); }

// ---------------------------------------------------------------- pools

PANetConnection* CSessionController::takeConnection(int32_t member)
{
    // Null when both blocks are taken; the callers then carry on without a connection to that
    // member.
    void* block = m_connectionPool.take();
    if (!block)
        return nullptr;
    // The member id is its participant id: the host is 0, the client 1.
    return ::new (block) PANetConnection(m_connector, m_handleId, member, member);
}

void CSessionController::releaseConnection(int32_t member)
{
    PANetConnection* connection = m_connections[member];
    if (!connection)
        return;
    // The slot is cleared and the network lets go before the destructor runs, so neither keeps a
    // pointer to a block that is back in the pool. The caller must pass a valid slot; the index is
    // not checked here.
    m_connections[member] = nullptr;
    m_network->removeConnection(connection);
    connection->~PANetConnection();
    m_connectionPool.give(connection);
}

void CSessionController::releaseConnections()
{
    for (int32_t member = 0; member < kMaxSessionMembers; ++member)
        releaseConnection(member);
    // Until the welcome arrives the client's connection to the host is held outside m_connections,
    // so the loop above does not reach it.
    if (m_pendingConnection) {
        m_network->removeConnection(m_pendingConnection);
        m_pendingConnection->~PANetConnection();
        m_connectionPool.give(m_pendingConnection);
        m_pendingConnection = nullptr;
        m_pendingMember = -1;
    }
}

void CSessionController::recordName(int32_t memberId, const paString& name)
{
    // The id may come out of a received message (takeMemberNames), so it is checked before it
    // indexes m_names.
    if (!isMemberSlot(memberId))
        return;
    MemberName* record = m_names[memberId];
    // A second name for the same member overwrites its record and takes no further block.
    if (!record) {
        void* block = m_memberPool.take();
        if (!block)
            return;
        record = ::new (block) MemberName;
        m_names[memberId] = record;
    }
    record->name = name;
    record->memberId = memberId;
    // Decided once, at recording time, so m_localMachineId must be set before any name is
    // recorded; attachAsHost and takeWelcome both see to that.
    record->isLocal = memberId == m_localMachineId;
}

void CSessionController::recordSessionName(PANetSession& session, int32_t member)
{
    recordName(member, sessionMemberName(session.getMember(member)));
}

void CSessionController::releaseName(int32_t memberId)
{
    MemberName* record = isMemberSlot(memberId) ? m_names[memberId] : nullptr;
    if (!record)
        return;
    m_names[memberId] = nullptr;
    // The record was built in place and holds a paString, so its destructor is called by hand
    // before the block is given back.
    record->~MemberName();
    m_memberPool.give(record);
}

void CSessionController::releaseNames()
{
    for (int32_t member = 0; member < kMaxSessionMembers; ++member)
        releaseName(member);
}

paString CSessionController::memberName(int32_t memberId) const
{
    const MemberName* record = isMemberSlot(memberId) ? m_names[memberId] : nullptr;
    return record ? record->name : paString();
}

bool CSessionController::memberIsLocal(int32_t memberId) const
{
    const MemberName* record = isMemberSlot(memberId) ? m_names[memberId] : nullptr;
    return record && record->isLocal;
}

// ---------------------------------------------------------------- attach and detach

void CSessionController::attachSession(int32_t handleId, const CGameInfo& gameInfo)
{
    detachSession();
    releaseConnections();
    m_networkFailed = false;
    m_gameInfo = gameInfo;
    PANetSession* live = m_connector->liveSession(handleId);
    // The previous session is already detached by now, so a handle with no live session leaves the
    // controller detached, though with the new game info.
    if (!live)
        return;
    if (m_online)
        m_online->attachSession(handleId, live);
    // Set before the role-specific attach, because takeConnection passes the handle to the
    // connections it builds.
    m_handleId = handleId;
    live->addListener(this);
    live->startGame();
    if (live->isHost())
        attachAsHost(*live);
    else
        attachAsClient(*live);
    // Set for both roles but read only while waiting for the welcome, so it has no effect on a
    // host.
    m_waitTimer = kInitialStateWaitSeconds;
}

void CSessionController::attachAsHost(PANetSession& session)
{
    const int32_t master = session.getHostDeviceId();
    m_network->init(master);
    m_network->setSessionMasterId(master);
    // Read back after init and before the first recordSessionName, which marks the host's own
    // record as local by comparing against it.
    m_localMachineId = m_network->participantId();
    recordSessionName(session, m_localMachineId);
    int32_t members[kMaxSessionMembers];
    const int32_t count = session.getMemberIds(members, kMaxSessionMembers, false);
    for (int32_t i = 0; i < count; ++i)
        welcome(session, members[i]);
    // Runs after the welcome loop, so the members' connections are already on the network when the
    // names are broadcast. With host 0 and client 1 both recorded, two messages go out, the host's
    // own name included.
    for (const MemberName* record : m_names) {
        if (!record)
            continue;
        paCountedRef<CMessage> told(new paMemberConnectedMessage(record->memberId, record->name));
        m_network->broadcastReliable(told.get());
    }
}

void CSessionController::welcome(PANetSession& session, int32_t member)
{
    // A member that already has a connection is not welcomed again.
    if (!isMemberSlot(member) || m_connections[member])
        return;
    PANetConnection* connection = takeConnection(member);
    if (!connection)
        return;
    m_connections[member] = connection;
    // The connection must be on the network before the unicast below can address the member.
    m_network->addConnection(connection);

    paCountedRef<paWelcomeMessage> message(new paWelcomeMessage());
    // For host 0 and joining member 1 the message carries participant 1 and master 0; the client
    // then initialises its network as 1.
    message->participantId = member;
    message->masterId = m_network->sessionMasterId();
    if (paSolidSessionState* state = m_network->session().makeSolidSessionState()) {
        message->state = *state;
        delete state;
    }
    // One byte of host data carries the match flag; takeWelcome reads any non-zero first byte as a
    // match in progress.
    const uint8_t hostData = m_gameInfo.matchInProgress ? 1 : 0;
    message->setHostData(&hostData, 1);
    // The snapshot buffer is large and wanted only for this moment.
    constexpr int32_t kSnapshotBytes = paNetworkStringTable::kSnapshotCapacity;
    // If the allocation or the snapshot fails, the welcome still goes out, without a string table;
    // the client skips reading a table of size 0.
    if (uint8_t* snapshot = static_cast<uint8_t*>(paAlloc(kSnapshotBytes))) {
        int32_t length = 0;
        if (m_network->stringTable().writeSnapshot(snapshot, kSnapshotBytes, &length))
            message->setStringTable(snapshot, length);
        paFree(snapshot);
    }
    m_network->unicastStateless(message.get(), member);
    // Sends the queued welcome now instead of at the next update; zero seconds, since no frame
    // time has passed.
    m_network->updateSend(0.0f);
    session.setLagProbing(member, true);
    recordSessionName(session, member);
}

void CSessionController::attachAsClient(PANetSession& session)
{
    // Set before the host id is checked: with an unusable id or no free block nothing can arrive,
    // and the wait timer ends the attempt.
    m_waitingForInitialState = true;
    const int32_t host = session.getHostDeviceId();
    if (!isMemberSlot(host))
        return;
    // The network stays uninitialised here, because the client learns its own participant id from
    // the welcome.
    m_pendingConnection = takeConnection(host);
    m_pendingMember = host;
    if (m_pendingConnection)
        m_network->addConnection(m_pendingConnection);
    session.setLagProbing(host, true);
}

void CSessionController::detachSession()
{
    if (m_handleId == -1)
        return;
    releaseConnections();
    m_network->deinit();
    m_waitingForInitialState = false;
    m_networkFailed = false;
    // session() looks up m_handleId, so the handle is kept until disposeSession has used it and is
    // reset only afterwards.
    if (PANetSession* live = session()) {
        live->dumpFullSessionStats();
        live->endGame();
        live->removeListener(this);
    }
    unlinkListener();
    if (m_online)
        m_online->detachSession();
    m_connector->disposeSession(m_handleId);
    m_handleId = -1;
    m_localMachineId = -1;
    releaseNames();
}

void CSessionController::disconnectFromMembers()
{
    // The handle and the names are kept, so the controller still counts as attached and
    // detachSession is still needed.
    if (PANetSession* live = session())
        live->disconnectFromAll();
    releaseConnections();
}

void CSessionController::onMemberLeft(PANetSession*, int32_t member)
{
    // A host leaving during the wait does not end it here; updateSession does, when the timer runs
    // out or the session is no longer live.
    if (m_waitingForInitialState || !isMemberSlot(member))
        return;
    releaseName(member);
    releaseConnection(member);
}

void CSessionController::onSessionControlLost(PANetSession*, int32_t) { disconnectFromMembers(); }

// ---------------------------------------------------------------- update

void CSessionController::failNetwork()
{
    // The flag makes update skip receiving, sending and the error check, so the disconnect is not
    // repeated on later frames. Attaching or detaching clears it.
    m_networkFailed = true;
    disconnectFromMembers();
}

void CSessionController::update(float seconds, Time time)
{
    // False on a client still waiting for its welcome, which leaves receiving to waitForWelcome.
    if (m_network->initiated()) {
        m_network->update(seconds, time);
        if (!m_networkFailed) {
            m_network->updateReceive(seconds, time);
            m_network->updateSend(seconds);
            // Checked after both steps, so it catches an error from either, as well as one
            // takeWelcome set in the frame before.
            if (m_network->getError().isError())
                failNetwork();
        }
    }
    updateSession(seconds, time);
    if (!m_online)
        return;
    // A user playing since the game started who lost online sign-in takes
    // this machine out of the match.
    if (m_online->updateUsers(seconds))
        disconnectFromMembers();
    m_online->updateVoiceAndTasks(seconds);
}

void CSessionController::updateSession(float seconds, Time time)
{
    if (m_handleId == -1)
        return;
    PANetSession* live = session();
    if (m_waitingForInitialState) {
        // Counted down before any message is read. With updates of 0.5 s, 50 of them bring 25 to
        // 0, which still waits; the 51st gives -0.5 and detaches, even if a welcome is queued in
        // the session.
        m_waitTimer -= seconds;
        if (m_waitTimer < 0.0f || !live) {
            detachSession();
            return;
        }
        waitForWelcome(*live, seconds, time);
        return;
    }
    if (live)
        routeMessages(*live);
    takeMemberNames();
}

void CSessionController::waitForWelcome(PANetSession& session, float seconds, Time time)
{
    // The session is emptied completely, but only the host's packets are kept; those of other
    // senders are dropped.
    drainSession(session, [&](int32_t from, const uint8_t* bytes, int32_t length) {
        if (from == m_pendingMember)
            offer(m_pendingConnection, bytes, length);
    });
    // Runs after the drain, so a welcome can be received and taken in the same frame its packet
    // came out of the session.
    m_network->updateReceiveStateless(seconds, time);
    if (takeWelcome()) {
        // The same connection object moves to its regular slot; it is already on the network and
        // is not added again.
        m_connections[m_pendingMember] = m_pendingConnection;
        m_pendingConnection = nullptr;
        m_pendingMember = -1;
        m_waitingForInitialState = false;
    }
}

bool CSessionController::takeWelcome()
{
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    // A refused welcome has been consumed, and the loop goes on to the next one.
    while (m_network->takeMessage(paWelcomeMessage::registeredName(), message, sender)) {
        const paWelcomeMessage& welcome = static_cast<const paWelcomeMessage&>(*message.get());
        // A peer's welcome naming no machine slot, or the host's own, is
        // not ours to take.
        if (sender != m_pendingMember || !isMemberSlot(welcome.participantId) ||
            welcome.participantId == m_pendingMember)
            continue;
        m_network->init(welcome.participantId);
        m_network->setSessionMasterId(welcome.masterId);
        m_network->session().restoreSolidSessionState(welcome.state);
        // Size 0 means the host sent no table and is no error. An unreadable snapshot sets the
        // error yet still counts as a taken welcome; the error check in update then handles the
        // disconnect.
        if (welcome.stringTableSize() > 0 &&
            !m_network->stringTable().readSnapshot(welcome.stringTable(), welcome.stringTableSize()))
            m_network->setError(NET_INVALID_DATA);
        m_gameInfo.matchInProgress = welcome.hostDataSize() > 0 && welcome.hostData()[0] != 0;
        m_localMachineId = m_network->participantId();
        return true;
    }
    return false;
}

void CSessionController::routeMessages(PANetSession& session)
{
    drainSession(session, [&](int32_t from, const uint8_t* bytes, int32_t length) {
        // A sender outside the slots, or one whose connection is gone (after a network failure,
        // say), yields null, and offer drops the packet.
        offer(isMemberSlot(from) ? m_connections[from] : nullptr, bytes, length);
    });
}

void CSessionController::takeMemberNames()
{
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    // Picks up what updateReceive brought in earlier in the same update; recordName ignores ids
    // outside the slots.
    while (m_network->takeMessage(paMemberConnectedMessage::registeredName(), message, sender)) {
        const paMemberConnectedMessage& told = static_cast<const paMemberConnectedMessage&>(*message.get());
        recordName(told.memberId, told.memberName);
    }
}

// ---------------------------------------------------------------- queries

int32_t CSessionController::sessionMemberCount() const
{
    return m_waitingForInitialState ? kMaxSessionMembers : m_network->machineCount();
}

Time CSessionController::getSessionTime() const { return m_network->sessionTime(); }

void CSessionController::resetLatencyTimer()
{
    if (PANetSession* live = session())
        live->resetRoundtripStats();
}

PANetSessionMemberInfo* CSessionController::getLocalSessionMember() const
{
    PANetSession* live = session();
    return live ? live->getMember(live->getLocalDeviceId()) : nullptr;
}

PANetSessionMemberInfo* CSessionController::getRemoteSessionMember(int32_t index) const
{
    PANetSession* live = session();
    if (!live || index < 0)
        return nullptr;
    int32_t ids[kMemberIdsConsidered];
    const int32_t count = live->getMemberIds(ids, kMemberIdsConsidered, false);
    // The index counts from 0 among the other members: with one of them, 0 finds it and 1 gives
    // null. At most kMemberIdsConsidered ids are fetched, so a larger index gives null too.
    return index < count ? live->getMember(ids[index]) : nullptr;
}

// ---------------------------------------------------------------- Lua class "CSessionController"

paLuaClassInfo g_CSessionControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSessionController, g_CSessionControllerRegistration);

namespace {

PANetSessionMemberInfo* sessionControllerLuaRemoteMember(CSessionController* controller, paLuaIndex index)
{
    // No range check is needed here, as getRemoteSessionMember answers null for a negative or too
    // large index.
    return controller->getRemoteSessionMember(index.value);
}

} // namespace

void luaRegisterCSessionController(paLuaTableScope& scope)
{
    // These two classes are registered first because methods below return their objects to Lua.
    luaRunClassRegistration(scope, g_CGameInfoRegistration);
    luaRunClassRegistration(scope, g_PANetSessionMemberInfoRegistration);
    luaBeginClass<CSessionController>(scope, "CSessionController")
        .method("getLocalSessionMember", &CSessionController::getLocalSessionMember)
        .method("getRemoteSessionMember", &sessionControllerLuaRemoteMember)
        .method("sessionMemberCount", &CSessionController::sessionMemberCount)
        .method("getGameInfo", &CSessionController::getGameInfo)
        .method("waitingForInitialState", &CSessionController::waitingForInitialState)
        .method("getSessionTime", &CSessionController::getSessionTime)
        .method("resetLatencyTimer", &CSessionController::resetLatencyTimer);
}
