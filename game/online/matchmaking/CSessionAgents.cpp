/*
 * Drives three kinds of session agent, each a state machine that holds connector ids rather than
 * session pointers and looks them up again on every update. Requests to the connector return at
 * once, so progress is found by polling: a finder until it turns idle or reports an error, a
 * session call until it is live or has ended. Ids start as kInvalid and return to it when disposed
 * or handed over, which lets cleanup run from several paths. Callers must keep calling update,
 * read the outcome through getStatus, and take the session or results before the agent is
 * destroyed.
 */
#include "game/online/matchmaking/CSessionAgents.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "game/online/CSessionSearchResults.h"

namespace {

// Reported when the connector no longer knows an id the agent expected to use, so there is no call
// or finder to read an error from.
constexpr CPANetErrorInfo kAgentMissingCall{NET_API_CALL_FAILURE, 0};
constexpr CPANetErrorInfo kAgentCancelled{NET_CANCELLED, 0};

// Closing already counts as ended, so an agent gives up on the call without waiting for the close
// to finish. Live is not included; callers test for it separately.
bool agentCallEnded(const PANetSessionCall* call)
{
    return call->state == PANetSessionCall::kClosing || call->state == PANetSessionCall::kClosed ||
           call->state == PANetSessionCall::kFailed;
}

// Hands the id out and clears the holder's field in one step, so that later cleanup finds kInvalid
// and leaves the session or finder alone.
int32_t agentTakeId(int32_t& id)
{
    const int32_t taken = id;
    id = SessionHandleId::kInvalid;
    return taken;
}

// The argument is evaluated before the call, so the field is already kInvalid when the connector
// runs. Repeated calls on the same field therefore dispose only once.
void agentDisposeSession(CSessionConnector* connector, int32_t& id)
{
    if (id != SessionHandleId::kInvalid)
        connector->disposeSession(agentTakeId(id));
}

void agentDisposeFinder(CSessionConnector* connector, int32_t& id)
{
    if (id != SessionHandleId::kInvalid)
        connector->disposeSessionFinder(agentTakeId(id));
}

} // namespace

// ---------------------------------------------------------------- hunter

CSessionHunter::CSessionHunter(CSessionConnector* connector, void* context, int32_t localUserIndex, bool lan,
                               bool autoJoin, const CSessionMatchingInfo& matchingInfo)
    : m_connector(connector), m_context(context), m_localUserIndex(localUserIndex), m_lan(lan), m_autoJoin(autoJoin),
      m_matchingInfo(matchingInfo), m_finderId(SessionHandleId::kInvalid), m_joinedId(SessionHandleId::kInvalid)
{
    // Needs both ids to be kInvalid beforehand, because startSearch disposes any finder it still
    // holds before asking for another.
    startSearch();
}

CSessionHunter::~CSessionHunter()
{
    agentDisposeFinder(m_connector, m_finderId);
    agentDisposeSession(m_connector, m_joinedId);
    destroyResults();
}

// Deletes only the first m_resultCount entries and leaves their pointers in the array; the count
// alone says which entries are valid.
void CSessionHunter::destroyResults()
{
    for (int32_t i = 0; i < m_resultCount; ++i)
        delete m_results[i];
    m_resultCount = 0;
}

void CSessionHunter::fail(CPANetErrorInfo error)
{
    m_error = error;
    m_state = kFailed;
}

// Drops the former finder and any unused results first, so the results held always come from a
// single search. The connector is given the address of m_finderId to fill in the new id. The
// matching info is passed only to the Steam search, so a LAN search is not narrowed by it here.
void CSessionHunter::startSearch()
{
    agentDisposeFinder(m_connector, m_finderId);
    destroyResults();
    if (m_lan)
        m_connector->findLanSessions(&m_finderId, m_context, 0);
    else
        m_connector->findSteamSessions(&m_finderId, m_context, 0, m_matchingInfo);
    ++m_searchCount;
    m_state = kSearching;
}

// Takes results from the front, so they are tried in the order the finder listed them. With
// results A, B, C, a failed join to A leads to B on a later update, and once C has failed too the
// hunter goes back to kWaiting for a new search.
void CSessionHunter::joinNext()
{
    if (m_resultCount == 0) {
        m_state = kWaiting;
        return;
    }
    agentDisposeSession(m_connector, m_joinedId);
    PANetSessionInfo* next = m_results[0];
    // Shifts the rest down by one to keep the order and the entries contiguous, then clears the
    // vacated last slot.
    for (int32_t i = 1; i < m_resultCount; ++i)
        m_results[i - 1] = m_results[i];
    m_results[--m_resultCount] = nullptr;
    m_joinedId = m_lan ? m_connector->joinLanSession(m_context, m_localUserIndex, next)
                       : m_connector->joinSteamSession(m_context, m_localUserIndex, next);
    // The result left the array above, so it must be deleted here; destroyResults would no longer
    // reach it.
    delete next;
    m_state = kJoining;
}

