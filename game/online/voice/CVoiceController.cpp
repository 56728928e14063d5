/*
 * Keeps the voice engine in step with who is in a session and who has muted whom. The channel part
 * listens on the session and only queues what arrives; the controller drains those queues in
 * update, tells the engine, and sends its own talker statuses and mute lists back through the same
 * session. Callers run init, then attachSession, then update regularly, and pass the full local
 * and remote user lists whenever they change. A changed list marks the mute lists dirty, and the
 * next update with a session rebuilds and sends them. The last part exposes the controller to Lua.
 */
#include "game/online/voice/CVoiceController.h"

#include "engine/core/base/paFatal.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/session/PANetSession.h"
#include "game/online/CSystemEventManager.h"
#include "game/online/signin/paOnlineWire.h"

#include <algorithm>

using namespace paOnlineWire;

namespace {
// How many member ids sendMessage's stack array holds, passed to getMemberIds as its limit.
constexpr int32_t kVoiceMemberIdRoom = 32;
} // namespace

// ---------------------------------------------------------------- talkers

void CVoiceTalker::writeTo(uint8_t* out) const
{
    putI32(out + 0, user.memberId);
    putI32(out + 4, user.controllerIndex);
    putUserId(out + 8, user.userId);
    // The user id ends at byte 44, so 45 to 47 are padding. They are zeroed because sendTalker's
    // buffer starts uninitialised and would otherwise send stray stack bytes. The whole record is
    // 56 bytes.
    memset(out + 45, 0, 3);
    putU32(out + 48, user.state.word);
    putI32(out + 52, status);
}

// Mirrors writeTo and skips the padding. It has no length to check, so the caller must make sure
// the whole record is there, as onListenerMessage does.
CVoiceTalker CVoiceTalker::readFrom(const uint8_t* in)
{
    CVoiceTalker t;
    t.user.memberId = getI32(in + 0);
    t.user.controllerIndex = getI32(in + 4);
    t.user.userId = getUserId(in + 8);
    t.user.state.word = getU32(in + 48);
    t.status = getI32(in + 52);
    return t;
}

// ---------------------------------------------------------------- channel

void paVoiceChannel::queueMember(uint32_t type, int32_t member)
{
    // Event types are 0 for joined, 1 for left and 2 for a talker status. processEvents reads the
    // talker only for type 2, so the status set here has no effect on joins and leaves.
    Event e;
    e.type = type;
    e.memberId = member;
    e.talker.status = CVoiceTalker::kMuted;
    events.push_back(e);
}

void paVoiceChannel::onMemberJoined(PANetSession*, int32_t member) { queueMember(0, member); }
void paVoiceChannel::onMemberLeft(PANetSession*, int32_t member) { queueMember(1, member); }

void paVoiceChannel::onListenerMessage(const void* data, int32_t length, int32_t fromMember)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Other kinds of listener messages can arrive on the session too; the first byte tells voice
    // messages apart.
    if (!bytes || length < 1 || bytes[0] != CVoiceController::kMessageKind)
        return;
    // The type is read from the four bytes after the kind byte, so only when the full header has
    // arrived.
    const uint32_t type = length >= CVoiceController::kHeaderBytes ? getU32(bytes + 1) : 5;
    if (type == CVoiceController::kTalkerStatusMessage) {
        if (length < CVoiceController::kTalkerMessageBytes)
            return;
        Event e;
        e.type = 2;
        e.memberId = fromMember;
        e.talker = CVoiceTalker::readFrom(bytes + CVoiceController::kHeaderBytes);
        // The talker is the sender's own, whatever member it names.
        e.talker.user.memberId = fromMember;
        events.push_back(e);
    } else if (type == CVoiceController::kMuteListMessage) {
        const int32_t body = length - CVoiceController::kHeaderBytes;
        // The body must hold at least the owner's id and must fit a pool block, since the copy
        // below writes all of it into one.
        if (body < CVoiceController::kMuteUnitBytes || body > m_blockBytes)
            return;
        uint8_t* block = static_cast<uint8_t*>(m_pool.take());
        // With no block to be had the list is dropped. Otherwise the queued entry owns the block
        // until applyMuteLists or clearQueues gives it back.
        if (!block)
            return;
        memcpy(block, bytes + CVoiceController::kHeaderBytes, size_t(body));
        muteLists.push_back({block, body, fromMember});
    }
}

void paVoiceChannel::setUp(int32_t entries, int32_t blockBytes)
{
    events.reserve(size_t(entries));
    muteLists.reserve(size_t(entries));
    m_blockBytes = blockBytes;
    // init takes only the number of blocks, so their size has to be set before it.
    m_pool.elementSize = blockBytes;
    m_pool.init(entries, "MuteDataPool");
}

