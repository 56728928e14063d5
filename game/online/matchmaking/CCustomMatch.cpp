/*
 * Runs up to three agents side by side and keeps the session ids they produce. findGames, joinGame
 * and hostGame each replace one agent and set its active flag; update then polls the active ones,
 * and a finished agent leaves its session id or its error behind. An active flag implies that the
 * agent's pointer is set, but a finished agent stays allocated with its flag down. A stored id
 * means this object must dispose the session, until one of the retrieve functions moves the id out
 * to the caller.
 */
#include "game/online/matchmaking/CCustomMatch.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/session/PANetSessionMemberInfo.h"
#include "game/online/CSessionSearchResults.h"
#include "game/online/matchmaking/CSessionAgents.h"
#include "game/online/matchmaking/paSessionMatchingLua.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace {

// Reads the id and resets it in one step, so a session is either disposed or handed over once,
// never both.
int32_t customMatchTakeId(int32_t& id)
{
    const int32_t taken = id;
    id = SessionHandleId::kInvalid;
    return taken;
}

// Idle and busy are not finished, so an agent in either state keeps being polled.
bool customMatchFinished(ETaskStatus status)
{
    return status == kTaskError || status == kTaskSuccess || status == kTaskCancelled;
}

} // namespace

CCustomMatch::CCustomMatch(CSessionConnector* connector, void* context)
    : m_connector(connector), m_context(context), m_hostedId(SessionHandleId::kInvalid),
      m_joinedId(SessionHandleId::kInvalid)
{
}

CCustomMatch::~CCustomMatch()
{
    // Scripts' references end first, before the sessions and agents behind them go away.
    luaForgetObjectPointer(&g_CCustomMatchClassInfo, this);
    if (m_hostedId != SessionHandleId::kInvalid)
        m_connector->disposeSession(customMatchTakeId(m_hostedId));
    if (m_joinedId != SessionHandleId::kInvalid)
        m_connector->disposeSession(customMatchTakeId(m_joinedId));
    // A finished or never started agent needs no check: deleting null does nothing.
    delete m_seeker;
    delete m_hunter;
    delete m_gatherer;
}

void CCustomMatch::findGames(int32_t localUserIndex, const CSessionMatchingInfo& matchingInfo)
{
    // Replacing the hunter also drops the results of the earlier search, which getSearchResults
    // reads from it.
    delete m_hunter;
    m_hunter = new CSessionHunter(m_connector, m_context, localUserIndex, false, false, matchingInfo);
    m_hunterActive = m_hunter != nullptr;
}

void CCustomMatch::joinGame(int32_t localUserIndex, int32_t finderId)
{
    // Disposes a session joined earlier, whose id the new seeker's success would otherwise
    // overwrite. It also sets the last error to NET_CANCELLED, which stays there while the new
    // attempt runs.
    disconnectFromRemoteMatch();
    // Still needed after the disconnect, which keeps a seeker that has finished or whose cancel
    // returned false.
    delete m_seeker;
    m_seeker = new CSessionSeeker(m_connector, m_context, localUserIndex, false, finderId);
    m_seekerActive = m_seeker != nullptr;
    m_clock = 0;
}

void CCustomMatch::hostGame(int32_t localUserIndex, bool privateSlots, int32_t slotCount,
                            const CSessionMatchingInfo& matchingInfo)
{
    // Releases an earlier hosted session before a new gatherer can store its own id over it.
    stopHosting();
    delete m_gatherer;
    m_gatherer = new CSessionGatherer(m_connector, m_context, localUserIndex, false, privateSlots, slotCount > 1,
                                      slotCount, matchingInfo);
    m_gathererActive = m_gatherer != nullptr;
    m_clock = 0;
}

void CCustomMatch::update(float seconds)
{
    // Time since the last joinGame or hostGame; findGames does not restart it.
    m_clock += seconds;
    if (m_seekerActive) {
        m_seeker->update(seconds);
        const ETaskStatus status = m_seeker->getStatus();
        if (customMatchFinished(status)) {
            // Success moves the session id here and an error is copied; a cancelled seeker changes
            // neither. The gatherer below follows the same pattern.
            if (status == kTaskSuccess)
                m_joinedId = m_seeker->retrieveJoinedSession();
            else if (status == kTaskError)
                m_lastError = m_seeker->getLastError();
            m_seekerActive = false;
        }
    }
    if (m_hunterActive) {
        m_hunter->update(seconds);
        const ETaskStatus status = m_hunter->getStatus();
        if (customMatchFinished(status)) {
            // A hunter yields no session. On success its results stay inside it, so it must remain
            // allocated for getSearchResults.
            if (status == kTaskError)
                m_lastError = m_hunter->getLastError();
            m_hunterActive = false;
        }
    }
    if (m_gathererActive) {
        m_gatherer->update(seconds);
        const ETaskStatus status = m_gatherer->getStatus();
        if (customMatchFinished(status)) {
            if (status == kTaskSuccess)
                m_hostedId = m_gatherer->retrieveSession();
            else if (status == kTaskError)
                m_lastError = m_gatherer->getLastError();
            // Clearing the flag also ends isHosting and canSendInvite; from here on the hosted
            // session is known only by m_hostedId.
            m_gathererActive = false;
        }
    }
}

