// The session connector's LAN operations end to end on loopback sockets, two
// connectors standing for two machines: a host is found through the
// broadcast, joined with the found info, admitted, and both sessions trade
// messages and hear each other join and leave until they are disposed; then
// the same from a script through the connector's Lua classes.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CPANetSessionHandle.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionEventListener.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/CSessionSettings.h"
#include "engine/panet/lan/PANetSocketJoinRequest.h"
#include "engine/panet/lan/PANetSocketMemberInfo.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "tests/engine/panet/connector/fake_session.h"
#include "tests/engine/panet/lan/lan_join_fixture.h"
#include "tests/engine/panet/lan/lan_session_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/port_offset.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kLanConnectorGameId = 0x00C0FFEE;

// Two machines, each with its connector.
class LanJoinConnector : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here makes the test body be skipped, so no LAN call is made without a
        // claimed offset.
        ASSERT_NE(tvtest::claimPortOffset(), 0) << "no port offset was free";
        hostSide->setGameId(kLanConnectorGameId);
        joinSide->setGameId(kLanConnectorGameId);
        matching.weatherType = 3;
        matching.tournamentId = 99;
    }

    // Both machines' frames, no time passing, until pred holds.
    template <class Pred>
    bool runUntil(Pred pred)
    {
        // The predicate runs after both updates of a pass and may run many times, so what it
        // collects has to be kept outside it. A false result means that the wait gave up.
        return tvtest::waitUntil([&] {
            hostSide->update(0.0f);
            joinSide->update(0.0f);
            return pred();
        });
    }
    int32_t stateOf(CSessionConnector& connector, int32_t id)
    {
        PANetSessionCall* call = connector.findSession(id);
        // An unknown or removed call gives -1, which also differs from kRunningTask. That is why a
        // wait for the task to end is followed by a check of the state it ended in.
        return call ? call->state : -1;
    }

    // Declared before the connectors so that it is destroyed after them: their destructors still
    // run with the instant sleeps in place.
    sessiontest::InstantSleeps sleeps;
    CSessionMatchingInfo matching;
    std::unique_ptr<CSessionConnector> hostSide = std::make_unique<CSessionConnector>();
    std::unique_ptr<CSessionConnector> joinSide = std::make_unique<CSessionConnector>();
};

