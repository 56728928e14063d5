// The session connector over in-memory sessions: calls move from their task
// to a live session, then through the close to their end; failed calls stay
// until disposed; the pools run out at 8 sessions and 32 calls; finders go
// only once their search stopped.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/CSessionMember.h"
#include "engine/panet/connector/SessionHandleId.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "tests/engine/panet/connector/fake_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using sessiontest::FakeSessionOperations;

// Steps the connector frame by frame and watches each call's state, the two pools and the fakes'
// counters. Starting or disposing of a call only records the wish; the work happens in update, so
// the tests count updates between the two. A call keeps one pool record from start to removal,
// while a session takes its own block. The fake operations decide how many updates a join needs
// and whether hosting fails. The last tests cover the two ways to end things without further
// frames: destruction and the synchronous close.
class SessionConnector : public ::testing::Test {
protected:
    sessiontest::InstantSleeps sleeps;
    FakeSessionOperations lan;
    std::unique_ptr<CSessionConnector> connector = std::make_unique<CSessionConnector>(&lan);
    CSessionMatchingInfo matching;

    // Gives -1 when the connector no longer lists the call, so a removed call can be told from one
    // in a closed state.
    int32_t state(int32_t id) const
    {
        const PANetSessionCall* call = connector->findSession(id);
        return call ? call->state : -1;
    }
    int32_t host() { return connector->hostLanSession(nullptr, 0, matching); }
    int32_t join() { return connector->joinLanSession(nullptr, 0, nullptr); }
};

TEST_F(SessionConnector, HostGoesLiveThenClosesAndLeaves)
{
    matching.tournamentId = 77;
    const int32_t id = host();
    ASSERT_NE(id, SessionHandleId::kInvalid);
    EXPECT_EQ(lan.lastMaxMembers, 2);
    // The tournament id 77 set on the fixture's matching info must reach the settings that the
    // operations receive.
    EXPECT_EQ(lan.lastSettings.matchingInfo.tournamentId, 77u);
    // A member made here the same way serves as the expected value, so the test does not depend on
    // the machine's actual name.
    const CSessionMember member = makeLanSessionMember();
    EXPECT_STREQ(lan.lastSettings.name, member.name) << "the host's settings carry its member's name";
    EXPECT_LE(std::strlen(member.name), 16u);
    EXPECT_FALSE(member.userId.isValid()) << "a LAN member's user id stays zero";
    EXPECT_EQ(state(id), PANetSessionCall::kRunningTask);
    // The first update finishes the host task and makes the call live, but does not yet update the
    // new session. That starts with the second one, hence the count going from 0 to 1.
    ASSERT_TRUE(connector->update(0.016f));
    EXPECT_EQ(state(id), PANetSessionCall::kLive);
    EXPECT_EQ(connector->sessionPool().inUse, 1);
    EXPECT_EQ(lan.log.updates, 0) << "the session updates from the next frame";
    connector->update(0.016f);
    EXPECT_EQ(lan.log.updates, 1);

    connector->disposeSession(id);
    connector->update(0.016f);
    EXPECT_EQ(state(id), PANetSessionCall::kClosing);
    EXPECT_EQ(lan.log.typeQueries, 1);
    EXPECT_TRUE(connector->isBusy());
    // The session is detached as soon as the close begins, although the call is still listed. Code
    // that looks up a call must therefore check the session pointer too.
    EXPECT_EQ(connector->findSession(id)->session, nullptr);
    // The second update destroys the session, removes the call and returns both pool entries.
    connector->update(0.016f);
    EXPECT_EQ(connector->findSession(id), nullptr) << "a closed call leaves in the update that closed it";
    EXPECT_EQ(lan.log.destroyed, 1);
    EXPECT_EQ(connector->sessionPool().inUse, 0);
    EXPECT_EQ(connector->callPool().inUse, 0);
    EXPECT_FALSE(connector->isBusy());
}

