/*
 * Checks the Steam layer's start and stop and its two ways of delivering events. Callbacks go to
 * the listeners registered under an id, while a call result goes to the object registered for one
 * particular API call. Both are queued first and handed out by runCallbacks. A recording listener
 * keeps what arrives and can act from inside its handler, which lets the tests change
 * registrations during a delivery. The layer's state is shared by the whole process, so the
 * fixture resets it around each test.
 */
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace steam = plat::steam;

struct Payload331 {
    uint8_t active;
};

// Records what it receives; may run an action from inside its handler.
class Recorder : public steam::CallbackBase {
public:
    // The default of 1 matches the one-byte payloads used here; another size makes a listener that
    // does not fit its event.
    explicit Recorder(int size = 1) : m_size(size) {}
    void run(const void* payload) override
    {
        // This form carries no failure flag or call handle, so it stores false and 0. Handles from
        // newApiCall are not 0, so the record shows which overload ran.
        received.push_back({*static_cast<const uint8_t*>(payload), false, 0});
        if (onRun)
            onRun();
    }
    void run(const void* payload, bool ioFailure, uint64_t apiCall) override
    {
        // The record is stored before onRun is called, so it is kept whatever the action does to
        // the registrations.
        received.push_back({*static_cast<const uint8_t*>(payload), ioFailure, apiCall});
        if (onRun)
            onRun();
    }
    int payloadSize() const override { return m_size; }

    struct Got {
        uint8_t value;
        bool ioFailure;
        uint64_t apiCall;
    };
    std::vector<Got> received;
    std::function<void()> onRun;

private:
    int m_size;
};

class PlatformSteam : public ::testing::Test {
protected:
    void SetUp() override { steam::testing::reset(); }
    void TearDown() override { steam::testing::reset(); }
};

TEST_F(PlatformSteam, InitSucceedsUnlessToldToFail)
{
    EXPECT_FALSE(steam::isRunning());
    steam::testing::failInit(2);
    EXPECT_FALSE(steam::init());
    EXPECT_FALSE(steam::init());
    EXPECT_FALSE(steam::isRunning());
    EXPECT_TRUE(steam::init());
    // The count includes failed attempts: two that were told to fail and one that succeeded.
    EXPECT_EQ(steam::testing::initCalls(), 3);
    EXPECT_TRUE(steam::isRunning());
    EXPECT_TRUE(steam::isLoggedOn());
    // Being logged on is separate from running: this clears only the login.
    steam::testing::setLoggedOn(false);
    EXPECT_FALSE(steam::isLoggedOn());
    steam::shutdown();
    EXPECT_FALSE(steam::isRunning());
    steam::shutdown(); // harmless twice
}

TEST_F(PlatformSteam, UserServiceOnlyWhileRunning)
{
    EXPECT_EQ(steam::user(), nullptr);
    ASSERT_TRUE(steam::init());
    // The pointer is kept through the changes below, so it must read the current id and login
    // state on each call, not values fixed when it was obtained.
    steam::User* user = steam::user();
    ASSERT_NE(user, nullptr);
    // An individual account id: the same on every run.
    EXPECT_EQ(user->steamId() >> 32, 0x01100001u);
    EXPECT_EQ(user->steamId(), steam::user()->steamId());
    steam::testing::setUserId(0x0110000100000042ull);
    EXPECT_EQ(user->steamId(), 0x0110000100000042ull);
    EXPECT_TRUE(user->loggedOn());
    steam::testing::setLoggedOn(false);
    EXPECT_FALSE(user->loggedOn());
    steam::shutdown();
    EXPECT_EQ(steam::user(), nullptr);
}

TEST_F(PlatformSteam, CallbacksReachTheListenersOfTheirId)
{
    ASSERT_TRUE(steam::init());
    // wrongSize claims 16 bytes while the queued payload has one. It is registered under the right
    // id, so only the size can keep the event from it.
    Recorder overlay, other, unregistered, wrongSize(16);
    steam::registerCallback(&overlay, 331);
    steam::registerCallback(&other, 1101);
    steam::registerCallback(&unregistered, 331);
    steam::unregisterCallback(&unregistered);
    steam::registerCallback(&wrongSize, 331);
    EXPECT_TRUE(overlay.flags & steam::kCallbackRegistered);
    EXPECT_FALSE(unregistered.flags & steam::kCallbackRegistered);

    const Payload331 open{1}, closed{0};
    steam::queueCallback(331, &open, sizeof open);
    steam::queueCallback(331, &closed, sizeof closed);
    EXPECT_TRUE(overlay.received.empty()); // only inside runCallbacks
    ::testing::internal::CaptureStderr();
    steam::runCallbacks();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(overlay.received.size(), 2u);
    // Events arrive in the order they were queued: 1 for open, then 0 for closed.
    EXPECT_EQ(overlay.received[0].value, 1);
    EXPECT_EQ(overlay.received[1].value, 0);
    EXPECT_TRUE(other.received.empty());
    EXPECT_TRUE(unregistered.received.empty());
    EXPECT_TRUE(wrongSize.received.empty());
    // Listeners are registered by address and live on this stack frame, so they have to be taken
    // out before they go out of scope.
    steam::unregisterCallback(&overlay);
    steam::unregisterCallback(&other);
    steam::unregisterCallback(&wrongSize);
}

