// Listeners through the connector: registering with another session takes a
// listener off the first, and destroying the listener or the session leaves
// neither holding the other.
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionEventListener.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "tests/engine/panet/connector/fake_session.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks from C++, without a Lua state, that a listener and the sessions it registers with let go
// of each other properly. Each test hosts sessions, updates the connector once to make them live,
// registers listeners by call id and then looks at the sessions' listener lists. The connector is
// held by pointer so that a test can destroy it while a listener still exists.
class SessionEventsConnector : public ::testing::Test {
protected:
    sessiontest::InstantSleeps sleeps;
    sessiontest::FakeSessionOperations lan;
    std::unique_ptr<CSessionConnector> connector = std::make_unique<CSessionConnector>(&lan);

    sessiontest::FakeSession* liveSession(int32_t id)
    {
        return static_cast<sessiontest::FakeSession*>(connector->findSession(id)->session);
    }
};

TEST_F(SessionEventsConnector, RegisteringWithAnotherSessionLeavesTheFirst)
{
    const int32_t one = connector->hostLanSession(nullptr, 0, CSessionMatchingInfo());
    const int32_t two = connector->hostLanSession(nullptr, 0, CSessionMatchingInfo());
    connector->update(0.016f);
    CSessionEventListener listener(nullptr);
    EXPECT_FALSE(listener.unregister()) << "never registered";
    ASSERT_TRUE(listener.registerWith(connector.get(), one));
    EXPECT_TRUE(liveSession(one)->listenerList().contains(&listener));
    ASSERT_TRUE(listener.registerWith(connector.get(), two));
    EXPECT_FALSE(liveSession(one)->listenerList().contains(&listener));
    EXPECT_TRUE(liveSession(two)->listenerList().contains(&listener));
    // The listener remembers the call of its last successful registration, not its first.
    EXPECT_EQ(listener.handleId(), two);

    // A call without a live session refuses and changes nothing.
    lan.joinUpdates = 100;
    // No update follows, so this join has no session yet when the listener asks for it.
    const int32_t pending = connector->joinLanSession(nullptr, 0, nullptr);
    EXPECT_FALSE(listener.registerWith(connector.get(), pending));
    EXPECT_TRUE(liveSession(two)->listenerList().contains(&listener));
    EXPECT_TRUE(listener.unregister());
    EXPECT_TRUE(liveSession(two)->listenerList().isEmpty());
}

TEST_F(SessionEventsConnector, DestroyedListenerOrSessionLeavesNothingBehind)
{
    const int32_t id = connector->hostLanSession(nullptr, 0, CSessionMatchingInfo());
    connector->update(0.016f);
    auto listener = std::make_unique<CSessionEventListener>(nullptr);
    ASSERT_TRUE(listener->registerWith(connector.get(), id));
    // The destructor has to unlink the listener, or the session's list would keep a pointer to
    // freed memory.
    listener.reset();
    EXPECT_TRUE(liveSession(id)->listenerList().isEmpty());

    CSessionEventListener survivor(nullptr);
    ASSERT_TRUE(survivor.registerWith(connector.get(), id));
    connector->disposeSession(id);
    // Closing takes two updates: the call is still listed as closing after the first and gone
    // after the second.
    connector->update(0.016f);
    connector->update(0.016f);
    EXPECT_EQ(survivor.listedOn(), nullptr) << "the closed session unlinked it";
    // Being on a session's list and being registered are separate: the closing session ends the
    // first, and only unregister ends the second.
    EXPECT_TRUE(survivor.isRegistered());
    connector.reset();
    EXPECT_TRUE(survivor.unregister()) << "the connector went: unregister finds nothing and still clears";
    EXPECT_FALSE(survivor.isRegistered());
}

} // namespace
