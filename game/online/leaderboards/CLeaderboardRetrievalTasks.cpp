/*
 * Each fetch is a small state machine that its owner advances with update() until the status
 * leaves kTaskBusy. While there is no sequence task, update() runs the optional first step: a
 * lookup of the user's own rank, or a friends list query. The outcome of that step fills the
 * request and starts the sequence, whose final status and error then become the task's own. The
 * first step's helper is deleted before the fetch begins, so the two do not run side by side.
 */
#include "game/online/leaderboards/CLeaderboardRetrievalTasks.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "game/online/friends/CFriendsListQuery.h"

#include <vector>

CLeaderboardRetrievalTask::~CLeaderboardRetrievalTask()
{
    // The sequence first: it unregisters its calls and lets go of the request.
    delete m_sequence;
}

void CLeaderboardRetrievalTask::startSequence()
{
    // The sequence gets a raw pointer to the request, so m_request must be created and filled
    // before this call and must outlive the sequence.
    m_sequence = new CSteamLeaderboardSequenceTask(m_request.get());
    if (!m_sequence)
        finish(kTaskError, CPANetErrorInfo::FromErrorCode(NET_API_CALL_INVALID));
}

void CLeaderboardRetrievalTask::fetchByRank(int64_t startRank, int32_t count)
{
    // Clamped in 64 bits before narrowing: an offset of INT32_MAX arrives as 2147483648 and
    // becomes 2147483647; an offset of -5 arrives as -4 and becomes 1.
    const int32_t start = int32_t(startRank < 1 ? 1 : startRank > INT32_MAX ? INT32_MAX : startRank);
    m_request = std::make_unique<CLeaderboardRetrieveMultipleStatsRequest>(
        CLeaderboardRetrieveMultipleStatsRequest::byRank(start, count));
    m_request->addLeaderboard(m_definition, m_definition->dataSize());
    startSequence();
}

void CLeaderboardRetrievalTask::fetchByUsers(const UserId* users, int32_t count)
{
    m_request = std::make_unique<CLeaderboardRetrieveMultipleStatsRequest>(
        CLeaderboardRetrieveMultipleStatsRequest::byUserIds());
    m_request->addLeaderboard(m_definition, m_definition->dataSize());
    for (int32_t i = 0; i < count; ++i)
        m_request->addUserId(users[i]);
    startSequence();
}

void CLeaderboardRetrievalTask::update(float seconds)
{
    // A finished status is final, including one set in a constructor, so the steps below may
    // assume that no error has been recorded yet.
    if (m_status != kTaskBusy)
        return;
    if (!m_sequence) {
        updateFirstStep(seconds);
        return;
    }
    m_sequence->update(seconds);
    if (m_sequence->isComplete())
        finish(m_sequence->getStatus(), m_sequence->getLastError());
}

bool CLeaderboardRetrievalTask::cancel()
{
    // The status is left alone here; a later update() copies whatever the sequence ends with.
    if (m_status == kTaskBusy && m_sequence)
        m_sequence->cancel();
    return true;
}

// ---- top ------------------------------------------------------------------------

CLeaderboardTopTask::CLeaderboardTopTask(const paLeaderboardDefinition* definition, int32_t offset, int32_t count)
    : CLeaderboardRetrievalTask(definition)
{
    fetchByRank(int64_t(offset) + 1, count);
}

// ---- around the user ------------------------------------------------------------

int64_t CLeaderboardAroundUserTask::pageStart(int64_t userRank, int32_t offset, int32_t count)
{
    // A user without an entry counts as rank 1. Rank 50 with offset 0 and count 10 starts at 50 +
    // 0 - 5 = 45, a page of ranks 45 to 54; rank 3 would start at -2 and is raised to 1.
    const int64_t base = userRank >= 1 ? userRank : 1;
    const int64_t start = base + offset - count / 2;
    return start < 1 ? 1 : start;
}

CLeaderboardAroundUserTask::CLeaderboardAroundUserTask(const paLeaderboardDefinition* definition, int32_t controller,
                                                       int32_t offset, int32_t count)
    : CLeaderboardRetrievalTask(definition), m_offset(offset), m_count(count)
{
    const UserId me = UserId::forLocalUser(controller, true);
    if (!me.platform) {
        finish(kTaskError, CPANetErrorInfo::FromErrorCode(NET_NOT_SIGNED_IN));
        return;
    }
    // The user task is given the address of m_own, so m_own is initialised first and deinitialised
    // only after that task is deleted.
    m_own.init(definition);
    m_user = new CSteamLeaderboardUserTask(me, definition, &m_own);
    if (!m_user)
        finish(kTaskError, CPANetErrorInfo::FromErrorCode(NET_API_CALL_INVALID));
}

CLeaderboardAroundUserTask::~CLeaderboardAroundUserTask() { delete m_user; }

void CLeaderboardAroundUserTask::updateFirstStep(float seconds)
{
    if (!m_user)
        return;
    m_user->update(seconds);
    if (!m_user->isComplete())
        return;
    // Copied out because the task is deleted before they are used. A lookup that succeeds without
    // an entry gives rank -1, and the fetch still goes ahead.
    const ETaskStatus status = m_user->getStatus();
    const CPANetErrorInfo error = m_user->getLastError();
    const int64_t rank = m_user->hasData() ? m_user->rank() : -1;
    delete m_user;
    m_user = nullptr;
    m_own.deinit();
    if (status != kTaskSuccess) {
        finish(status, error);
        return;
    }
    fetchByRank(pageStart(rank, m_offset, m_count), m_count);
}

bool CLeaderboardAroundUserTask::cancel()
{
    if (m_status == kTaskBusy && m_user)
        m_user->cancel();
    return CLeaderboardRetrievalTask::cancel();
}

// ---- friends --------------------------------------------------------------------

CLeaderboardFriendsTask::CLeaderboardFriendsTask(const paLeaderboardDefinition* definition,
                                                 CFriendsListManager* friends)
    : CLeaderboardRetrievalTask(definition)
{
    m_query = new CFriendsListQuery(friends);
    if (!m_query)
        finish(kTaskError, CPANetErrorInfo::FromErrorCode(NET_API_CALL_INVALID));
}

CLeaderboardFriendsTask::~CLeaderboardFriendsTask() { delete m_query; }

void CLeaderboardFriendsTask::updateFirstStep(float seconds)
{
    if (!m_query)
        return;
    m_query->update(seconds);
    if (!m_query->isComplete())
        return;
    if (m_query->getStatus() != kTaskSuccess) {
        // finish() reads the status and error from the query, so it has to come before the delete.
        finish(m_query->getStatus(), m_query->getLastError());
        delete m_query;
        m_query = nullptr;
        return;
    }
    std::vector<UserId> users;
    for (const CFriend& f : m_query->results())
        users.push_back(f.userId);
    // With no friends the list still holds this one user. It is local user 0, since this task
    // takes no controller.
    users.push_back(UserId::forLocalUser(0, true));
    delete m_query;
    m_query = nullptr;
    fetchByUsers(users.data(), int32_t(users.size()));
}

bool CLeaderboardFriendsTask::cancel()
{
    if (m_status == kTaskBusy && m_query)
        m_query->cancel();
    return CLeaderboardRetrievalTask::cancel();
}
