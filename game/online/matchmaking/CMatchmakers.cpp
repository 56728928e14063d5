/*
 * Looks for an opponent by running agents against the session connector until one of them yields a
 * session id. Starting drops earlier work and launches a new search; each update advances the
 * agents, deletes finished ones and picks the next step from what is left. succeed and failWith
 * record the outcome and stop the agents, so the agent pointers can be null after either call. The
 * session is owned here until retrieveSessionId hands it out; stop and the destructor dispose of
 * one still held.
 */
#include "game/online/matchmaking/CMatchmakers.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "engine/panet/session/PANetSingleResultFinder.h"
#include "game/online/CSessionSearchResults.h"
#include "game/online/matchmaking/CSessionAgents.h"

namespace {

// An agent can accept a cancel and still be winding down, so deleting it also waits for one of
// these final states.
bool matchmakerFinished(ETaskStatus status)
{
    return status == kTaskError || status == kTaskSuccess || status == kTaskCancelled;
}

} // namespace

// ---------------------------------------------------------------- shared

CMatchmakerBase::CMatchmakerBase(CSessionConnector* connector, Random random)
    : m_connector(connector), m_sessionId(SessionHandleId::kInvalid), m_random(random)
{
}

CMatchmakerBase::~CMatchmakerBase()
{
    if (m_sessionId != SessionHandleId::kInvalid)
        m_connector->disposeSession(m_sessionId);
    delete m_hunter;
    delete m_gatherer;
}

void CMatchmakerBase::begin(int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo)
{
    // Leaves the state cancelled, or running if an agent is still winding down, so the start
    // methods set the state after calling begin.
    stop();
    m_localUserIndex = localUserIndex;
    m_matchingInfo = matchingInfo;
}

void CMatchmakerBase::startHunter(bool autoJoin)
{
    delete m_hunter;
    m_hunter = new CSessionHunter(m_connector, nullptr, m_localUserIndex, false, autoJoin, m_matchingInfo);
    m_lastStartedHunter = true;
}

void CMatchmakerBase::startGatherer()
{
    delete m_gatherer;
    // The waiting clock starts at or below zero: a draw of 12 gives -12, so this host is cancelled
    // after just over 62 seconds of waiting instead of 50.
    m_gatherer = new CSessionGatherer(m_connector, nullptr, m_localUserIndex, false, false, false, 2, m_matchingInfo);
    // A random head start keeps two searchers from hosting in step forever.
    m_gathererWaitingTime = -m_random.nextFloatInRange(0.0f, kHostHeadStartSeconds);
    m_lastStartedHunter = false;
}

void CMatchmakerBase::stopAgents()
{
    // Cleared here so that an update which got here through succeed or failWith launches no
    // further agent.
    m_running = false;
    if (m_hunter && m_hunter->cancel() && matchmakerFinished(m_hunter->getStatus())) {
        delete m_hunter;
        m_hunter = nullptr;
    }
    if (m_gatherer && m_gatherer->cancel() && matchmakerFinished(m_gatherer->getStatus())) {
        delete m_gatherer;
        m_gatherer = nullptr;
    }
}

bool CMatchmakerBase::stop()
{
    stopAgents();
    if (m_sessionId != SessionHandleId::kInvalid) {
        m_connector->disposeSession(m_sessionId);
        m_sessionId = SessionHandleId::kInvalid;
    }
    if (m_hunter || m_gatherer) {
        m_state = kMatchmakerRunning;
        return false;
    }
    m_state = kMatchmakerCancelled;
    m_lastError = {NET_CANCELLED, 0};
    return true;
}

int32_t CMatchmakerBase::retrieveSessionId()
{
    // Clearing the member passes the duty to dispose of the session to the caller; a second call
    // returns kInvalid.
    const int32_t id = m_sessionId;
    m_sessionId = SessionHandleId::kInvalid;
    stopAgents();
    m_state = kMatchmakerIdle;
    return id;
}

// The id must be taken from the agent before this call, because stopAgents may delete that agent.
void CMatchmakerBase::succeed(int32_t sessionId)
{
    m_sessionId = sessionId;
    m_state = kMatchmakerSuccess;
    stopAgents();
}

