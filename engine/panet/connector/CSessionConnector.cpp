/*
 * Drives sessions as a state machine: a host or join operation takes a call record from a pool,
 * beginCall attaches the task and answers an id, and each update moves calls from running task to
 * live, closing, and closed or failed. A close is a flag that advance acts on later, and
 * updateCalls frees the records that are done. Finders sit in a second list with the same
 * request-then-remove pattern. The flag m_updating, shared by update, closeSessionSynchronously
 * and the destructor, keeps a script that runs inside an update from advancing calls again.
 */
#include "engine/panet/connector/CSessionConnector.h"

#include "engine/core/malloc/paMemory.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CSessionSettings.h"
#include "engine/panet/connector/detail/PANetSessionCloseTask.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/connector/detail/paSessionOperations.h"
#include "engine/panet/lan/PANetSocketSession.h"
#include "engine/panet/session/PANetFailedSessionTask.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/paPooledSession.h"
#include "engine/panet/steam/PANetSteamLobby.h"
#include "platform/sys/clock.h"

#include <cstring>
#include <new>

namespace {

// Ids are never reused within a run (session handles and finders alike).
int32_t g_sessionConnectorNextCallId = 0;
int32_t g_sessionConnectorNextFinderId = 0;

// Counts up before it answers, so a counter at 0 gives 1 first. Calls and finders count
// separately, so a call and a finder can carry the same number.
int32_t sessionConnectorNextId(int32_t& counter)
{
    if (++counter == SessionHandleId::kInvalid || counter <= 0)
        counter = 1;
    return counter;
}

} // namespace

CSessionConnector::CSessionConnector(paSessionOperations* lan)
    : m_lan(lan ? lan : &lanSessionOperations()), m_lanKeepAliveTime(PANetSocketSession::kDefaultKeepAliveTime)
{
    // The element size is set before each init, because init is told just the block count and the
    // name. The packet pool, for one, comes to 800 blocks of 1292 bytes, or 1,033,600 bytes.
    m_sessionPool.elementSize = PANetSession::kPoolBlockBytes;
    m_sessionPool.init(kSessionBlocks, "PANetSessionPool");
    m_callPool.elementSize = int32_t(sizeof(PANetSessionCall));
    m_callPool.init(kCallRecords, "PANetSessionHandlePool");
    m_packetPool.elementSize = kPacketBlockBytes;
    m_packetPool.init(kPacketBlocks, "PANetSessionPacketPool");
    m_pendingPool.elementSize = kPendingBlockBytes;
    m_pendingPool.init(kPendingBlocks, "PendingConnectionPool");
}

CSessionConnector::~CSessionConnector()
{
    luaForgetObjectPointer(&g_CSessionConnectorClassInfo, this);
    // This flags the calls and cancels running tasks; the loop below does the closing. Failed
    // calls need the flag too: without it they would stay in the list and the loop would not end.
    shutDownAllSessions();
    m_updating = true; // a listener's script cannot update it meanwhile
    while (m_calls.getCount() > 0) {
        // Sleeps 5 ms but tells the calls that 0.5 s passed, so time counted by the tasks runs 100
        // times faster than the sleeps: a wait of 10 s takes 20 steps, about 0.1 s of sleep.
        plat::sleepMilliseconds(kShutdownStepMilliseconds);
        updateCalls(kCloseStepSeconds);
        updateFinders(kCloseStepSeconds);
    }
    // The remaining finders are deleted whatever their status, since no later update could wait
    // for them to stop.
    for (int32_t i = m_finders.getCount() - 1; i >= 0; --i)
        delete m_finders[i].finder;
    m_finders.clear();
    // The pools go after the calls and finders, because call records and sessions live in their
    // blocks.
    m_sessionPool.release();
    m_callPool.release();
    m_packetPool.release();
    m_pendingPool.release();
    delete m_lanPools;
}

paLanSessionPools CSessionConnector::lanPools()
{
    if (!m_lanPools) {
        m_lanPools = new paLanPoolSet();
        m_lanPools->init();
    }
    return m_lanPools->pools();
}

void* CSessionConnector::operator new(size_t size) { return paAllocObject(size, nullptr, "a session connector"); }

void CSessionConnector::operator delete(void* block) { paFree(block); }

// ---- Calls

PANetSessionCall* CSessionConnector::findSession(int32_t id) const
{
    if (id == SessionHandleId::kInvalid)
        return nullptr;
    for (int32_t i = 0; i < m_calls.getCount(); ++i)
        if (m_calls[i]->id == id)
            return m_calls[i];
    return nullptr;
}

