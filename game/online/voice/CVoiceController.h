#pragma once
// Keeps voice chat consistent across the machines of a session: registers
// the local users and the other machines' users as talkers with the voice
// engine, keeps a status for each, tells the other members the status of
// the local talkers and exchanges the mute list each local talker keeps.
// The session controller drives it natively (init with its connector and
// counts, attach for a session that carries voice, the connected-user lists
// after each change, update each frame); scripts may drive one of their own.
//
// Messages are listener messages of kind 1 (kind 0 is the connected-user
// tracker's): the kind byte, a u32 type, then for type 2 the sender's talker
// (56 bytes) and for type 3 the owning talker's 37-byte user id followed by
// one 37-byte id per remote talker it mutes. A message names no member
// itself: the receiver takes the sender the session reports, checks every
// length, and never keeps more remote talkers than the other machines can
// have. A mute list is applied only when its owner is one of the sending
// member's own remote talkers: no peer speaks for another's users.
#include "engine/core/containers/PFreeList.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/session/PANetSessionListener.h"
#include "game/online/signin/CConnectedUserTracker.h"
#include "game/online/voice/CVoiceEngine.h"

#include <cstdint>
#include <memory>
#include <vector>

class CSessionConnector;
class PANetSession;
struct CSystemEventManager;

struct CVoiceTalker {
    enum Status : int32_t { kMuted = 0, kSilent = 1, kTalking = 2, kNoVoice = 3 };
    static constexpr int32_t kBytes = 56;

    CConnectedUserState user;
    int32_t status = kNoVoice;

    // Member id, controller index and user id.
    bool isUser(const CConnectedUserState& other) const
    {
        return user.memberId == other.memberId && user.controllerIndex == other.controllerIndex &&
               user.userId == other.userId;
    }
    void writeTo(uint8_t* out) const;
    static CVoiceTalker readFrom(const uint8_t* in);
};

// The controller's session listener: queues joins, departures, talker
// statuses and mute lists (each in a block of its pool) from the session.
class paVoiceChannel final : public PANetSessionListener {
public:
    struct Event {
        uint32_t type = 0; // 0 member joined, 1 member left, 2 talker status
        int32_t memberId = -1;
        CVoiceTalker talker;
    };
    struct MuteList {
        uint8_t* block = nullptr; // of the pool
        int32_t length = 0;
        int32_t fromMember = -1; // the sender, as the session reports it
    };

    void onMemberJoined(PANetSession* session, int32_t member) override;
    void onMemberLeft(PANetSession* session, int32_t member) override;
    void onSessionControlLost(PANetSession*, int32_t) override {}
    void onListenerMessage(const void* data, int32_t length, int32_t fromMember) override;

    // Queues reserved for `entries`, and a pool of as many blocks of
    // blockBytes each ("MuteDataPool").
    void setUp(int32_t entries, int32_t blockBytes);
    // Empties the queues and frees the pool.
    void tearDown();
    void clearQueues();
    void attach(PANetSession* session);
    void detach();
    // The session while this is on its list (a session that ended took it off).
    PANetSession* session() const { return listedOn() ? m_session : nullptr; }
    int32_t blockBytes() const { return m_blockBytes; }
    const PFreeList& pool() const { return m_pool; }
    void giveBack(uint8_t* block) { m_pool.give(block); }

    std::vector<Event> events;
    std::vector<MuteList> muteLists;

private:
    void queueMember(uint32_t type, int32_t member);

    PANetSession* m_session = nullptr; // lifetime: used only while listed on it
    PFreeList m_pool;
    int32_t m_blockBytes = 0;
};

class CVoiceController {
public:
    static constexpr uint8_t kMessageKind = 1;
    enum MessageType : uint32_t { kTalkerStatusMessage = 2, kMuteListMessage = 3 };
    static constexpr int32_t kHeaderBytes = 5;
    static constexpr int32_t kTalkerMessageBytes = kHeaderBytes + CVoiceTalker::kBytes;
    static constexpr int32_t kMuteUnitBytes = UserId::kIdBytes + 1;
    // Limits for the counts a script gives init.
    static constexpr int32_t kMaxLocalPlayers = 8;
    static constexpr int32_t kMaxSessionMembers = 8;

    // With the platform's (null) engine.
    CVoiceController();
    explicit CVoiceController(std::unique_ptr<CVoiceEngine> engine);
    CVoiceController(const CVoiceController&) = delete;
    CVoiceController& operator=(const CVoiceController&) = delete;
    ~CVoiceController();

    // Counts below 1 are a native caller's fault (a fatal stop). A second
    // init shuts the first down.
    void init(CSessionConnector* connector, int32_t localPlayers, int32_t sessionMembers,
              CSystemEventManager* events);
    void shutdown();
    // Only for a live session of a type that carries voice, once the engine
    // is ready; false when nothing was attached.
    bool attachSession(int32_t handleId);
    void detachSession();
    void update(float seconds);
    void updateLocalUsers(const CConnectedUserState* users, int32_t count);
    void updateRemoteUsers(const CConnectedUserState* users, int32_t count);

    bool isAllMuted() { return m_engine->isAllMuted(); }
    void muteAll() { m_engine->muteAll(); }
    void unmuteAll() { m_engine->unmuteAll(); }
    bool isParentalLocked() const { return m_parentalLock; }
    bool isRemoteMicConnected() const;

    bool isInitialised() const { return m_initialised; }
    bool isEngineReady() const { return m_engineReady; }
    bool isAttached() const { return m_attached; }
    bool muteListsDirty() const { return m_muteListsDirty; }
    int32_t localMemberId() const { return m_localMemberId; }
    int32_t remoteCapacity() const;
    const std::vector<CVoiceTalker>& localTalkers() const { return m_local; }
    const std::vector<CVoiceTalker>& remoteTalkers() const { return m_remote; }
    const paVoiceChannel& channel() const { return m_channel; }
    CVoiceEngine& engine() { return *m_engine; }

private:
    void processEvents();
    void applyMuteLists();
    // Whether that member's users include `user` (a remote talker of ours).
    bool isRemoteUserOf(int32_t memberId, const UserId& user) const;
    void rebuildMuteLists();
    void refreshStatuses();
    void sendTalker(const CVoiceTalker& talker);
    void sendLocalTalkers();
    void sendMessage(const uint8_t* message, int32_t length);

    std::vector<CVoiceTalker> m_local;
    std::vector<CVoiceTalker> m_remote;
    std::vector<UserId> m_scratch;
    std::vector<uint8_t> m_receiveBuffer;
    std::vector<uint8_t> m_sendBuffer;
    paVoiceChannel m_channel;
    paLuaWatched<CSessionConnector> m_connector;
    std::unique_ptr<CVoiceEngine> m_engine;
    CSystemEventManager* m_events = nullptr; // lifetime: given to the engine; the application's
    int32_t m_localPlayers = -1;
    int32_t m_sessionMembers = -1;
    int32_t m_localMemberId = -1;
    bool m_initialised = false;
    bool m_engineReady = false;
    bool m_attached = false;
    bool m_muteListsDirty = false;
    bool m_parentalLock = false; // nothing sets it on this platform
};

PA_LUA_CLASS(CVoiceController, g_CVoiceControllerClassInfo);
extern int32_t g_CVoiceControllerRegistration;
// "CVoiceController"(): init, dispose, attachSession, detachSession, update,
// updateLocalUsers, updateRemoteUsers, isAllMuted, muteAll, unmuteAll,
// isParentalLocked, isRemoteMicConnected.
void luaRegisterCVoiceController(paLuaTableScope& scope);
