/*
 * Asks the platform for the current user's state and exposes the state word to scripts as named
 * bit tests. Nothing is cached: each Get call queries the platform again, while SIGNED_IN and
 * SIGNED_OUT build fixed values.
 */
#include "game/online/signin/SignInState.h"

#include "engine/luabind/paLuaBind.h"
#include "platform/steam/services.h"

// A missing user counts as signed in but not online, giving 0x1. A logged-on one gives 0x1F,
// including the three privilege bits that the monitor's 0x3 lacks.
SignInState SignInState::platformState()
{
    plat::steam::User* user = plat::steam::user();
    return SignInState{user && user->loggedOn() ? kPlatformOnline : kSignedIn};
}

// ---------------------------------------------------------------- Lua class "SignInState"

paLuaClassInfo g_SignInStateClassInfo;
PA_LUA_REGISTRATION(luaRegisterSignInState, g_SignInStateRegistration);

namespace {

// Kept for scripts that set it; nothing reads it on this platform.
bool g_signInDisconnectionSimulation = false;

// Taking the bit as a template argument yields a separate plain function for each Lua method. For
// the word 0x23 the kGuest test (0x20) is true and the kOnlinePrivilege test (0x4) is false.
template <uint32_t Bit>
bool testBit(const SignInState& state)
{
    return (state.word & Bit) != 0;
}

// True only when the whole word is 0, so it is not the inverse of signedIn: a word of just 0x100
// fails both tests.
bool isSignedOut(const SignInState& state) { return state.signedOut(); }
SignInState getPlatformState() { return SignInState::platformState(); }
SignInState signedInState() { return SignInState{SignInState::kSignedIn}; }
SignInState signedOutState() { return SignInState{}; }
void setDisconnectionSimulation(bool on) { g_signInDisconnectionSimulation = on; }

} // namespace

void luaRegisterSignInState(paLuaTableScope& scope)
{
    luaBeginValueClass<SignInState>(scope, "SignInState")
        .method("signedOut", &isSignedOut)
        .method("signedIn", &testBit<SignInState::kSignedIn>)
        .method("signedInOnline", &testBit<SignInState::kSignedInOnline>)
        .method("onlinePrivilege", &testBit<SignInState::kOnlinePrivilege>)
        .method("userContentPrivilege", &testBit<SignInState::kUserContentPrivilege>)
        .method("voiceChatPrivilege", &testBit<SignInState::kVoiceChatPrivilege>)
        .method("guest", &testBit<SignInState::kGuest>)
        .method("onlinePrivilegeBlocked", &testBit<SignInState::kOnlinePrivilegeBlocked>)
        .method("userContentPrivilegeBlocked", &testBit<SignInState::kUserContentPrivilegeBlocked>)
        .method("signingIn", &testBit<SignInState::kSigningIn>)
        .function("Get", &getPlatformState)
        .function("SIGNED_IN", &signedInState)
        .function("SIGNED_OUT", &signedOutState)
        .function("setDisconnectionSimulation", &setDisconnectionSimulation);
}
