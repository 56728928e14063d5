/*
 * Keeps one list of the users signed in on this machine and one of those on the other session
 * members, and shares changes between the machines. The sign-in monitor's changes go into m_local
 * and out to the other members; their messages are queued by the channel and applied to m_remote
 * in update. update does nothing but clear the changed flag until attach has run, and detach
 * empties both lists.
 */
#include "game/online/signin/CConnectedUserTracker.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/session/PANetSession.h"
#include "game/online/CIGameConstants.h"
#include "game/online/signin/paOnlineWire.h"

#include <algorithm>

using namespace paOnlineWire;

namespace {
// Room for member ids in send, which therefore addresses at most 32 members per message.
constexpr int32_t kMemberIdRoom = 32;
} // namespace

// ---------------------------------------------------------------- events

void paConnectedUserEvent::writeTo(uint8_t* out) const
{
    putI32(out + 0, type);
    putI32(out + 4, memberId);
    putI32(out + 8, controllerIndex);
    putU32(out + 12, state);
    putUserId(out + 16, userId);
    // send builds the message in an uninitialised array, so the tail bytes 53 to 55 are zeroed to
    // keep leftover stack contents out of it.
    memset(out + 53, 0, 3);
}

// Uses the same offsets as writeTo and checks no length, so the caller must first make sure that a
// whole record is there, as onListenerMessage does.
paConnectedUserEvent paConnectedUserEvent::readFrom(const uint8_t* in)
{
    paConnectedUserEvent e;
    e.type = getI32(in + 0);
    e.memberId = getI32(in + 4);
    e.controllerIndex = getI32(in + 8);
    e.state = getU32(in + 12);
    e.userId = getUserId(in + 16);
    return e;
}

// ---------------------------------------------------------------- channel

void paConnectedUserChannel::onMemberJoined(PANetSession*, int32_t member)
{
    paConnectedUserEvent e;
    e.type = paConnectedUserEvent::kMemberJoined;
    e.memberId = member;
    events.push_back(e);
}

void paConnectedUserChannel::onMemberLeft(PANetSession*, int32_t member)
{
    paConnectedUserEvent e;
    e.type = paConnectedUserEvent::kMemberLeft;
    e.memberId = member;
    events.push_back(e);
}

void paConnectedUserChannel::onListenerMessage(const void* data, int32_t length, int32_t fromMember)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The length must be tested before bytes[0] is read. Messages of another kind are ignored.
    if (!bytes || length < 1 || bytes[0] != kMessageKind)
        return;
    if (length < kMessageBytes)
        return;
    paConnectedUserEvent e = paConnectedUserEvent::readFrom(bytes + 1);
    // The member id inside the message gives way to the sender the session reports, so a peer's
    // message is filed under that peer.
    e.memberId = fromMember;
    events.push_back(e);
}

void paConnectedUserChannel::attach(PANetSession* session)
{
    // Starting from a detached channel also empties the queue, so events of the former session do
    // not reach the new one.
    detach();
    m_session = session;
    if (session)
        session->addListener(this);
}

void paConnectedUserChannel::detach()
{
    if (listedOn())
        m_session->removeListener(this);
    unlinkListener();
    m_session = nullptr;
    events.clear();
}

// ---------------------------------------------------------------- tracker

CConnectedUserTracker::CConnectedUserTracker(const CIGameConstants& constants)
{
    const int32_t locals = std::max(constants.maxLocalPlayers(), 0);
    // At least one machine is assumed, so the remote capacity cannot go negative. With 4 machines
    // and 2 local players there is room for 2 local users, (4 - 1) * 2 = 6 remote ones and 4 * 2 *
    // 2 = 16 events; the queue may grow past its figure, the lists may not.
    const int32_t members = std::max(constants.getMachinesPerSession(), 1);
    m_localCapacity = locals;
    m_remoteCapacity = (members - 1) * locals;
    m_local.reserve(size_t(m_localCapacity));
    m_remote.reserve(size_t(m_remoteCapacity));
    m_channel.events.reserve(size_t(members * locals * 2));
}

