// Listeners sit on one session's list at most: registering with another
// session takes a listener off the first, destroying either side unlinks,
// and a walk over the list survives listeners leaving from their callbacks.
#include "engine/core/text/paString.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionEventListener.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/session/PANetSessionListener.h"
#include "tests/engine/panet/connector/fake_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records its calls; may take itself, or another listener, off the list
// from inside a callback.
class RecordingListener final : public PANetSessionListener {
public:
    std::vector<std::string> calls;
    PANetSessionListenerList* removeFrom = nullptr;
    PANetSessionListener* removeOther = nullptr;
    void onMemberJoined(PANetSession*, int32_t member) override
    {
        calls.push_back("joined " + std::to_string(member));
        if (removeFrom)
            removeFrom->remove(removeOther ? removeOther : this);
    }
    void onMemberLeft(PANetSession*, int32_t member) override { calls.push_back("left " + std::to_string(member)); }
    void onSessionControlLost(PANetSession*, int32_t reason) override
    {
        calls.push_back(sessionControlLostReasonText(reason).c_str());
    }
    void onListenerMessage(const void*, int32_t, int32_t) override {}
};

TEST(SessionEvents, ReasonTexts)
{
    const struct {
        int32_t reason;
        const char* text;
    } rows[] = {{0, "SignOut"},      {1, "SystemError"},  {2, "RoomDestroyed"}, {3, "Finalising"},
                {4, "UnknownError"}, {7, "UnknownError"}, {-1, "UnknownError"}};
    for (const auto& row : rows)
        EXPECT_STREQ(sessionControlLostReasonText(row.reason).c_str(), row.text) << row.reason;
    EXPECT_EQ(sessionControlLostReasonText(7), sessionControlLostReasonText(8)) << "interned once";
}

TEST(SessionEvents, ListenerMovesBetweenListsAndUnlinksOnDestruction)
{
    PANetSessionListenerList first;
    PANetSessionListenerList second;
    RecordingListener a;
    auto b = std::make_unique<RecordingListener>();
    first.add(&a);
    first.add(b.get());
    first.add(&a); // already there: stays in place
    EXPECT_EQ(first.count(), 2);
    second.add(&a);
    EXPECT_FALSE(first.contains(&a)) << "a listener on a second list leaves the first";
    EXPECT_TRUE(second.contains(&a));
    EXPECT_EQ(first.count(), 1);
    b.reset();
    EXPECT_EQ(first.count(), 0);
    first.notify([](PANetSessionListener*) { ADD_FAILURE() << "a destroyed listener is not called"; });
    {
        PANetSessionListenerList gone;
        gone.add(&a);
    }
    EXPECT_EQ(a.listedOn(), nullptr) << "a list that goes unlinks its listeners";
}

TEST(SessionEvents, WalkSurvivesListenersLeavingFromCallbacks)
{
    PANetSessionListenerList list;
    RecordingListener a;
    RecordingListener b;
    RecordingListener c;
    list.add(&a);
    list.add(&b);
    list.add(&c);
    a.removeFrom = &list;
    a.removeOther = &b; // a takes the next one off
    list.notify([](PANetSessionListener* l) { l->onMemberJoined(nullptr, 1); });
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(c.calls.size(), 1u);

    // A nested walk that takes off the listener the outer walk visits next.
    list.add(&b); // a, c, b
    a.removeFrom = nullptr;
    c.removeFrom = nullptr;
    int visits = 0;
    list.notify([&](PANetSessionListener* l) {
        ++visits;
        if (l == &a)
            list.notify([&](PANetSessionListener* inner) {
                if (inner == &a)
                    list.remove(&c);
            });
    });
    EXPECT_EQ(visits, 2) << "a, then b: c left during the walk";
}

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
    EXPECT_EQ(listener.handleId(), two);

    // A call without a live session refuses and changes nothing.
    lan.joinUpdates = 100;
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
    listener.reset();
    EXPECT_TRUE(liveSession(id)->listenerList().isEmpty());

    CSessionEventListener survivor(nullptr);
    ASSERT_TRUE(survivor.registerWith(connector.get(), id));
    connector->disposeSession(id);
    connector->update(0.016f);
    connector->update(0.016f);
    EXPECT_EQ(survivor.listedOn(), nullptr) << "the closed session unlinked it";
    EXPECT_TRUE(survivor.isRegistered());
    connector.reset();
    EXPECT_TRUE(survivor.unregister()) << "the connector went: unregister finds nothing and still clears";
    EXPECT_FALSE(survivor.isRegistered());
}

} // namespace
