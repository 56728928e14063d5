#pragma once
// Binds the one live game session to the game's network object: it connects
// the members' connections, lets a joining client wait for the host's
// welcome (its initial state), routes every received session message to the
// connection of its sender and keeps the members' display names.
//
// Attaching as host initialises the network with the host's member id,
// welcomes every other member (a connection each, then the welcome on the
// stateless queue, sent at once) and tells everyone every member's name.
// Attaching as client makes a pending connection to the host and waits, at
// most kInitialStateWaitSeconds of updates, for the welcome; until it
// arrives only the stateless receive runs. A network error disconnects from
// the members and leaves the controller attached with the failed flag until
// it is detached.
//
// The connected-user tracker, voice, the start-of-game snapshot of local
// users and the tasks that record who played with whom are the game's: the
// network service hands them over (setOnline) and the controller calls them
// at attach, detach and in its update. Without them (engine-only programs)
// those steps are skipped.
//
// The service folder: this controller, its member message
// paMemberConnectedMessage, the advertised CGameInfo, the network service
// CNetworkService that owns the connectors and this controller, and
// DebugCommandHandler.
#include "engine/core/containers/PFreeList.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/service/CGameInfo.h"
#include "engine/panet/session/PANetSessionListener.h"

#include <cstdint>

class CBandwidthMonitor;
class CMarshaller;
class CNetwork;
class CSessionConnector;
class INetworkOnline;
class PANetConnection;
class PANetSessionMemberInfo;

class CSessionController final : public PANetSessionListener {
public:
    static constexpr int32_t kMaxSessionMembers = 2;
    static constexpr float kInitialStateWaitSeconds = 25.0f;
    // Members getRemoteSessionMember looks through.
    static constexpr int32_t kMemberIdsConsidered = 32;

    // universes: the network's incoming arrays keep a fixed capacity.
    CSessionController(CBandwidthMonitor* monitor, CSessionConnector* connector, CMarshaller* marshaller,
                       bool universes);
    CSessionController(const CSessionController&) = delete;
    CSessionController& operator=(const CSessionController&) = delete;
    // Detaches first.
    ~CSessionController() override;

    void onMemberJoined(PANetSession*, int32_t) override {}
    // Ignored while waiting for the welcome: the member's connection goes
    // back to the pool and its name is forgotten.
    void onMemberLeft(PANetSession* session, int32_t member) override;
    void onSessionControlLost(PANetSession* session, int32_t reason) override;
    void onListenerMessage(const void*, int32_t, int32_t) override {}

    // The game's tracker and voice (not owned; null: none).
    void setOnline(INetworkOnline* online) { m_online = online; }

    // Detaches any session, then attaches the call's session: as host it
    // welcomes the present members, as client it waits for the welcome.
    // A handle without a live session attaches nothing.
    void attachSession(int32_t handleId, const CGameInfo& gameInfo);
    void detachSession();
    // Every member connection goes back to the pool (the network lets go of
    // them first).
    void releaseConnections();
    // The attached session's disconnectFromAll, then releaseConnections.
    void disconnectFromMembers();
    // One frame (time: the frame's time for the network's clock).
    void update(float seconds, Time time);

    bool isAttached() const { return m_handleId != -1; }
    int32_t handleId() const { return m_handleId; }
    bool waitingForInitialState() const { return m_waitingForInitialState; }
    bool networkFailed() const { return m_networkFailed; }
    int32_t localMachineId() const { return m_localMachineId; }
    CGameInfo getGameInfo() const { return m_gameInfo; }
    CNetwork* network() const { return m_network; }
    // The attached call's live session, or null.
    PANetSession* session() const;
    // 2 while waiting for the welcome, else the network's machine count.
    int32_t sessionMemberCount() const;
    Time getSessionTime() const;
    void resetLatencyTimer();
    // The recorded name of the member (the empty text when none).
    paString memberName(int32_t memberId) const;
    bool memberIsLocal(int32_t memberId) const;
    // The session's record of the local member, or of the index-th other
    // member in ascending id order; null when there is none.
    PANetSessionMemberInfo* getLocalSessionMember() const;
    PANetSessionMemberInfo* getRemoteSessionMember(int32_t index) const;
    int32_t connectionsInUse() const { return m_connectionPool.inUse; }

private:
    struct MemberName {
        paString name;
        int32_t memberId = -1;
        bool isLocal = false;
    };

    PANetConnection* takeConnection(int32_t member);
    void releaseConnection(int32_t member);
    void recordName(int32_t memberId, const paString& name);
    void recordSessionName(PANetSession& session, int32_t member);
    void releaseName(int32_t memberId);
    void releaseNames();
    void attachAsHost(PANetSession& session);
    void attachAsClient(PANetSession& session);
    void welcome(PANetSession& session, int32_t member);
    void updateSession(float seconds, Time time);
    void waitForWelcome(PANetSession& session, float seconds, Time time);
    bool takeWelcome();
    void routeMessages(PANetSession& session);
    void takeMemberNames();
    void failNetwork();
    bool isMemberSlot(int32_t member) const { return member >= 0 && member < kMaxSessionMembers; }

    CSessionConnector* m_connector; // lifetime: the owner's connector, which outlives it
    INetworkOnline* m_online = nullptr; // lifetime: the network service's, which outlives it
    PFreeList m_connectionPool;
    PFreeList m_memberPool;
    PANetConnection* m_connections[kMaxSessionMembers] = {}; // lifetime: blocks of m_connectionPool
    MemberName* m_names[kMaxSessionMembers] = {};             // lifetime: blocks of m_memberPool
    PANetConnection* m_pendingConnection = nullptr;           // lifetime: a block of m_connectionPool
    int32_t m_pendingMember = -1;
    int32_t m_handleId = -1;
    CNetwork* m_network; // lifetime: owned
    bool m_networkFailed = false;
    bool m_waitingForInitialState = false;
    float m_waitTimer = -1.0f;
    int32_t m_localMachineId = -1;
    CGameInfo m_gameInfo;
};

PA_LUA_CLASS(CSessionController, g_CSessionControllerClassInfo);
extern int32_t g_CSessionControllerRegistration;
// "CSessionController": getLocalSessionMember, getRemoteSessionMember
// (index), sessionMemberCount, getGameInfo, waitingForInitialState,
// getSessionTime, resetLatencyTimer.
void luaRegisterCSessionController(paLuaTableScope& scope);
