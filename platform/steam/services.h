#pragma once
// The Steam client's services as the engine calls them: one interface per
// accessor, each operation shaped after the call its caller makes. An
// accessor answers null while the client is not running. Main thread only.
#include <cstdint>

namespace plat::steam {

using SteamId = uint64_t; // a user, 0 = none

class User {
public:
    virtual ~User() = default;
    virtual bool loggedOn() = 0;
    // The signed-in user's 64-bit id.
    virtual SteamId steamId() = 0;
    // The user's display name.
    virtual const char* personaName() = 0;
};

User* user();

namespace testing {
// The id user()->steamId() answers (reset restores the default).
void setUserId(SteamId id);
} // namespace testing

} // namespace plat::steam
