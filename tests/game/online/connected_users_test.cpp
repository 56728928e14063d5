// The connected-user tracker over two in-memory sessions joined to each
// other: local users follow the sign-in monitor and travel as 57-byte
// listener messages; the other machine's users are kept per sender, never
// more than the other machines can have.
#include "engine/luabind/paLuaBind.h"
#include "game/online/signin/CConnectedUserTracker.h"
#include "platform/steam/services.h"
#include "tests/game/online/online_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using onlinetest::SessionPair;

// A connected-user message as a peer would send it.
std::vector<uint8_t> userMessage(int32_t type, int32_t member, int32_t controller, uint32_t state, uint64_t id)
{
    // The type, member and state go in unchecked, so a test can also build a message that a real
    // peer would not send, such as one that names another member.
    paConnectedUserEvent e;
    e.type = type;
    e.memberId = member;
    e.controllerIndex = controller;
    e.state = state;
    e.userId = UserId::fromPlatformId(id);
    // The vector starts zeroed, so bytes that writeTo leaves alone are zero. The event begins at
    // offset 1, behind the kind byte, and readers of a sent message must skip that byte too.
    std::vector<uint8_t> bytes(paConnectedUserChannel::kMessageBytes);
    bytes[0] = 0;
    e.writeTo(bytes.data() + 1);
    return bytes;
}

// Nothing is attached by the fixture itself, so a test can freeze a tracker or prepare a session
// first. The sessions are declared before the trackers and so are destroyed after them, which lets
// a test end while still attached.
class ConnectedUsers : public onlinetest::SteamTest {
protected:
    void attachBoth()
    {
        hostSide.attach(&pair.host);
        clientSide.attach(&pair.client);
    }
    // The pump comes first because it carries the messages already sent, including those from
    // attach, across to the other session. Updating the trackers before it would leave both remote
    // lists a step behind.
    void updateBoth()
    {
        pair.pump();
        hostSide.update(0.016f);
        clientSide.update(0.016f);
    }
    // Hands the host's tracker a message from the client, then updates it.
    void fromClient(const std::vector<uint8_t>& bytes)
    {
        // The 1 is the sender as the host's session numbers it, and the tracker files the user
        // under this number and not under the one inside the message.
        onlinetest::deliver(pair.host, bytes, 1);
        hostSide.update(0.016f);
    }
    void seedRemote(const std::vector<std::pair<int32_t, int32_t>>& memberAndController)
    {
        // Each fake member sends its own user; the session names the sender.
        for (auto [member, controller] : memberAndController)
            onlinetest::deliver(pair.host, userMessage(2, member, controller, 3, 100 + controller), member);
        hostSide.update(0.016f);
    }

    onlinetest::TestConstants constants;
    SessionPair pair;
    CConnectedUserTracker hostSide{constants};
    CConnectedUserTracker clientSide{constants};
};

TEST_F(ConnectedUsers, TwoSessionsExchangeTheirSignedInUsers)
{
    attachBoth();
    EXPECT_FALSE(hostSide.changed()) << "attach ends with the flag down";
    ASSERT_EQ(hostSide.localUsers().size(), 1u);
    const CConnectedUserState& local = hostSide.localUsers()[0];
    EXPECT_EQ(local.memberId, 0);
    EXPECT_EQ(local.controllerIndex, 0);
    // Bit 1 stands for signed in and bit 2 for online, so a user who is both has 1 + 2 = 3. The
    // state tables further down rely on the same two bits.
    EXPECT_EQ(local.state.word, 3u);
    EXPECT_EQ(local.userId.platformId(), plat::steam::user()->steamId());

    // No update has run yet: attach itself reads the sign-in state and sends the user it finds.
    ASSERT_EQ(pair.host.sent.size(), 1u);
    const auto& sent = pair.host.sent[0];
    ASSERT_EQ(sent.bytes.size(), 57u);
    EXPECT_EQ(sent.bytes[0], 0) << "connected-user kind";
    // The message is addressed to the other member alone; the host, member 0, doesn't send to
    // itself.
    EXPECT_EQ(sent.members, std::vector<int32_t>{1});
    EXPECT_EQ(sent.delivery, PANetSession::kReliableInOrder);
    const paConnectedUserEvent e = paConnectedUserEvent::readFrom(sent.bytes.data() + 1);
    // Type 2 carries the state of one user. Type 1, used further down, says that a member has
    // left.
    EXPECT_EQ(e.type, 2);
    EXPECT_EQ(e.memberId, 0);
    EXPECT_EQ(e.state, 3u);
    EXPECT_EQ(e.userId, local.userId);
    EXPECT_TRUE(e.userId.isValid());

    updateBoth();
    EXPECT_TRUE(hostSide.changed());
    ASSERT_EQ(hostSide.remoteUsers().size(), 1u);
    EXPECT_EQ(hostSide.remoteUsers()[0].memberId, 1);
    ASSERT_EQ(clientSide.remoteUsers().size(), 1u);
    EXPECT_EQ(clientSide.remoteUsers()[0].memberId, 0);
    EXPECT_EQ(clientSide.remoteUsers()[0].userId, local.userId);

    // The flag describes the latest update and not the time since someone last looked: an update
    // that finds nothing new lowers it again, so a caller has to check it after each one.
    hostSide.update(0.016f);
    EXPECT_FALSE(hostSide.changed()) << "nothing new";

    // One blank record is put in first to show that the copies don't clear the target. With one
    // remote and one local user the size becomes 1 + 1 + 1 = 3, in the order of the two calls.
    std::vector<CConnectedUserState> copied{CConnectedUserState{}};
    hostSide.copyRemoteUsers(&copied);
    hostSide.copyLocalUsers(&copied);
    ASSERT_EQ(copied.size(), 3u) << "appended after what was there";
    EXPECT_EQ(copied[1], hostSide.remoteUsers()[0]);
    EXPECT_EQ(copied[2], hostSide.localUsers()[0]);
}

