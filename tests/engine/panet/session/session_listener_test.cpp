// The listener list of every session: a listener sits on one list at most
// (adding it to another takes it off the first), destroying either side
// unlinks it, and a walk survives listeners leaving from their callbacks;
// the lost-session reasons have their texts.
#include "engine/core/text/paString.h"
#include "engine/panet/session/PANetSessionListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records its calls; may take itself, or another listener, off the list
// from inside a callback.
class SessionRecordingListener final : public PANetSessionListener {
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
    SessionRecordingListener a;
    auto b = std::make_unique<SessionRecordingListener>();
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
    SessionRecordingListener a;
    SessionRecordingListener b;
    SessionRecordingListener c;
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

} // namespace
