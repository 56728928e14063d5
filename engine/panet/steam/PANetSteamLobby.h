#pragma once
// Steam sessions are found and entered through Steam lobbies: the host task
// creates a lobby and publishes the session's description as lobby data; the
// finder lists lobbies by that data; the join task enters a lobby, learns its
// owner and asks it for admission over the peer-to-peer channels.
//
// Lobby data is outside input: a description that does not decode, or whose
// settings the title's check refuses, is not a result; a lobby written by a
// build whose message types differ (the protocol fingerprint) refuses the
// join with PROTOCOL_VERSION_MISMATCH.
#include "engine/core/containers/paGrowArray.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionTask.h"
#include "engine/panet/steam/PANetSteamSessionInfo.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"

#include <cstdint>

struct PFreeList;
class PANetSteamSession;

// One search attribute of a host or a search.
struct PANetSteamAttribute {
    enum Key : uint32_t { kInvalid = 0, kIsRanked = 1, kIsTournament = 2, kTournamentId = 3, kTournamentRank = 4 };
    enum Comparison : uint32_t { kEqual = 0, kNotEqual = 1, kLess = 2, kLessOrEqual = 3, kGreater = 4, kGreaterOrEqual = 5 };
    uint32_t key = kInvalid;
    int32_t value = 0;
    uint32_t comparison = kEqual;
};

// "Invalid", "IsRanked", "IsTournament", "TournamentId", "TournamentRank";
// "error" for any other key.
const char* steamAttributeName(uint32_t key);
// Steam's lobby comparison of an attribute's (equal for unknown values).
int steamLobbyComparison(uint32_t comparison);

struct PANetSteamHostParameters {
    static constexpr int32_t kMaxAttributes = 4;
    // The host's member record and the session settings, as they travel
    // (the connector's CSessionMember and CSessionSettings).
    static constexpr int32_t kMemberBytes = 55;
    static constexpr int32_t kSettingsBytes = 144;
    uint32_t gameId = 0;
    int32_t publicSlots = 0;
    int32_t privateSlots = 0;
    uint8_t member[kMemberBytes] = {};
    uint8_t settings[kSettingsBytes] = {};
    bool advertise = false;
    PANetSteamAttribute attributes[kMaxAttributes];
    int32_t attributeCount = 0;
    bool isPrivate = false;
};

// The pools a Steam session takes its blocks from (the connector's).
struct PANetSteamPools {
    PFreeList* packets = nullptr;
    PFreeList* pending = nullptr;
};

// The lobby protocol number and the process's protocol fingerprint (a hash
// of its message types; 0 until the title sets it).
constexpr int32_t kSteamLobbyProtocol = 1;
void setSteamProtocolFingerprint(uint64_t fingerprint);
uint64_t steamProtocolFingerprint();
// A check the title runs on the settings a lobby publishes, given the
// decoded bytes (null: none). Settings that fail it are not offered as
// results.
using SteamSettingsCheck = bool (*)(const uint8_t* settings, int32_t length);
void setSteamSettingsCheck(SteamSettingsCheck check);

class PANetSteamHostTask final : public PANetSessionTask {
public:
    PANetSteamHostTask(const PANetSteamHostParameters& parameters, PFreeList* sessionPool, PANetSteamPools pools);
    ~PANetSteamHostTask() override;
    void update(float seconds) override;
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return m_error; }
    PANetSession* getResult() override;
    // Stops waiting for the lobby; one already made is left when the task
    // goes. A connector closing its calls would otherwise wait for an answer
    // that only the next frame's callbacks bring.
    bool cancel() override;
    uint64_t lobbyId() const { return m_lobbyId; }

private:
    void onLobbyCreated(const plat::steam::LobbyCreated& created, bool ioFailure);

    PANetSteamHostParameters m_parameters;
    uint64_t m_lobbyId = 0;
    bool m_lobbyCreated = false;
    char m_infoText[PANetSteamSessionInfo::kDataBytes] = {};
    PANetSteamSession* m_session = nullptr; // lifetime: owned until getResult hands it over
    ETaskStatus m_status = kTaskIdle;
    CPANetErrorInfo m_error;
    plat::steam::PendingCall<PANetSteamHostTask, plat::steam::LobbyCreated> m_createCall;
    PFreeList* m_sessionPool; // lifetime: the connector's
    PANetSteamPools m_pools;
};

