/*
 * Keeps a local copy of the platform's friends list and refreshes it through a query job. update
 * notices when the connection comes online, starts the query, drives it and copies its result,
 * while getState derives the visible state from the same flags. A second, independent job handles
 * adding a friend. init has to supply a connector and a controller index of at least 0 before
 * update does anything.
 */
#include "game/online/friends/CFriendsListManager.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CINetworkConnector.h"
#include "game/online/CIGameConstants.h"
#include "game/online/steam/CFriendJobs.h"

CFriendsListManager::~CFriendsListManager()
{
    luaForgetObjectPointer(&g_CFriendsListManagerClassInfo, this);
    delete m_addFriend;
    delete m_query;
    releaseList();
}

void CFriendsListManager::init(CINetworkConnector* connector, int32_t controllerIndex,
                               const CIGameConstants& constants, uint32_t extra)
{
    if (m_connector)
        reset();
    m_controllerIndex = controllerIndex;
    m_extra = extra;
    m_connector = connector;
    m_titleId = constants.getTitleId();
}

void CFriendsListManager::reset()
{
    m_titleId = 0;
    m_controllerIndex = -1;
    m_connector = nullptr;
}

void CFriendsListManager::releaseList()
{
    // Assigning an empty friend releases the slot's texts; setting the count to 0 alone would hold
    // them until the slot was used again.
    for (int32_t i = 0; i < m_count; ++i)
        m_list[i] = CFriend();
    m_count = 0;
}

CFriendsListManager::State CFriendsListManager::getState() const
{
    // The order of the tests decides: a failure hides the offline state and lasts until the next
    // query starts.
    if (m_failed)
        return kError;
    if (!m_connector || m_connector->getCurrentState() != CINetworkConnector::kOnline)
        return kOffline;
    // A refresh held back by suspension does not count as retrieving, so the old list still reads
    // as ready; a query already running does count.
    if ((m_needsRefresh && !m_suspended) || m_query)
        return kRetrieving;
    return kReady;
}

void CFriendsListManager::update(float seconds)
{
    if (!m_connector || m_controllerIndex < 0)
        return;
    if (m_addFriend) {
        m_addFriend->update(seconds);
        if (m_addFriend->isComplete()) {
            delete m_addFriend;
            m_addFriend = nullptr;
        }
    }
    const bool online = m_connector->getCurrentState() == CINetworkConnector::kOnline;
    // Only the change from offline to online asks for a refresh, not each frame spent online.
    if (online && !m_wasOnline)
        m_needsRefresh = true;
    m_wasOnline = online;
    if (m_needsRefresh && !m_query && !m_suspended && online) {
        // Controller and title are not needed by this platform's query.
        m_query = new CFriendsSnapshotJob();
        if (!m_query)
            return;
        m_failed = false;
        m_needsRefresh = false;
        changed();
    }
    if (!m_query)
        return;
    m_query->update(seconds);
    if (!m_query->isComplete())
        return;
    if (m_query->getStatus() == kTaskSuccess) {
        // The old list is given up only now, so it survives a failed query.
        releaseList();
        // Friends beyond kCapacity are cut off. m_count advances only for stored items, so a null
        // item leaves no gap.
        const int32_t n = m_query->count() < kCapacity ? m_query->count() : kCapacity;
        for (int32_t i = 0; i < n; ++i)
            if (const CFriend* f = m_query->item(i))
                m_list[m_count++] = *f;
    } else {
        // The query is repeated at a later update. A failure while offline records no error, and
        // the repeat waits for the connection.
        m_needsRefresh = true;
        if (online) {
            m_lastError = m_query->getLastError();
            m_failed = true;
        }
    }
    delete m_query;
    m_query = nullptr;
    // m_query is already null here, so getState no longer reports retrieving on its account.
    changed();
}

void CFriendsListManager::addFriend(const UserId& user)
{
    // One request runs at a time, and a further one is dropped, not queued. Unless the list is
    // ready, containsFriend says false, so the request then starts even for an existing friend.
    if (containsFriend(user) || m_addFriend)
        return;
    m_addFriend = new CAddFriendOverlayJob(user);
}

bool CFriendsListManager::containsFriend(const UserId& user) const
{
    // False can also mean that the list is not ready, not just that the user is no friend.
    if (!user.isValid() || getState() != kReady)
        return false;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_list[i].userId == user)
            return true;
    return false;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFriendsListManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFriendsListManager, g_CFriendsListManagerRegistration);

namespace {

const char* managerState(const CFriendsListManager& m)
{
    // Without a connector getState would answer offline or error; scripts get a separate name for
    // that case.
    if (!m.hasConnector())
        return "Unknown";
    // The state is used as the index, so the names have to stay in the order of State's values.
    static const char* const kNames[] = {"error", "offline", "retrieving", "ready"};
    return kNames[m.getState()];
}
// The number is not used by this platform.
void managerAddFriend(CFriendsListManager& m, double, const UserId& user) { m.addFriend(user); }
bool managerContainsFriend(const CFriendsListManager& m, const UserId& user) { return m.containsFriend(user); }

} // namespace

void luaRegisterCFriendsListManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaBeginClass<CFriendsListManager>(scope, "CFriendsListManager")
        .method("getState", &managerState)
        .method("addFriend", &managerAddFriend)
        .method("containsFriend", &managerContainsFriend);
}