void paVoiceChannel::clearQueues()
{
    // The entries are the only record of their blocks, so the blocks go back to the pool before
    // the list is cleared.
    for (const MuteList& list : muteLists)
        m_pool.give(list.block);
    muteLists.clear();
    events.clear();
}

void paVoiceChannel::tearDown()
{
    // Queued lists still point into the pool, so they are given back before it is released.
    clearQueues();
    m_pool.release();
    m_pool.elementSize = 0;
    m_blockBytes = 0;
}

void paVoiceChannel::attach(PANetSession* session)
{
    // Leaves the former session first, so the channel listens to one session at a time. A null
    // session just leaves it detached.
    detach();
    m_session = session;
    if (session)
        session->addListener(this);
}

void paVoiceChannel::detach()
{
    if (listedOn())
        m_session->removeListener(this);
    unlinkListener();
    m_session = nullptr;
    // What the old session queued must not be applied to the next one.
    clearQueues();
}

// ---------------------------------------------------------------- controller

CVoiceController::CVoiceController() : CVoiceController(std::make_unique<CNullVoiceEngine>()) {}

// The controller owns the engine, which must not be null: the methods below call it without a
// check.
CVoiceController::CVoiceController(std::unique_ptr<CVoiceEngine> engine) : m_engine(std::move(engine)) {}

CVoiceController::~CVoiceController()
{
    shutdown();
    m_channel.detach();
}

// Remote talkers this machine may list: with 2 local players and 4 session members, 2 * 3 = 6.
// Before init it is 0, so updateRemoteUsers adds nobody.
int32_t CVoiceController::remoteCapacity() const
{
    return m_initialised ? m_localPlayers * (m_sessionMembers - 1) : 0;
}

void CVoiceController::init(CSessionConnector* connector, int32_t localPlayers, int32_t sessionMembers,
                            CSystemEventManager* events)
{
    if (localPlayers < 1 || sessionMembers < 1)
        paFatal("voice controller: %d local players and %d session members", localPlayers, sessionMembers);
    // A second init starts over, so the engine and the pool are shut down before they are set up
    // again.
    if (m_initialised)
        shutdown();
    m_connector.reset(connector);
    m_localPlayers = localPlayers;
    m_sessionMembers = sessionMembers;
    m_events = events;
    // For 2 local players and 4 members this gives 6 remote talkers, blocks of 7 ids and 8 queue
    // entries. A single member gives no remote talkers and blocks with room for the owner alone.
    const int32_t remote = localPlayers * (sessionMembers - 1);
    // The largest mute list body: its owner and one id per remote talker.
    const int32_t blockBytes = (remote + 1) * kMuteUnitBytes;
    m_receiveBuffer.assign(size_t(blockBytes), 0);
    m_local.reserve(size_t(localPlayers));
    m_remote.reserve(size_t(remote));
    m_scratch.reserve(size_t(remote + 1));
    // If the engine fails here the controller still counts as initialised, but attachSession
    // refuses every handle and shutdown leaves the engine alone.
    m_engineReady = m_engine->initialise(CVoiceEngineSettings{connector, events});
    m_channel.setUp(sessionMembers * localPlayers, blockBytes);
    m_initialised = true;
}

void CVoiceController::shutdown()
{
    if (!m_initialised)
        return;
    // Must come while m_engineReady is still set, because detachSession does nothing without it.
    if (m_attached)
        detachSession();
    m_initialised = false;
    m_channel.detach();
    m_channel.tearDown();
    if (m_engineReady)
        m_engine->shutdown();
    m_engineReady = false;
    m_local = {};
    m_remote = {};
    m_scratch = {};
    m_receiveBuffer = {};
}

bool CVoiceController::attachSession(int32_t handleId)
{
    if (!m_engineReady)
        return false;
    CSessionConnector* connector = m_connector.get();
    const PANetSessionCall* call = connector ? connector->findSession(handleId) : nullptr;
    PANetSession* session = call ? call->session : nullptr;
    // All refusals come before the old session is detached, so a failed attach leaves the current
    // one running.
    if (!session || session->getSessionType() <= PANetSession::kLastTypeWithoutVoice)
        return false;
    if (m_attached)
        detachSession();
    m_engine->attachSession(handleId);
    m_channel.attach(session);
    m_localMemberId = session->getLocalDeviceId();
    // Local talkers outlive a session, but their member id is the one this device has in the new
    // session.
    for (CVoiceTalker& talker : m_local)
        talker.user.memberId = m_localMemberId;
    m_attached = true;
    return true;
}

