#pragma once
// The game's matchmaking as the network service drives it: the custom match
// and the quick and tournament matchmakers, updated once a frame after the
// session controller; the session one of them produces is handed over to the
// service's controller.
#include "engine/core/math/random/paRandom.h"
#include "engine/panet/service/INetworkMatchmaking.h"

#include <vector>

class CCustomMatch;
class CGameTask;
class CQuickMatchmaker;
class CSessionConnector;
class CTournamentMatchmaker;

class CGameMatchmaking final : public INetworkMatchmaking {
public:
    // random: the matchmakers' draws of their hosting head starts.
    explicit CGameMatchmaking(CSessionConnector* connector, Random random = Random::fromClock());
    CGameMatchmaking(const CGameMatchmaking&) = delete;
    CGameMatchmaking& operator=(const CGameMatchmaking&) = delete;
    // The tournament matchmaker, the custom match, then the quick matchmaker.
    ~CGameMatchmaking() override;

    // The tournament matchmaker, the quick matchmaker, then the custom match.
    void update(float seconds) override;
    bool busy() override;
    bool hosting() override;
    // The custom match's session first, then the quick matchmaker's, then
    // the tournament matchmaker's.
    bool takeSession(int32_t* handleId, bool* hosted) override;
    void stopAll() override;
    // The session reaches the controller through the frame's handover.
    void proceedToGameplay() override {}
    paLuaBoundObject customMatchForScripts() override;

    // The scripts' game tasks working for it, told when it goes.
    void addTask(CGameTask* task) { m_tasks.push_back(task); }
    void removeTask(CGameTask* task) { std::erase(m_tasks, task); }

    CCustomMatch* customMatch() const { return m_customMatch; }
    CQuickMatchmaker* quickMatchmaker() const { return m_quick; }
    CTournamentMatchmaker* tournamentMatchmaker() const { return m_tournament; }

private:
    CQuickMatchmaker* m_quick;           // lifetime: owned
    CCustomMatch* m_customMatch;         // lifetime: owned
    CTournamentMatchmaker* m_tournament; // lifetime: owned
    std::vector<CGameTask*> m_tasks;     // lifetime: the scripts'; each leaves when destroyed
};

// The game's matchmaking of a service that has it, else null.
class CNetworkService;
CGameMatchmaking* gameMatchmakingOf(CNetworkService* service);