// Takes the channel off the session's listeners before the channel is destroyed.
CConnectedUserTracker::~CConnectedUserTracker() { m_channel.detach(); }

void CConnectedUserTracker::attach(PANetSession* session)
{
    m_localMemberId = -1;
    m_channel.attach(session);
    PANetSession* live = m_channel.session();
    m_localMemberId = live ? live->getLocalDeviceId() : -1;
    // Users still listed from an earlier attach carry the old member id, so each is given the new
    // one before it is sent.
    for (CConnectedUserState& user : m_local) {
        user.memberId = m_localMemberId;
        send(user);
    }
    m_monitor.init(0, true);
    m_monitor.beginWatching();
    m_monitor.refresh();
    m_attached = true;
    // Changes the monitor already holds are listed and sent before attach returns. Clearing the
    // flag afterwards keeps this first fill from counting as a change.
    pollMonitor(kPollSeconds);
    m_changed = false;
}

// Sends no sign-outs: peers drop these users when their session reports that the member left.
// m_frozen keeps its value.
void CConnectedUserTracker::detach()
{
    m_attached = false;
    m_localMemberId = -1;
    m_channel.detach();
    m_monitor.endWatching();
    m_monitor.deinit();
    m_local.clear();
    m_remote.clear();
}

void CConnectedUserTracker::update(float seconds)
{
    // Cleared ahead of the attached check, so the flag never outlasts the update that set it.
    m_changed = false;
    if (!m_attached)
        return;
    // Events go first, so a newly joined member is sent the list as it stands and then the changes
    // polled here.
    processEvents();
    pollMonitor(seconds);
}

void CConnectedUserTracker::unfreeze()
{
    m_frozen = false;
    // pollMonitor took the changes of new users off the monitor and dropped them while frozen, so
    // the monitor is refreshed before the poll that can add users again.
    m_monitor.refresh();
    pollMonitor(kPollSeconds);
}

void CConnectedUserTracker::copyLocalUsers(std::vector<CConnectedUserState>* out) const
{
    // Appends and keeps what out holds, so both lists can be gathered in one vector.
    out->reserve(out->size() + m_local.size());
    out->insert(out->end(), m_local.begin(), m_local.end());
}

void CConnectedUserTracker::copyRemoteUsers(std::vector<CConnectedUserState>* out) const
{
    out->reserve(out->size() + m_remote.size());
    out->insert(out->end(), m_remote.begin(), m_remote.end());
}

void CConnectedUserTracker::processEvents()
{
    // Walk a queue of its own: whatever a listener adds meanwhile waits for
    // the next update.
    std::vector<paConnectedUserEvent> events;
    events.swap(m_channel.events);
    for (const paConnectedUserEvent& e : events) {
        // Set for each event, even one that leaves the lists alone, such as a join.
        m_changed = true;
        switch (e.type) {
        case paConnectedUserEvent::kMemberJoined:
            // Goes to the other members as a whole, not just the new one; a peer that already has
            // a user merely rewrites its state.
            sendLocalUsers();
            break;
        case paConnectedUserEvent::kMemberLeft:
            std::erase_if(m_remote, [&](const CConnectedUserState& user) { return user.memberId == e.memberId; });
            break;
        case paConnectedUserEvent::kUserState:
            applyRemote(CConnectedUserState{e.memberId, e.controllerIndex, e.userId, SignInState{e.state}});
            break;
        default:
            break;
        }
    }
    // Hand the reserved room back when nothing arrived meanwhile.
    events.clear();
    if (m_channel.events.empty())
        m_channel.events.swap(events);
}