void CVoiceController::detachSession()
{
    if (!m_engineReady || !m_attached)
        return;
    m_attached = false;
    m_localMemberId = -1;
    // Remote talkers belong to the session that ends; the local ones stay for the next.
    m_remote.clear();
    m_channel.detach();
    m_engine->detachSession();
}

void CVoiceController::update(float seconds)
{
    // Joins and statuses are handled before mute lists, and the engine is updated before
    // refreshStatuses asks it who is talking.
    if (m_attached) {
        processEvents();
        applyMuteLists();
    }
    // Without a session the flag stays set, so the rebuild waits for the next attach. A rebuild
    // already done by applyMuteLists has cleared it.
    if (m_attached && m_muteListsDirty)
        rebuildMuteLists();
    m_engine->update(seconds);
    refreshStatuses();
}

void CVoiceController::processEvents()
{
    std::vector<paVoiceChannel::Event> events;
    // Takes the queue out, so an event queued while the loop runs cannot invalidate it and waits
    // for the next update.
    events.swap(m_channel.events);
    for (const paVoiceChannel::Event& e : events) {
        if (e.type == 0) {
            m_engine->addMember(e.memberId);
            // refreshStatuses sends only changes, so a newcomer would not learn the present
            // statuses without this.
            sendLocalTalkers();
        } else if (e.type == 1) {
            m_engine->removeMember(e.memberId);
        } else if (e.type == 2) {
            // A status for a user not yet in m_remote is ignored.
            for (CVoiceTalker& talker : m_remote)
                if (talker.isUser(e.talker.user)) {
                    talker.status = e.talker.status;
                    break;
                }
        }
    }
    events.clear();
    // Hands the emptied vector back to keep its reserved capacity, unless new events have arrived
    // meanwhile.
    if (m_channel.events.empty())
        m_channel.events.swap(events);
}

void CVoiceController::applyMuteLists()
{
    while (!m_channel.muteLists.empty()) {
        const paVoiceChannel::MuteList list = m_channel.muteLists.front();
        // Taken from the front, so that of two lists for one owner the later is applied last.
        m_channel.muteLists.erase(m_channel.muteLists.begin());
        const UserId owner = getUserId(list.block);
        // The first unit is the owner and the rest are the muted ids: a body of three units leaves
        // two ids.
        const int32_t rest = list.length - kMuteUnitBytes;
        // The owner must be a listed user of the sending member, so a machine sets mute lists for
        // its own users only. A list that comes before its owner is in m_remote is dropped.
        if (rest > int32_t(m_receiveBuffer.size()) || !isRemoteUserOf(list.fromMember, owner)) {
            m_channel.giveBack(list.block);
            continue;
        }
        memcpy(m_receiveBuffer.data(), list.block + kMuteUnitBytes, size_t(rest));
        m_channel.giveBack(list.block);
        m_scratch.clear();
        // A trailing piece shorter than one unit is left out.
        for (int32_t at = 0; at + kMuteUnitBytes <= rest; at += kMuteUnitBytes) {
            UserId id = getUserId(m_receiveBuffer.data() + at);
            id.valid = true;
            m_scratch.push_back(id);
        }
        bool changed = false;
        m_engine->setMuteList(owner, m_scratch.empty() ? nullptr : m_scratch.data(), int32_t(m_scratch.size()),
                              &changed);
        // The rebuild reuses m_scratch, which is fine here because the engine call is over and the
        // next turn fills it afresh.
        if (changed)
            rebuildMuteLists();
    }
}

bool CVoiceController::isRemoteUserOf(int32_t memberId, const UserId& user) const
{
    for (const CVoiceTalker& remote : m_remote)
        if (remote.user.memberId == memberId && remote.user.userId == user)
            return true;
    return false;
}

// For each local user, gathers the remote users that user mutes, gives the list to the engine and
// sends it to the other members. It overwrites m_scratch and m_sendBuffer.
void CVoiceController::rebuildMuteLists()
{
    m_muteListsDirty = false;
    for (const CVoiceTalker& local : m_local) {
        m_scratch.clear();
        for (const CVoiceTalker& remote : m_remote)
            if (m_engine->mutes(local.user.controllerIndex, remote.user.userId))
                m_scratch.push_back(remote.user.userId);
        const int32_t count = int32_t(m_scratch.size());
        m_engine->setMuteList(local.user.userId, count ? m_scratch.data() : nullptr, count, nullptr);
        // Two muted users make a header and three units, the owner's included. An empty list is
        // sent too: it makes the receiver clear the owner's earlier mutes.
        const int32_t length = kHeaderBytes + kMuteUnitBytes * (1 + count);
        m_sendBuffer.assign(size_t(length), 0);
        uint8_t* message = m_sendBuffer.data();
        message[0] = kMessageKind;
        putU32(message + 1, kMuteListMessage);
        putUserId(message + kHeaderBytes, local.user.userId);
        for (int32_t i = 0; i < count; ++i)
            putUserId(message + kHeaderBytes + kMuteUnitBytes * (1 + i), m_scratch[size_t(i)]);
        sendMessage(message, length);
    }
}

