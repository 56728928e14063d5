#pragma once
// The Steam client's services as the engine calls them: one interface per
// accessor, each operation shaped after the call its caller makes. An
// accessor answers null while the client is not running. Main thread only.
//
// The stand-in runs several clients in one process (a hub): the accessors
// act as the active client, and callbacks queued for a client reach only the
// listeners registered while it was active (testing::setActiveClient).
// With the file hub (steam.h) the process is one client and the others are
// other processes sharing the folder.
#include <cstddef>
#include <cstdint>

namespace plat::steam {

using SteamId = uint64_t; // a user or a lobby, 0 = none

constexpr int kP2PChannels = 9;
constexpr uint32_t kMaxP2PPacket = 1200 * 1024;

// Callback ids and payloads of the services below.
enum CallbackId : int {
    kOverlayActivated = 331,
    kLobbyJoinRequested = 333,
    kRichPresenceJoinRequested = 337,
    kLobbyDataUpdate = 505,
    kLobbyChatUpdate = 506,
    kLobbyEnter = 504,
    kLobbyCreated = 513,
    kLobbyMatchList = 510,
    kP2PSessionRequest = 1202,
    kP2PSessionConnectFail = 1203,
    kUserStatsReceived = 1101,
};

struct OverlayActivated {
    uint8_t active;
};
struct LobbyJoinRequested {
    SteamId lobby;
    SteamId friendId;
};
struct RichPresenceJoinRequested {
    SteamId friendId;
    char connect[256];
};
// Bits of LobbyChatUpdate::stateChange.
enum ChatMemberState : uint32_t {
    kChatEntered = 0x01,
    kChatLeft = 0x02,
    kChatDisconnected = 0x04,
    kChatKicked = 0x08,
    kChatBanned = 0x10,
};
struct LobbyChatUpdate {
    SteamId lobby;
    SteamId changedUser;
    SteamId makingChange;
    uint32_t stateChange;
    uint32_t unused;
};
struct LobbyDataUpdate {
    SteamId lobby;
    SteamId member;
    uint8_t success;
    uint8_t unused[7];
};
struct LobbyCreated {
    int32_t result; // 1 OK
    uint32_t unused;
    SteamId lobby;
};
// LobbyEnter::response
constexpr uint32_t kLobbyEnterSuccess = 1;
constexpr uint32_t kLobbyEnterDoesntExist = 2;
constexpr uint32_t kLobbyEnterFull = 5;
struct LobbyEnter {
    SteamId lobby;
    uint32_t permissions;
    uint8_t locked;
    uint8_t unused[3];
    uint32_t response;
    uint32_t unused2;
};
struct LobbyMatchList {
    uint32_t count;
};
struct P2PSessionRequest {
    SteamId remote;
};
struct P2PSessionConnectFail {
    SteamId remote;
    uint8_t error;
    uint8_t unused[7];
};
// The peer-to-peer state with one peer (20 bytes).
struct P2PSessionState {
    uint8_t connectionActive;
    uint8_t connecting;
    uint8_t sessionError;
    uint8_t usingRelay;
    int32_t bytesQueuedForSend;
    int32_t packetsQueuedForSend;
    uint32_t remoteIP;
    uint16_t remotePort;
    uint16_t unused;
};
static_assert(sizeof(P2PSessionState) == 20);

// The answer to requestCurrentStats. result: 1 OK, 2 the user has no stats
// yet, anything else a failure.
struct UserStatsReceived {
    uint64_t gameId; // the app id in the low 32 bits
    int32_t result;
    uint32_t unused;
    SteamId user;
};

class User {
public:
    virtual ~User() = default;
    virtual bool loggedOn() = 0;
    // The signed-in user's 64-bit id.
    virtual SteamId steamId() = 0;
    // The user's display name.
    virtual const char* personaName() = 0;
};

class Friends {
public:
    virtual ~Friends() = default;
    virtual const char* personaName() = 0;
    // "" for an unknown id.
    virtual const char* friendPersonaName(SteamId id) = 0;
    // flags 4: immediate friends.
    virtual int friendCount(int flags) = 0;
    virtual SteamId friendByIndex(int index, int flags) = 0;
    virtual void activateGameOverlayToUser(const char* dialog, SteamId id) = 0;
    virtual void activateGameOverlayInviteDialog(SteamId lobby) = 0;
    virtual void setPlayedWith(SteamId id) = 0;
    // False when refused (not signed in, key above 64 or value above 256 bytes).
    virtual bool setRichPresence(const char* key, const char* value) = 0;
    virtual bool inviteUserToGame(SteamId id, const char* connect) = 0;
};

// Lobby comparisons of the string filters.
enum LobbyComparison : int {
    kLessOrEqual = -2,
    kLess = -1,
    kEqual = 0,
    kGreater = 1,
    kGreaterOrEqual = 2,
    kNotEqual = 3,
};
// Lobby types.
enum LobbyType : int { kLobbyPrivate = 0, kLobbyFriendsOnly = 1, kLobbyPublic = 2 };

class Matchmaking {
public:
    virtual ~Matchmaking() = default;
    // The call result kLobbyCreated answers (LobbyCreated).
    virtual uint64_t createLobby(int type, int maxMembers) = 0;
    virtual bool setLobbyData(SteamId lobby, const char* key, const char* value) = 0;
    // "" when unknown.
    virtual const char* getLobbyData(SteamId lobby, const char* key) = 0;
    virtual bool setLobbyType(SteamId lobby, int type) = 0;
    // Filters apply to the next requestLobbyList only.
    virtual void addRequestLobbyListStringFilter(const char* key, const char* value, int comparison) = 0;
    virtual void addRequestLobbyListResultCountFilter(int count) = 0;
    // The call result kLobbyMatchList answers (LobbyMatchList).
    virtual uint64_t requestLobbyList() = 0;
    virtual SteamId getLobbyByIndex(int index) = 0;
    // The call result kLobbyEnter answers (LobbyEnter).
    virtual uint64_t joinLobby(SteamId lobby) = 0;
    virtual SteamId getLobbyOwner(SteamId lobby) = 0;
    virtual void leaveLobby(SteamId lobby) = 0;
    virtual bool isLobbyMember(SteamId lobby, SteamId user) = 0;
};

// Send types.
enum SendType : int { kUnreliable = 0, kUnreliableNoDelay = 1, kReliable = 2, kReliableWithBuffering = 3 };

class Networking {
public:
    virtual ~Networking() = default;
    virtual bool sendP2PPacket(SteamId to, const void* data, uint32_t length, int sendType, int channel) = 0;
    // The oldest packet on that channel from an accepted peer; false when
    // none. A packet longer than capacity is cut to it.
    virtual bool readP2PPacket(void* buffer, uint32_t capacity, uint32_t* length, SteamId* from, int channel) = 0;
    virtual bool acceptP2PSessionWithUser(SteamId peer) = 0;
    virtual bool closeP2PSessionWithUser(SteamId peer) = 0;
    virtual bool closeP2PChannelWithUser(SteamId peer, int channel) = 0;
    virtual bool getP2PSessionState(SteamId peer, P2PSessionState* state) = 0;
};

class Utils {
public:
    virtual ~Utils() = default;
    virtual uint32_t appId() = 0;
};

// The user's statistics and achievements.
class UserStats {
public:
    virtual ~UserStats() = default;
    // Asks for the user's stats; kUserStatsReceived answers. False when
    // nobody is logged on.
    virtual bool requestCurrentStats() = 0;
    // False when the stats have not arrived or the name is unknown.
    virtual bool getAchievement(const char* name, bool* achieved) = 0;
    virtual bool setAchievement(const char* name) = 0;
    virtual bool indicateAchievementProgress(const char* name, uint32_t current, uint32_t maximum) = 0;
    // Keeps what was set (the stand-in: the user's stats.txt).
    virtual bool storeStats() = 0;
};

// The hub's traffic counters since start: packets the seeded loss dropped
// (testing::setLoss, or TV_STEAM_LOSS across processes), and reliable
// packets sent again with the same bytes to the same peer and channel,
// which is how a session's resending shows on the wire.
int hubLostPackets();
int hubRepeatedPackets();

User* user();
Friends* friends();
Utils* utils();
UserStats* userStats();
Matchmaking* matchmaking();
Networking* networking();

namespace testing {
// The id user()->steamId() answers for the active client (reset restores the default).
void setUserId(SteamId id);
// Adds a client to the hub and answers its index (client 0 is the default
// user, there from the start).
int addClient(SteamId id, const char* persona);
void setActiveClient(int index);
int activeClient();
// The active client's immediate friends, in index order.
void setFriends(const SteamId* ids, int count);
// The active client's rich-presence value ("" when none).
const char* richPresence(const char* key);
// What the active client's overlay was last asked to show (dialog, id).
const char* lastOverlayDialog();
SteamId lastOverlayTarget();
SteamId lastPlayedWith();
// Drops a seeded share (0..1) of the packets sent on channel, whatever
// their send type (the session's own resending must cope).
void setLoss(int channel, double share, uint32_t seed);
// Packets sent since the last reset, per channel (lost ones included).
int packetsSent(int channel);
// Whether the overlay closes by itself right after opening (default true).
void setOverlayClosesAtOnce(bool closes);
// The folder of per-user files (users/<id>/stats.txt, richpresence.txt);
// null or "" keeps everything in memory. Starts from TV_STEAM_DIR.
void setFolder(const char* folder);
// The result the next stats answers carry (default 1, OK).
void setStatsResult(int32_t result);
// Calls of the user-stats service since the last reset, all clients.
int statsCalls();
// How often setAchievement marked that name achieved for the active client.
int achievementSets(const char* name);
// The active client's last progress note ("name current/maximum", "" for none).
const char* lastAchievementProgress();
// How often setRichPresence was accepted for the active client.
int richPresenceSets();
} // namespace testing

} // namespace plat::steam