TEST_F(ConnectedUsers, AMessageIsTheSendersWhateverMemberItNames)
{
    attachBoth();
    // The message claims member 5 but comes from member 1. The sender's number wins, while the
    // controller, 2, is taken from the message as it stands.
    fromClient(userMessage(2, 5, 2, 3, 77));
    ASSERT_EQ(hostSide.remoteUsers().size(), 1u);
    EXPECT_EQ(hostSide.remoteUsers()[0].memberId, 1);
    EXPECT_EQ(hostSide.remoteUsers()[0].controllerIndex, 2);
    // A "member left" for another member only reaches the sender's own users.
    onlinetest::deliver(pair.host, userMessage(2, 1, 3, 3, 78), 0);
    // Before this message the host lists one user of member 1 and one of member 0. The message
    // comes from member 1 and names member 0, so if the named member counted, the wrong user would
    // go. What remains is member 0's.
    fromClient(userMessage(1, 0, 0, 0, 0));
    ASSERT_EQ(hostSide.remoteUsers().size(), 1u);
    EXPECT_EQ(hostSide.remoteUsers()[0].memberId, 0);
}

TEST_F(ConnectedUsers, TheRemoteListNeverExceedsWhatTheOtherMachinesCanHave)
{
    attachBoth();
    ASSERT_EQ(hostSide.remoteCapacity(), 4);
    // Each controller number makes a different user, so twelve are offered for four places.
    // Controllers 0 to 3 are listed and 4 to 11 are dropped without pushing out an earlier one.
    for (int32_t controller = 0; controller < 12; ++controller)
        fromClient(userMessage(2, 1, controller, 3, 200 + controller));
    EXPECT_EQ(hostSide.remoteUsers().size(), 4u);
    // A listed user still changes.
    fromClient(userMessage(2, 1, 3, 0x1f, 203));
    // Controller 3 was the fourth to arrive and sits at index 3. The new word 0x1f still has the
    // signed-in bit, so the entry is overwritten whole. That needs no free place and therefore
    // works on a full list.
    EXPECT_EQ(hostSide.remoteUsers()[3].state.word, 0x1fu);
}

TEST_F(ConnectedUsers, ShortMessagesAndOtherKindsAreIgnored)
{
    attachBoth();
    std::vector<uint8_t> shortened = userMessage(2, 1, 0, 3, 5);
    // This leaves 56 of the 57 bytes, so a message one byte short is already refused.
    shortened.pop_back();
    std::vector<uint8_t> voice = userMessage(2, 1, 0, 3, 5);
    // The rest of the message stays valid, so the kind byte alone must cause it to be ignored.
    voice[0] = 1;
    // The last two cases are an empty message and a lone byte 0, which is the right kind with no
    // event behind it. The length has to be checked before either the kind or the event is read.
    for (const auto& bytes : {shortened, voice, std::vector<uint8_t>{}, std::vector<uint8_t>{0}}) {
        onlinetest::deliver(pair.host, bytes, 1);
        hostSide.update(0.016f);
        EXPECT_FALSE(hostSide.changed());
        EXPECT_TRUE(hostSide.remoteUsers().empty());
    }
    // Longer than the event is accepted (the padding and beyond are ignored).
    std::vector<uint8_t> longer = userMessage(2, 1, 0, 3, 5);
    // The first 57 bytes remain a valid event and the 23 added ones are filled with 0xee, which
    // would show up as a wrong user if they were read.
    longer.resize(80, 0xee);
    fromClient(longer);
    EXPECT_EQ(hostSide.remoteUsers().size(), 1u);
}