void CVoiceController::refreshStatuses()
{
    for (CVoiceTalker& talker : m_local) {
        const int32_t index = talker.user.controllerIndex;
        int32_t status = CVoiceTalker::kNoVoice;
        if (m_engine->hasVoiceDevice(index))
            status = m_engine->isLocalTalking(index) ? CVoiceTalker::kTalking : CVoiceTalker::kSilent;
        // Only a change is sent, which keeps the network quiet while nothing happens.
        if (status == talker.status)
            continue;
        talker.status = status;
        if (m_attached)
            sendTalker(talker);
    }
    for (CVoiceTalker& talker : m_remote) {
        // Only a status message from the talker's own machine lifts it out of kNoVoice. After that
        // the local engine decides between muted, talking and silent.
        if (talker.status == CVoiceTalker::kNoVoice)
            continue;
        if (m_engine->isRemoteMuted(talker.user.userId))
            talker.status = CVoiceTalker::kMuted;
        else
            talker.status = m_engine->isRemoteTalking(talker.user.userId) ? CVoiceTalker::kTalking
                                                                          : CVoiceTalker::kSilent;
    }
}

// Takes the complete list of local users: talkers missing from it are removed, new ones are added,
// and a repeated entry is added once.
void CVoiceController::updateLocalUsers(const CConnectedUserState* users, int32_t count)
{
    // Runs backwards so that erasing an entry does not shift those still to be visited.
    for (size_t i = m_local.size(); i-- > 0;) {
        const CVoiceTalker& talker = m_local[i];
        if (std::any_of(users, users + count, [&](const CConnectedUserState& u) { return talker.isUser(u); }))
            continue;
        m_engine->unregisterLocalTalker(talker.user.controllerIndex);
        m_local.erase(m_local.begin() + std::ptrdiff_t(i));
        m_muteListsDirty = true;
    }
    for (int32_t i = 0; i < count; ++i) {
        const CConnectedUserState& user = users[i];
        if (std::any_of(m_local.begin(), m_local.end(), [&](const CVoiceTalker& t) { return t.isUser(user); }))
            continue;
        m_engine->registerLocalTalker(user.controllerIndex, user.userId);
        // Starting from kNoVoice makes the next refreshStatuses see a change, and send it if
        // attached, when the user has a voice device.
        m_local.push_back(CVoiceTalker{user, CVoiceTalker::kNoVoice});
        m_muteListsDirty = true;
    }
}

void CVoiceController::updateRemoteUsers(const CConnectedUserState* users, int32_t count)
{
    // Leavers go first, which frees room under remoteCapacity for the newcomers below.
    for (size_t i = m_remote.size(); i-- > 0;) {
        const CVoiceTalker& talker = m_remote[i];
        if (std::any_of(users, users + count, [&](const CConnectedUserState& u) { return talker.isUser(u); }))
            continue;
        m_engine->unregisterRemoteTalker(talker.user.userId);
        m_remote.erase(m_remote.begin() + std::ptrdiff_t(i));
        m_muteListsDirty = true;
    }
    bool added = false;
    for (int32_t i = 0; i < count; ++i) {
        const CConnectedUserState& user = users[i];
        if (std::any_of(m_remote.begin(), m_remote.end(), [&](const CVoiceTalker& t) { return t.isUser(user); }))
            continue;
        // No more than the other machines can have: the mute lists and the
        // receivers' blocks are sized for that.
        if (int32_t(m_remote.size()) >= remoteCapacity())
            break;
        m_engine->registerRemoteTalker(user.memberId, user.userId);
        m_remote.push_back(CVoiceTalker{user, CVoiceTalker::kNoVoice});
        m_muteListsDirty = true;
        added = true;
    }
    // Other machines ignore statuses of users they do not list yet, so the local ones are sent
    // again when users are added.
    if (added && m_attached)
        sendLocalTalkers();
}

bool CVoiceController::isRemoteMicConnected() const
{
    // A muted or silent talker counts as well, since either status means its machine has reported
    // a voice device.
    return std::any_of(m_remote.begin(), m_remote.end(),
                       [](const CVoiceTalker& t) { return t.status != CVoiceTalker::kNoVoice; });
}