class PANetSteamJoinTask final : public PANetSessionTask {
public:
    enum State : int32_t { kNew = 0, kEntering = 1, kWaitingForHost = 2, kJoined = 3, kFailed = 4 };
    static constexpr float kHostAnswerSeconds = 20.0f;

    PANetSteamJoinTask(const PANetSessionInfo& info, const void* joinData, int32_t joinLength, PFreeList* sessionPool,
                       PANetSteamPools pools);
    ~PANetSteamJoinTask() override;
    void update(float seconds) override;
    ETaskStatus getStatus() override;
    CPANetErrorInfo getLastError() override { return m_error; }
    PANetSession* getResult() override;
    int32_t state() const { return m_state; }
    int32_t rejectReason() const { return m_rejectReason; }

private:
    void onLobbyEntered(const plat::steam::LobbyEnter& enter, bool ioFailure);
    void onConnectFail(const plat::steam::P2PSessionConnectFail& fail);
    void fail(CPANetErrorInfo error);

    PANetSteamSessionInfo m_info;
    uint8_t m_ownData[64] = {};
    int32_t m_ownLength = 0;
    uint8_t m_request[72] = {};
    plat::steam::SteamId m_host = 0;
    bool m_inLobby = false;    // entered by this task: left again when the join fails
    bool m_wasInLobby = false;
    int32_t m_memberId = 255;
    float m_elapsed = 0;
    PANetSteamSession* m_session = nullptr; // lifetime: owned until getResult hands it over
    int32_t m_state = kNew;
    int32_t m_rejectReason = 0;
    CPANetErrorInfo m_error;
    plat::steam::CallbackListener<PANetSteamJoinTask, plat::steam::P2PSessionConnectFail> m_failListener;
    plat::steam::PendingCall<PANetSteamJoinTask, plat::steam::LobbyEnter> m_enterCall;
    PFreeList* m_sessionPool; // lifetime: the connector's
    PANetSteamPools m_pools;
};

class PANetSteamSessionFinder final : public PANetSessionFinder {
public:
    enum State : int32_t { kNew = 0, kSearchingLobbies = 1, kDone = 3, kFailed = 4 };
    static constexpr int32_t kMaxAttributes = 8;

    PANetSteamSessionFinder() = default;
    void startSearch(int32_t protocol, uint32_t gameId, const PANetSteamAttribute* attributes, int32_t count);
    // A finished finder holding one known lobby (no host id, no description).
    void addLobbyResult(uint64_t lobbyId);

    void update(float) override {}
    int32_t sessionCount() override { return m_results.getCount(); }
    PANetSessionInfo* getSessionInfo(int32_t index) override;
    int32_t getStatus() override;
    CPANetErrorInfo getError() override { return m_error; }
    int32_t searchCycleCount() override { return 0; }
    uint64_t resultLobby(int32_t index) const;

private:
    struct Result {
        uint64_t lobby;
        uint64_t host;
        char info[PANetSteamSessionInfo::kDataBytes];
    };
    void onLobbyList(const plat::steam::LobbyMatchList& list, bool ioFailure);

    paGrowArray<Result> m_results{10, 8};
    int32_t m_protocol = 0;
    uint32_t m_gameId = 0;
    PANetSteamAttribute m_attributes[kMaxAttributes];
    int32_t m_attributeCount = 0;
    int32_t m_state = kNew;
    CPANetErrorInfo m_error;
    plat::steam::PendingCall<PANetSteamSessionFinder, plat::steam::LobbyMatchList> m_listCall;
};

// "CSteamSessionState": the peer-to-peer state with one user, as Steam gives it.
struct CSteamSessionState {
    uint8_t connectionActive = 0;
    uint8_t connecting = 0;
    uint8_t P2PSessionError = 0;
    uint8_t usingRelay = 0;
    int32_t bytesQueuedForSend = 0;
    int32_t packetsQueuedForSend = 0;
    uint32_t remoteIP = 0;
    uint16_t remotePort = 0;
};
PA_LUA_VALUE_CLASS(CSteamSessionState, g_CSteamSessionStateClassInfo);
extern int32_t g_CSteamSessionStateRegistration;
// "CSteamSessionState": static GetCurrent (UserId) -> the state, or nil when
// Steam has none; its fields as properties.
void luaRegisterCSteamSessionState(paLuaTableScope& scope);
