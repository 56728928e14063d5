#pragma once
// The Steam client's services as the online and session layers call them:
// one interface per accessor, each operation shaped after the call its caller
// makes. An accessor answers null while the client is not running; the
// stand-in also answers null for a service it does not offer yet, which its
// callers treat like an absent client. Main thread only.
#include <cstdint>

namespace plat::steam {

using SteamId = uint64_t; // a user, 0 = none
using LobbyId = uint64_t;
using ApiCall = uint64_t; // a call handle for registerCallResult, 0 = the call failed
using LeaderboardId = uint64_t;
using LeaderboardEntries = uint64_t;

// Callbacks and call results (callbacks.h) by the ids their listeners use.
// The lobby and peer-to-peer events (505, 506, 1202, 1203) and the lobby call
// results get their names with the session layer that listens for them.
enum CallbackId : int {
    kOverlayActivated = 331,
    kLobbyJoinRequested = 333,
    kRichPresenceJoinRequested = 337,
    kUserStatsReceived = 1101,
    kLeaderboardFound = 1104,
    kLeaderboardScoresDownloaded = 1105,
    kLeaderboardScoreUploaded = 1106,
};

class User {
public:
    virtual ~User() = default;
    virtual bool loggedOn() = 0;
    // The signed-in user's 64-bit id.
    virtual SteamId steamId() = 0;
};

class Friends {
public:
    virtual ~Friends() = default;
    // UTF-8 names; the texts live until the next call.
    virtual const char* personaName() = 0;
    virtual const char* friendPersonaName(SteamId user) = 0;
    // flags 4: immediate friends; indices run in the client's order.
    virtual int32_t friendCount(int32_t flags) = 0;
    virtual SteamId friendByIndex(int32_t index, int32_t flags) = 0;
    // dialog "friendadd" opens the add-friend page of user.
    virtual void activateOverlayToUser(const char* dialog, SteamId user) = 0;
    virtual void activateOverlayInviteDialog(LobbyId lobby) = 0;
    virtual void setPlayedWith(SteamId user) = 0;
    // Keys "status" and "connect"; false when refused.
    virtual bool setRichPresence(const char* key, const char* value) = 0;
    virtual bool inviteUserToGame(SteamId user, const char* connect) = 0;
};

class Utils {
public:
    virtual ~Utils() = default;
    virtual uint32_t appId() = 0;
};

class UserStats {
public:
    virtual ~UserStats() = default;
    // Answered by callback kUserStatsReceived.
    virtual bool requestCurrentStats() = 0;
    virtual bool getAchievement(const char* name, bool* achieved) = 0;
    virtual bool setAchievement(const char* name) = 0;
    virtual bool indicateAchievementProgress(const char* name, uint32_t current, uint32_t max) = 0;
    virtual bool storeStats() = 0;
    // Answered by kLeaderboardFound.
    virtual ApiCall findLeaderboard(const char* name) = 0;
    // method 1 keeps the better score; answered by kLeaderboardScoreUploaded.
    virtual ApiCall uploadLeaderboardScore(LeaderboardId board, int32_t method, int32_t score,
                                           const int32_t* details, int32_t detailCount) = 0;
    // Global ranks, first to last inclusive; answered by kLeaderboardScoresDownloaded.
    virtual ApiCall downloadLeaderboardEntries(LeaderboardId board, int32_t request, int32_t first,
                                               int32_t last) = 0;
    virtual ApiCall downloadLeaderboardEntriesForUsers(LeaderboardId board, const SteamId* users,
                                                       int32_t count) = 0;
    // One downloaded entry: its user, global rank, score and up to maxDetails
    // 32-bit details (their stored count in *detailCount).
    virtual bool getDownloadedLeaderboardEntry(LeaderboardEntries entries, int32_t index, SteamId* user,
                                               int32_t* globalRank, int32_t* score, int32_t* details,
                                               int32_t maxDetails, int32_t* detailCount) = 0;
};

class Matchmaking {
public:
    virtual ~Matchmaking() = default;
    virtual ApiCall createLobby(int32_t lobbyType, int32_t maxMembers) = 0;
    virtual bool setLobbyData(LobbyId lobby, const char* key, const char* value) = 0;
    virtual bool setLobbyType(LobbyId lobby, int32_t lobbyType) = 0;
    // Filters apply to the next requestLobbyList only.
    virtual void addRequestLobbyListResultCountFilter(int32_t maxResults) = 0;
    virtual void addRequestLobbyListStringFilter(const char* key, const char* value, int32_t comparison) = 0;
    virtual ApiCall requestLobbyList() = 0;
    virtual LobbyId lobbyByIndex(int32_t index) = 0;
    // "" for a key the lobby does not have.
    virtual const char* lobbyData(LobbyId lobby, const char* key) = 0;
    virtual ApiCall joinLobby(LobbyId lobby) = 0;
    virtual SteamId lobbyOwner(LobbyId lobby) = 0;
    virtual void leaveLobby(LobbyId lobby) = 0;
};

// What getP2PSessionState reports of a peer.
struct P2PSessionState {
    bool connectionActive;
    bool connecting;
    uint8_t sessionError;
    bool usingRelay;
    int32_t bytesQueuedForSend;
    int32_t packetsQueuedForSend;
    uint32_t remoteAddress;
    uint16_t remotePort;
};

class Networking {
public:
    virtual ~Networking() = default;
    // sendType 0 to 3, channel 0 to 8.
    virtual bool sendP2PPacket(SteamId to, const void* data, uint32_t size, int32_t sendType,
                               int32_t channel) = 0;
    // The oldest packet of the channel; false when there is none. A packet
    // longer than capacity is cut (its full size in *size).
    virtual bool readP2PPacket(void* destination, uint32_t capacity, uint32_t* size, SteamId* from,
                               int32_t channel) = 0;
    virtual bool acceptP2PSessionWithUser(SteamId user) = 0;
    virtual bool closeP2PSessionWithUser(SteamId user) = 0;
    virtual bool closeP2PChannelWithUser(SteamId user, int32_t channel) = 0;
    virtual bool getP2PSessionState(SteamId user, P2PSessionState* state) = 0;
};

// Present while the client runs; callers only test for it.
class Apps {
public:
    virtual ~Apps() = default;
};

User* user();
Friends* friends();
Utils* utils();
UserStats* userStats();
Matchmaking* matchmaking();
Networking* networking();
Apps* apps();

namespace testing {
// The id user()->steamId() answers (reset restores the default).
void setUserId(SteamId id);
} // namespace testing

} // namespace plat::steam
