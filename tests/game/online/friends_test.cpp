// The friends list manager and its query, the list and friend records as
// scripts see them, the block list, and the text check of this platform.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CINetworkConnector.h"
#include "game/online/friends/CBlockListManager.h"
#include "game/online/friends/CFriendsListManager.h"
#include "game/online/friends/CFriendsListQuery.h"
#include "game/online/CStringVerification.h"
#include "game/online/CStringVerificationWhitelist.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/game/online/online_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace steam = plat::steam;

// The connection state is a plain field that a test sets directly. The manager learns of it by
// asking, since nothing here notifies anyone, so a change takes effect when the manager is next
// asked or updated.
class TestConnector final : public CINetworkConnector {
public:
    void init(void*, void*, bool) override {}
    void update(float) override {}
    void deinit() override {}
    int32_t getCurrentState() override { return state; }
    PANetPlatform* getNetwork() override { return nullptr; }
    void* getServiceConnector() override { return nullptr; }
    int32_t state = kOffline;
};

// SetUp makes three friends known to the fake platform but leaves the manager uninitialised,
// because some tests look at it in that state. The connector and constants are declared before the
// manager, so they outlive it.
class Friends : public onlinetest::SteamTest {
protected:
    void SetUp() override
    {
        onlinetest::SteamTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            // Friend i gets the id base + i and the name "pal" + i, so the list index, the id and
            // the name can be checked against each other.
            ids.push_back(0x0110000100002000ull + steam::SteamId(i));
            steam::testing::addClient(ids.back(), ("pal" + std::to_string(i)).c_str());
        }
        steam::testing::setFriends(ids.data(), int(ids.size()));
        // The callback takes a plain function and a pointer, so the fixture passes itself and
        // counts the calls in changes.
        manager.setChangeCallback([](void* self) { ++static_cast<Friends*>(self)->changes; }, this);
    }
    // Init runs while the connector still reports offline, and going online comes afterwards. No
    // query has started when this returns; that takes an update.
    void goOnline()
    {
        manager.init(&connector, 0, constants, 0);
        connector.state = CINetworkConnector::kOnline;
    }

    std::vector<steam::SteamId> ids;
    TestConnector connector;
    onlinetest::TestConstants constants;
    CFriendsListManager manager;
    int changes = 0;
};

} // namespace

TEST_F(Friends, GoingOnlineStartsOneQuery)
{
    EXPECT_EQ(manager.getState(), CFriendsListManager::kOffline) << "never initialised";
    manager.update(0);
    EXPECT_EQ(changes, 0);
    goOnline();
    // The manager already answers retrieving although no update has run: a due refresh counts as
    // retrieving before its query starts.
    EXPECT_EQ(manager.getState(), CFriendsListManager::kRetrieving);
    manager.update(0);
    // The fake platform answers at once, so one update both starts and finishes the query, and
    // each of the two fires the callback.
    EXPECT_EQ(changes, 2) << "the query started and ended";
    EXPECT_EQ(manager.getState(), CFriendsListManager::kReady);
    ASSERT_EQ(manager.count(), 3);
    EXPECT_TRUE(manager.at(2)->gamerTag.equals("pal2"));
    for (int i = 0; i < 5; ++i)
        manager.update(0);
    EXPECT_EQ(changes, 2) << "staying online starts no more";

    // Offline and back: one more refresh.
    connector.state = CINetworkConnector::kOffline;
    manager.update(0);
    EXPECT_EQ(manager.getState(), CFriendsListManager::kOffline);
    connector.state = CINetworkConnector::kOnline;
    manager.update(0);
    // Two calls from the first query and two from the second. Dropping offline in between fired
    // none.
    EXPECT_EQ(changes, 4);
}

TEST_F(Friends, SuspendHoldsADueRefreshUntilResume)
{
    goOnline();
    manager.suspend();
    manager.update(0);
    EXPECT_EQ(changes, 0);
    // Ready here goes with an empty list, so this state doesn't prove that a list was ever
    // fetched. It says that no refresh is running or about to run.
    EXPECT_EQ(manager.getState(), CFriendsListManager::kReady) << "nothing runs while suspended";
    EXPECT_EQ(manager.count(), 0);
    manager.resume();
    EXPECT_EQ(manager.getState(), CFriendsListManager::kRetrieving);
    manager.update(0);
    EXPECT_EQ(manager.count(), 3);
}