void CSessionHunter::update(float seconds)
{
    // The timer runs in every state, so time spent searching or joining counts towards the next
    // search interval.
    m_waitTimer += seconds;
    switch (m_state) {
    case kWaiting:
        if (m_waitTimer > kSearchInterval) {
            // Subtracting instead of zeroing carries the excess over: at 12.5 seconds a search
            // starts and 0.5 already counts towards the next one.
            m_waitTimer -= kSearchInterval;
            startSearch();
        }
        break;
    case kSearching: {
        PANetSessionFinder* finder = m_connector->getSessionFinder(m_finderId);
        if (!finder) {
            fail(kAgentMissingCall);
            break;
        }
        const int32_t status = finder->getStatus();
        if (status == PANetSessionFinder::kIdle) {
            const int32_t count = finder->sessionCount();
            // Each info returned by the finder is owned by the hunter from here on, so it must be
            // either stored or deleted. With 40 results and none held, the first 32 are kept and
            // the last 8 are deleted.
            for (int32_t i = 0; i < count; ++i) {
                PANetSessionInfo* info = finder->getSessionInfo(i);
                if (!info)
                    continue;
                if (m_resultCount < kMaxResults)
                    m_results[m_resultCount++] = info;
                else
                    delete info;
            }
            // The infos have been taken out, so the finder can go before the first join starts.
            agentDisposeFinder(m_connector, m_finderId);
            if (m_autoJoin)
                joinNext();
            else
                m_state = kResultsReady;
        } else if (status == PANetSessionFinder::kError) {
            // The error has to be read before the finder is disposed in the next step.
            fail(finder->getError());
            agentDisposeFinder(m_connector, m_finderId);
        }
        break;
    }
    case kJoining: {
        const PANetSessionCall* call = m_connector->findSession(m_joinedId);
        if (!call)
            fail(kAgentMissingCall);
        else if (call->state == PANetSessionCall::kLive)
            m_state = kJoined;
        else if (agentCallEnded(call))
            joinNext(); // disposes the failed call first
        break;
    }
    case kJoined: {
        PANetSession* session = m_connector->liveSession(m_joinedId);
        // A count of one or less means no other member remains. The hunter then drops the session
        // and waits to search again, so its status can fall from success back to busy.
        if (!session || session->getMemberCount() <= 1) {
            agentDisposeSession(m_connector, m_joinedId);
            m_state = kWaiting;
        }
        break;
    }
    default: break;
    }
}

// Success has two meanings: results are ready to transfer, or a session is joined. A hunter with
// auto-join never enters kResultsReady, so for it success means joined.
ETaskStatus CSessionHunter::getStatus() const
{
    switch (m_state) {
    case kResultsReady:
    case kJoined: return kTaskSuccess;
    case kFailed: return kTaskError;
    case kCancelled: return kTaskCancelled;
    default: return kTaskBusy;
    }
}

// Works from any state and releases everything held. Later updates do nothing, because kCancelled
// has no case in update.
bool CSessionHunter::cancel()
{
    agentDisposeFinder(m_connector, m_finderId);
    agentDisposeSession(m_connector, m_joinedId);
    destroyResults();
    m_error = kAgentCancelled;
    m_state = kCancelled;
    return true;
}

// Ownership of each info passes to the list, so the slots are cleared and the count zeroed to keep
// the destructor from deleting them again. The state stays as it was.
void CSessionHunter::transferResults(CSessionSearchResults& results)
{
    results.clear();
    for (int32_t i = 0; i < m_resultCount; ++i) {
        results.addResult(m_results[i]); // destroys what does not fit
        m_results[i] = nullptr;
    }
    m_resultCount = 0;
}

int32_t CSessionHunter::retrieveJoinedSession() { return agentTakeId(m_joinedId); }

// ---------------------------------------------------------------- gatherer

CSessionGatherer::CSessionGatherer(CSessionConnector* connector, void* context, int32_t localUserIndex, bool lan,
                                   bool privateSlots, bool advertise, int32_t slotCount,
                                   const CSessionMatchingInfo& matchingInfo)
    : m_connector(connector), m_matchingInfo(matchingInfo), m_localUserIndex(localUserIndex),
      m_slotCount(slotCount)
{
    // The slot count, private slots and advertise settings go only to the Steam host call; on LAN
    // the slot limit is kept by update alone.
    m_sessionId = lan ? connector->hostLanSession(context, localUserIndex, matchingInfo)
                      : connector->hostSteamSession(context, localUserIndex, slotCount, privateSlots, advertise,
                                                    matchingInfo);
}