TEST_F(ConnectedUsers, RemoteStatesApplyAsTheirSignInBitsSay)
{
    attachBoth();
    // The steps build on one another in a single tracker, so their order matters. Controller 1 is
    // refused, added and overwritten, controller 2 joins it, then controller 1 is removed, giving
    // sizes 0, 1, 1, 2, 1, 1.
    const struct {
        const char* name;
        int32_t controller;
        uint32_t state;
        size_t remoteAfter;
    } steps[] = {
        {"online bit without signed in, unknown user: dropped", 1, 2, 0},
        {"signed in: added", 1, 3, 1},
        {"online bit alone for a known user: overwritten", 1, 2, 1},
        {"another controller: added", 2, 1, 2},
        {"signed out: removed", 1, 0, 1},
        {"signed out for an unknown user: nothing", 3, 0, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        fromClient(userMessage(2, 1, s.controller, s.state, 300 + s.controller));
        // The flag goes up for a well-formed message even when the list stays as it was, as in the
        // first and last steps. It means that something arrived, not that the list differs.
        EXPECT_TRUE(hostSide.changed());
        EXPECT_EQ(hostSide.remoteUsers().size(), s.remoteAfter);
    }
    // Controller 2 is the one user left, so it is now at index 0. Its state goes from 1 to 2:
    // losing the signed-in bit while the online bit is set doesn't remove a listed user, only
    // state 0 did.
    fromClient(userMessage(2, 1, 2, 2, 302));
    EXPECT_EQ(hostSide.remoteUsers()[0].state.word, 2u);
}

TEST_F(ConnectedUsers, AMemberLeavingTakesAllOfItsUsersAlsoNeighbours)
{
    // Three machines' worth: a constants of its own.
    class ThreeMachines final : public CIGameConstants {
    public:
        uint32_t getGameId() const override { return 1; }
        uint32_t getTitleId() const override { return 1; }
        // Two other machines are needed here, so that one member can leave while another member's
        // users stay.
        int32_t getMachinesPerSession() const override { return 3; }
        int32_t maxLocalPlayers() const override { return 4; }
        uint64_t getFacebookApplicationId() const override { return 0; }
        int32_t getMinimumAge() const override { return 0; }
        const char* getServiceConfigurationId() const override { return ""; }
        const char* getFurtherText() const override { return ""; }
    } three;
    CConnectedUserTracker tracker(three);
    // The joined pair knows only members 0 and 1, so the third machine has to be made present by
    // hand before the tracker attaches.
    pair.host.setPresent(2, true);
    tracker.attach(&pair.host);
    // Member 1's users land at positions 0, 1 and 3, with member 2's between them. A removal loop
    // that steps forward after erasing position 0 would skip its neighbour, and this order would
    // catch it.
    for (auto [member, controller] : std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {1, 1}, {2, 0}, {1, 2}})
        onlinetest::deliver(pair.host, userMessage(2, member, controller, 3, 400 + controller), member);
    tracker.update(0.016f);
    ASSERT_EQ(tracker.remoteUsers().size(), 4u);
    // Queueing alone tells nobody. The session's update announces the departure and the tracker's
    // update then applies it, so both must run, in this order.
    pair.host.queueLeft(1);
    pair.host.update(0.016f);
    tracker.update(0.016f);
    EXPECT_TRUE(tracker.changed());
    ASSERT_EQ(tracker.remoteUsers().size(), 1u);
    EXPECT_EQ(tracker.remoteUsers()[0].memberId, 2);
}

TEST_F(ConnectedUsers, AJoiningMemberIsSentTheLocalUsersAsTheyAreNow)
{
    attachBoth();
    // Logging off takes away the online bit alone: the state goes from 3 to 1. The user is still
    // signed in and therefore stays in the local list.
    plat::steam::testing::setLoggedOn(false);
    hostSide.update(0.016f);
    EXPECT_TRUE(hostSide.changed());
    ASSERT_EQ(hostSide.localUsers().size(), 1u);
    EXPECT_EQ(hostSide.localUsers()[0].state.word, 1u) << "the stored state follows the change";
    ASSERT_EQ(pair.host.sent.size(), 2u);
    EXPECT_EQ(paConnectedUserEvent::readFrom(pair.host.sent[1].bytes.data() + 1).state, 1u);

    // Nothing has changed since the last send, yet the joining member gets a message of its own.
    // It carries state 1; a copy kept from attach would still say 3.
    pair.host.queueJoined(1);
    pair.host.update(0.016f);
    hostSide.update(0.016f);
    ASSERT_EQ(pair.host.sent.size(), 3u);
    EXPECT_EQ(paConnectedUserEvent::readFrom(pair.host.sent[2].bytes.data() + 1).state, 1u);
}

