/*
 * Turns the ways an invitation can arrive into one pending lobby id and a flag. The two Steam
 * callbacks and the start option all write the same pair, so the latest one wins. Scripts poll the
 * flag and then call getPendingInviteFinder, which hands the lobby over and clears the pair.
 * Outgoing invitations use none of this state; they read the lobby from the session handle.
 */
#include "game/online/CInvitationManager.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CPANetSessionHandle.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/steam/PANetSteamLobby.h"
#include "engine/panet/steam/PANetSteamSession.h"

#include <cstdio>
#include <cstring>

namespace steam = plat::steam;

// Both listeners are bound to this object's address, so the manager must stay where it was built.
CInvitationManager::CInvitationManager()
    : m_lobbyJoinListener(this, &CInvitationManager::onLobbyJoinRequested, steam::kLobbyJoinRequested),
      m_presenceJoinListener(this, &CInvitationManager::onRichPresenceJoinRequested,
                             steam::kRichPresenceJoinRequested)
{
}

// Skips everything but digits instead of parsing the text, so "+connect_lobby 123" gives 123 and
// "a1b2" would give 12. Null or a text without digits gives 0.
uint64_t CInvitationManager::lobbyFromConnectText(const char* text)
{
    uint64_t lobby = 0;
    for (; text && *text; ++text)
        if (*text >= '0' && *text <= '9')
            lobby = lobby * 10 + uint64_t(*text - '0');
    return lobby;
}

void CInvitationManager::readStartOptions(const char* connectLobby)
{
    // A missing or empty option leaves an invitation that is already pending as it was.
    if (!connectLobby || !*connectLobby)
        return;
    // An optional "-", then digits up to the first other character.
    const char* p = connectLobby;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + uint64_t(*p - '0');
    // The id is unsigned but may be written as a signed number, so one with the top bit set
    // arrives negative. Subtracting from zero wraps back to the same bits: "-1" becomes 2^64 - 1.
    m_pendingLobby = negative ? uint64_t(0) - value : value;
    m_pending = true;
}

void CInvitationManager::onLobbyJoinRequested(const steam::LobbyJoinRequested& request)
{
    m_pendingLobby = request.lobby;
    m_pending = true;
}

void CInvitationManager::onRichPresenceJoinRequested(const steam::RichPresenceJoinRequested& request)
{
    // One byte longer than the payload and zero-filled, so the last byte stays zero after the copy
    // and stops the digit scan.
    char text[sizeof request.connect + 1] = {};
    memcpy(text, request.connect, sizeof request.connect); // the payload need not end in a zero
    m_pendingLobby = lobbyFromConnectText(text);
    m_pending = true;
}

int32_t CInvitationManager::getPendingInviteFinder(CSessionConnector* sessionConnector)
{
    if (!m_pending || !sessionConnector)
        return -1;
    PANetSteamSessionFinder* finder = new PANetSteamSessionFinder();
    if (!finder)
        return -1;
    // The lobby goes in before the connector adopts the finder, so whoever looks the finder up by
    // id finds its result in place.
    finder->addLobbyResult(m_pendingLobby);
    int32_t id = -1;
    if (!sessionConnector->adoptFinder(&id, finder))
        return -1;
    // Cleared only after the connector has taken the finder. Each earlier return leaves the
    // invitation pending, so a later call can try again.
    m_pendingLobby = 0;
    m_pending = false;
    return id;
}

void CInvitationManager::sendInvitation(const CPANetSessionHandle* handle, int32_t, const char*, const char*,
                                        const UserId* user)
{
    // The cast gives null for a null session or one of another kind, and the call then ends
    // quietly, as it does when the Steam friends interface is missing.
    PANetSteamSession* session = handle ? dynamic_cast<PANetSteamSession*>(handle->getSession()) : nullptr;
    steam::Friends* friends = steam::friends();
    if (!session || !friends)
        return;
    const uint64_t lobby = session->getSessionId();
    if (user) {
        char connect[48];
        // Written as signed, the form readStartOptions turns back into the id. The longest result
        // is 15 characters of prefix, 20 of number and the closing zero, 36 bytes in all, which
        // fits the 48.
        snprintf(connect, sizeof connect, "+connect_lobby %lld", static_cast<long long>(lobby));
        friends->inviteUserToGame(user->platformId(), connect);
    } else {
        friends->activateGameOverlayInviteDialog(lobby);
    }
}

// ---------------------------------------------------------------- Lua class "CInvitationManager"

paLuaClassInfo g_CInvitationManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInvitationManager, g_CInvitationManagerRegistration);

namespace {

// Serves both the "pending" and the "ready" names: the lobby id is stored together with the flag,
// so there is no stage between them.
bool invitationPending(CInvitationManager* manager) { return manager->isPending(); }
// Steam requests carry no controller here, so scripts get the first one, counted from 1.
int32_t invitationControllerIndex(CInvitationManager*) { return 1; }
bool invitationNoBootMessage(CInvitationManager*) { return false; }
// There is nothing to step, since the state changes through callbacks, the start option and the
// scripts' own calls.
void invitationUpdate(CInvitationManager*, float) {}
void invitationReadUI(CInvitationManager*, int32_t) {}

// The network connector is not needed on Steam: any value is taken.
int32_t invitationFinder(CInvitationManager* manager, paLuaAny, CSessionConnector* sessions)
{
    return manager->getPendingInviteFinder(sessions);
}

// The controller defaults to the first; the texts and the user may be left out.
void invitationOpenSendUI(CInvitationManager* manager, CPANetSessionHandle* handle, paLuaOptional<int32_t> controller,
                          paLuaOptional<const char*> title, paLuaOptional<const char*> message,
                          paLuaOptional<UserId> user)
{
    // Scripts count controllers from 1, the manager from 0, so 2 becomes 1. A missing user is
    // passed as null, which makes sendInvitation open the overlay dialog. The user pointer refers
    // to this call's own argument and must not be kept.
    manager->sendInvitation(handle, controller.present ? controller.value - 1 : 0, title.present ? title.value : "",
                            message.present ? message.value : "", user.present ? &user.value : nullptr);
}

} // namespace

// The application owns the manager: scripts construct none.
void luaRegisterCInvitationManager(paLuaTableScope& scope)
{
    // Registers the classes that appear as arguments below before the methods that take them.
    luaRunClassRegistration(scope, g_CPANetSessionHandleRegistration);
    luaRunClassRegistration(scope, g_CSessionConnectorRegistration);
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaBeginClass<CInvitationManager>(scope, "CInvitationManager")
        .method("hasAcceptedInvitePending", &invitationPending)
        .method("isAcceptedInviteReady", &invitationPending)
        .method("getPendingInviteControllerIndex", &invitationControllerIndex)
        .method("getPendingInviteFinder", &invitationFinder)
        .method("openSendInvitationUI", &invitationOpenSendUI)
        .method("openReadInvitationUI", &invitationReadUI)
        .method("isWaitingForBootMessage", &invitationNoBootMessage)
        .method("update", &invitationUpdate)
        .method("cancelPendingInvitation", &CInvitationManager::cancelPendingInvitation)
        .property("invitePending", &invitationPending)
        .property("inviteReady", &invitationPending);
}