TEST_F(Friends, ContainsFriendOnlyWhenReady)
{
    const UserId pal = UserId::fromPlatformId(ids[1]);
    // Before init the answer is simply no, so callers needn't check whether the manager has been
    // set up.
    EXPECT_FALSE(manager.containsFriend(pal));
    goOnline();
    manager.update(0);
    EXPECT_TRUE(manager.containsFriend(pal));
    EXPECT_FALSE(manager.containsFriend(UserId()));
    EXPECT_FALSE(manager.containsFriend(UserId::fromPlatformId(5)));
    // Back online after a drop: retrieving again, so not even a listed friend counts.
    connector.state = CINetworkConnector::kOffline;
    manager.update(0);
    connector.state = CINetworkConnector::kOnline;
    // Without the suspension this update would finish the new query at once, and the retrieving
    // state with the old list still in place could not be observed.
    manager.suspend();
    manager.update(0);
    manager.resume();
    ASSERT_EQ(manager.getState(), CFriendsListManager::kRetrieving);
    EXPECT_EQ(manager.count(), 3) << "the old list is still there";
    EXPECT_FALSE(manager.containsFriend(pal));
}

TEST_F(Friends, AddFriendStartsOnePageForStrangersOnly)
{
    // The overlay must stay open, or the first page would end at once and the second request would
    // not meet a running one.
    steam::testing::setOverlayClosesAtOnce(false);
    goOnline();
    manager.update(0);
    manager.addFriend(UserId::fromPlatformId(ids[0]));
    EXPECT_FALSE(manager.addFriendRunning()) << "already a friend";
    manager.addFriend(UserId::fromPlatformId(77));
    EXPECT_TRUE(manager.addFriendRunning());
    EXPECT_EQ(steam::testing::lastOverlayTarget(), 77u);
    manager.addFriend(UserId::fromPlatformId(78));
    EXPECT_EQ(steam::testing::lastOverlayTarget(), 77u) << "no second page while one is open";
    // The overlay closes: the page ends at the next update.
    const steam::OverlayActivated closed{0};
    // The closing travels in two stages: runCallbacks hands the queued event over, and the
    // manager's own update then lets go of the page.
    steam::queueCallback(steam::kOverlayActivated, &closed, sizeof closed);
    steam::runCallbacks();
    manager.update(0);
    EXPECT_FALSE(manager.addFriendRunning());
}

TEST_F(Friends, QueryFollowsTheManager)
{
    {
        CFriendsListQuery offline(&manager);
        // The query takes its status from the manager when it is built. An uninitialised manager
        // makes it fail straight away, with no update needed.
        EXPECT_EQ(offline.getStatus(), kTaskError);
        EXPECT_EQ(offline.getLastError().errorCode, NET_NOT_SIGNED_IN);
    }
    goOnline();
    CFriendsListQuery query(&manager);
    EXPECT_EQ(query.getStatus(), kTaskBusy);
    // The manager goes first because the query only follows it. Updated the other way round, the
    // query would find the manager still retrieving and stay busy.
    manager.update(0);
    query.update(0);
    ASSERT_EQ(query.getStatus(), kTaskSuccess);
    EXPECT_EQ(query.results().size(), 3u);
    // Cancelling is accepted even after success and replaces both the status and the error, so a
    // caller has to take the results before it cancels.
    EXPECT_TRUE(query.cancel());
    EXPECT_EQ(query.getStatus(), kTaskCancelled);
    EXPECT_EQ(query.getLastError().errorCode, NET_CANCELLED);
}