TEST_F(ConnectedUsers, WhileFrozenNoNewUserJoinsButListedUsersStillChange)
{
    // Freezing has to come before attach, because attach is what would otherwise list and send the
    // signed-in user.
    hostSide.freeze();
    hostSide.attach(&pair.host);
    EXPECT_TRUE(hostSide.localUsers().empty()) << "frozen: the signed-in user waits";
    EXPECT_TRUE(pair.host.sent.empty());
    // Unfreezing catches up by itself: the waiting user is listed and sent before any update runs.
    hostSide.unfreeze();
    ASSERT_EQ(hostSide.localUsers().size(), 1u);
    ASSERT_EQ(pair.host.sent.size(), 1u);

    hostSide.freeze();
    plat::steam::testing::setLoggedOn(false);
    hostSide.update(0.016f);
    ASSERT_EQ(pair.host.sent.size(), 2u) << "a listed user's change is sent while frozen";
    EXPECT_EQ(paConnectedUserEvent::readFrom(pair.host.sent[1].bytes.data() + 1).state, 1u);
}

TEST_F(ConnectedUsers, NobodyToSendToSendsNothing)
{
    // No other member is present in this session. The user is still recorded locally, so having
    // nobody to send to must not stop the tracking itself.
    sessiontest::FakeSession alone(PANetSession::kRoleHost, 0, nullptr);
    hostSide.attach(&alone);
    EXPECT_EQ(hostSide.localUsers().size(), 1u);
    EXPECT_TRUE(alone.sent.empty());
}

TEST_F(ConnectedUsers, DetachForgetsEverythingAndLeavesTheSession)
{
    attachBoth();
    updateBoth();
    // Attach puts the tracker on the session's listener list. Detach must take it off again, or
    // the session would go on calling a tracker that has forgotten it.
    ASSERT_EQ(pair.host.listenerList().count(), 1);
    hostSide.detach();
    EXPECT_FALSE(hostSide.isAttached());
    EXPECT_EQ(hostSide.localMemberId(), -1);
    EXPECT_TRUE(hostSide.localUsers().empty());
    EXPECT_TRUE(hostSide.remoteUsers().empty());
    EXPECT_EQ(pair.host.listenerList().count(), 0);
    onlinetest::deliver(pair.host, userMessage(2, 1, 0, 3, 1), 1);
    hostSide.update(0.016f);
    EXPECT_FALSE(hostSide.changed()) << "detached: no updates";
}

TEST_F(ConnectedUsers, ASessionThatEndsFirstLeavesTheTrackerSafe)
{
    // The test owns the session through a pointer so that it can destroy it while the tracker is
    // attached. A second member is present, so a send would have had a recipient.
    auto session = std::make_unique<sessiontest::FakeSession>(PANetSession::kRoleHost, 0, nullptr);
    session->setPresent(1, true);
    hostSide.attach(session.get());
    session.reset();
    // This forces a local change, and with it an attempt to send, at a time when the session no
    // longer exists. Detach afterwards must not reach for the session either.
    plat::steam::testing::setLoggedOn(false);
    hostSide.update(0.016f); // sends to no one
    EXPECT_TRUE(hostSide.changed());
    hostSide.detach();
}

class ConnectedUsersLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CConnectedUserStateRegistration);
    }
};

TEST_F(ConnectedUsersLua, RecordsReadAndCompare)
{
    const CConnectedUserState a{1, 2, UserId::fromPlatformId(9), SignInState{3}};
    CConnectedUserState b = a;
    luaPushValue(L, a);
    lua_setglobal(L, "a");
    luaPushValue(L, b);
    lua_setglobal(L, "b");
    // The script's b was pushed before this change and still equals a afterwards, so a push copies
    // the record. Only c sees the new state, 1 instead of 3.
    b.state.word = 1;
    luaPushValue(L, b);
    lua_setglobal(L, "c");
    // runLua returns an empty string when the script ends without an error; a failed assert comes
    // back as text and is shown by the comparison.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(a.MemberId == 1 and a.ControllerIndex == 2)
        assert(a.State:signedInOnline() and a.UserId:isValid())
        assert(a == b and a ~= c)
        assert(not pcall(function() a.MemberId = 4 end), "read-only")
    )"),
              "");
}

} // namespace