PANetSession* CSessionConnector::liveSession(int32_t id) const
{
    const PANetSessionCall* call = findSession(id);
    // A call asked to close still counts as live until its next advance, so the session answered
    // here may be about to close.
    return call && call->state == PANetSessionCall::kLive ? call->session : nullptr;
}

PANetSessionCall* CSessionConnector::takeCall()
{
    // A pool block is raw memory, so the record is constructed in place. releaseCall does the
    // reverse: it runs the destructor by hand, then gives the block back.
    void* block = m_callPool.take();
    return block ? ::new (block) PANetSessionCall() : nullptr;
}

// Takes over both the call and the task. When the list has no room it frees both and answers the
// invalid id, so the caller must not touch either afterwards.
int32_t CSessionConnector::beginCall(PANetSessionCall* call, PANetSessionTask* task)
{
    PANetSessionCall** slot = m_calls.pushBack();
    if (!slot) {
        delete task;
        releaseCall(call);
        return SessionHandleId::kInvalid;
    }
    *slot = call;
    call->id = sessionConnectorNextId(g_sessionConnectorNextCallId);
    call->sessionPool = &m_sessionPool;
    call->task = task;
    // A task that could not even be made is a call that failed at once.
    if (!task) {
        // The caller still gets a real id and can read the error from the call, which stays listed
        // until its close is requested.
        call->lastError = CPANetErrorInfo::FromErrorCode(NET_NO_MEMORY);
        call->state = PANetSessionCall::kFailed;
    }
    return call->id;
}

void CSessionConnector::releaseCall(PANetSessionCall* call)
{
    call->~PANetSessionCall();
    m_callPool.give(call);
}

int32_t CSessionConnector::hostLanSession(void*, int32_t, const CSessionMatchingInfo& matchingInfo)
{
    // The record is taken before the task is made, so an exhausted pool starts no network work.
    // The other host and join operations keep this order.
    PANetSessionCall* call = takeCall();
    if (!call)
        return SessionHandleId::kInvalid;
    const CSessionMember member = makeLanSessionMember();
    const CSessionSettings settings = makeSessionSettings(member, matchingInfo);
    return beginCall(call, m_lan->hostSession(*this, settings, member, kLanMembers));
}

int32_t CSessionConnector::hostSteamSession(void*, int32_t, int32_t slotCount, bool privateSlots, bool advertise,
                                            const CSessionMatchingInfo& matchingInfo)
{
    PANetSessionCall* call = takeCall();
    if (!call)
        return SessionHandleId::kInvalid;
    PANetSteamHostParameters parameters;
    parameters.gameId = m_gameId;
    // All slots are of one kind: a slotCount of 4 gives 0 public and 4 private slots with
    // privateSlots set, and 4 public and 0 private without it.
    parameters.publicSlots = privateSlots ? 0 : slotCount;
    parameters.privateSlots = privateSlots ? slotCount : 0;
    const CSessionMember member = makeSteamSessionMember();
    const CSessionSettings settings = makeSessionSettings(member, matchingInfo);
    // The two records travel as plain bytes. The size check stops the build if a record and its
    // storage differ, before a memcpy could overrun the storage or fill just part of it.
    static_assert(sizeof member == sizeof parameters.member && sizeof settings == sizeof parameters.settings);
    memcpy(parameters.member, &member, sizeof member);
    memcpy(parameters.settings, &settings, sizeof settings);
    parameters.advertise = advertise;
    parameters.isPrivate = privateSlots;
    // Two attributes are set for any match and a tournament adds two more. steamSearchFilters
    // tests the same four, so a change here has to be matched there.
    parameters.attributes[parameters.attributeCount++] = {PANetSteamAttribute::kIsRanked, matchingInfo.ranked ? 1 : 0};
    parameters.attributes[parameters.attributeCount++] = {PANetSteamAttribute::kIsTournament,
                                                          matchingInfo.isTournament ? 1 : 0};
    if (matchingInfo.isTournament) {
        parameters.attributes[parameters.attributeCount++] = {PANetSteamAttribute::kTournamentId,
                                                              int32_t(matchingInfo.tournamentId)};
        parameters.attributes[parameters.attributeCount++] = {PANetSteamAttribute::kTournamentRank,
                                                              matchingInfo.tournamentRank};
    }
    return beginCall(call, new PANetSteamHostTask(parameters, &m_sessionPool, {&m_packetPool, &m_pendingPool}));
}

int32_t CSessionConnector::joinLanSession(void*, int32_t localUserIndex, const PANetSessionInfo* session)
{
    PANetSessionCall* call = takeCall();
    if (!call)
        return SessionHandleId::kInvalid;
    return beginCall(call, m_lan->joinSession(*this, session, makeLanSessionMember(), localUserIndex));
}

