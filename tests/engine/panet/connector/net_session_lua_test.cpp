// The session classes scripts see: CPANetSession's texts for join states and
// refusals, its pending-request check and its statistics table; finders'
// status texts and their infos; a member id outside 0..255 or a record that
// is not the pending request is a Lua error.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/session/PANetSessionInfo.h"
#include "tests/engine/panet/connector/fake_session.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the script bindings of sessions and finders against in-memory fakes, so each Lua call can
// be checked from both sides. The fixture hosts one LAN session, updates the connector until the
// session exists, then publishes both as the Lua globals "session" and "connector". The tests run
// short scripts on these globals, then read the fake's fields in C++ to see what arrived. Several
// scripts keep a record or object past its end and expect a Lua error from it.
class NetSessionLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CSessionConnectorRegistration);
        luaRunClassRegistration(scope, g_CPANetSessionRegistration);
    }
    void SetUp() override
    {
        tvtest::LuaStateTest::SetUp();
        id = connector->hostLanSession(nullptr, 0, CSessionMatchingInfo());
        // Hosting only starts a task. The call has a session to fetch after this update has made
        // it live, so the lookup below must come later.
        connector->update(0.016f);
        // The cast holds because the connector was built over the fake operations, which make the
        // LAN sessions here.
        session = static_cast<sessiontest::FakeSession*>(connector->findSession(id)->session);
        luaPushValue<PANetSession*>(L, session);
        lua_setglobal(L, "session");
        luaPushValue<CSessionConnector*>(L, connector.get());
        lua_setglobal(L, "connector");
    }
    void TearDown() override
    {
        // The base teardown runs first, while the session and connector that the Lua globals refer
        // to still exist.
        tvtest::LuaStateTest::TearDown();
        connector.reset();
    }

    sessiontest::InstantSleeps sleeps;
    // Declared before the connector, which keeps its address: members are destroyed in reverse
    // order, so the operations outlive the connector that uses them.
    sessiontest::FakeSessionOperations lan;
    std::unique_ptr<CSessionConnector> connector = std::make_unique<CSessionConnector>(&lan);
    sessiontest::FakeSession* session = nullptr;
    int32_t id = -1;
};

TEST_F(NetSessionLua, JoinStatesAndRefusalsByText)
{
    // "joinable" and "closed" both give reason 0, so only the flag tells them apart. That is why
    // each row checks both fields.
    const struct {
        const char* text;
        bool joinable;
        int32_t reason;
    } states[] = {{"joinable", true, 0}, {"full", false, 1}, {"inprogress", false, 2}, {"closed", false, 0}};
    for (const auto& row : states) {
        ASSERT_EQ(tvtest::runLua(L, std::string("session:setJoinState('") + row.text + "')"), "") << row.text;
        EXPECT_EQ(session->joinable, row.joinable) << row.text;
        EXPECT_EQ(session->rejectReasonSet, row.reason) << row.text;
    }
    const struct {
        const char* text;
        int32_t reason;
    } refusals[] = {{"full", 1}, {"started", 2}, {"invalid", 3}, {"nat", 4}, {"other", 0}};
    for (const auto& row : refusals) {
        // Rejecting uses the request up, so each row needs a new one.
        session->addPendingRequest(42);
        // The script keeps p after the rejection and tries to accept it. The call must raise an
        // error, because p no longer matches a pending request.
        ASSERT_EQ(tvtest::runLua(L, std::string(R"(
            local p = session:getPendingMemberInfo()
            assert(p ~= nil)
            session:rejectPendingMember(p, ')") + row.text + R"(')
            assert(session:getPendingMemberInfo() == nil)
            assert(not pcall(session.acceptPendingMember, session, p), "a consumed request is gone")
        )"),
                  "")
            << row.text;
        EXPECT_EQ(session->lastRejectReason, row.reason) << row.text;
    }
}

TEST_F(NetSessionLua, MembersPendingRequestsAndStats)
{
    // This request becomes member 1 when the script accepts it, since the host already holds id 0.
    session->addPendingRequest(7);
    session->setStat(PANetSession::kStatSendReliable, 12, 3400);
    // A negative count checks that the sign survives the conversion: -1 must reach the script as
    // the string "-1".
    session->setStat(PANetSession::kStatReceiveThroughput, -1, 99);
    // Ids 256 and -1 lie just outside the range and raise errors, while 1 is in range but not yet
    // taken, so it gives nil. Member 0 is a real member record, yet accepting it fails because it
    // is not the pending request. Two statistics with a count and a byte field each make the 4
    // entries, so the loop over the table proves that nothing else is in it.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(session:isHost() and session:getHostDeviceId() == 0)
        assert(session:getMemberCount() == 1)
        assert(session:getMember(0) ~= nil and session:getMember(1) == nil)
        local ok, err = pcall(session.getMember, session, 256)
        assert(not ok and err:find("0 to 255"), err)
        ok, err = pcall(session.setLagProbing, session, -1, true)
        assert(not ok and err:find("0 to 255"), err)
        session:setLagProbing(0, true)
        assert(session:getLastRoundtripTime(0) == 0.25)
        ok, err = pcall(session.acceptPendingMember, session, session:getMember(0))
        assert(not ok and err:find("pending join request"), err)
        assert(session:acceptPendingMember(session:getPendingMemberInfo()) == 1)
        assert(session:getMemberCount() == 2)
        local stats = session:getSessionStats()
        assert(stats.sendReliableCount == "12" and stats.sendReliableBytes == "3400")
        assert(stats.receiveThroughputCount == "-1" and stats.receiveThroughputBytes == "99")
        local n = 0
        for _ in pairs(stats) do n = n + 1 end
        assert(n == 4, n)
        session:startGame()
    )"),
              "");
    EXPECT_TRUE(session->lagProbing[0]);
    EXPECT_EQ(session->acceptedCount, 1);
    EXPECT_TRUE(session->gameStarted);
    // The number needs more than 32 bits, so an id cut to 32 bits on its way to Lua would fail
    // here.
    EXPECT_EQ(tvtest::evalLua(L, "session:getSessionId():toNumber() == 0x1234567890"), "true");
}

