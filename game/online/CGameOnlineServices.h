#pragma once
// The game's online services as the network service drives them: the
// friends list, the leaderboards and the block list for the service, and the
// connected-user tracker, voice, the start-of-game snapshot of local users
// and the "played with" tasks for its session controller. The application
// makes one and hands it to the service (setOnline), which owns it.
#include "engine/panet/service/INetworkMatchmaking.h"
#include "game/online/friends/CBlockListManager.h"
#include "game/online/friends/CFriendsListManager.h"
#include "game/online/signin/CConnectedUserTracker.h"
#include "game/online/voice/CVoiceController.h"

#include <cstdint>
#include <memory>
#include <vector>

class CIGameConstants;
class CINetworkConnector;
class CLeaderboardService;
class CLeaderboards;
class CNetworkService;
class CSessionConnector;
class CTask;
struct CSystemEventManager;

class CGameOnlineServices final : public INetworkOnline {
public:
    // Local users remembered when a game starts.
    static constexpr int32_t kSnapshotCapacity = 6;

    // The network service's connectors serve the friends list (network),
    // the leaderboards and voice (sessions); leaderboardService is the
    // application's (kept by the leaderboards, not owned); everything given
    // outlives this object.
    CGameOnlineServices(CINetworkConnector* network, CSessionConnector* sessions,
                        CLeaderboardService* leaderboardService, const CIGameConstants& constants,
                        CSystemEventManager* events);
    CGameOnlineServices(const CGameOnlineServices&) = delete;
    CGameOnlineServices& operator=(const CGameOnlineServices&) = delete;
    ~CGameOnlineServices() override;

    void update(float seconds) override;
    bool busy() override;
    void setPaused(bool paused) override;
    void setLeadController(int32_t index) override;
    void blockUser(int32_t userIndex, const UserId& user) override { m_blockList.blockUser(userIndex, user); }
    void releaseLeaderboards() override;
    paLuaBoundObject leaderboardsForScripts() override;
    paLuaBoundObject friendsListForScripts() override;

    void attachSession(int32_t handleId, PANetSession* session) override;
    void detachSession() override;
    bool updateUsers(float seconds) override;
    void updateVoiceAndTasks(float seconds) override;
    void startGame() override;
    void endGame() override;
    bool isParentalLocked() override { return m_voice.isParentalLocked(); }

    CFriendsListManager& friendsList() { return m_friends; }
    CLeaderboards* leaderboards() const { return m_leaderboards.get(); }
    CConnectedUserTracker& tracker() { return m_tracker; }
    CVoiceController& voice() { return m_voice; }
    void setVoiceEnabled(bool enabled) { m_voiceEnabled = enabled; }
    const std::vector<CConnectedUserState>& snapshot() const { return m_snapshot; }
    int32_t tasksInFlight() const { return int32_t(m_tasks.size()); }

    // The snapshot's user no longer holds the online sign-in it played with.
    static bool lostOnlineSignIn(const SignInState& atStart, const SignInState& now);

private:
    const CIGameConstants& m_constants;      // lifetime: the application's, outlives the service
    CINetworkConnector* m_networkConnector; // lifetime: the owning service's
    CFriendsListManager m_friends;
    CBlockListManager m_blockList;
    std::unique_ptr<CLeaderboards> m_leaderboards;
    CConnectedUserTracker m_tracker;
    CVoiceController m_voice;
    bool m_voiceEnabled = true;
    std::vector<CConnectedUserState> m_snapshot;
    std::vector<std::unique_ptr<CTask>> m_tasks;
};

// The game's online services of a service that has them, else null.
CGameOnlineServices* gameOnlineServicesOf(CNetworkService* service);