int32_t CSessionConnector::joinSteamSession(void*, int32_t, const PANetSessionInfo* session)
{
    PANetSessionCall* call = takeCall();
    if (!call)
        return SessionHandleId::kInvalid;
    // A null session still gets a call and an id. The failed task carries the error, so the caller
    // handles it like any other failed join.
    if (!session)
        return beginCall(call, new PANetFailedSessionTask(CPANetErrorInfo::FromErrorCode(NET_API_CALL_INVALID)));
    const CSessionMember member = makeSteamSessionMember();
    return beginCall(call, new PANetSteamJoinTask(*session, &member, int32_t(sizeof member), &m_sessionPool,
                                                  {&m_packetPool, &m_pendingPool}));
}

void CSessionConnector::requestClose(PANetSessionCall* call)
{
    if (call->closeRequested)
        return;
    // A repeated request returns above, so a task is cancelled at most once from here. A live
    // session is not touched yet: advance sees the flag at its next step and starts the close.
    call->closeRequested = true;
    if (call->state == PANetSessionCall::kRunningTask && call->task)
        call->task->cancel();
}

void CSessionConnector::disposeSession(int32_t id)
{
    if (PANetSessionCall* call = findSession(id))
        requestClose(call);
}

void CSessionConnector::shutDownAllSessions()
{
    for (int32_t i = 0; i < m_calls.getCount(); ++i)
        requestClose(m_calls[i]);
}

void CSessionConnector::finishTask(PANetSessionCall* call)
{
    // The result and the error have to be read before this point, as they are asked of the task;
    // advance copies them into the call first.
    delete call->task;
    call->task = nullptr;
}

void CSessionConnector::setLanKeepAliveTime(float seconds)
{
    m_lanKeepAliveTime = seconds;
    for (int32_t i = 0; i < m_calls.getCount(); ++i)
        if (m_calls[i]->state == PANetSessionCall::kLive)
            applyLanKeepAliveTime(m_calls[i]->session);
}

void CSessionConnector::applyLanKeepAliveTime(PANetSession* session) const
{
    // The cast picks out the LAN sessions; for a session of another kind it gives null and nothing
    // is set.
    if (PANetSocketSession* lan = dynamic_cast<PANetSocketSession*>(session))
        lan->setKeepAliveTime(m_lanKeepAliveTime);
}

// Makes at most one state change per step. A live call with a close request therefore needs one
// step to enter closing and at least one more to finish, except when no close task can be made.
void CSessionConnector::advance(PANetSessionCall* call, float seconds)
{
    switch (call->state) {
    case PANetSessionCall::kRunningTask: {
        PANetSessionTask* task = call->task;
        task->update(seconds);
        ETaskStatus status = task->getStatus();
        // A cancelled task that went back to idle (the LAN join does) has
        // stopped too; left in state 0 the call would wait for ever.
        if (status == kTaskIdle && call->closeRequested)
            status = kTaskCancelled;
        if (status == kTaskSuccess) {
            // Success without a session counts as a failure. This keeps the rule that a live call
            // has a session, which the live branch relies on without checking.
            call->session = task->getResult();
            if (call->session) {
                call->state = PANetSessionCall::kLive;
            } else {
                call->lastError = task->getLastError();
                call->state = PANetSessionCall::kFailed;
            }
        } else if (status == kTaskError) {
            call->lastError = task->getLastError();
            call->state = PANetSessionCall::kFailed;
        } else if (status == kTaskCancelled) {
            // The cancel may come too late, when the session already exists. The call then goes
            // live with closeRequested still set, so the next step closes the session properly
            // instead of losing it. Without a session there is nothing to close and the call is
            // closed at once.
            call->session = task->getResult();
            call->state = call->session ? PANetSessionCall::kLive : PANetSessionCall::kClosed;
        } else {
            return;
        }
        if (call->state == PANetSessionCall::kLive)
            applyLanKeepAliveTime(call->session);
        finishTask(call);
        return;
    }
    case PANetSessionCall::kLive:
        if (call->closeRequested) {
            (void)call->session->getSessionType();
            call->closeTask = new PANetSessionCloseTask(call->session, call->sessionPool);
            if (!call->closeTask) {
                // No room for the task: the session ends here instead.
                destroyPooledSession(call->session, call->sessionPool);
                call->session = nullptr;
                call->state = PANetSessionCall::kClosed;
                return;
            }
            // The close task works on the session from here on, so the call lets go of it. Lookups
            // through the call now find null rather than a session that is being torn down.
            call->session = nullptr;
            call->state = PANetSessionCall::kClosing;
        } else {
            call->session->update(seconds);
        }
        return;
    case PANetSessionCall::kClosing: {
        call->closeTask->update(seconds);
        const ETaskStatus status = call->closeTask->getStatus();
        if (status != kTaskSuccess && status != kTaskError)
            return;
        // closeRequested is already set on any call that reaches this state, so updateCalls
        // removes it after a failed close just as after a good one.
        if (status == kTaskError)
            call->lastError = call->closeTask->getLastError();
        delete call->closeTask;
        call->closeTask = nullptr;
        call->state = status == kTaskSuccess ? PANetSessionCall::kClosed : PANetSessionCall::kFailed;
        return;
    }
    default:
        return;
    }
}

