#pragma once
// Three small Steam tasks of the friends list and the network service: a
// snapshot of the immediate friends, the overlay's add-friend page (done when
// the overlay closes), and the record that the local player met another.
// They need a running Steam client: their owners make them only online.
#include "engine/core/tasks/CTask.h"
#include "engine/core/text/paString.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/friends/CFriend.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"

#include <cstdint>

class CFriendsSnapshotJob final : public CTask {
public:
    // Friends beyond this many are not taken.
    static constexpr int32_t kCapacity = 100;
    // Reads the list at once.
    CFriendsSnapshotJob();
    void update(float) override {}
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return {}; }
    bool cancel() override { return true; }
    int32_t count() const { return m_count; }
    // Null outside 0..count-1.
    const CFriend* item(int32_t index) const;

private:
    CFriend m_friends[kCapacity];
    int32_t m_count = 0;
    ETaskStatus m_status = kTaskIdle;
};

class CAddFriendOverlayJob final : public CTask {
public:
    explicit CAddFriendOverlayJob(const UserId& friendId);
    void update(float) override {}
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return {}; }
    // Answers true and changes nothing: the overlay is the player's.
    bool cancel() override { return true; }

private:
    void onOverlay(const plat::steam::OverlayActivated& overlay);

    ETaskStatus m_status = kTaskBusy;
    plat::steam::CallbackListener<CAddFriendOverlayJob, plat::steam::OverlayActivated> m_overlayListener;
};

class CMetPlayerJob final : public CTask {
public:
    // An invalid id (the default) records nothing.
    explicit CMetPlayerJob(const UserId& player = UserId());
    void update(float) override {}
    ETaskStatus getStatus() override { return kTaskSuccess; }
    CPANetErrorInfo getLastError() override { return {}; }
    bool cancel() override { return true; }
};

PA_LUA_CLASS(CMetPlayerJob, g_CMetPlayerJobClassInfo);
extern int32_t g_CMetPlayerJobRegistration;
// "CMetPlayerJob" (base CTask): class function kick (user) -> the new task.
void luaRegisterCMetPlayerJob(paLuaTableScope& scope);
