// The sign-in monitor's queue and states, the sign-in state word and the
// scripts' sign-in classes (the monitor, the secondary sign-ins that this
// platform does not offer, the user information request).
#include "engine/luabind/paLuaBind.h"
#include "game/online/signin/CSignInMonitor.h"
#include "game/online/signin/CSubSignInManager.h"
#include "game/online/CSystemEventManager.h"
#include "game/online/signin/CUserInfoRetriever.h"
#include "game/online/signin/SignInState.h"
#include "platform/steam/services.h"
#include "tests/game/online/online_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using onlinetest::SteamTest;

// Drives a monitor by switching the logged-on answer of the Steam test double and calling update,
// then reads the changes it queued. In the monitor's words 1 stands for logged off and 3 for
// logged on. Tests call init and beginWatching themselves, because several of them check what
// happens when one of the two is lacking.
class SignIn : public SteamTest {
protected:
    // Each update finds the flag flipped from the one before.
    void updateWith(bool loggedOn)
    {
        // Set before the update, which compares this answer with the one it saw last.
        plat::steam::testing::setLoggedOn(loggedOn);
        monitor.update(0.016f);
    }
    // Empties the queue and returns the new states in order. Entries must alternate, so each one's
    // previous state is the opposite word: 1 before a 3, and 3 before a 1.
    std::vector<uint32_t> drain()
    {
        std::vector<uint32_t> states;
        CSignInChange change;
        while (monitor.getNextChange(&change)) {
            EXPECT_EQ(change.index, 0);
            EXPECT_EQ(change.lastState.word, change.state.word == 3 ? 1u : 3u);
            EXPECT_TRUE(change.onlineId.isValid());
            // Both ids are the Steam user's, even in an entry that reports a log-off.
            EXPECT_EQ(change.onlineId.platformId(), plat::steam::user()->steamId());
            EXPECT_EQ(change.offlineId.platformId(), plat::steam::user()->steamId());
            states.push_back(change.state.word);
        }
        return states;
    }

    CSignInMonitor monitor;
};

// The flips produce 3, 1, 3, 1, 3, but the queue holds no more than three entries. What is left
// must still alternate, or a reader would see the same state twice.
TEST_F(SignIn, FiveFlipsUnreadLeaveThreeAlternatingEntries)
{
    monitor.init(0, true);
    monitor.beginWatching();
    for (bool on : {true, false, true, false, true})
        updateWith(on);
    EXPECT_EQ(monitor.queuedCount(), 3);
    // Reading also empties the queue, so the count after the next update starts from zero.
    EXPECT_EQ(drain(), (std::vector<uint32_t>{3, 1, 3}));
    // An unchanged answer queues nothing.
    updateWith(true);
    EXPECT_EQ(monitor.queuedCount(), 0);
}

