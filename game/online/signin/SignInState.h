#pragma once
// One user's sign-in and privileges as a word of bits. The monitor, the
// connected-user records, the local platform user and the voice talkers all
// carry it; the same word travels between machines.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct SignInState {
    static constexpr uint32_t kSignedIn = 0x1;
    static constexpr uint32_t kSignedInOnline = 0x2;
    static constexpr uint32_t kOnlinePrivilege = 0x4;
    static constexpr uint32_t kUserContentPrivilege = 0x8;
    static constexpr uint32_t kVoiceChatPrivilege = 0x10;
    // Someone other than the monitored user.
    static constexpr uint32_t kGuest = 0x20;
    static constexpr uint32_t kOnlinePrivilegeBlocked = 0x40;
    static constexpr uint32_t kUserContentPrivilegeBlocked = 0x80;
    static constexpr uint32_t kSigningIn = 0x100;

    // What the monitor reports: the platform user logged off or on.
    static constexpr uint32_t kLoggedOff = kSignedIn;
    static constexpr uint32_t kLoggedOn = kSignedIn | kSignedInOnline;
    // Every privilege this platform grants a logged-on user.
    static constexpr uint32_t kPlatformOnline =
        kLoggedOn | kOnlinePrivilege | kUserContentPrivilege | kVoiceChatPrivilege;

    uint32_t word = 0;

    bool has(uint32_t bits) const { return (word & bits) == bits; }
    bool signedOut() const { return word == 0; }
    bool operator==(const SignInState& other) const { return word == other.word; }

    // kPlatformOnline while the platform user is logged on, else kSignedIn.
    static SignInState platformState();
};

PA_LUA_VALUE_CLASS(SignInState, g_SignInStateClassInfo);
extern int32_t g_SignInStateRegistration;
// "SignInState": the bit tests (signedOut, signedIn, signedInOnline, ...,
// signingIn), and the functions Get, SIGNED_IN, SIGNED_OUT and
// setDisconnectionSimulation.
void luaRegisterSignInState(paLuaTableScope& scope);
