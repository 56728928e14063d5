#pragma once
// A script's read of the friends list: busy while the manager retrieves,
// then the list's copy (success), or the manager's error (NOT_SIGNED_IN
// while offline).
#include "engine/core/tasks/CTask.h"
#include "engine/luabind/paLuaWatched.h"
#include "game/online/friends/CFriend.h"
#include "game/online/friends/CFriendsListManager.h"

#include <vector>

class CFriendsListQuery final : public CTask {
public:
    // Clears the manager's error flag and looks once.
    explicit CFriendsListQuery(CFriendsListManager* manager);
    void update(float seconds) override;
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return m_error; }
    bool cancel() override;

    const std::vector<CFriend>& results() const { return m_results; }

private:
    paLuaWatched<CFriendsListManager> m_manager;
    ETaskStatus m_status = kTaskBusy;
    CPANetErrorInfo m_error;
    std::vector<CFriend> m_results;
};

PA_LUA_CLASS(CFriendsListQuery, g_CFriendsListQueryClassInfo);
extern int32_t g_CFriendsListQueryRegistration;
// "CFriendsListQuery" (base CTask; constructed with a CFriendsListManager):
// getResults -> a new CFriendsList.
void luaRegisterCFriendsListQuery(paLuaTableScope& scope);