TEST_F(NetSessionLua, ClosedSessionEndsItsUserdata)
{
    connector->disposeSession(id);
    // Disposal takes two updates: the first starts the close and the second destroys the session.
    // The Lua global still refers to it afterwards.
    connector->update(0.016f);
    connector->update(0.016f);
    const std::string error = tvtest::runLua(L, "session:getMemberCount()");
    EXPECT_NE(error, "") << "a destroyed session is an error in scripts";
}

TEST_F(NetSessionLua, FinderThroughTheConnector)
{
    auto* finder = new sessiontest::FakeResultFinder;
    int32_t finderId = 0;
    // The connector takes the finder over and writes its id to finderId. The raw pointer stays
    // usable in this test until the finder is disposed near the end, and the test must not delete
    // it.
    connector->adoptFinder(&finderId, finder);
    lua_pushinteger(L, finderId);
    lua_setglobal(L, "finderId");
    // Scripts count infos from 1, so with two sessions 1 and 2 are valid and 0 and 3 give nil. An
    // info may be disposed by the script, but a finder may not: its dispose raises an error that
    // names the connector's call. The finder goes into the global "keep" because the local f ends
    // with this chunk and later chunks need it.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local f = connector:getSessionFinder(finderId)
        assert(f.status == "searching" and f.error == nil)
        assert(f:sessionCount() == 2 and f:searchCycleCount() == 3)
        local info = f:getSessionInfo(2)
        assert(info:getSessionId():toNumber() == 101)
        assert(info.hostId ~= nil)
        info:dispose()
        assert(not pcall(info.getSessionId, info), "a disposed info is gone")
        assert(f:getSessionInfo(0) == nil and f:getSessionInfo(3) == nil)
        local ok, err = pcall(f.dispose, f)
        assert(not ok and err:find("disposeSessionFinder"), err)
        keep = f
    )"),
              "");
    // The last row is a status outside the four named ones, which must read as "idle".
    const struct {
        int32_t status;
        const char* text;
    } rows[] = {{0, "idle"}, {1, "initialising"}, {2, "searching"}, {3, "error"}, {9, "idle"}};
    for (const auto& row : rows) {
        finder->status = row.status;
        EXPECT_EQ(tvtest::evalLua(L, "keep.status"), row.text) << row.status;
    }
    // The loop left the status at 9, so there is no error to report. With kError set below, the
    // same field gives a record instead.
    EXPECT_EQ(tvtest::evalLua(L, "keep.error == nil"), "true") << "SUCCESS reads as nil";
    finder->status = PANetSessionFinder::kError;
    EXPECT_EQ(tvtest::evalLua(L, "keep.error.errorString"), "SOCKET_API_ERROR");
    // One update is enough here because the finder is in error and no longer searching, so nothing
    // delays its removal. The C++ pointer must not be used after this line.
    EXPECT_EQ(tvtest::runLua(L, "connector:disposeSessionFinder(finderId) connector:update(0)"), "");
    EXPECT_EQ(connector->finderCount(), 0);
    EXPECT_NE(tvtest::runLua(L, "return keep.status"), "") << "the destroyed finder's userdata is dead";
}

} // namespace