void CCustomMatch::disconnectFromRemoteMatch()
{
    // The seeker is deleted only when cancel returns true; otherwise it stays active and update
    // goes on polling it.
    if (m_seekerActive && m_seeker->cancel()) {
        delete m_seeker;
        m_seeker = nullptr;
        m_seekerActive = false;
    }
    if (m_joinedId != SessionHandleId::kInvalid)
        m_connector->disposeSession(customMatchTakeId(m_joinedId));
    // Set on every call, even with nothing to disconnect, unlike stopHosting, which sets it only
    // after cancelling a gatherer.
    m_lastError = {NET_CANCELLED, 0};
}

void CCustomMatch::stopHosting()
{
    if (m_gathererActive && m_gatherer->cancel()) {
        delete m_gatherer;
        m_gatherer = nullptr;
        m_lastError = {NET_CANCELLED, 0};
        m_gathererActive = false;
    }
    if (m_hostedId != SessionHandleId::kInvalid)
        m_connector->disposeSession(customMatchTakeId(m_hostedId));
}

void CCustomMatch::cancelHunter()
{
    // Deleting the hunter drops its results too, so getSearchResults gives an empty list until the
    // next findGames.
    if (m_hunterActive && m_hunter->cancel()) {
        delete m_hunter;
        m_hunter = nullptr;
        m_hunterActive = false;
        m_lastError = {NET_CANCELLED, 0};
    }
}

bool CCustomMatch::isConnected() const
{
    // True only for finished sessions: a gatherer still waiting for members does not count, though
    // getHostedSession already reports its id.
    return m_hostedId != SessionHandleId::kInvalid || m_joinedId != SessionHandleId::kInvalid;
}

int32_t CCustomMatch::getHostedSession() const
{
    // While members are still gathering, the session belongs to the gatherer and m_hostedId is not
    // set yet, so the id is read from the agent without taking it.
    if (m_gathererActive && m_gatherer->state() == CSessionGatherer::kWaitingForMembers)
        return m_gatherer->sessionId();
    return m_hostedId;
}

int32_t CCustomMatch::retrieveHostedSession()
{
    // The id is taken before stopHosting, which would otherwise dispose the very session being
    // returned. A gatherer still running is cancelled, and the result is then kInvalid unless a
    // finished session was stored.
    const int32_t id = customMatchTakeId(m_hostedId);
    stopHosting();
    return id;
}

int32_t CCustomMatch::retrieveRemoteSession()
{
    // Same order as above: taking the id first keeps the disconnect from disposing it. The last
    // error reads NET_CANCELLED afterwards, even though a session was handed over.
    const int32_t id = customMatchTakeId(m_joinedId);
    disconnectFromRemoteMatch();
    return id;
}

int32_t CCustomMatch::retrieveSuccessfulSession(bool* hosted)
{
    m_lastError = {NET_SUCCESS, 0};
    // If both sessions exist, the joined one wins and the hosted one stays stored here, still to
    // be disposed. Call this once isConnected is true, as CGameMatchmaking::takeSession does.
    const bool joined = m_joinedId != SessionHandleId::kInvalid;
    if (hosted)
        *hosted = !joined;
    return joined ? customMatchTakeId(m_joinedId) : customMatchTakeId(m_hostedId);
}

bool CCustomMatch::getPendingMember(CSessionMember* member)
{
    if (!m_gathererActive)
        return false;
    // Without a pending member the function returns before touching the caller's record.
    const PANetSessionMemberInfo* pending = m_gatherer->getPendingMember();
    if (!pending)
        return false;
    // The join data is the joiner's member record; a short one leaves the rest zero.
    *member = CSessionMember{};
    // The length comes with the joiner's data, so it is held between 0 and the record's size; a
    // longer block is cut off rather than written past the end.
    const int32_t length = std::clamp<int32_t>(pending->getDataLength(), 0, int32_t(sizeof *member));
    if (pending->getData() && length > 0)
        memcpy(member, pending->getData(), size_t(length));
    // The copied bytes may fill the whole name without a terminator, so the last byte is forced to
    // zero.
    member->name[CSessionMember::kNameBytes - 1] = 0;
    return true;
}