TEST_F(LanJoinConnector, HostFindJoinTalkAndLeave)
{
    const int32_t hostId = hostSide->hostLanSession(nullptr, 0, matching);
    ASSERT_TRUE(runUntil([&] { return stateOf(*hostSide, hostId) != PANetSessionCall::kRunningTask; }));
    ASSERT_EQ(stateOf(*hostSide, hostId), PANetSessionCall::kLive);
    // The handle keeps the connector and the id, not the session, so it can still be asked for its
    // state after the call has been removed.
    CPANetSessionHandle hostHandle(hostSide.get(), hostId);
    EXPECT_STREQ(hostHandle.getSessionState(), "ready");
    PANetSession* host = hostHandle.getSession();
    lantest::LanTestListener hostHeard;
    host->addListener(&hostHeard);

    // The finder's broadcast reaches the host, whose 906-byte reply carries
    // its settings record.
    int32_t finderId = 0;
    PANetSessionFinder* finder = joinSide->findLanSessions(&finderId, nullptr, 0);
    ASSERT_NE(finder, nullptr);
    ASSERT_EQ(finder->getStatus(), PANetSessionFinder::kSearching);
    ASSERT_TRUE(runUntil([&] { return finder->sessionCount() == 1; })) << "the host never answered";
    std::unique_ptr<PANetSessionInfo> found(finder->getSessionInfo(0));
    // The expected record is rebuilt from the same inputs the host used. Because the whole struct
    // is compared, padding bytes count as well as fields.
    const CSessionSettings settings = makeSessionSettings(makeLanSessionMember(), matching);
    EXPECT_EQ(std::memcmp(found->getData(), &settings, sizeof(settings)), 0)
        << "the settings record, its padding zero";
    EXPECT_EQ(found->getSessionId(), host->getSessionId());
    joinSide->disposeSessionFinder(finderId);
    // Disposing the finder does not remove it at once; an update that carries enough time does.
    // From here on the finder pointer is dead, while found is the test's own object and stays
    // valid.
    joinSide->update(4.0f); // the window ends; the finder goes
    EXPECT_EQ(joinSide->finderCount(), 0);

    // The join asks; the host's script would look at the request and admit it.
    const int32_t joinId = joinSide->joinLanSession(nullptr, 0, found.get());
    found.reset(); // the task keeps what it needs
    CPANetSessionHandle joinHandle(joinSide.get(), joinId);
    EXPECT_STREQ(joinHandle.getSessionState(), "constructing");
    ASSERT_TRUE(runUntil([&] { return host->getPendingMember() != nullptr; }));
    PANetSessionMemberInfo* pending = host->getPendingMember();
    // The joiner's data is compared with the start of the host's settings record. This works
    // because that record begins with the host's member record, and both sides run on one computer
    // and so have the same name.
    EXPECT_EQ(std::memcmp(pending->getData(), &settings, CSessionMember::kNameBytes), 0)
        << "the joiner's member record starts with the computer's name";
    // The host is member 0, so the first joiner becomes 1. The ids in the messages and events
    // below follow from this.
    EXPECT_EQ(host->acceptPendingMember(pending), 1);
    ASSERT_TRUE(runUntil([&] { return stateOf(*joinSide, joinId) != PANetSessionCall::kRunningTask; }));
    ASSERT_STREQ(joinHandle.getSessionState(), "ready");
    PANetSession* client = joinHandle.getSession();
    lantest::LanTestListener clientHeard;
    client->addListener(&clientHeard);
    EXPECT_EQ(client->getLocalDeviceId(), 1);
    EXPECT_EQ(host->getMemberCount(), 2);
    EXPECT_EQ(client->getMemberCount(), 2);

    // Messages both ways, reliable and in order.
    const int32_t toClient[] = {1}, toHost[] = {0};
    // The lengths leave out the terminating zero: "from host" is 9 bytes and "from client" is 11.
    ASSERT_TRUE(host->sendToMembers("from host", 9, toClient, 1, PANetSession::kReliableInOrder));
    ASSERT_TRUE(client->sendToMembers("from client", 11, toHost, 1, PANetSession::kReliableInOrder));
    std::string atHost, atClient;
    // Draining takes messages out of the sessions, so the text is gathered outside the predicate
    // over as many passes as it needs. The drain also takes in the host's member announcements, so
    // the client's "joined 0" is waited for in the same loop.
    ASSERT_TRUE(runUntil([&] {
        for (const lantest::LanReceived& m : lantest::lanDrain(static_cast<PANetSocketSession&>(*host)))
            atHost += std::string(m.bytes.begin(), m.bytes.end()) + " from " + std::to_string(m.from);
        for (const lantest::LanReceived& m : lantest::lanDrain(static_cast<PANetSocketSession&>(*client)))
            atClient += std::string(m.bytes.begin(), m.bytes.end()) + " from " + std::to_string(m.from);
        return !atHost.empty() && !atClient.empty() && clientHeard.has("joined 0");
    }));
    // The text is appended to, so a message delivered twice before the loop ends would make it
    // longer and fail the comparison.
    EXPECT_EQ(atHost, "from client from 1");
    EXPECT_EQ(atClient, "from host from 0");
    EXPECT_TRUE(hostHeard.has("joined 1"));

    // The joiner leaves: the host hears it go; then the host closes too.
    joinHandle.dispose();
    // Both ends are waited for, since the joiner's call can be gone before the host has heard of
    // it. Once the call is removed, client must not be used.
    ASSERT_TRUE(runUntil([&] { return joinSide->callCount() == 0 && hostHeard.has("left 1"); }));
    EXPECT_EQ(host->getMemberCount(), 1);
    // The listener is taken off while the host session still exists; after the dispose below, host
    // is no longer good to call.
    host->removeListener(&hostHeard);
    hostHandle.dispose();
    ASSERT_TRUE(runUntil([&] { return hostSide->callCount() == 0; }));
    EXPECT_STREQ(hostHandle.getSessionState(), "invalid");
}

TEST_F(LanJoinConnector, HostWhosePortIsTakenEverywhereFailsWithTheSocketError)
{
    // A second host on the machine takes the next address...
    const int32_t first = hostSide->hostLanSession(nullptr, 0, matching);
    const int32_t second = joinSide->hostLanSession(nullptr, 0, matching);
    ASSERT_TRUE(runUntil([&] {
        return stateOf(*hostSide, first) == PANetSessionCall::kLive && stateOf(*joinSide, second) == PANetSessionCall::kLive;
    }));
    EXPECT_EQ(hostSide->findSession(first)->session->getSessionId(), lantest::lanTestIp(127, 0, 0, 2));
    EXPECT_EQ(joinSide->findSession(second)->session->getSessionId(), lantest::lanTestIp(127, 0, 0, 3));
    // ...and with the hosts' port taken on every address, the host binds
    // any address, which the taken ports refuse: the call fails with the
    // socket's error.
    lanjointest::LanFakePeer takers[2];
    ASSERT_TRUE(takers[0].open(lantest::lanTestIp(127, 0, 0, 4), paLan::kHostPort));
    ASSERT_TRUE(takers[1].open(lantest::lanTestIp(127, 0, 0, 5), paLan::kHostPort));
    const int32_t third = joinSide->hostLanSession(nullptr, 0, matching);
    joinSide->update(0.0f);
    // A single update is enough for the bind to fail. The failed call stays in the connector,
    // which is what lets its error be read below.
    ASSERT_EQ(stateOf(*joinSide, third), PANetSessionCall::kFailed);
    EXPECT_EQ(joinSide->findSession(third)->lastError.errorCode, uint32_t(NET_NETWORK_CONFIGURATION_ERROR));
    EXPECT_EQ(joinSide->findSession(third)->lastError.nativeErrorCode, 10048u);
    // The one block left belongs to the second host's live session. The first host's block is in
    // the other connector's pool and does not count here.
    EXPECT_EQ(joinSide->sessionPool().inUse, 1) << "the failed host gave its block back";
}