// The gatherer registers itself as a listener, so it must be removed from a live session before it
// dies, or the session would keep a dangling pointer. This has to precede the dispose, after which
// liveSession can no longer find the session by this id.
CSessionGatherer::~CSessionGatherer()
{
    if (m_sessionId != SessionHandleId::kInvalid) {
        if (PANetSession* session = liveSession()) {
            session->leaveLocal(m_localUserIndex);
            session->removeListener(this);
        }
        agentDisposeSession(m_connector, m_sessionId);
    }
}

PANetSession* CSessionGatherer::liveSession() const { return m_connector->liveSession(m_sessionId); }

void CSessionGatherer::fail(CPANetErrorInfo error)
{
    m_error = error;
    m_state = kFailed;
}

// Run at the start of the creating and waiting steps, so that those steps never go on with a call
// that has ended.
bool CSessionGatherer::checkCall()
{
    const PANetSessionCall* call = m_connector->findSession(m_sessionId);
    if (!call) {
        fail(kAgentMissingCall);
        return false;
    }
    if (agentCallEnded(call)) {
        // Copied before the dispose so that the error does not depend on the call still existing
        // afterwards.
        const CPANetErrorInfo error = call->lastError;
        agentDisposeSession(m_connector, m_sessionId);
        fail(error);
        return false;
    }
    return true;
}

void CSessionGatherer::update(float)
{
    switch (m_state) {
    case kCreating: {
        if (!checkCall())
            break;
        // The call may exist without being live yet; the state then stays kCreating and the next
        // update looks again. Joining and listening happen once, on the change to
        // kWaitingForMembers.
        if (PANetSession* session = liveSession()) {
            session->joinLocal(m_localUserIndex);
            session->addListener(this);
            m_state = kWaitingForMembers;
        }
        break;
    }
    case kWaitingForMembers: {
        if (!checkCall())
            break;
        PANetSession* session = liveSession();
        if (!session)
            break;
        // Joining is opened on every waiting update and closed again below in the same pass if the
        // slots are filled.
        session->setJoinState(true, 0, PANetSession::kRejectNone);
        // The oldest request waits for a decision while there is room.
        while (PANetSessionMemberInfo* pending = session->getPendingMember()) {
            if (session->getMemberCount() < m_slotCount)
                break;
            session->rejectPendingMember(pending, PANetSession::kRejectFull);
        }
        if (session->getMemberCount() >= m_slotCount) {
            session->setJoinState(false, 0, PANetSession::kRejectFull);
            m_state = kFull;
        }
        break;
    }
    case kFull: {
        PANetSession* session = liveSession();
        if (!session || session->getMemberCount() < m_slotCount) {
            if (session) {
                session->leaveLocal(m_localUserIndex);
                session->removeListener(this);
            }
            agentDisposeSession(m_connector, m_sessionId);
            m_state = kWaitingForMembers;
        }
        break;
    }
    default: break;
    }
}

ETaskStatus CSessionGatherer::getStatus() const
{
    switch (m_state) {
    case kFull: return kTaskSuccess;
    case kFailed: return kTaskError;
    case kCancelled: return kTaskCancelled;
    default: return kTaskBusy;
    }
}

bool CSessionGatherer::cancel()
{
    if (m_sessionId != SessionHandleId::kInvalid) {
        if (PANetSession* session = liveSession()) {
            session->leaveLocal(m_localUserIndex);
            session->removeListener(this);
        }
        agentDisposeSession(m_connector, m_sessionId);
    }
    m_error = kAgentCancelled;
    m_state = kCancelled;
    return true;
}

// cancel does the leaving, listener removal and disposal, but also marks the gatherer cancelled.
// fail must come second so that the owner sees an error with this cause instead.
void CSessionGatherer::onSessionControlLost(PANetSession*, int32_t)
{
    cancel();
    fail({NET_SESSION_CONTROL_LOST, 0});
}

// The member still belongs to the session, and the null result outside kWaitingForMembers makes
// accept and reject do nothing there.
PANetSessionMemberInfo* CSessionGatherer::getPendingMember()
{
    if (m_state != kWaitingForMembers)
        return nullptr;
    PANetSession* session = liveSession();
    return session ? session->getPendingMember() : nullptr;
}

void CSessionGatherer::acceptPendingMember()
{
    if (PANetSessionMemberInfo* pending = getPendingMember()) {
        liveSession()->acceptPendingMember(pending);
        // Updating at once lets a member who fills the last slot move the gatherer to kFull, and
        // turn down the remaining requests, without waiting for the next frame.
        update(0);
    }
}