TEST_F(PlatformSteam, AListenerRemovedByAnEarlierHandlerIsSkipped)
{
    ASSERT_TRUE(steam::init());
    Recorder first, second;
    steam::registerCallback(&first, 331);
    steam::registerCallback(&second, 331);
    // The removal happens while the event is being delivered. Delivery from a list copied
    // beforehand would still reach second unless it checked the registration again.
    first.onRun = [&] { steam::unregisterCallback(&second); };
    const Payload331 p{1};
    steam::queueCallback(331, &p, sizeof p);
    steam::runCallbacks();
    EXPECT_EQ(first.received.size(), 1u);
    EXPECT_TRUE(second.received.empty());
    steam::unregisterCallback(&first);
}

TEST_F(PlatformSteam, CallResultsAnswerTheirOwnCallOnce)
{
    ASSERT_TRUE(steam::init());
    const uint64_t first = steam::newApiCall();
    const uint64_t second = steam::newApiCall();
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);

    // A pending call re-set to a new call before the answer arrives gets
    // only the second answer.
    Recorder pending;
    steam::registerCallResult(&pending, first);
    steam::unregisterCallResult(&pending, first);
    steam::registerCallResult(&pending, second);
    const uint8_t a = 10, b = 20;
    // Nobody is registered for the first call any more, so its 10 must not reach the object now
    // waiting for the second.
    steam::queueCallResult(first, 1104, &a, 1, false);
    steam::queueCallResult(second, 1104, &b, 1, true);
    steam::queueCallResult(second, 1104, &a, 1, false); // a call has one answer
    steam::runCallbacks();
    ASSERT_EQ(pending.received.size(), 1u);
    // The value 20 and the failure flag come from the first answer queued for this call; the later
    // 10 without a failure is ignored.
    EXPECT_EQ(pending.received[0].value, 20);
    EXPECT_TRUE(pending.received[0].ioFailure);
    EXPECT_EQ(pending.received[0].apiCall, second);
    // Delivery ends the registration by itself, so no unregister is needed here.
    EXPECT_FALSE(pending.flags & steam::kCallbackRegistered);
}

TEST_F(PlatformSteam, AnswersQueuedByAHandlerWaitForTheNextFrame)
{
    ASSERT_TRUE(steam::init());
    Recorder pending;
    const uint64_t call = steam::newApiCall();
    steam::registerCallResult(&pending, call);
    const uint8_t v = 1;
    uint64_t next = 0;
    pending.onRun = [&] {
        // The second answer runs this handler again; a non-zero next stops it from starting a
        // third call.
        if (next)
            return;
        next = steam::newApiCall();
        // The object registers itself again while its first answer is still being delivered, so
        // ending the old registration must not remove the new one.
        steam::registerCallResult(&pending, next);
        const uint8_t w = 2;
        steam::queueCallResult(next, 1104, &w, 1, false);
    };
    steam::queueCallResult(call, 1104, &v, 1, false);
    steam::runCallbacks();
    EXPECT_EQ(pending.received.size(), 1u);
    steam::runCallbacks();
    ASSERT_EQ(pending.received.size(), 2u);
    EXPECT_EQ(pending.received[1].value, 2);
}

TEST_F(PlatformSteam, NothingIsDeliveredWhileNotRunning)
{
    Recorder overlay;
    steam::registerCallback(&overlay, 331);
    const Payload331 p{1};
    steam::queueCallback(331, &p, sizeof p);
    steam::runCallbacks();
    EXPECT_TRUE(overlay.received.empty());
    ASSERT_TRUE(steam::init());
    // No runCallbacks comes between init and this shutdown, so the event would still be waiting
    // for the next init if the queue were kept.
    steam::shutdown(); // drops the queue
    ASSERT_TRUE(steam::init());
    steam::runCallbacks();
    EXPECT_TRUE(overlay.received.empty());
    steam::unregisterCallback(&overlay);
}

} // namespace