TEST_F(LanJoinConnector, CancelledJoinEndsAndFreesItsPort)
{
    // A host address where nobody answers: the join keeps asking until disposed.
    PANetSocketSessionInfo silent;
    silent.setHost(PANetSocketAddress::make(lantest::lanTestIp(127, 0, 0, 2), paLan::kHostPort), UserId());
    const int32_t first = joinSide->joinLanSession(nullptr, 0, &silent);
    joinSide->update(0.1f);
    ASSERT_EQ(stateOf(*joinSide, first), PANetSessionCall::kRunningTask);
    // Disposing a running join only asks for the end; the update after it closes the call and
    // removes it.
    joinSide->disposeSession(first);
    joinSide->update(0.1f);
    EXPECT_EQ(joinSide->callCount(), 0) << "a cancelled join without a session is closed and removed";
    // Its port 1001 is free again for the next join.
    const int32_t second = joinSide->joinLanSession(nullptr, 0, &silent);
    joinSide->update(0.1f);
    ASSERT_EQ(stateOf(*joinSide, second), PANetSessionCall::kRunningTask);
    // The connector holds the task by its base type. The cast gets at the join request's socket,
    // and gives null if the join was run by some other kind of task.
    auto* task = dynamic_cast<PANetSocketJoinRequest*>(joinSide->findSession(second)->task);
    ASSERT_NE(task, nullptr);
    PANetSocketAddress bound;
    ASSERT_TRUE(const_cast<PANetSocket&>(task->socket()).GetLocalAddress(&bound));
    // The exact address and port are compared, so a second join that had to bind elsewhere because
    // the first socket was still open would fail here.
    EXPECT_TRUE(bound == PANetSocketAddress::make(lantest::lanTestIp(127, 0, 0, 2), paLan::kClientPort));
}