void CSessionGatherer::rejectPendingMember()
{
    if (PANetSessionMemberInfo* pending = getPendingMember()) {
        liveSession()->rejectPendingMember(pending, PANetSession::kRejectFull);
        update(0);
    }
}

// The listener is removed because the session may now outlive the gatherer. Clearing the id keeps
// the destructor from disposing what the caller has received.
int32_t CSessionGatherer::retrieveSession()
{
    if (PANetSession* session = liveSession()) {
        session->leaveLocal(m_localUserIndex);
        session->removeListener(this);
    }
    return agentTakeId(m_sessionId);
}

// ---------------------------------------------------------------- seeker

CSessionSeeker::CSessionSeeker(CSessionConnector* connector, void* context, int32_t localUserIndex, bool lan,
                               int32_t finderId)
    : m_connector(connector), m_context(context), m_localUserIndex(localUserIndex), m_lan(lan), m_finderId(finderId),
      m_joinedId(SessionHandleId::kInvalid)
{
}

// The seeker owns the finder id passed to its constructor and disposes it here if no update has
// done so.
CSessionSeeker::~CSessionSeeker()
{
    agentDisposeFinder(m_connector, m_finderId);
    agentDisposeSession(m_connector, m_joinedId);
}

void CSessionSeeker::fail(CPANetErrorInfo error)
{
    m_error = error;
    m_state = kFailed;
}

void CSessionSeeker::update(float seconds)
{
    m_elapsed += seconds;
    switch (m_state) {
    case kFinding: {
        PANetSessionFinder* finder = m_connector->getSessionFinder(m_finderId);
        if (!finder) {
            // The connector does not know this id, so it is forgotten rather than disposed later.
            m_finderId = SessionHandleId::kInvalid;
            fail(kAgentMissingCall);
            break;
        }
        if (finder->getStatus() != PANetSessionFinder::kIdle) {
            // A failed search never becomes idle: it fails the seeker.
            if (finder->getStatus() == PANetSessionFinder::kError) {
                const CPANetErrorInfo error = finder->getError();
                agentDisposeFinder(m_connector, m_finderId);
                fail(error);
            }
            break;
        }
        // Only the first result is used; the seeker does not try others if the join fails.
        PANetSessionInfo* info = finder->sessionCount() > 0 ? finder->getSessionInfo(0) : nullptr;
        if (!info) {
            const CPANetErrorInfo error = finder->getError();
            agentDisposeFinder(m_connector, m_finderId);
            // An empty search can end without an error, and failing with NET_SUCCESS would tell
            // the caller nothing, so a general call failure stands in for it.
            fail(error.errorCode == NET_SUCCESS ? kAgentMissingCall : error);
            break;
        }
        m_joinedId = m_lan ? m_connector->joinLanSession(m_context, m_localUserIndex, info)
                           : m_connector->joinSteamSession(m_context, m_localUserIndex, info);
        // The info came from the finder as the seeker's own and is needed only for the join call.
        delete info;
        agentDisposeFinder(m_connector, m_finderId);
        m_state = kJoining;
        break;
    }
    case kJoining: {
        const PANetSessionCall* call = m_connector->findSession(m_joinedId);
        if (!call) {
            m_joinedId = SessionHandleId::kInvalid;
            fail(kAgentMissingCall);
        } else if (call->state == PANetSessionCall::kLive) {
            m_state = kJoined;
        } else if (agentCallEnded(call)) {
            const CPANetErrorInfo error = call->lastError;
            agentDisposeSession(m_connector, m_joinedId);
            fail(error);
        }
        break;
    }
    case kJoined: {
        PANetSession* session = m_connector->liveSession(m_joinedId);
        // Being left alone is final here: the seeker fails with NET_HOST_LEFT, where the hunter
        // would go back to searching.
        if (!session || session->getMemberCount() <= 1) {
            agentDisposeSession(m_connector, m_joinedId);
            fail({NET_HOST_LEFT, 0});
        }
        break;
    }
    default: break;
    }
}

ETaskStatus CSessionSeeker::getStatus() const
{
    switch (m_state) {
    case kJoined: return kTaskSuccess;
    case kFailed: return kTaskError;
    case kCancelled: return kTaskCancelled;
    default: return kTaskBusy;
    }
}

bool CSessionSeeker::cancel()
{
    agentDisposeFinder(m_connector, m_finderId);
    agentDisposeSession(m_connector, m_joinedId);
    m_error = kAgentCancelled;
    m_state = kCancelled;
    return true;
}

// Clears the id, so the caller becomes responsible for disposing the session.
int32_t CSessionSeeker::retrieveJoinedSession() { return agentTakeId(m_joinedId); }