// A user who was logged on before the first update still counts as a change, because a new monitor
// starts from logged off. Without the active flag or the watch, nothing is queued.
TEST_F(SignIn, FirstUpdateReportsALoggedOnUserAndOnlyWhenActiveAndWatching)
{
    const struct {
        const char* name;
        bool active;
        bool watching;
        std::vector<uint32_t> queued;
    } cases[] = {
        {"active and watching", true, true, {3}},
        {"not active", false, true, {}},
        {"not watching", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new monitor for each row, since one that had already seen the user logged on would
        // queue nothing.
        CSignInMonitor fresh;
        fresh.init(0, c.active);
        if (c.watching)
            fresh.beginWatching();
        plat::steam::testing::setLoggedOn(true);
        fresh.update(0.016f);
        std::vector<uint32_t> states;
        CSignInChange change;
        while (fresh.getNextChange(&change))
            states.push_back(change.state.word);
        EXPECT_EQ(states, c.queued);
    }
}

// Refresh replaces the backlog with the present state: nothing when logged off, a single entry
// when logged on.
TEST_F(SignIn, RefreshLeavesOneLoggedOnEntryOrNone)
{
    monitor.init(0, true);
    monitor.beginWatching();
    updateWith(true);
    updateWith(false);
    monitor.refresh();
    EXPECT_EQ(monitor.queuedCount(), 0) << "logged off: emptied";
    // Queues 3, 1, 3, which the refresh turns into one 3. Its previous state is 1, as drain
    // checks.
    updateWith(true);
    updateWith(false);
    updateWith(true);
    monitor.refresh();
    EXPECT_EQ(drain(), (std::vector<uint32_t>{3}));
}

// A controller other than the lead gets 32 added to the word: 3 + 32 = 35 when logged on, 1 + 32 =
// 33 when logged off. Without a watch the user reads as logged off, whatever Steam answers.
TEST_F(SignIn, GetStateIsThreeForTheMonitoredUserAndAddsTheGuestBitForOthers)
{
    monitor.init(1, true);
    const struct {
        const char* name;
        bool watching;
        bool loggedOn;
        int32_t controller;
        uint32_t state;
    } cases[] = {
        {"monitored, logged on", true, true, 1, 3},
        {"other, logged on", true, true, 0, 35},
        {"monitored, logged off", true, false, 1, 1},
        {"other, logged off", true, false, 2, 33},
        {"monitored, not watching", false, true, 1, 1},
        {"other, not watching", false, true, 3, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated for each row, because an earlier one may have ended the watch.
        monitor.beginWatching();
        updateWith(c.loggedOn);
        // Ended only after the update, so the monitor has already seen the user logged on and must
        // still answer 1.
        if (!c.watching)
            monitor.endWatching();
        EXPECT_EQ(monitor.getState(c.controller).word, c.state);
    }
    // Swaps the roles: controller 0 now reads 3 and the former lead, 1, gets the guest bit. A new
    // watch is enough for this; no second init is needed.
    monitor.changeLeadController(0);
    monitor.beginWatching();
    updateWith(true);
    EXPECT_EQ(monitor.getState(0).word, 3u);
    EXPECT_EQ(monitor.getState(1).word, 35u);
}

// Ending the watch also clears the active flag, and beginWatching does not bring it back. To queue
// changes again the monitor needs another init with true.
TEST_F(SignIn, EndWatchingAndDeinitStopTheQueue)
{
    monitor.init(0, true);
    monitor.beginWatching();
    monitor.endWatching();
    EXPECT_FALSE(monitor.isActive());
    monitor.beginWatching();
    updateWith(true);
    EXPECT_EQ(monitor.queuedCount(), 0) << "endWatching left it inactive";
    monitor.init(0, true);
    monitor.deinit();
    // -1 means that no controller leads once the monitor is shut down.
    EXPECT_EQ(monitor.getLeadControllerIndex(), -1);
    updateWith(false);
    EXPECT_EQ(monitor.queuedCount(), 0);
}

// Asks Steam directly, so it works without a monitor. Its logged-on word is 31, the five low bits,
// where the monitor's is 3.
TEST_F(SignIn, PlatformStateDependsOnNoMonitor)
{
    plat::steam::testing::setLoggedOn(true);
    EXPECT_EQ(SignInState::platformState().word, 31u);
    plat::steam::testing::setLoggedOn(false);
    EXPECT_EQ(SignInState::platformState().word, 1u);
    // With Steam shut down there is no user to ask, and the answer has to be the logged-off word.
    plat::steam::shutdown();
    EXPECT_EQ(SignInState::platformState().word, 1u);
}

// Runs the same classes from scripts. It does not derive from SteamTest, so it resets and starts
// Steam itself, and resets it again at the end.
class SignInLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CSignInMonitorRegistration);
        luaRunClassRegistration(scope, g_CSubSignInManagerRegistration);
        luaRunClassRegistration(scope, g_CUserInfoRetrieverRegistration);
    }
    void SetUp() override
    {
        // Clears what an earlier test set. Steam is started before the Lua state is made, so
        // scripts find it running.
        plat::steam::testing::reset();
        ASSERT_TRUE(plat::steam::init());
        tvtest::LuaStateTest::SetUp();
        // Scripts get the addresses of fixture members, which stay valid because TearDown closes
        // the state before the members are destroyed.
        luaPushValue<CSystemEventManager*>(L, &events);
        lua_setglobal(L, "events");
        luaPushValue<CIGameConstants*>(L, &constants);
        lua_setglobal(L, "constants");
    }
    void TearDown() override
    {
        tvtest::LuaStateTest::TearDown();
        plat::steam::testing::reset();
    }

    CSystemEventManager events{};
    onlinetest::TestConstants constants;
};

TEST_F(SignInLua, StateWordTestsAndStaticFunctions)
{
    plat::steam::testing::setLoggedOn(true);
    // The methods are looked up by name, so a failing assert names the test that broke. SIGNED_IN
    // is signed in but not online, which keeps those two questions apart.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local S = native.SignInState
        local all = S.Get()
        for _, test in ipairs({"signedIn", "signedInOnline", "onlinePrivilege", "userContentPrivilege",
                               "voiceChatPrivilege"}) do
            assert(all[test](all), test)
        end
        for _, test in ipairs({"signedOut", "guest", "onlinePrivilegeBlocked", "userContentPrivilegeBlocked",
                               "signingIn"}) do
            assert(not all[test](all), test)
        end
        assert(S.SIGNED_OUT():signedOut() and not S.SIGNED_OUT():signedIn())
        assert(S.SIGNED_IN():signedIn() and not S.SIGNED_IN():signedInOnline())
        S.setDisconnectionSimulation(true)
        assert(S.Get():signedInOnline(), "the simulation flag changes nothing here")
        S.setDisconnectionSimulation(false)
    )"),
              "");
    plat::steam::testing::setLoggedOn(false);
    EXPECT_EQ(tvtest::runLua(L, "assert(not native.SignInState.Get():signedInOnline())"), "");
}

