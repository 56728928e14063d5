// A local player's platform user: the sign-in state it works out (and
// keeps) from the platform and the primary flag, and the result of an online
// sign-in, with and without the platform.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "game/online/signin/CPlatformUser.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/game/online/online_test_support.h"

#include <gtest/gtest.h>

namespace {

class LocalPlatformUser : public onlinetest::SteamTest {};

TEST_F(LocalPlatformUser, StateFollowsThePlatformAndThePrimaryFlag)
{
    CPlatformUser user;
    ASSERT_FALSE(user.isPlatformUnavailable());
    EXPECT_FALSE(user.isPrimaryUser()) << "the party sets it";
    EXPECT_EQ(user.getUserId().platformId(), plat::steam::user()->steamId());
    EXPECT_STREQ(user.getPersonaName().c_str(), plat::steam::user()->personaName());
    const struct {
        const char* name;
        bool loggedOn;
        bool primary;
        int32_t state;
        uint32_t signInError;
    } cases[] = {
        {"primary, logged on", true, true, 3, NET_SUCCESS},
        {"second member, logged on", true, false, 0x23, NET_SUCCESS},
        {"primary, logged off", false, true, 1, NET_NOT_SIGNED_IN},
        {"second member, logged off", false, false, 0x21, NET_NOT_SIGNED_IN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::steam::testing::setLoggedOn(c.loggedOn);
        user.setPrimaryUser(c.primary);
        EXPECT_EQ(user.getLocalSignInState(), c.state);
        EXPECT_EQ(user.getSignInState().word, uint32_t(c.state)) << "kept";
        user.signInOnline();
        EXPECT_EQ(user.getLastSignInResult().errorCode, c.signInError);
    }
}

TEST_F(LocalPlatformUser, WithoutThePlatformOnlyTheOfflineStateAndServiceUnavailable)
{
    plat::steam::shutdown();
    CPlatformUser user;
    EXPECT_TRUE(user.isPlatformUnavailable());
    EXPECT_FALSE(user.getUserId().isValid());
    EXPECT_EQ(user.getPersonaName().length(), 0);
    // The platform coming back later does not make this record online.
    ASSERT_TRUE(plat::steam::init());
    for (bool primary : {true, false}) {
        SCOPED_TRACE(primary ? "primary" : "second member");
        user.setPrimaryUser(primary);
        EXPECT_EQ(user.getLocalSignInState(), primary ? 1 : 0x21);
        user.signInOnline();
        EXPECT_EQ(user.getLastSignInResult().errorCode, uint32_t(NET_SERVICE_UNAVAILABLE));
    }
}

} // namespace
