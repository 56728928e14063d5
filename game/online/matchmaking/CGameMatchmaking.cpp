/*
 * Drives the custom match and two automatic matchmakers together and passes on one finished
 * session. update advances all three, and takeSession picks the first that has a session, moves
 * its id out and stops the rest. Script tasks register themselves here and are told before the
 * matchmakers are destroyed.
 */
#include "game/online/matchmaking/CGameMatchmaking.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/service/CNetworkService.h"
#include "game/online/matchmaking/CCustomMatch.h"
#include "game/online/matchmaking/CGameTasks.h"
#include "game/online/matchmaking/CMatchmakers.h"

// Members are initialised in declaration order, so the quick matchmaker's seed is drawn before the
// tournament matchmaker's.
CGameMatchmaking::CGameMatchmaking(CSessionConnector* connector, Random random)
    : m_quick(new CQuickMatchmaker(connector, Random(nextAsSeed(random)))), m_customMatch(new CCustomMatch(connector)),
      m_tournament(new CTournamentMatchmaker(connector, Random(nextAsSeed(random))))
{
}

CGameMatchmaking::~CGameMatchmaking()
{
    // Loops over a copy, so a task that calls removeTask from forgetService cannot invalidate the
    // iteration.
    for (CGameTask* task : std::vector<CGameTask*>(m_tasks))
        task->forgetService();
    m_tasks.clear();
    delete m_tournament;
    delete m_customMatch;
    delete m_quick;
}

void CGameMatchmaking::update(float seconds)
{
    m_tournament->update(seconds);
    m_quick->update(seconds);
    m_customMatch->update(seconds);
}

bool CGameMatchmaking::busy()
{
    return m_quick->state() == kMatchmakerRunning || m_tournament->state() == kMatchmakerRunning ||
           m_customMatch->busy();
}

bool CGameMatchmaking::hosting() { return m_customMatch->isHosting(); }

bool CGameMatchmaking::takeSession(int32_t* handleId, bool* hosted)
{
    // When nothing is ready, both out parameters are left as they were.
    if (m_customMatch->isConnected()) {
        *handleId = m_customMatch->retrieveSuccessfulSession(hosted);
        // Runs after the id has been taken, so it cannot dispose the session being returned; a
        // second session left in the custom match is disposed here.
        stopAll();
        return true;
    }
    if (m_quick->state() == kMatchmakerSuccess) {
        *handleId = m_quick->retrieveSessionId();
        *hosted = false;
        stopAll();
        return true;
    }
    if (m_tournament->state() == kMatchmakerSuccess) {
        *handleId = m_tournament->retrieveSessionId();
        *hosted = false;
        stopAll();
        return true;
    }
    return false;
}

void CGameMatchmaking::stopAll()
{
    m_customMatch->stopHosting();
    m_customMatch->disconnectFromRemoteMatch();
    m_quick->stop();
    m_tournament->stop();
}

paLuaBoundObject CGameMatchmaking::customMatchForScripts() { return luaBoundObject(m_customMatch); }

CGameMatchmaking* gameMatchmakingOf(CNetworkService* service)
{
    // dynamic_cast yields null both for a null matchmaking pointer and for another implementation
    // of the interface.
    return service ? dynamic_cast<CGameMatchmaking*>(service->matchmaking()) : nullptr;
}
