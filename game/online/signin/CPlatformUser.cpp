/*
 * The id and name are read once, at construction, while each sign-in question asks the platform
 * again. Because m_platformUnavailable is set in the constructor and not cleared here, a record
 * built without a platform user never reports logged on afterwards, even if a platform user
 * appears later.
 */
#include "game/online/signin/CPlatformUser.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "platform/steam/services.h"

CPlatformUser::CPlatformUser()
{
    plat::steam::User* user = plat::steam::user();
    if (!user) {
        m_platformUnavailable = true;
        m_userId.clear();
        return;
    }
    m_userId = UserId::fromPlatformId(user->steamId());
    m_personaName = paString::fromCString(user->personaName());
}

int32_t CPlatformUser::getLocalSignInState()
{
    plat::steam::User* user = plat::steam::user();
    uint32_t state = SignInState::kSignedIn;
    if (!m_platformUnavailable && user && user->loggedOn())
        state = SignInState::kLoggedOn;
    // With a logged-on user the primary player gets 0x3, and any other local player 0x3 | 0x20 =
    // 0x23.
    if (!m_primaryUser)
        state |= SignInState::kGuest;
    m_signInState.word = state;
    return int32_t(state);
}

void CPlatformUser::signInOnline()
{
    plat::steam::User* user = plat::steam::user();
    if (m_platformUnavailable || !user)
        m_lastSignInResult = CPANetErrorInfo::FromErrorCode(NET_SERVICE_UNAVAILABLE);
    else if (user->loggedOn())
        m_lastSignInResult = CPANetErrorInfo();
    else
        m_lastSignInResult = CPANetErrorInfo::FromErrorCode(NET_NOT_SIGNED_IN);
}