void CCustomMatch::acceptPendingMember()
{
    if (m_gathererActive)
        m_gatherer->acceptPendingMember();
}

void CCustomMatch::rejectPendingMember()
{
    if (m_gathererActive)
        m_gatherer->rejectPendingMember();
}

void CCustomMatch::getSearchResults(CSessionSearchResults& results)
{
    // Cleared first, so without a hunter the caller gets an empty list instead of the previous
    // search's rows.
    results.clear();
    if (m_hunter)
        m_hunter->transferResults(results);
}

bool CCustomMatch::canSendInvite() const
{
    // The flag is tested first because m_gatherer may be null while it is down.
    return m_gathererActive && m_gatherer->state() == CSessionGatherer::kWaitingForMembers;
}

// ---------------------------------------------------------------- Lua class "CCustomMatch"

paLuaClassInfo g_CCustomMatchClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCustomMatch, g_CCustomMatchRegistration);

namespace {

// Wraps the plain id in the type that scripts receive, so an empty slot reaches them as a handle
// holding kInvalid.
SessionHandleId customMatchId(int32_t id) { return {id}; }

void customMatchFind(CCustomMatch* match, int32_t user, CSessionMatchingInfo info) { match->findGames(user, info); }
void customMatchJoin(CCustomMatch* match, int32_t user, int32_t finderId) { match->joinGame(user, finderId); }
void customMatchHost(CCustomMatch* match, int32_t user, bool privateSlots, int32_t slots, CSessionMatchingInfo info)
{
    match->hostGame(user, privateSlots, slots, info);
}
SessionHandleId customMatchHosted(CCustomMatch* match) { return customMatchId(match->getHostedSession()); }
SessionHandleId customMatchRemote(CCustomMatch* match) { return customMatchId(match->getRemoteSession()); }
SessionHandleId customMatchTakeHosted(CCustomMatch* match) { return customMatchId(match->retrieveHostedSession()); }
SessionHandleId customMatchTakeRemote(CCustomMatch* match) { return customMatchId(match->retrieveRemoteSession()); }
// Scripts get two return values in place of the out parameter: the handle and whether it was
// hosted.
std::tuple<SessionHandleId, bool> customMatchTakeSuccessful(CCustomMatch* match)
{
    bool hosted = false;
    const SessionHandleId id = customMatchId(match->retrieveSuccessfulSession(&hosted));
    return {id, hosted};
}
paLuaOptional<CSessionMember> customMatchPending(CCustomMatch* match)
{
    paLuaOptional<CSessionMember> member;
    // The record is filled in place, and the flag tells the binding whether there is one.
    member.present = match->getPendingMember(&member.value);
    return member;
}
void customMatchResults(CCustomMatch* match, CSessionSearchResults* results) { match->getSearchResults(*results); }

} // namespace

void luaRegisterCCustomMatch(paLuaTableScope& scope)
{
    using M = CCustomMatch;
    // The classes that the methods below take or return are registered before the class that uses
    // them.
    luaRunClassRegistration(scope, g_SessionHandleIdRegistration);
    luaRunClassRegistration(scope, g_CPANetErrorInfoRegistration);
    luaRunClassRegistration(scope, g_CSessionSearchResultsRegistration);
    luaRunClassRegistration(scope, g_CSessionMatchingInfoRegistration);
    luaRunClassRegistration(scope, g_CSessionMemberRegistration);
    luaBeginClass<M>(scope, "CCustomMatch")
        .method("findGames", &customMatchFind)
        .method("joinGame", &customMatchJoin)
        .method("hostGame", &customMatchHost)
        .method("update", &M::update)
        .method("disconnectFromRemoteMatch", &M::disconnectFromRemoteMatch)
        .method("cancelSeeker", &M::disconnectFromRemoteMatch)
        .method("stopHosting", &M::stopHosting)
        .method("cancelGatherer", &M::stopHosting)
        .method("cancelHunter", &M::cancelHunter)
        .method("isConnected", &M::isConnected)
        .method("getLastError", &M::getLastError)
        .method("getHostedSession", &customMatchHosted)
        .method("getRemoteSession", &customMatchRemote)
        .method("retrieveHostedSession", &customMatchTakeHosted)
        .method("retrieveRemoteSession", &customMatchTakeRemote)
        .method("retrieveSuccessfulSession", &customMatchTakeSuccessful)
        .method("getPendingMember", &customMatchPending)
        .method("acceptPendingMember", &M::acceptPendingMember)
        .method("rejectPendingMember", &M::rejectPendingMember)
        .method("getSearchResults", &customMatchResults)
        .method("isHosting", &M::isHosting)
        .method("canSendInvite", &M::canSendInvite);
}