TEST_F(SessionConnector, CancelledJoinEndsClosedAndLeavesAtTheNextUpdate)
{
    // Both ways for a task to end after a cancel must give the same result. They share one
    // connector, so anything left over from the first round would show in the second.
    for (const bool cancelToIdle : {false, true}) {
        SCOPED_TRACE(cancelToIdle ? "the task's cancel goes back to idle" : "the task reports cancelled");
        // The join needs three updates, so it is still running after the single one below and the
        // disposal meets a task in progress.
        lan.joinUpdates = 3;
        lan.joinCancelToIdle = cancelToIdle;
        const int32_t id = join();
        connector->update(0.016f);
        EXPECT_EQ(state(id), PANetSessionCall::kRunningTask);
        connector->disposeSession(id);
        // Disposal does not change the state by itself; the next update carries out the cancel and
        // removes the call at once.
        EXPECT_EQ(state(id), PANetSessionCall::kRunningTask);
        connector->update(0.016f);
        EXPECT_EQ(connector->findSession(id), nullptr);
        EXPECT_EQ(connector->callCount(), 0);
        EXPECT_EQ(connector->sessionPool().inUse, 0);
    }
}

TEST_F(SessionConnector, FailedCallStaysWithItsErrorUntilDisposed)
{
    lan.hostFailure = CPANetErrorInfo::FromErrorCode(NET_SOCKET_API_ERROR);
    const int32_t id = host();
    // The extra frames show that a failed call is not cleaned up by itself: its record and error
    // stay for the owner to read.
    for (int frame = 0; frame < 5; ++frame)
        connector->update(0.016f);
    ASSERT_EQ(state(id), PANetSessionCall::kFailed);
    EXPECT_EQ(connector->findSession(id)->lastError.errorCode, NET_SOCKET_API_ERROR);
    EXPECT_EQ(connector->callCount(), 1);
    connector->disposeSession(id);
    EXPECT_EQ(connector->callCount(), 1) << "the failed call leaves at the next update";
    connector->update(0.016f);
    EXPECT_EQ(connector->callCount(), 0);
    // The record returns to the pool only with the removal, so failed calls that nobody disposes
    // of keep using up the 32.
    EXPECT_EQ(connector->callPool().inUse, 0);
}

