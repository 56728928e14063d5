// The script's side of sessions: a CSessionEventListener registered through
// a handle hears joins, departures and the loss of the session as texts;
// handles and sessions answer their scripts, and what a script gives them
// wrongly is a Lua error.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CPANetSessionHandle.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionEventListener.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/session/PANetSession.h"
#include "tests/engine/panet/connector/fake_session.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs Lua scripts against a connector whose sessions are fakes, to check what a script's listener
// hears and which mistakes come back as Lua errors. SetUp hosts one session, updates once so that
// it is live, and publishes the connector and a handle to the session as Lua globals. The tests
// queue events on the fake session from C++, and a connector update then delivers them to the Lua
// callbacks. The callbacks record what they hear in Lua globals, so that a later script in the
// same state can check it.
class SessionEventsLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CSessionEventListenerRegistration);
    }
    void SetUp() override
    {
        tvtest::LuaStateTest::SetUp();
        id = connector->hostLanSession(nullptr, 0, CSessionMatchingInfo());
        // Hosting only starts the call; this update makes the session live, which session() and
        // the "ready" state need.
        connector->update(0.016f);
        handle = std::make_unique<CPANetSessionHandle>(connector.get(), id);
        luaPushValue<CSessionConnector*>(L, connector.get());
        lua_setglobal(L, "connector");
        luaPushValue<CPANetSessionHandle*>(L, handle.get());
        lua_setglobal(L, "handle");
    }
    void TearDown() override
    {
        // The Lua globals hold plain pointers to the handle and the connector, so the base tears
        // down first, while both still exist.
        tvtest::LuaStateTest::TearDown();
        handle.reset();
        connector.reset();
    }
    sessiontest::FakeSession* session() const
    {
        // Looks the call up at each use and checks nothing for null, so the call must still be
        // listed and have its session.
        return static_cast<sessiontest::FakeSession*>(connector->findSession(id)->session);
    }

    sessiontest::InstantSleeps sleeps;
    sessiontest::FakeSessionOperations lan;
    // Takes the address of lan and so is declared after it: members are destroyed in reverse
    // order, and lan outlives the connector.
    std::unique_ptr<CSessionConnector> connector = std::make_unique<CSessionConnector>(&lan);
    std::unique_ptr<CPANetSessionHandle> handle;
    int32_t id = -1;
};

TEST_F(SessionEventsLua, ListenerHearsMembersAndReasonTexts)
{
    // runLua answers an empty text when the script ran through, so a failed Lua assert shows its
    // message here. heard and listener are globals because the later script reads them again.
    ASSERT_EQ(tvtest::runLua(L, R"(
        heard = {}
        listener = native.CSessionEventListener()
        assert(listener.onMemberJoined == nil)
        listener.onMemberJoined = function(m) heard[#heard + 1] = "joined " .. m end
        listener.onMemberLeft = function(m) heard[#heard + 1] = "left " .. m end
        listener.onSessionControlLost = function(reason) heard[#heard + 1] = reason end
        assert(type(listener.onMemberJoined) == "function")
        listener:register(connector, handle)
        assert(handle:getSessionState() == "ready")
        assert(handle:getId():isValid())
    )"),
              "");
    session()->queueJoined(1);
    session()->queueLeft(1);
    // Reasons 0 to 3 each have a text of their own; 7 stands for a number without one and must
    // arrive as "UnknownError".
    for (const int32_t reason : {0, 1, 2, 3, 7})
        session()->queueLost(reason);
    ASSERT_EQ(tvtest::runLua(L, "connector:update(0.016)"), "");
    // One update delivers all seven events in the order they were queued. The script clears only
    // onMemberLeft itself, so the other two callbacks being nil at the end shows that unregister
    // drops them.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local want = {"joined 1", "left 1", "SignOut", "SystemError", "RoomDestroyed", "Finalising", "UnknownError"}
        assert(#heard == #want, #heard)
        for i = 1, #want do assert(heard[i] == want[i], heard[i]) end
        listener.onMemberLeft = nil
        assert(listener.onMemberLeft == nil)
        listener:unregister()
        assert(listener.onMemberJoined == nil and listener.onSessionControlLost == nil)
    )"),
              "");
    EXPECT_TRUE(session()->listenerList().isEmpty());
}

TEST_F(SessionEventsLua, AListenerMadeInACoroutineHearsAfterTheCoroutineIsGone)
{
    // The coroutine that made the listener has ended and been collected when
    // the session's events come: the callbacks must not go into its thread.
    ASSERT_EQ(tvtest::runLua(L, R"(
        heard = {}
        coroutine.wrap(function()
            kept = native.CSessionEventListener()
            kept.onMemberJoined = function(m) heard[#heard + 1] = "joined " .. m end
            kept:register(connector, handle)
        end)()
        collectgarbage(); collectgarbage()
    )"),
              "");
    // The global kept holds on to the listener, so the collections above could take the coroutine
    // but not the listener.
    session()->queueJoined(1);
    ASSERT_EQ(tvtest::runLua(L, "connector:update(0.016)"), "");
    EXPECT_EQ(tvtest::runLua(L, "assert(#heard == 1 and heard[1] == 'joined 1', tostring(heard[1]))"), "");
}

TEST_F(SessionEventsLua, CollectedListenerLeavesTheSession)
{
    // The listener is a local, so no script variable refers to it once the chunk ends. Being
    // registered must not keep it alive.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local l = native.CSessionEventListener()
        l.onMemberJoined = function() error("a collected listener is never called") end
        l:register(connector, handle)
    )"),
              "");
    EXPECT_EQ(session()->listenerList().count(), 1);
    // Lua finalises an object in one full cycle and frees it in a later one, hence two
    // collections.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(session()->listenerList().isEmpty());
    // A joined event after the collection must reach no callback; the one the script set would
    // raise an error.
    session()->queueJoined(1);
    connector->update(0.016f);
}

TEST_F(SessionEventsLua, ScriptMistakesAreLuaErrors)
{
    // A join that takes 100 updates is still constructing after the single update this test makes,
    // so its handle has no live session to register with.
    lan.joinUpdates = 100;
    auto joining = std::make_unique<CPANetSessionHandle>(connector.get(), connector->joinLanSession(nullptr, 0, nullptr));
    luaPushValue<CPANetSessionHandle*>(L, joining.get());
    lua_setglobal(L, "joining");
    EXPECT_EQ(tvtest::runLua(L, R"(
        local l = native.CSessionEventListener()
        local ok, err = pcall(l.register, l, connector, joining)
        assert(not ok and err:find("no live session") and err:find("constructing"), err)
        ok, err = pcall(function() l.onMemberJoined = 5 end)
        assert(not ok, "a number is not a function")
        -- A listener's script cannot update the connector under the session.
        l.onMemberJoined = function() nested = {pcall(connector.update, connector, 0)} end
        l:register(connector, handle)
    )"),
              "");
    // The update from C++ runs the callback, whose own call of connector.update is refused. Its
    // pcall keeps the refusal in nested, so the outer update goes on and the next script can read
    // the message.
    session()->queueJoined(3);
    connector->update(0.016f);
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(nested and nested[1] == false and nested[2]:find("inside its own update"), tostring(nested and nested[2]))
        handle:dispose()
        assert(handle:getSessionState() == "invalid" and handle:getSession() == nil)
    )"),
              "");
}

} // namespace