void CSessionConnector::closeSynchronously(PANetSessionCall* call)
{
    requestClose(call);
    // Blocks the thread, sleeping before each step. A live session whose close task succeeds at
    // its first update takes two steps, one to start the close and one to finish it, so 1 s of
    // sleep. The record stays listed until the next updateCalls.
    while (call->state != PANetSessionCall::kClosed && call->state != PANetSessionCall::kFailed) {
        plat::sleepMilliseconds(kCloseStepMilliseconds);
        advance(call, kCloseStepSeconds);
    }
}

void CSessionConnector::closeSessionSynchronously(int32_t id)
{
    // From inside an update this does nothing, since it could advance a call whose own advance is
    // still on the stack.
    if (m_updating)
        return;
    if (PANetSessionCall* call = findSession(id))
        closeSynchronously(call);
}

void CSessionConnector::updateCalls(float seconds)
{
    // Runs backwards so that a removal does not shift calls still to be visited, and so that calls
    // appended during the walk wait for the next one.
    for (int32_t i = m_calls.getCount() - 1; i >= 0; --i) {
        PANetSessionCall* call = m_calls[i];
        advance(call, seconds);
        // A failed call that nobody asked to close stays, so its error can still be looked up by
        // id. disposeSession sets the flag that lets it go.
        const bool leaves = call->state == PANetSessionCall::kClosed ||
                            (call->state == PANetSessionCall::kFailed && call->closeRequested);
        if (!leaves)
            continue;
        // Calls a listener's script made meanwhile sit after this one.
        for (int32_t j = i; j < m_calls.getCount(); ++j)
            if (m_calls[j] == call) {
                m_calls.removeAt(j);
                break;
            }
        // The call is already closed or failed here, so this makes sure closeRequested is set and
        // returns without sleeping.
        closeSynchronously(call);
        releaseCall(call);
    }
}

// ---- Finders

int32_t CSessionConnector::findFinderIndex(int32_t id) const
{
    for (int32_t i = 0; i < m_finders.getCount(); ++i)
        if (m_finders[i].id == id)
            return i;
    return -1;
}

PANetSessionFinder* CSessionConnector::getSessionFinder(int32_t id) const
{
    const int32_t index = findFinderIndex(id);
    return index < 0 ? nullptr : m_finders[index].finder;
}

void CSessionConnector::disposeSessionFinder(int32_t id)
{
    const int32_t index = findFinderIndex(id);
    if (index >= 0)
        m_finders[index].disposeRequested = true;
}

PANetSessionFinder* CSessionConnector::registerFinder(int32_t* finderId, PANetSessionFinder* finder)
{
    // The id starts out invalid so that the early returns leave a clear answer. The finder is
    // owned from here even on failure: it is deleted when the list has no room, and the caller
    // must not use it after a null answer.
    if (finderId)
        *finderId = SessionHandleId::kInvalid;
    if (!finder)
        return nullptr;
    FinderEntry* entry = m_finders.pushBack();
    if (!entry) {
        delete finder;
        return nullptr;
    }
    *entry = {finder, sessionConnectorNextId(g_sessionConnectorNextFinderId), false};
    finder->setHeldByConnector(true);
    if (finderId)
        *finderId = entry->id;
    return finder;
}

PANetSessionFinder* CSessionConnector::findLanSessions(int32_t* finderId, void*, int32_t)
{
    return registerFinder(finderId, m_lan->findSessions(*this));
}

