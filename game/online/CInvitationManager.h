#pragma once
// The invitation manager (service "invitationManager"): the scripts' view of
// invitations both ways. An accepted invitation, or a request to join a
// friend's game, arrives as a Steam callback or as the start option
// "connect_lobby"; the manager only records the lobby and raises a flag. The
// scripts, seeing the flag, take a finder that already holds that lobby as
// its one result and join it like any search result. Sending invites one
// friend with the connect text, or opens the overlay's invite dialog.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"

#include <cstdint>

class CPANetSessionHandle;
class CSessionConnector;

class CInvitationManager {
public:
    CInvitationManager();
    CInvitationManager(const CInvitationManager&) = delete;
    CInvitationManager& operator=(const CInvitationManager&) = delete;

    // connectLobby: the value of the start option "connect_lobby" (null when
    // absent), read as a signed decimal 64-bit number.
    void readStartOptions(const char* connectLobby);
    // Invites user (when given) to the Steam session of the handle, else opens
    // the overlay's invite dialog for its lobby; a handle without a Steam
    // session does nothing. Title, message and controller are not used.
    void sendInvitation(const CPANetSessionHandle* handle, int32_t controllerIndex, const char* title,
                        const char* message, const UserId* user);
    // A finder holding the pending lobby, registered with the session
    // connector: its id, or -1 when nothing is pending (or no finder could be
    // made). The pending flag clears.
    int32_t getPendingInviteFinder(CSessionConnector* sessionConnector);

    bool isPending() const { return m_pending; }
    uint64_t pendingLobby() const { return m_pendingLobby; }
    void cancelPendingInvitation() { m_pending = false; }

    // The number made of every decimal digit of a connect text, left to right.
    static uint64_t lobbyFromConnectText(const char* text);

private:
    void onLobbyJoinRequested(const plat::steam::LobbyJoinRequested& request);
    void onRichPresenceJoinRequested(const plat::steam::RichPresenceJoinRequested& request);

    plat::steam::CallbackListener<CInvitationManager, plat::steam::LobbyJoinRequested> m_lobbyJoinListener;
    plat::steam::CallbackListener<CInvitationManager, plat::steam::RichPresenceJoinRequested> m_presenceJoinListener;
    uint64_t m_pendingLobby = 0;
    bool m_pending = false;
};

PA_LUA_CLASS(CInvitationManager, g_CInvitationManagerClassInfo);
extern int32_t g_CInvitationManagerRegistration;
// "CInvitationManager" (controller indices 1-based): hasAcceptedInvitePending,
// isAcceptedInviteReady, getPendingInviteControllerIndex,
// getPendingInviteFinder (network connector, session connector),
// openSendInvitationUI (handle, controller, title, message, optional user),
// openReadInvitationUI, isWaitingForBootMessage, update,
// cancelPendingInvitation; properties invitePending, inviteReady.
void luaRegisterCInvitationManager(paLuaTableScope& scope);
