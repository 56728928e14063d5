/*
 * Binds the friends list, leaderboards, block list, user tracker, voice and background tasks into
 * the one object the network service drives. The tracker is the shared source: updateUsers
 * refreshes it, compares its local users with the snapshot taken by startGame, and passes both
 * user lists on to voice. startGame also queues tasks that move forward only in
 * updateVoiceAndTasks. startGame and endGame form a pair around the snapshot and the tracker's
 * freeze, as attachSession and detachSession do around tracker and voice.
 */
#include "game/online/CGameOnlineServices.h"

#include "engine/core/tasks/CTask.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/session/PANetSession.h"
#include "game/online/CIGameConstants.h"
#include "game/online/leaderboards/CLeaderboards.h"
#include "game/online/steam/CFriendJobs.h"

#include <algorithm>

// Members are built in the order the class declares them, so m_friends already exists when its
// address goes to CLeaderboards. Keep m_friends declared before m_leaderboards, or that pointer
// would name an object not yet constructed.
CGameOnlineServices::CGameOnlineServices(CINetworkConnector* network, CSessionConnector* sessions,
                                         CLeaderboardService* leaderboardService, const CIGameConstants& constants,
                                         CSystemEventManager* events)
    : m_constants(constants), m_networkConnector(network), m_blockList(events, nullptr),
      m_leaderboards(std::make_unique<CLeaderboards>(leaderboardService, &m_friends, sessions,
                                                     sessions->getSessionCallScheduler())),
      m_tracker(constants)
{
    // Both counts are raised to at least 1, so constants that give zero or less still set voice up
    // for one local player and one machine.
    m_voice.init(sessions, std::max(constants.maxLocalPlayers(), 1),
                 std::max(constants.getMachinesPerSession(), 1), events);
    m_snapshot.reserve(kSnapshotCapacity);
}

CGameOnlineServices::~CGameOnlineServices()
{
    // The leaderboards hold a pointer to m_friends, so they go first, while every other member is
    // still alive.
    releaseLeaderboards();
    m_tasks.clear();
}

void CGameOnlineServices::releaseLeaderboards() { m_leaderboards.reset(); }

void CGameOnlineServices::update(float seconds)
{
    // Null once releaseLeaderboards has run, which may happen long before destruction; the friends
    // list is updated all the same.
    if (m_leaderboards)
        m_leaderboards->update(seconds);
    m_friends.update(seconds);
}

bool CGameOnlineServices::busy()
{
    return m_friends.getState() == CFriendsListManager::kRetrieving ||
           (m_leaderboards && m_leaderboards->jobInProgress());
}

void CGameOnlineServices::setPaused(bool paused)
{
    if (paused)
        m_friends.suspend();
    else
        m_friends.resume();
}

void CGameOnlineServices::setLeadController(int32_t index)
{
    m_friends.init(m_networkConnector, index, m_constants, 0);
}

paLuaBoundObject CGameOnlineServices::leaderboardsForScripts() { return luaBoundObject(m_leaderboards.get()); }

paLuaBoundObject CGameOnlineServices::friendsListForScripts() { return luaBoundObject(&m_friends); }

// ---------------------------------------------------------------- the session controller's side

void CGameOnlineServices::attachSession(int32_t handleId, PANetSession* session)
{
    m_tracker.attach(session);
    // The tracker takes whatever session is given, null included, while voice needs a session
    // whose type sorts after kLastTypeWithoutVoice. The test depends on the order of the type
    // values, so a new type must be placed on the right side of that mark.
    if (m_voiceEnabled && session && session->getSessionType() > PANetSession::kLastTypeWithoutVoice)
        m_voice.attachSession(handleId);
}

void CGameOnlineServices::detachSession()
{
    // Undoes attachSession in reverse order. The session type is not looked at again, so voice can
    // be told to detach without having been attached.
    if (m_voiceEnabled)
        m_voice.detachSession();
    m_tracker.detach();
}

bool CGameOnlineServices::lostOnlineSignIn(const SignInState& atStart, const SignInState& now)
{
    // Being online now settles it. Otherwise a user counts as lost when online at the start, or
    // when still holding the privilege: offline at the start and now offline without the privilege
    // gives false, offline with the privilege gives true.
    if (now.has(SignInState::kSignedInOnline))
        return false;
    // Logging off here takes the privileges with it, so a user who was
    // online at the start counts as well as one who keeps the privilege.
    return now.has(SignInState::kOnlinePrivilege) || atStart.has(SignInState::kSignedInOnline);
}

bool CGameOnlineServices::updateUsers(float seconds)
{
    m_tracker.update(seconds);
    // Without a change in the tracker nothing is compared and voice keeps the lists it was given
    // before.
    if (!m_tracker.changed())
        return false;
    bool lost = false;
    for (const CConnectedUserState& user : m_tracker.localUsers()) {
        for (const CConnectedUserState& playing : m_snapshot) {
            // Controller and user must both match, so another user on the same controller is not a
            // lost sign-in. Outside a game the snapshot is empty and the result stays false.
            if (playing.controllerIndex == user.controllerIndex && playing.userId == user.userId &&
                lostOnlineSignIn(playing.state, user.state))
                lost = true;
        }
    }
    if (m_voiceEnabled) {
        const std::vector<CConnectedUserState>& local = m_tracker.localUsers();
        const std::vector<CConnectedUserState>& remote = m_tracker.remoteUsers();
        m_voice.updateLocalUsers(local.data(), int32_t(local.size()));
        m_voice.updateRemoteUsers(remote.data(), int32_t(remote.size()));
    }
    return lost;
}

void CGameOnlineServices::updateVoiceAndTasks(float seconds)
{
    if (m_voiceEnabled)
        m_voice.update(seconds);
    // Runs from the back because erasing moves the later tasks down. With three tasks, erasing
    // number 1 moves number 2 into its place, and the loop goes on to number 0 with none skipped
    // or updated twice.
    for (size_t i = m_tasks.size(); i-- > 0;) {
        CTask& task = *m_tasks[i];
        task.update(seconds);
        const ETaskStatus status = task.getStatus();
        // A finished task is destroyed whatever its outcome, and a failure is not passed on. The
        // reference task is dead after the erase.
        if (status == kTaskError || status == kTaskSuccess || status == kTaskCancelled)
            m_tasks.erase(m_tasks.begin() + int64_t(i));
    }
}

void CGameOnlineServices::startGame()
{
    m_tracker.freeze();
    m_snapshot.clear();
    for (const CConnectedUserState& user : m_tracker.localUsers()) {
        // Keeps the first six local users and drops the rest, staying within the storage the
        // constructor reserved.
        if (int32_t(m_snapshot.size()) == kSnapshotCapacity)
            break;
        m_snapshot.push_back(user);
    }
    for (const CConnectedUserState& other : m_tracker.remoteUsers()) {
        // Guests and users without a valid id get no task; the others get one each, which first
        // runs in the next updateVoiceAndTasks.
        if (other.state.has(SignInState::kGuest) || !other.userId.isValid())
            continue;
        m_tasks.push_back(std::make_unique<CMetPlayerJob>(other.userId));
    }
}

void CGameOnlineServices::endGame()
{
    // Ends sign-in comparison until the next startGame. Queued tasks are left alone and run to
    // their own end.
    m_snapshot.clear();
    m_tracker.unfreeze();
}

CGameOnlineServices* gameOnlineServicesOf(CNetworkService* service)
{
    // Yields null for a null service, for one with no online services set, and for one whose
    // online services are of another class.
    return service ? dynamic_cast<CGameOnlineServices*>(service->online()) : nullptr;
}
