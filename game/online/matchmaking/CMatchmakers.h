#pragma once
// The two matchmakers scripts start through game tasks. The quick one
// alternates between searching for an open game (joining the first that
// admits it) and hosting one for a while, until either gives an opponent.
// The tournament one searches for games of the same online tournament,
// prefers an opponent of its own tournament rank, avoids opponents already
// met while the search is young, and falls back to hosting.
#include "engine/core/math/random/paRandom.h"
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "game/metagame/competitions/COnlineTournament.h"

#include <cstdint>
#include <memory>

class CSessionConnector;
class CSessionGatherer;
class CSessionHunter;
class CSessionSearchResults;
class CSessionSeeker;

enum EMatchmakerState : int32_t {
    kMatchmakerIdle = 0,
    kMatchmakerRunning = 1,
    kMatchmakerError = 2,
    kMatchmakerSuccess = 3,
    kMatchmakerCancelled = 4,
};

// What both matchmakers share: the agents, the session they produced and
// the rhythm of hosting.
class CMatchmakerBase {
public:
    // A host waits for an opponent this long after its random head start.
    static constexpr float kHostWaitSeconds = 50.0f;
    static constexpr float kHostHeadStartSeconds = 30.0f;

    CMatchmakerBase(CSessionConnector* connector, Random random);
    CMatchmakerBase(const CMatchmakerBase&) = delete;
    CMatchmakerBase& operator=(const CMatchmakerBase&) = delete;
    virtual ~CMatchmakerBase();

    // True when nothing is left running (state cancelled); else state running.
    bool stop();
    int32_t state() const { return m_state; }
    CPANetErrorInfo getLastError() const { return m_lastError; }
    // Hands the session id over, stops the agents; state idle.
    int32_t retrieveSessionId();
    CSessionHunter* hunter() const { return m_hunter; }
    CSessionGatherer* gatherer() const { return m_gatherer; }
    float gathererWaitingTime() const { return m_gathererWaitingTime; }
    float elapsed() const { return m_elapsed; }
    bool running() const { return m_running; }

protected:
    void startHunter(bool autoJoin);
    void startGatherer();
    // Updates the gatherer and accepts every pending member; finished, it
    // is destroyed (success keeps its session, error ends the matchmaker).
    void updateGatherer(float seconds);
    virtual void stopAgents();
    void succeed(int32_t sessionId);
    void failWith(CPANetErrorInfo error);
    void begin(int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo);

    CSessionMatchingInfo m_matchingInfo;
    CSessionConnector* m_connector; // lifetime: the service's, outlives the matchmakers
    CSessionHunter* m_hunter = nullptr;     // lifetime: owned
    CSessionGatherer* m_gatherer = nullptr; // lifetime: owned
    int32_t m_sessionId;
    CPANetErrorInfo m_lastError;
    int32_t m_state = kMatchmakerIdle;
    int32_t m_localUserIndex = 0;
    float m_gathererWaitingTime = 0;
    float m_elapsed = 0;
    bool m_lastStartedHunter = false;
    bool m_running = false;
    Random m_random;
};

class CQuickMatchmaker final : public CMatchmakerBase {
public:
    // random: the draw of the hosts' head starts (tests pass a seed).
    explicit CQuickMatchmaker(CSessionConnector* connector, Random random = Random::fromClock());
    bool start(int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo);
    void update(float seconds);
};

class CTournamentMatchmaker final : public CMatchmakerBase {
public:
    static constexpr int32_t kResultCapacity = 30;
    // Hosts already met are skipped this long after the start.
    static constexpr float kEarlySeconds = 120.0f;
    static constexpr int32_t kMetPenalty = 500;

    explicit CTournamentMatchmaker(CSessionConnector* connector, Random random = Random::fromClock());
    ~CTournamentMatchmaker() override;
    bool start(int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo, const COnlineTournament& tournament);
    void update(float seconds);
    CSessionSeeker* seeker() const { return m_seeker; }
    CSessionSearchResults& results() { return *m_results; }
    // The index of the result to join for a player of targetRank, elapsed
    // seconds into the search, or -1 when every result is skipped.
    static int32_t chooseResult(const CSessionSearchResults& results, const COnlineTournament& tournament,
                                int32_t targetRank, float elapsed);

private:
    void chooseAndJoin();
    void stopAgents() override;

    std::unique_ptr<CSessionSearchResults> m_results;
    std::unique_ptr<COnlineTournament> m_tournament; // a copy: 4 KiB, kept off the owner's frame
    CSessionSeeker* m_seeker = nullptr; // lifetime: owned
    bool m_skipHunterAtStart = false;
    bool m_skipGathererAtStart = true;
};