void CVoiceController::sendLocalTalkers()
{
    for (const CVoiceTalker& talker : m_local)
        sendTalker(talker);
}

void CVoiceController::sendTalker(const CVoiceTalker& talker)
{
    uint8_t message[kTalkerMessageBytes];
    message[0] = kMessageKind;
    putU32(message + 1, kTalkerStatusMessage);
    talker.writeTo(message + kHeaderBytes);
    sendMessage(message, kTalkerMessageBytes);
}

void CVoiceController::sendMessage(const uint8_t* message, int32_t length)
{
    PANetSession* session = m_channel.session();
    if (!session)
        return;
    int32_t members[kVoiceMemberIdRoom];
    // Alone in the session, or with none attached, there is nobody to send to and the message is
    // dropped.
    const int32_t count = session->getMemberIds(members, kVoiceMemberIdRoom, false);
    // Statuses and lists are not repeated on a timer and each replaces the one before, so none may
    // be lost or overtaken.
    if (count > 0)
        session->sendListenerMessage(message, length, members, count, PANetSession::kReliableInOrder);
}

// ---------------------------------------------------------------- Lua class "CVoiceController"

paLuaClassInfo g_CVoiceControllerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCVoiceController, g_CVoiceControllerRegistration);

namespace {

// The ranges turn a script's bad sizes into Lua errors before init would treat them as fatal. At 8
// and 8 there are 56 remote talkers, blocks of 57 ids and 64 queue entries.
void voiceInit(CVoiceController& voice, CSessionConnector* connector,
               paLuaRange<1, CVoiceController::kMaxLocalPlayers, "local players are 1 to 8"> localPlayers,
               paLuaRange<1, CVoiceController::kMaxSessionMembers, "session members are 1 to 8"> members,
               CSystemEventManager* events)
{
    voice.init(connector, localPlayers.value, members.value, events);
}

void voiceAttach(CVoiceController& voice, SessionHandleId handle) { voice.attachSession(handle.id); }
void voiceUpdate(CVoiceController& voice, float seconds) { voice.update(seconds); }

// Reads a script's array of connected users: every entry is checked before
// anything is allocated, so an error leaves nothing behind.
template <void (CVoiceController::*Apply)(const CConnectedUserState*, int32_t)>
void voiceUsers(CVoiceController& voice, lua_State* L, paLuaTable users)
{
    const paLuaClassInfo* info = paLuaClassOf<CConnectedUserState>::info();
    const int count = int(lua_objlen(L, users.index()));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, users.index(), i);
        const bool ok = luaToClassInstance(L, info, -1) != nullptr;
        lua_pop(L, 1);
        if (!ok)
            luaL_error(L, "CVoiceController: entry %d of the users is not a CConnectedUserState", i);
    }
    std::vector<CConnectedUserState> copied(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        // Raw reads run no metamethods, so the entry copied here is the one checked above.
        lua_rawgeti(L, users.index(), i);
        memcpy(static_cast<void*>(&copied[size_t(i - 1)]), luaToClassInstance(L, info, -1), sizeof(CConnectedUserState));
        lua_pop(L, 1);
    }
    (voice.*Apply)(copied.data(), count);
}

} // namespace

void luaRegisterCVoiceController(paLuaTableScope& scope)
{
    // The classes that the methods take as arguments are registered before the controller itself.
    luaRunClassRegistration(scope, g_CConnectedUserStateRegistration);
    luaRunClassRegistration(scope, g_SessionHandleIdRegistration);
    luaRunClassRegistration(scope, g_CSessionConnectorRegistration);
    luaRunClassRegistration(scope, g_CSystemEventManagerRegistration);
    luaBeginClass<CVoiceController>(scope, "CVoiceController")
        .ownedConstructor<>()
        .method("init", &voiceInit)
        .method("dispose", &CVoiceController::shutdown)
        .method("attachSession", &voiceAttach)
        .method("detachSession", &CVoiceController::detachSession)
        .method("update", &voiceUpdate)
        .method("updateLocalUsers", &voiceUsers<&CVoiceController::updateLocalUsers>)
        .method("updateRemoteUsers", &voiceUsers<&CVoiceController::updateRemoteUsers>)
        .method("isAllMuted", &CVoiceController::isAllMuted)
        .method("muteAll", &CVoiceController::muteAll)
        .method("unmuteAll", &CVoiceController::unmuteAll)
        .method("isParentalLocked", &CVoiceController::isParentalLocked)
        .method("isRemoteMicConnected", &CVoiceController::isRemoteMicConnected);
}