// A user is identified by member and controller together. For a known one only the state is
// replaced and the first userId stays; an unknown one is added if it is signed in and there is
// room.
void CConnectedUserTracker::applyRemote(const CConnectedUserState& record)
{
    for (auto it = m_remote.begin(); it != m_remote.end(); ++it) {
        if (it->memberId != record.memberId || it->controllerIndex != record.controllerIndex)
            continue;
        if (record.state.signedOut())
            m_remote.erase(it);
        else
            it->state = record.state;
        // Leaving here also keeps the loop from advancing an iterator that the erase has
        // invalidated.
        return;
    }
    // The other machines together have no more users than this: a peer
    // claiming more is not believed.
    if ((record.state.word & SignInState::kSignedIn) && int32_t(m_remote.size()) < m_remoteCapacity)
        m_remote.push_back(record);
}

void CConnectedUserTracker::pollMonitor(float seconds)
{
    m_monitor.update(seconds);
    CSignInChange change;
    while (m_monitor.getNextChange(&change)) {
        m_changed = true;
        CConnectedUserState record{m_localMemberId, change.index, change.onlineId, change.state};
        auto found = std::find_if(m_local.begin(), m_local.end(), [&](const CConnectedUserState& user) {
            return user.controllerIndex == record.controllerIndex;
        });
        if (found != m_local.end()) {
            // Copied before the erase below destroys the entry, so a sign-out message carries the
            // id the user was listed with.
            record.userId = found->userId;
            // The stored state follows the change, so a member that joins
            // later is sent the user's state as it is now.
            if (record.state.signedOut())
                m_local.erase(found);
            else
                found->state = record.state;
            send(record);
            continue;
        }
        // Freezing holds back new users only, as listed ones were handled above. A sign-out of an
        // unlisted user has nothing to undo.
        if (m_frozen || record.state.signedOut())
            continue;
        // When the list is full the user is neither stored nor sent, so peers do not hear of a
        // user missing here.
        if (int32_t(m_local.size()) < m_localCapacity) {
            m_local.push_back(record);
            send(record);
        }
    }
}

void CConnectedUserTracker::sendLocalUsers()
{
    for (const CConnectedUserState& user : m_local)
        send(user);
}

void CConnectedUserTracker::send(const CConnectedUserState& record)
{
    PANetSession* session = m_channel.session();
    if (!session)
        return;
    uint8_t message[paConnectedUserChannel::kMessageBytes];
    message[0] = paConnectedUserChannel::kMessageKind;
    paConnectedUserEvent e;
    e.type = paConnectedUserEvent::kUserState;
    e.memberId = record.memberId;
    e.controllerIndex = record.controllerIndex;
    e.state = record.state.word;
    e.userId = record.userId;
    e.writeTo(message + 1);
    int32_t members[kMemberIdRoom];
    const int32_t count = session->getMemberIds(members, kMemberIdRoom, false);
    // Order matters because a message holds a whole state, not a difference: a sign-in arriving
    // after the later sign-out would list the user again.
    if (count > 0)
        session->sendListenerMessage(message, int32_t(sizeof message), members, count,
                                     PANetSession::kReliableInOrder);
}

// ---------------------------------------------------------------- Lua class "CConnectedUserState"

paLuaClassInfo g_CConnectedUserStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterCConnectedUserState, g_CConnectedUserStateRegistration);

namespace {
int32_t userMemberId(const CConnectedUserState& user) { return user.memberId; }
int32_t userControllerIndex(const CConnectedUserState& user) { return user.controllerIndex; }
SignInState userState(const CConnectedUserState& user) { return user.state; }
UserId userUserId(const CConnectedUserState& user) { return user.userId; }
} // namespace

void luaRegisterCConnectedUserState(paLuaTableScope& scope)
{
    // The State and UserId properties return these two types, so they are registered before the
    // class that uses them.
    luaRunClassRegistration(scope, g_SignInStateRegistration);
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaBeginValueClass<CConnectedUserState>(scope, "CConnectedUserState")
        .property("MemberId", &userMemberId)
        .property("ControllerIndex", &userControllerIndex)
        .property("State", &userState)
        .property("UserId", &userUserId)
        .equality();
}
