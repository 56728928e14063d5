#pragma once
// One copy of the lead controller's platform friends list, refreshed
// whenever the machine comes online; scripts read it through
// CFriendsListQuery tasks. It also starts the overlay's add-friend page.
// The network service owns it, initialises it with the lead controller and
// updates it every frame.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/online/friends/CFriend.h"

#include <cstdint>

class CAddFriendOverlayJob;
class CFriendsSnapshotJob;
class CIGameConstants;
class CINetworkConnector;

class CFriendsListManager {
public:
    static constexpr int32_t kCapacity = 100;
    enum State : int32_t { kError = 0, kOffline = 1, kRetrieving = 2, kReady = 3 };
    // Called whenever a query starts or ends.
    using ChangeCallback = void (*)(void* user);

    CFriendsListManager() = default;
    CFriendsListManager(const CFriendsListManager&) = delete;
    CFriendsListManager& operator=(const CFriendsListManager&) = delete;
    // Ends a running add-friend page or query; scripts' views end too.
    ~CFriendsListManager();

    void setChangeCallback(ChangeCallback callback, void* user)
    {
        m_callback = callback;
        m_callbackUser = user;
    }
    // Resets first when already holding a connector.
    void init(CINetworkConnector* connector, int32_t controllerIndex, const CIGameConstants& constants,
              uint32_t extra);
    void reset();
    void update(float seconds);
    void suspend() { m_suspended = true; }
    void resume() { m_suspended = false; }
    State getState() const;
    void clearError() { m_failed = false; }

    // Starts the add-friend page for a user not yet listed, unless one is open.
    void addFriend(const UserId& user);
    // False unless ready and the valid id is listed.
    bool containsFriend(const UserId& user) const;
    bool hasConnector() const { return m_connector != nullptr; }
    bool addFriendRunning() const { return m_addFriend != nullptr; }

    int32_t count() const { return m_count; }
    const CFriend* at(int32_t index) const { return index >= 0 && index < m_count ? &m_list[index] : nullptr; }
    const CPANetErrorInfo& lastError() const { return m_lastError; }

private:
    void changed()
    {
        if (m_callback)
            m_callback(m_callbackUser);
    }
    void releaseList();

    ChangeCallback m_callback = nullptr;
    void* m_callbackUser = nullptr; // lifetime: the callback's own; only handed back to it
    CINetworkConnector* m_connector = nullptr; // lifetime: the network service's, which owns this manager
    CFriend m_list[kCapacity];
    int32_t m_count = 0;
    CPANetErrorInfo m_lastError;
    CFriendsSnapshotJob* m_query = nullptr;      // lifetime: owned: made and deleted here
    CAddFriendOverlayJob* m_addFriend = nullptr; // lifetime: owned: made and deleted here
    uint32_t m_extra = 0;
    int32_t m_controllerIndex = -1;
    uint32_t m_titleId = 0;
    bool m_needsRefresh = true;
    bool m_suspended = false;
    bool m_failed = false;
    bool m_wasOnline = false;
};

PA_LUA_CLASS(CFriendsListManager, g_CFriendsListManagerClassInfo);
extern int32_t g_CFriendsListManagerRegistration;
// "CFriendsListManager" (from the network service): getState ("error",
// "offline", "retrieving", "ready"; "Unknown" without a connector),
// addFriend (number, UserId), containsFriend (UserId).
void luaRegisterCFriendsListManager(paLuaTableScope& scope);
