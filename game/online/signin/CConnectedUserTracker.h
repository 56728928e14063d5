#pragma once
// Which users are signed in on this machine and on the other machines of the
// session. The local list follows the sign-in monitor; every local change is
// sent to the other members as a listener message, and what they send is
// applied to the remote list. The session controller owns the tracker:
// attached while a session runs, updated every frame, frozen while a game
// runs (no new local user joins then).
//
// A message is one kind byte (0; the voice controller's carry 1) and a
// 56-byte event, little-endian: type (0 joined, 1 left, 2 user state),
// member id, controller index, state word, the 36 id bytes and the valid
// byte, 3 bytes of padding. The member id a message names is replaced by its
// sender's, as the session reports it, so no machine can speak for another.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/session/PANetSessionListener.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/signin/CSignInMonitor.h"
#include "game/online/signin/SignInState.h"

#include <cstdint>
#include <vector>

class CIGameConstants;
class PANetSession;

// One signed-in user of one machine; copied by value.
struct CConnectedUserState {
    int32_t memberId = -1;
    int32_t controllerIndex = -1;
    UserId userId;
    SignInState state;

    // Member id, the 36 id bytes, state word and controller index.
    bool operator==(const CConnectedUserState& other) const
    {
        return memberId == other.memberId && userId == other.userId && state == other.state &&
               controllerIndex == other.controllerIndex;
    }
};

// One event of the tracker's channel; its wire form is writeTo/readFrom.
struct paConnectedUserEvent {
    static constexpr int32_t kBytes = 56;
    enum Type : int32_t { kMemberJoined = 0, kMemberLeft = 1, kUserState = 2 };

    int32_t type = kUserState;
    int32_t memberId = -1;
    int32_t controllerIndex = -1;
    uint32_t state = 0;
    UserId userId;

    void writeTo(uint8_t* out) const;
    static paConnectedUserEvent readFrom(const uint8_t* in);
};

// The tracker's session listener: queues joins, departures and the
// connected-user messages of the session it listens to.
class paConnectedUserChannel final : public PANetSessionListener {
public:
    static constexpr uint8_t kMessageKind = 0;
    static constexpr int32_t kMessageBytes = 1 + paConnectedUserEvent::kBytes;

    void onMemberJoined(PANetSession* session, int32_t member) override;
    void onMemberLeft(PANetSession* session, int32_t member) override;
    void onSessionControlLost(PANetSession*, int32_t) override {}
    // Other kinds are left to the other listeners; a short message is dropped.
    void onListenerMessage(const void* data, int32_t length, int32_t fromMember) override;

    // Listens to the session (null: none).
    void attach(PANetSession* session);
    // Leaves the session, if it still lives, and drops the queue.
    void detach();
    // The session while this is on its list (a session that ended took it off).
    PANetSession* session() const { return listedOn() ? m_session : nullptr; }

    std::vector<paConnectedUserEvent> events;

private:
    PANetSession* m_session = nullptr; // lifetime: used only while listed on it
};

class CConnectedUserTracker {
public:
    static constexpr float kPollSeconds = 0.1f;

    explicit CConnectedUserTracker(const CIGameConstants& constants);
    CConnectedUserTracker(const CConnectedUserTracker&) = delete;
    CConnectedUserTracker& operator=(const CConnectedUserTracker&) = delete;
    ~CConnectedUserTracker();

    // Listens to the session, stamps the local users with this machine's
    // member id and sends them, then starts watching the lead controller.
    void attach(PANetSession* session);
    // Stops listening and watching and forgets every user.
    void detach();
    // The channel's events, then the monitor's changes.
    void update(float seconds);
    bool changed() const { return m_changed; }
    void freeze() { m_frozen = true; }
    // Ends the freeze and takes up what the monitor saw meanwhile.
    void unfreeze();

    void copyLocalUsers(std::vector<CConnectedUserState>* out) const;
    void copyRemoteUsers(std::vector<CConnectedUserState>* out) const;
    const std::vector<CConnectedUserState>& localUsers() const { return m_local; }
    const std::vector<CConnectedUserState>& remoteUsers() const { return m_remote; }
    int32_t localCapacity() const { return m_localCapacity; }
    int32_t remoteCapacity() const { return m_remoteCapacity; }
    int32_t localMemberId() const { return m_localMemberId; }
    bool isAttached() const { return m_attached; }
    bool isFrozen() const { return m_frozen; }
    CSignInMonitor& monitor() { return m_monitor; }

private:
    void processEvents();
    void applyRemote(const CConnectedUserState& record);
    void pollMonitor(float seconds);
    void send(const CConnectedUserState& record);
    void sendLocalUsers();

    std::vector<CConnectedUserState> m_local;
    std::vector<CConnectedUserState> m_remote;
    paConnectedUserChannel m_channel;
    CSignInMonitor m_monitor;
    int32_t m_localCapacity = 0;
    int32_t m_remoteCapacity = 0;
    int32_t m_localMemberId = -1;
    bool m_changed = false;
    bool m_frozen = false;
    bool m_attached = false;
};

PA_LUA_VALUE_CLASS(CConnectedUserState, g_CConnectedUserStateClassInfo);
extern int32_t g_CConnectedUserStateRegistration;
// "CConnectedUserState": read-only MemberId, ControllerIndex, State, UserId;
// __eq.
void luaRegisterCConnectedUserState(paLuaTableScope& scope);
