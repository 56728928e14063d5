/*
 * Wraps Steam friends calls as tasks that do their work in the constructor. The snapshot and the
 * met-player record report success from then on, while the add-friend task stays busy until a
 * callback says the overlay has closed.
 */
#include "game/online/steam/CFriendJobs.h"

#include "engine/luabind/paLuaBind.h"

namespace steam = plat::steam;

namespace {
constexpr int kImmediateFriends = 4;
}

CFriendsSnapshotJob::CFriendsSnapshotJob()
{
    steam::Friends* friends = steam::friends();
    const int n = friends ? friends->friendCount(kImmediateFriends) : 0;
    // Stops at whichever comes first, the end of Steam's list or the array's capacity.
    for (int i = 0; i < n && m_count < kCapacity; ++i) {
        const steam::SteamId id = friends->friendByIndex(i, kImmediateFriends);
        CFriend& f = m_friends[m_count++];
        f.userId = UserId::fromPlatformId(id);
        f.gamerTag = paString::fromCString(friends->friendPersonaName(id));
    }
    // An empty list is a success as well, also when there is no friends interface.
    m_status = kTaskSuccess;
}

const CFriend* CFriendsSnapshotJob::item(int32_t index) const
{
    return index >= 0 && index < m_count ? &m_friends[index] : nullptr;
}

// The listener is in place before the overlay is asked to open, so its closing cannot be missed.
CAddFriendOverlayJob::CAddFriendOverlayJob(const UserId& friendId)
    : m_overlayListener(this, &CAddFriendOverlayJob::onOverlay, steam::kOverlayActivated)
{
    if (steam::Friends* friends = steam::friends())
        friends->activateGameOverlayToUser("friendadd", friendId.platformId());
}

void CAddFriendOverlayJob::onOverlay(const steam::OverlayActivated& overlay)
{
    // Closed, whether or not the request was sent.
    if (overlay.active == 0)
        m_status = kTaskSuccess;
}

CMetPlayerJob::CMetPlayerJob(const UserId& player)
{
    steam::Friends* friends = steam::friends();
    if (friends && player.isValid())
        friends->setPlayedWith(player.platformId());
}

// ---------------------------------------------------------------- Lua class "CMetPlayerJob"

paLuaClassInfo g_CMetPlayerJobClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMetPlayerJob, g_CMetPlayerJobRegistration);

namespace {

paLuaOwned<CMetPlayerJob> metPlayerKick(const UserId& user) { return paLuaOwned<CMetPlayerJob>{CMetPlayerJob(user)}; }

} // namespace

void luaRegisterCMetPlayerJob(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTaskRegistration);
    luaRunClassRegistration(scope, g_UserIdRegistration);
    // The vtable is taken from a default job, whose invalid id keeps registration from recording a
    // meeting.
    luaBeginClass<CMetPlayerJob, CTask>(scope, "CMetPlayerJob")
        .ownedCopies()
        .function("kick", &metPlayerKick)
        .registerVtable(CMetPlayerJob());
}