// The same from a script: it reads the finder, accepts the request and hears
// the members through listeners registered with handles.
class LanJoinConnectorLua : public LanJoinConnector {
protected:
    void SetUp() override
    {
        LanJoinConnector::SetUp();
        L = tvtest::openLuaState([](paLuaTableScope& scope) {
            luaRunClassRegistration(scope, g_CSessionEventListenerRegistration);
            luaRunClassRegistration(scope, g_PANetSessionFinderRegistration);
            luaRunClassRegistration(scope, g_PANetSessionInfoRegistration);
        });
        // The script gets plain pointers to the connectors, which the fixture goes on owning, so
        // the Lua state has to be closed before they are destroyed.
        luaPushValue<CSessionConnector*>(L, hostSide.get());
        lua_setglobal(L, "hostSide");
        luaPushValue<CSessionConnector*>(L, joinSide.get());
        lua_setglobal(L, "joinSide");
    }
    void TearDown() override
    {
        // The state goes first because its globals point at the handles. The handles go next, and
        // the connectors they refer to last, as members of the base fixture.
        tvtest::closeLuaState(L);
        hostHandle.reset();
        joinHandle.reset();
    }
    // Runs a script step (an expression) through both machines' frames until it answers true.
    ::testing::AssertionResult scriptUntil(const char* expression)
    {
        // Kept outside the loop so that a timeout can report what the script answered last.
        std::string last;
        if (tvtest::waitUntil([&] {
                hostSide->update(0.0f);
                joinSide->update(0.0f);
                // What a game's connections do each frame: receive, which
                // also takes in the host's member announcements.
                for (CPANetSessionHandle* handle : {hostHandle.get(), joinHandle.get()})
                    if (PANetSession* session = handle ? handle->getSession() : nullptr)
                        lantest::lanDrain(static_cast<PANetSocketSession&>(*session));
                // The expression is evaluated on each pass, so it must bear being repeated. The
                // script's functions use flags such as hostRegistered to do their one-time work
                // once.
                last = tvtest::evalLua(L, expression);
                return last == "true";
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << expression << " answered " << last;
    }
    void pushHandle(std::unique_ptr<CPANetSessionHandle>& handle, CSessionConnector* connector, int32_t id,
                    const char* name)
    {
        // The fixture owns the handle and the script sees only a pointer to it under the given
        // name.
        handle = std::make_unique<CPANetSessionHandle>(connector, id);
        luaPushValue<CPANetSessionHandle*>(L, handle.get());
        lua_setglobal(L, name);
    }

    lua_State* L = nullptr;
    std::unique_ptr<CPANetSessionHandle> hostHandle, joinHandle;
};

TEST_F(LanJoinConnectorLua, SmokeScript)
{
    // Starting LAN calls is native only; everything after is the script's.
    pushHandle(hostHandle, hostSide.get(), hostSide->hostLanSession(nullptr, 0, matching), "hostHandle");
    int32_t finderId = 0;
    joinSide->findLanSessions(&finderId, nullptr, 0);
    lua_pushinteger(L, finderId);
    lua_setglobal(L, "finderId");
    // An empty answer means that the script ran without an error. hostReady answers false until
    // the session is ready, then registers the listener once and answers true on every later pass.
    ASSERT_EQ(tvtest::runLua(L, R"(
        heard = {}
        hostListener = native.CSessionEventListener()
        hostListener.onMemberJoined = function(m) heard[#heard + 1] = "host heard joined " .. m end
        hostListener.onMemberLeft = function(m) heard[#heard + 1] = "host heard left " .. m end
        finder = joinSide:getSessionFinder(finderId)
        assert(finder.status == "searching" and finder.error == nil)
        function hostReady()
            if hostHandle:getSessionState() ~= "ready" then return false end
            if not hostRegistered then hostListener:register(hostSide, hostHandle) hostRegistered = true end
            return true
        end
    )"),
              "");
    // The listener is registered as part of this wait, before the join is started, so the host's
    // script cannot miss the joiner's arrival.
    ASSERT_TRUE(scriptUntil("hostReady() and finder:sessionCount() == 1"));
    // Indexes start at 1 in the script, where the native call starts at 0: the single result is 1,
    // and 2 gives nil.
    ASSERT_EQ(tvtest::runLua(L, R"(
        found = finder:getSessionInfo(1)
        assert(found:getSessionId():toNumber() == hostHandle:getSession():getSessionId():toNumber())
        assert(finder:getSessionInfo(2) == nil)
    )"),
              "");
    // This points at the object held by the script's global, so it has to be used before the next
    // script disposes found.
    PANetSessionInfo* found = tvtest::globalObject<PANetSessionInfo>(L, "found");
    ASSERT_NE(found, nullptr);
    pushHandle(joinHandle, joinSide.get(), joinSide->joinLanSession(nullptr, 0, found), "joinHandle");
    // Each call to admit moves the join on by what is possible: it accepts a waiting request,
    // answers false until the joiner is ready, then registers the joiner's listener once. The
    // request is admitted only because the script keeps being asked.
    ASSERT_EQ(tvtest::runLua(L, R"(
        found:dispose()
        joinListener = native.CSessionEventListener()
        joinListener.onMemberJoined = function(m) heard[#heard + 1] = "joiner heard joined " .. m end
        joinListener.onSessionControlLost = function(reason) heard[#heard + 1] = "joiner lost " .. reason end
        assert(joinHandle:getSessionState() == "constructing")
        function admit()
            local host = hostHandle:getSession()
            local pending = host:getPendingMemberInfo()
            if pending then assert(host:acceptPendingMember(pending) == 1) end
            if joinHandle:getSessionState() ~= "ready" then return false end
            if not joinRegistered then joinListener:register(joinSide, joinHandle) joinRegistered = true end
            return true
        end
        function has(text)
            for _, h in ipairs(heard) do if h == text then return true end end
            return false
        end
    )"),
              "");
    ASSERT_TRUE(scriptUntil("admit() and has('host heard joined 1') and has('joiner heard joined 0')"))
        << tvtest::evalLua(L, "table.concat(heard, ', ')");
    ASSERT_EQ(tvtest::runLua(L, R"(
        local host, client = hostHandle:getSession(), joinHandle:getSession()
        assert(host:isHost() and not client:isHost())
        assert(host:getMemberCount() == 2 and client:getMemberCount() == 2)
        joinHandle:dispose()
    )"),
              "");
    // The wait covers both sides: the host has heard the joiner go, and the joiner's connector has
    // removed its call.
    ASSERT_TRUE(scriptUntil("has('host heard left 1') and joinHandle:getSessionState() == 'invalid'"));
    // The joiner's own listener is told of the close, with the reason as text. This is checked
    // only once the handle is invalid, when the closing is over.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(has("joiner lost Finalising"), "the closing session tells its listeners")
        hostHandle:dispose()
    )"),
              "");
    ASSERT_TRUE(scriptUntil("hostHandle:getSessionState() == 'invalid'"));
}

} // namespace