TEST_F(SessionConnector, NinthSessionFailsWithNoMemory)
{
    int32_t ids[8];
    for (int32_t& id : ids)
        id = host();
    connector->update(0.016f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(state(ids[i]), PANetSessionCall::kLive) << i;
    EXPECT_EQ(connector->sessionPool().inUse, 8);
    // The ninth host still gets a valid id, because the call pool has room for 32. The lack of a
    // session block only shows in the update, as a failed call.
    const int32_t ninth = host();
    connector->update(0.016f);
    EXPECT_EQ(state(ninth), PANetSessionCall::kFailed);
    EXPECT_EQ(connector->findSession(ninth)->lastError.errorCode, NET_NO_MEMORY);
    // The failed attempt does not raise the peak above 8.
    EXPECT_EQ(connector->sessionPool().peak, 8);

    // A closed session's block serves the next host.
    connector->disposeSession(ids[0]);
    // Two updates are needed before the block is free: one begins the close, the other destroys
    // the session.
    connector->update(0.016f);
    connector->update(0.016f);
    const int32_t again = host();
    connector->update(0.016f);
    EXPECT_EQ(state(again), PANetSessionCall::kLive);
}

TEST_F(SessionConnector, CallPoolRunsOutAtThirtyTwoAndIdsNeverRepeat)
{
    int32_t previous = SessionHandleId::kInvalid;
    // Hosts and joins alternate to show that both draw on the same records. No update runs in the
    // loop, so nothing is given back meanwhile.
    for (int i = 0; i < CSessionConnector::kCallRecords; ++i) {
        const int32_t id = i % 2 ? host() : join();
        ASSERT_NE(id, SessionHandleId::kInvalid) << i;
        EXPECT_GT(id, previous);
        previous = id;
    }
    // With no record left there is no call to carry an error, so the failure shows directly in the
    // returned id.
    EXPECT_EQ(host(), SessionHandleId::kInvalid);
    EXPECT_EQ(join(), SessionHandleId::kInvalid);
    EXPECT_EQ(connector->callCount(), 32);
    EXPECT_EQ(connector->callPool().peak, 32);

    connector->shutDownAllSessions();
    for (int frame = 0; frame < 4; ++frame)
        connector->update(0.016f);
    EXPECT_EQ(connector->callCount(), 0);
    const int32_t next = host();
    // The records are free again and get reused, but the ids keep rising, so an old id held by a
    // caller cannot match a newer call.
    EXPECT_GT(next, previous) << "a new call never takes an old call's id";
}

TEST_F(SessionConnector, SteamOperationsFailAtOnce)
{
    // Steam calls still receive ids, and their failure shows after the first update just like that
    // of a LAN call.
    const int32_t hosted = connector->hostSteamSession(nullptr, 0, 4, false, true, matching);
    const int32_t joined = connector->joinSteamSession(nullptr, 0, nullptr);
    connector->update(0.016f);
    EXPECT_EQ(state(hosted), PANetSessionCall::kFailed);
    EXPECT_EQ(state(joined), PANetSessionCall::kFailed);
    int32_t finderId = SessionHandleId::kInvalid;
    // The finder is returned even though it cannot search. Callers must look at its status, not
    // only at the pointer.
    PANetSessionFinder* finder = connector->findSteamSessions(&finderId, nullptr, 0, matching);
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(finder->getStatus(), PANetSessionFinder::kError);
    EXPECT_EQ(connector->getSessionFinder(finderId), finder);
}

TEST_F(SessionConnector, FinderMarkedForDisposalStaysWhileSearching)
{
    int32_t id = SessionHandleId::kInvalid;
    PANetSessionFinder* finder = connector->findLanSessions(&id, nullptr, 0);
    ASSERT_EQ(finder, lan.lastFinder);
    EXPECT_EQ(connector->finderCount(), 1);
    EXPECT_EQ(connector->getSessionFinder(id), finder);
    // An ordinary search does not count as busy. Only a finder that waits for its disposal does,
    // as the check after the two updates shows.
    EXPECT_FALSE(connector->isBusy());

    connector->disposeSessionFinder(id);
    connector->update(0.016f);
    connector->update(0.016f);
    EXPECT_EQ(lan.lastFinder->updates, 2) << "a finder marked for disposal keeps running";
    EXPECT_EQ(lan.findersDestroyed, 0);
    EXPECT_TRUE(connector->isBusy());

    // The test ends the search by hand; the next update then destroys the finder that was marked
    // earlier.
    lan.lastFinder->status = PANetSessionFinder::kIdle;
    connector->update(0.016f);
    EXPECT_EQ(lan.findersDestroyed, 1);
    EXPECT_EQ(connector->finderCount(), 0);
    EXPECT_EQ(connector->getSessionFinder(id), nullptr);
    EXPECT_FALSE(connector->isBusy());

    // A finder in error goes too; an unmarked finder that finished stays.
    int32_t failedId = 0;
    int32_t doneId = 0;
    connector->findLanSessions(&failedId, nullptr, 0);
    lan.lastFinder->status = PANetSessionFinder::kError;
    // Both finders add to the same destruction counter, but only the first is marked below. The
    // remaining count of 1 is the unmarked one.
    connector->adoptFinder(&doneId, new sessiontest::FakeFinder(&lan.findersDestroyed));
    connector->disposeSessionFinder(failedId);
    connector->update(0.016f);
    EXPECT_EQ(connector->finderCount(), 1);
    EXPECT_NE(connector->getSessionFinder(doneId), nullptr);
}

TEST_F(SessionConnector, DestructorClosesEverySessionAndFinder)
{
    const int32_t live = host();
    connector->update(0.016f);
    // A join this long is certain to be unfinished when the connector goes, so the destructor
    // meets a live session, a running task and a searching finder together.
    lan.joinUpdates = 1000;
    join();
    // The id output may be null when the caller has no use for the id.
    connector->findLanSessions(nullptr, nullptr, 0);
    ASSERT_EQ(state(live), PANetSessionCall::kLive);
    connector.reset();
    // Only the live host had a session to destroy; the unfinished join had not produced one.
    EXPECT_EQ(lan.log.destroyed, 1);
    EXPECT_EQ(lan.findersDestroyed, 1);
}

TEST_F(SessionConnector, SynchronousCloseWaitsForTheEnd)
{
    const int32_t id = host();
    connector->update(0.016f);
    // The counter is static and carries over between tests, so only the difference from this value
    // counts.
    const uint64_t before = sessiontest::InstantSleeps::slept;
    connector->closeSessionSynchronously(id);
    // Unlike a close through update, the synchronous one leaves the call listed as closed, so the
    // caller can still read it. The next update removes it.
    EXPECT_EQ(state(id), PANetSessionCall::kClosed);
    EXPECT_EQ(lan.log.destroyed, 1);
    // The counter is in microseconds: two steps of 500000 make 1000000, or one second, which the
    // fake sleeps pass without waiting.
    EXPECT_EQ(sessiontest::InstantSleeps::slept - before, 2u * 500000u) << "two steps of 500 ms";
    connector->update(0.016f);
    EXPECT_EQ(connector->callCount(), 0);
}

} // namespace