int32_t steamSearchFilters(const CSessionMatchingInfo& matchingInfo, PANetSteamAttribute* filters)
{
    using A = PANetSteamAttribute;
    int32_t count = 0;
    // A ranked searcher meets only ranked hosts; an unranked one meets both.
    filters[count++] = {A::kIsRanked, matchingInfo.ranked ? 1 : 0, A::kGreaterOrEqual};
    filters[count++] = {A::kIsTournament, matchingInfo.isTournament ? 1 : 0, A::kEqual};
    // For tournament 12 at rank 5, the search accepts hosts of tournament 12 with a rank value of
    // 5 or less. This branch brings the count from 2 to 4, which is kSteamSearchFilters, so the
    // caller's array needs that many entries.
    if (matchingInfo.isTournament) {
        filters[count++] = {A::kTournamentId, int32_t(matchingInfo.tournamentId), A::kEqual};
        filters[count++] = {A::kTournamentRank, matchingInfo.tournamentRank, A::kLessOrEqual};
    }
    return count;
}

PANetSessionFinder* CSessionConnector::findSteamSessions(int32_t* finderId, void*, int32_t,
                                                         const CSessionMatchingInfo& matchingInfo)
{
    PANetSteamAttribute filters[kSteamSearchFilters];
    const int32_t count = steamSearchFilters(matchingInfo, filters);
    PANetSteamSessionFinder* finder = new PANetSteamSessionFinder();
    if (finder)
        finder->startSearch(kSteamLobbyProtocol, m_gameId, filters, count);
    return registerFinder(finderId, finder);
}

PANetSessionFinder* CSessionConnector::adoptFinder(int32_t* finderId, PANetSessionFinder* finder)
{
    return registerFinder(finderId, finder);
}

void CSessionConnector::updateFinders(float seconds)
{
    for (int32_t i = m_finders.getCount() - 1; i >= 0; --i) {
        FinderEntry& entry = m_finders[i];
        entry.finder->update(seconds);
        const int32_t status = entry.finder->getStatus();
        // A finder marked for disposal keeps updating until its search is idle or in error, and is
        // deleted just after the update that shows it. The backward walk keeps the removal from
        // skipping an entry.
        if (entry.disposeRequested && (status == PANetSessionFinder::kIdle || status == PANetSessionFinder::kError)) {
            delete entry.finder;
            m_finders.removeAt(i);
        }
    }
}

bool CSessionConnector::isBusy() const
{
    // Counts calls that are already closing. A close just requested does not show here until an
    // update has started its close task.
    for (int32_t i = 0; i < m_calls.getCount(); ++i)
        if (m_calls[i]->state == PANetSessionCall::kClosing)
            return true;
    for (int32_t i = 0; i < m_finders.getCount(); ++i)
        if (m_finders[i].disposeRequested)
            return true;
    return false;
}

bool CSessionConnector::update(float seconds)
{
    // A listener's script runs inside a session's update: an update from
    // there would close sessions that are still running theirs.
    if (m_updating)
        return false;
    m_updating = true;
    updateCalls(seconds);
    updateFinders(seconds);
    m_updating = false;
    return true;
}

// ---------------------------------------------------------------- Lua class "CSessionConnector"

paLuaClassInfo g_CSessionConnectorClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSessionConnector, g_CSessionConnectorRegistration);

namespace {

void sessionConnectorLuaUpdate(CSessionConnector* connector, lua_State* L, float seconds)
{
    // C++ callers see the refusal as false; for a script it becomes a Lua error, which it cannot
    // overlook.
    if (!connector->update(seconds))
        luaL_error(L, "CSessionConnector:update: called from inside its own update (a session listener)");
}

void sessionConnectorLuaDisposeSession(CSessionConnector* connector, SessionHandleId id)
{
    connector->disposeSession(id.id);
}

} // namespace

// The network service owns the connector: scripts construct none.
void luaRegisterCSessionConnector(paLuaTableScope& scope)
{
    // The classes that scripts meet through the connector's methods, such as the handle id and the
    // finder, are registered ahead of the connector itself.
    luaRunClassRegistration(scope, g_SessionHandleIdRegistration);
    luaRunClassRegistration(scope, g_PANetSessionFinderRegistration);
    luaRunClassRegistration(scope, g_PANetSessionCallSchedulerRegistration);
    luaRunClassRegistration(scope, g_CSteamSessionStateRegistration);
    luaBeginClass<CSessionConnector>(scope, "CSessionConnector")
        .method("shutDownAllSessions", &CSessionConnector::shutDownAllSessions)
        .method("setGameId", &CSessionConnector::setGameId)
        .method("update", &sessionConnectorLuaUpdate)
        .method("disposeSession", &sessionConnectorLuaDisposeSession)
        .method("getSessionFinder", &CSessionConnector::getSessionFinder)
        .method("disposeSessionFinder", &CSessionConnector::disposeSessionFinder)
        .method("getSessionCallScheduler", &CSessionConnector::getSessionCallScheduler);
}