TEST_F(Friends, ScriptsSeeListsAndFriends)
{
    tvtest::LuaState L(luaRegisterCFriendsListQuery, luaRegisterCBlockListManager, luaRegisterCStringVerification);
    goOnline();
    manager.update(0);
    luaPushValue<CFriendsListManager*>(L, &manager);
    lua_setglobal(L, "friends");
    // Lists are counted from 1 in scripts, while the friends are named from 0, hence the "pal" ..
    // (i - 1). Positions 0 and 4, just outside the three entries, give nil and not an error.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(friends:getState() == "ready")
        local q = native.CFriendsListQuery(friends)
        assert(q:getStatus() == native.ETaskStatus.success)
        local list = q:getResults()
        assert(list.count == 3)
        local keys = {}
        for i, f in list:iter() do keys[#keys + 1] = i; assert(f.gamerTag == "pal" .. (i - 1)) end
        assert(#keys == 3 and keys[1] == 1 and keys[3] == 3)
        assert(list:get(0) == nil and list:get(4) == nil)
        local f = list:get(2)
        assert(friends:containsFriend(f.userId))
        assert(not f.isOnline and not f.isInSameGame)
        local check = native.CStringVerification("names", nil)
        assert(check:addString("anything"))
        check:beginValidation()
        assert(#check:getInvalidStrings() == 0)
        assert(check:getStatus() == native.ETaskStatus.success)
    )"),
              "");
    // A wrong argument type must raise a script error, which makes the returned text non-empty.
    // The second call does the same for a list argument that is neither nil nor a list.
    EXPECT_NE(tvtest::runLua(L, "friends:containsFriend(5)"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CStringVerification('n', 5)"), "");
}

TEST_F(Friends, ScriptsSeeAnUninitialisedManagerAsUnknown)
{
    tvtest::LuaState L(luaRegisterCFriendsListManager);
    luaPushValue<CFriendsListManager*>(L, &manager);
    lua_setglobal(L, "friends");
    // Scripts can tell a manager that was never initialised from one that is offline; in C++ both
    // read as kOffline.
    EXPECT_EQ(tvtest::runLua(L, "assert(friends:getState() == 'Unknown')"), "");
    EXPECT_EQ(manager.getState(), CFriendsListManager::kOffline);
}

TEST(BlockList, NobodyIsBlocked)
{
    CBlockListManager blocks(nullptr, nullptr);
    blocks.blockUser(0, UserId::fromPlatformId(9));
    EXPECT_FALSE(blocks.isPlayerBlocked(UserId::fromPlatformId(9)));
}

TEST(StringVerification, WhitelistHashesFoldedTexts)
{
    // The two fixed values pin down the hash function itself. Without them the case check below
    // would pass for any function that ignores case, even one that returned a constant.
    EXPECT_EQ(CStringVerificationWhitelist::hashOf(""), 0x811C9DC5u);
    EXPECT_EQ(CStringVerificationWhitelist::hashOf("a"), 0xE40C292Cu);
    EXPECT_EQ(CStringVerificationWhitelist::hashOf("ScUnThOrPe"), CStringVerificationWhitelist::hashOf("scunthorpe"));
    auto list = std::make_unique<CStringVerificationWhitelist>();
    for (int i = 0; i < CStringVerificationWhitelist::kCapacity; ++i)
        ASSERT_TRUE(list->add(std::to_string(i).c_str()));
    EXPECT_FALSE(list->add("one more")) << "1024 at most";
    // The entries are hashes, so the order in which the numbers were added says nothing about
    // their order in the array. The lookups below run on the sorted list.
    list->sort();
    // Equal neighbours are allowed, since two different texts can have the same hash.
    for (int i = 1; i < list->count; ++i)
        ASSERT_LE(list->entries[i - 1], list->entries[i]);
    EXPECT_TRUE(list->contains("77"));
    EXPECT_FALSE(list->contains("one more"));
    list->clear();
    EXPECT_EQ(list->count, 0);
}

TEST(StringVerification, ReportsSuccessFromTheStart)
{
    // The list argument is null and success is reported before any text is added, so a caller that
    // waits for this task to finish never has to wait.
    CStringVerification check(paString::fromCString("names"), nullptr);
    EXPECT_EQ(check.getStatus(), kTaskSuccess);
    EXPECT_TRUE(check.addString(paString::fromCString("x")));
    check.beginValidation();
    check.update(0);
    EXPECT_EQ(check.getStatus(), kTaskSuccess);
    EXPECT_TRUE(check.invalidStrings().empty());
    EXPECT_EQ(check.getLastError(), CPANetErrorInfo());
}