void CMatchmakerBase::failWith(CPANetErrorInfo error)
{
    m_lastError = error;
    m_state = kMatchmakerError;
    stopAgents();
}

void CMatchmakerBase::updateGatherer(float seconds)
{
    if (!m_gatherer)
        return;
    m_gatherer->update(seconds);
    while (m_gatherer->getPendingMember())
        m_gatherer->acceptPendingMember();
    if (!m_gatherer)
        return;
    const ETaskStatus status = m_gatherer->getStatus();
    if (status == kTaskSuccess) {
        if (m_sessionId == SessionHandleId::kInvalid)
            succeed(m_gatherer->retrieveSession());
    } else if (status == kTaskError) {
        failWith(m_gatherer->getLastError());
    }
    // Tested again because succeed or failWith may have deleted the gatherer just above.
    if (m_gatherer && matchmakerFinished(m_gatherer->getStatus())) {
        delete m_gatherer;
        m_gatherer = nullptr;
    } else if (m_gatherer && m_gatherer->state() == CSessionGatherer::kWaitingForMembers) {
        // Time counts only while waiting for members. cancel does not delete the gatherer; a later
        // update does, once it finds it finished.
        m_gathererWaitingTime += seconds;
        if (m_gathererWaitingTime > kHostWaitSeconds)
            m_gatherer->cancel();
    }
}

// ---------------------------------------------------------------- quick

CQuickMatchmaker::CQuickMatchmaker(CSessionConnector* connector, Random random) : CMatchmakerBase(connector, random) {}

bool CQuickMatchmaker::start(int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo)
{
    begin(localUserIndex, matchingInfo);
    // This hunter joins by itself, so its success already carries a session; the tournament start
    // passes false and chooses from a result list.
    startHunter(true);
    m_elapsed = 0;
    m_running = true;
    m_state = kMatchmakerRunning;
    return true;
}

void CQuickMatchmaker::update(float seconds)
{
    m_elapsed += seconds;
    if (m_hunter) {
        m_hunter->update(seconds);
        const ETaskStatus status = m_hunter->getStatus();
        if (status == kTaskSuccess)
            succeed(m_hunter->retrieveJoinedSession());
        else if (status == kTaskError)
            failWith(m_hunter->getLastError());
        if (m_hunter && matchmakerFinished(m_hunter->getStatus())) {
            delete m_hunter;
            m_hunter = nullptr;
        } else if (m_hunter && m_hunter->state() == CSessionHunter::kWaiting) {
            // Its search found nothing to join: host instead.
            m_hunter->cancel();
        }
    }
    updateGatherer(seconds);
    // Searching and hosting alternate. A hunter is followed by a gatherer once finderCount() is
    // zero, and a gatherer by a new hunter once callCount() is zero; until then each update tries
    // again.
    if (m_running && !m_hunter && !m_gatherer) {
        if (m_lastStartedHunter) {
            if (m_connector->finderCount() == 0)
                startGatherer();
        } else if (m_connector->callCount() == 0) {
            startHunter(true);
        }
    }
}

// ---------------------------------------------------------------- tournament

CTournamentMatchmaker::CTournamentMatchmaker(CSessionConnector* connector, Random random)
    : CMatchmakerBase(connector, random), m_results(std::make_unique<CSessionSearchResults>(kResultCapacity)),
      m_tournament(std::make_unique<COnlineTournament>())
{
}

// Runs before the base destructor, which deletes the hunter and gatherer but does not know the
// seeker.
CTournamentMatchmaker::~CTournamentMatchmaker() { delete m_seeker; }

bool CTournamentMatchmaker::start(int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo,
                                  const COnlineTournament& tournament)
{
    begin(localUserIndex, matchingInfo);
    *m_tournament = tournament;
    if (!m_skipGathererAtStart)
        startGatherer();
    if (!m_skipHunterAtStart)
        startHunter(false);
    m_elapsed = 0;
    m_running = true;
    m_state = kMatchmakerRunning;
    return true;
}

