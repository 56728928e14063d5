#pragma once
// A local player's platform identity as the party keeps it: the platform's
// user id and persona name, the last online sign-in result, the last sign-in
// state worked out, and whether this player is the primary user (the one who
// owns the profile). Every local player shares the machine's one platform
// user.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/text/paString.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/signin/SignInState.h"

#include <cstdint>


class CPlatformUser {
public:
    // Takes the platform user's id and persona name; without a running
    // platform client the record is marked unavailable and has neither.
    CPlatformUser();

    // 1, or 3 when the platform is available and reports the user logged on;
    // plus the guest bit while this is not the primary user. Kept as the
    // last state (getSignInState).
    int32_t getLocalSignInState();
    SignInState getSignInState() const { return m_signInState; }
    // The online sign-in: SERVICE_UNAVAILABLE without the platform, else
    // SUCCESS when the user is logged on and NOT_SIGNED_IN when not.
    void signInOnline();

    const UserId& getUserId() const { return m_userId; }
    const paString& getPersonaName() const { return m_personaName; }
    const CPANetErrorInfo& getLastSignInResult() const { return m_lastSignInResult; }
    bool isPrimaryUser() const { return m_primaryUser; }
    void setPrimaryUser(bool primary) { m_primaryUser = primary; }
    bool isPlatformUnavailable() const { return m_platformUnavailable; }

private:
    UserId m_userId;
    CPANetErrorInfo m_lastSignInResult;
    SignInState m_signInState;
    paString m_personaName;
    bool m_primaryUser = false;
    bool m_platformUnavailable = false;
};