// Scripts number controllers from 1, so init(1) watches native index 0 and getState(2) asks about
// a guest until the lead moves there. The change record is not converted: its index reads 0. The
// refresh near the end puts an entry into a queue that was already read empty.
TEST_F(SignInLua, MonitorTakesOneBasedControllersAndHandsOutChanges)
{
    plat::steam::testing::setLoggedOn(true);
    EXPECT_EQ(tvtest::runLua(L, R"(
        local m = native.CSignInMonitor(events, constants)
        m:init(1, true, nil)
        m:beginWatching()
        assert(m:getNextChange() == nil)
        m:update(0.016)
        local c = m:getNextChange()
        assert(c ~= nil and m:getNextChange() == nil)
        assert(c.index == 0, "the record keeps the native index")
        assert(c.state:signedInOnline() and not c.lastState:signedInOnline())
        assert(c.onlineId:isValid() and c.onlineId == c.offlineId)
        c.index = 3
        assert(c.index == 3)
        assert(m:getState(1):signedInOnline() and not m:getState(1):guest())
        assert(m:getState(2):guest())
        m:changeLeadController(2)
        assert(not m:getState(2):guest())
        assert(m:signInChangeInProgress() == false)
        m:refresh()
        assert(m:getNextChange().state:signedInOnline())
        m:endWatching()
        m:deinit()
    )"),
              "");
}

TEST_F(SignInLua, WrongArgumentsAreLuaErrors)
{
    // Text for a number, numbers beyond 32 bits, a missing argument, a nil object and a callback
    // that is not a function.
    const char* calls[] = {
        "native.CSignInMonitor(events, constants):init('one', true)",
        "native.CSignInMonitor(events, constants):getState(2^40)",
        "native.CSignInMonitor(events, constants):changeLeadController(-2^40)",
        "native.CSignInMonitor(events, constants):getState()",
        "native.CSignInMonitor(nil, constants)",
        "native.CSubSignInManager():registerStateChangeCallback(5)",
        "native.CSubSignInManager():getState('x')",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_NE(tvtest::runLua(L, call), "");
    }
}

// Sub sign-ins do nothing and report signed out with an invalid id. A callback can be registered
// over an earlier one, and none of them is called: the counter stays 0.
TEST_F(SignInLua, SubSignInsAreNotOfferedAndTheCallbackIsOnlyKept)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local s = native.CSubSignInManager()
        assert(s:signInChangeInProgress() == false)
        s:subSignIn(2, 1)
        s:subSignOut(2)
        assert(s:isSubSignedIn(2) == false)
        assert(s:getState(2):signedOut())
        assert(not s:getUserId(2):isValid())
        called = 0
        s:registerStateChangeCallback(function() called = called + 1 end)
        s:registerStateChangeCallback(function() called = called + 10 end)
        s:deregisterStateChangeCallback()
        s:registerStateChangeCallback(function() end)
        keep = s
    )"),
              "");
    // The script stored the manager in a global, which keeps Lua from collecting it while this
    // pointer is in use.
    auto* manager = tvtest::globalObject<CSubSignInManager>(L, "keep");
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->hasCallback());
    EXPECT_EQ(tvtest::runLua(L, "keep:deregisterStateChangeCallback() assert(called == 0)"), "");
    EXPECT_FALSE(manager->hasCallback());
}

// The request is complete as soon as it is constructed, so updating or cancelling it cannot change
// the status. Success brings no data: the profile index is -1 and the name is empty.
TEST_F(SignInLua, UserInfoRequestSucceedsAtOnceWithNothing)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local r = native.CUserInfoRetriever(events, 1, false, true, "name")
        assert(r:getStatus() == native.ETaskStatus.success)
        r:update(0.1)
        r:cancel()
        assert(r:getStatus() == native.ETaskStatus.success)
        assert(r:getLastError().isError == false)
        assert(r:getProfileIndex() == -1)
        assert(r:getUserName() == "")
    )"),
              "");
}

} // namespace