// Reached through the base class's stop, succeed, failWith and retrieveSessionId, so the seeker is
// cancelled along with the other agents.
void CTournamentMatchmaker::stopAgents()
{
    CMatchmakerBase::stopAgents();
    if (m_seeker && m_seeker->cancel() && matchmakerFinished(m_seeker->getStatus())) {
        delete m_seeker;
        m_seeker = nullptr;
    }
}

// A score equal to the target returns at once; otherwise the highest score wins, the first among
// equals. For target 3 and unmet ranks 1, 5 and 4 nothing matches, so index 1 is picked. From 120
// seconds on, a met host of rank 3 scores -497 and so loses to unmet hosts of ordinary rank. An
// empty list gives -1.
int32_t CTournamentMatchmaker::chooseResult(const CSessionSearchResults& results, const COnlineTournament& tournament,
                                            int32_t targetRank, float elapsed)
{
    const int32_t target = targetRank;
    const bool early = elapsed < kEarlySeconds;
    int32_t best = -10000;
    int32_t picked = -1;
    for (int32_t i = 0; i < results.numResults(); ++i) {
        const CSessionSearchResult* result = results.getResult(i);
        int32_t score = result->settings.matchingInfo.tournamentRank;
        if (tournament.containsUser(result->hostId)) {
            if (early)
                continue;
            score -= kMetPenalty;
        }
        if (score == target)
            return i;
        if (score > best) {
            best = score;
            picked = i;
        }
    }
    return picked;
}

void CTournamentMatchmaker::chooseAndJoin()
{
    // Also the retry path after a failed seeker, so the old one goes first. A return without a new
    // seeker leaves the next update to fall through to hosting.
    delete m_seeker;
    m_seeker = nullptr;
    if (m_results->numResults() == 0)
        return;
    const int32_t picked = chooseResult(*m_results, *m_tournament, m_matchingInfo.tournamentRank, m_elapsed);
    if (picked < 0) {
        m_results->clear();
        return;
    }
    CSessionSearchResult taken = m_results->retrieveResult(picked);
    PANetSessionInfo* info = taken.takeSessionInfo();
    if (!info)
        return;
    PANetSingleResultFinder* finder = new PANetSingleResultFinder();
    if (!finder) {
        delete info;
        return;
    }
    finder->setResult(info);
    int32_t finderId = SessionHandleId::kInvalid;
    if (!m_connector->adoptFinder(&finderId, finder) || finderId == SessionHandleId::kInvalid)
        return;
    m_seeker = new CSessionSeeker(m_connector, nullptr, m_localUserIndex, false, finderId);
}

void CTournamentMatchmaker::update(float seconds)
{
    if (!m_running)
        return;
    // Counts from start through hunting, joining and hosting alike, so the early period covers the
    // whole search, not a single hunt.
    m_elapsed += seconds;
    if (m_hunter) {
        m_hunter->update(seconds);
        const ETaskStatus status = m_hunter->getStatus();
        if (status == kTaskSuccess) {
            m_hunter->transferResults(*m_results);
            chooseAndJoin();
        } else if (status == kTaskError) {
            failWith(m_hunter->getLastError());
        }
        if (m_hunter && matchmakerFinished(m_hunter->getStatus())) {
            delete m_hunter;
            m_hunter = nullptr;
        }
    } else if (m_seeker) {
        m_seeker->update(seconds);
        const ETaskStatus status = m_seeker->getStatus();
        if (status == kTaskSuccess) {
            // The id is read before the seeker is deleted, and the member is null before succeed
            // calls stopAgents, which would otherwise use the deleted seeker.
            const int32_t id = m_seeker->retrieveJoinedSession();
            delete m_seeker;
            m_seeker = nullptr;
            succeed(id);
        } else if (status == kTaskError || status == kTaskCancelled) {
            delete m_seeker;
            m_seeker = nullptr;
            chooseAndJoin();
        }
    } else {
        // With nothing to hunt or join, host. If the gatherer ends without a session, m_running is
        // still true and a new hunter starts; success or an error has cleared it in stopAgents.
        if (!m_gatherer)
            startGatherer();
        updateGatherer(seconds);
        if (m_running && !m_gatherer)
            startHunter(false);
    }
}
