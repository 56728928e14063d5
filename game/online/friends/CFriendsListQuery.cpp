/*
 * Turns the friends list manager's state into a task that a script polls. The constructor looks
 * once, and update repeats the look until the status leaves busy. After that update does nothing,
 * so the copied list stays as it was even when the manager refreshes its own.
 */
#include "game/online/friends/CFriendsListQuery.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"

CFriendsListQuery::CFriendsListQuery(CFriendsListManager* manager) : m_manager(manager)
{
    // An earlier failure has to be dropped before the first look below reads the state.
    if (manager)
        manager->clearError();
    update(0);
}

void CFriendsListQuery::update(float)
{
    if (m_status != kTaskBusy)
        return;
    CFriendsListManager* manager = m_manager.get();
    if (!manager) {
        // The manager has gone with the network service.
        m_status = kTaskError;
        m_error = CPANetErrorInfo::FromErrorCode(NET_NOT_SIGNED_IN);
        return;
    }
    switch (manager->getState()) {
    case CFriendsListManager::kError:
        m_status = kTaskError;
        m_error = manager->lastError();
        break;
    case CFriendsListManager::kOffline:
        m_status = kTaskError;
        m_error = CPANetErrorInfo::FromErrorCode(NET_NOT_SIGNED_IN);
        break;
    case CFriendsListManager::kReady:
        m_results.clear();
        // The loop stays below count, so at does not return null here.
        for (int32_t i = 0; i < manager->count(); ++i)
            m_results.push_back(*manager->at(i));
        m_status = kTaskSuccess;
        break;
    // Still retrieving: the task stays busy and the next update looks again.
    default:
        break;
    }
}

// The query runs no operation of its own, so there is nothing to stop and the manager is not told.
bool CFriendsListQuery::cancel()
{
    m_error = CPANetErrorInfo::FromErrorCode(NET_CANCELLED);
    m_status = kTaskCancelled;
    return true;
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFriendsListQueryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFriendsListQuery, g_CFriendsListQueryRegistration);

namespace {

// Before a success the script gets an empty list.
paLuaOwned<CFriendsList> queryResults(const CFriendsListQuery& q)
{
    return paLuaOwned<CFriendsList>{CFriendsList(q.results())};
}

} // namespace

void luaRegisterCFriendsListQuery(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_CFriendRegistration);
    luaRunClassRegistration(scope, g_CFriendsListManagerRegistration);
    // The constructor's null check lets registerVtable have an instance without a manager.
    luaBeginClass<CFriendsListQuery, CTask>(scope, "CFriendsListQuery")
        .ownedConstructor<CFriendsListManager*>()
        .method("getResults", &queryResults)
        .registerVtable(CFriendsListQuery(nullptr));
}
