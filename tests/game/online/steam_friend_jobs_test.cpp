/*
 * Checks that Steam results and overlay events reach their waiters while these still want them,
 * and that the friend jobs report the right status. Each test queues results by hand and delivers
 * them with runCallbacks, so it controls what happens between the request and the answer. The jobs
 * start working in their constructors and are then polled through getStatus. The fake platform's
 * state is shared by the whole process, so the fixture resets it around each test.
 */
#include "game/online/steam/CFriendJobs.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace steam = plat::steam;

class SteamCallbacks : public ::testing::Test {
protected:
    SteamCallbacks()
    {
        // The reset comes before init so that nothing left by an earlier test is seen.
        steam::testing::reset();
        steam::init();
    }
    ~SteamCallbacks() override { steam::testing::reset(); }
};

struct Answer {
    uint32_t value;
};

struct Waiter {
    std::vector<uint32_t> answers;
    void onAnswer(const Answer& a, bool) { answers.push_back(a.value); }
};

} // namespace

TEST_F(SteamCallbacks, PendingCallResetBeforeItsAnswerGetsOnlyTheSecond)
{
    Waiter waiter;
    steam::PendingCall<Waiter, Answer> call;
    const uint64_t first = steam::newApiCall();
    const uint64_t second = steam::newApiCall();
    call.set(first, &waiter, &Waiter::onAnswer);
    // Setting the call again replaces the first wait, so the answer for the first id must be
    // dropped although it arrives first.
    call.set(second, &waiter, &Waiter::onAnswer);
    const Answer one{1}, two{2};
    steam::queueCallResult(first, 9999, &one, sizeof one, false);
    steam::queueCallResult(second, 9999, &two, sizeof two, false);
    steam::runCallbacks();
    EXPECT_EQ(waiter.answers, std::vector<uint32_t>{2});
    // An id of 0 means that nothing is awaited any more once the answer has been delivered.
    EXPECT_EQ(call.apiCall(), 0u);
}

TEST_F(SteamCallbacks, DestroyedWaitersReceiveNothing)
{
    Waiter waiter;
    {
        // The inner scope destroys the call while its result is queued. The waiter lives on, so a
        // wrong delivery would show up in its answers.
        steam::PendingCall<Waiter, Answer> call;
        call.set(steam::newApiCall(), &waiter, &Waiter::onAnswer);
        const Answer one{1};
        steam::queueCallResult(call.apiCall(), 9999, &one, sizeof one, false);
    }
    steam::runCallbacks();
    EXPECT_TRUE(waiter.answers.empty());

    // A task waiting for the overlay, destroyed before it closes (ASan
    // would report a late delivery).
    steam::testing::setOverlayClosesAtOnce(false);
    auto job = std::make_unique<CAddFriendOverlayJob>(UserId::fromPlatformId(5));
    job.reset();
    const steam::OverlayActivated closed{0};
    steam::queueCallback(steam::kOverlayActivated, &closed, sizeof closed);
    steam::runCallbacks();
}

TEST_F(SteamCallbacks, AddFriendOverlayEndsWhenTheOverlayCloses)
{
    steam::testing::setOverlayClosesAtOnce(false);
    CAddFriendOverlayJob job(UserId::fromPlatformId(0x0110000100000042ull));
    EXPECT_STREQ(steam::testing::lastOverlayDialog(), "friendadd");
    EXPECT_EQ(steam::testing::lastOverlayTarget(), 0x0110000100000042ull);
    steam::runCallbacks(); // it opens
    EXPECT_EQ(job.getStatus(), kTaskBusy);
    // Cancelling is accepted but does not end the job: it stays busy until the overlay's closing
    // event, and then it ends in success.
    EXPECT_TRUE(job.cancel());
    EXPECT_EQ(job.getStatus(), kTaskBusy);
    const steam::OverlayActivated closed{0};
    steam::queueCallback(steam::kOverlayActivated, &closed, sizeof closed);
    steam::runCallbacks();
    EXPECT_EQ(job.getStatus(), kTaskSuccess);
    EXPECT_FALSE(job.getLastError().isError());
}

TEST_F(SteamCallbacks, FriendsSnapshot)
{
    // The counts cover an empty list, a short one whose names are checked, and a long one clipped
    // if it exceeds kCapacity.
    for (int count : {0, 3, 150}) {
        std::vector<steam::SteamId> ids;
        for (int i = 0; i < count; ++i) {
            const steam::SteamId id = 0x0110000100005000ull + uint64_t(i);
            // Only the first three ids get a client with a name, so the long list also holds
            // friends without one.
            if (i < 3)
                steam::testing::addClient(id, ("friend" + std::to_string(i)).c_str());
            ids.push_back(id);
        }
        steam::testing::setFriends(ids.data(), int(ids.size()));
        CFriendsSnapshotJob snapshot;
        EXPECT_EQ(snapshot.getStatus(), kTaskSuccess);
        EXPECT_EQ(snapshot.count(), std::min(count, CFriendsSnapshotJob::kCapacity)) << count;
        // The index just past the last item must give null, even for an empty list.
        EXPECT_EQ(snapshot.item(snapshot.count()), nullptr);
        if (count == 3) {
            EXPECT_EQ(snapshot.item(1)->userId, UserId::fromPlatformId(ids[1]));
            EXPECT_TRUE(snapshot.item(1)->gamerTag.equals("friend1"));
            EXPECT_FALSE(snapshot.item(1)->isOnline);
        }
    }
}

TEST_F(SteamCallbacks, MetPlayerIsRecorded)
{
    CMetPlayerJob job(UserId::fromPlatformId(0x0110000100000077ull));
    EXPECT_EQ(job.getStatus(), kTaskSuccess);
    EXPECT_EQ(steam::testing::lastPlayedWith(), 0x0110000100000077ull);
    // The job is already finished here, and cancelling it still returns true.
    EXPECT_TRUE(job.cancel());
}
