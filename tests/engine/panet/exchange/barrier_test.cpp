// Barriers: a machine alone passes exactly at its deadline and only once its
// condition holds; ids wrap after 16,383 and stay ordered across the wrap;
// an arrival that reaches the master before it made the barrier waits in
// the table; a network's deinit leaves older barriers outside its table.
// With two machines the master releases at least 0.3 s after it learnt of
// the other machine's arrival, both pass at the same session time, the
// master learns the other's value, and records of passed barriers go.
#include "engine/panet/exchange/CBarrier.h"
#include "engine/panet/transport/paBarrierTable.h"
#include "tests/engine/panet/exchange/exchange_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using exchangetest::Pair;

// One machine alone; its session time is the frame time it is given.
struct BarrierAlone {
    exchangetest::Registry types;
    // The network takes a pointer to the marshaller inside types, so types has to be declared
    // first.
    CNetwork network{&types.marshaller, 1, false, new nettest::StubSession()};
    explicit BarrierAlone(Time start = Time{5'000'000})
    {
        network.init(0);
        at(start);
    }
    void at(Time t) { nettest::stubOf(network).time = t; }
};

struct BarrierDeleter {
    void operator()(CBarrier* barrier) const { delete barrier; }
};
using BarrierPtr = std::unique_ptr<CBarrier, BarrierDeleter>;

// The offset counts from the session time at creation. The pointer is empty when create refuses,
// as it does when the barrier table is full.
BarrierPtr barrierMake(CNetwork& network, int64_t offsetMicroseconds, int64_t data = 0)
{
    return BarrierPtr(CBarrier::create(network, Time{offsetMicroseconds}, CBarrierData{data}));
}

struct BarrierDeadlineCase {
    const char* name;
    int64_t offset;
    int64_t passesAt; // after creation
};

TEST(BarrierAlone, PassesExactlyWhenTheSessionTimeReachesItsDeadline)
{
    // In the last case the deadline is 4,000,000, before the creation at 5,000,000, so the barrier
    // passes at once and passesAt is 0, not negative.
    const BarrierDeadlineCase cases[] = {
        {"two seconds ahead", 2'000'000, 2'000'000},
        {"no offset", 0, 0},
        {"a deadline already past", -1'000'000, 0},
    };
    for (const BarrierDeadlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Time created{5'000'000};
        BarrierAlone alone(created);
        BarrierPtr barrier = barrierMake(alone.network, c.offset);
        ASSERT_TRUE(barrier);
        // For the offset of 2,000,000 the barrier must refuse at 5,000,000 and at 6,999,999 and
        // pass at 7,000,000. With passesAt 0 there is no earlier moment to try.
        if (c.passesAt > 0) {
            EXPECT_FALSE(barrier->update(true));
            alone.at(Time{created.microseconds + c.passesAt - 1});
            EXPECT_FALSE(barrier->update(true));
            EXPECT_EQ(barrier->releaseTime().microseconds, created.microseconds + c.passesAt);
        }
        alone.at(Time{created.microseconds + c.passesAt});
        EXPECT_TRUE(barrier->update(true));
        EXPECT_TRUE(barrier->barrierComplete());
        EXPECT_TRUE(barrier->update(true)) << "a passed barrier stays passed";
    }
}

TEST(BarrierAlone, TheReadyConditionIsConsultedFirst)
{
    BarrierAlone alone(Time{5'000'000});
    BarrierPtr barrier = barrierMake(alone.network, 2'000'000);
    // Two seconds past the deadline of 7,000,000, so only the missing condition can hold the
    // barrier back.
    alone.at(Time{9'000'000});
    EXPECT_FALSE(barrier->update(false));
    EXPECT_FALSE(barrier->readyToArrive());
    EXPECT_FALSE(barrier->releaseKnown());
    // Once ready, the release time is the later of now and the deadline.
    EXPECT_TRUE(barrier->update(true));
    // The later of 9,000,000 and the deadline of 7,000,000: a barrier that becomes ready late is
    // released now, not in the past.
    EXPECT_EQ(barrier->releaseTime().microseconds, 9'000'000);
    EXPECT_FALSE(barrier->needsReady());
}

TEST(BarrierAlone, OwnValueIsKeptAndTheOtherMachineHasNone)
{
    BarrierAlone alone;
    // The value needs more than 32 bits, so a cut on the way through the barrier would show.
    BarrierPtr barrier = barrierMake(alone.network, 0, 0x0123456789ABCDEF);
    CBarrierData data;
    ASSERT_TRUE(barrier->getBarrierData(0, &data));
    EXPECT_EQ(data.value, 0x0123456789ABCDEF);
    // This network has one machine, so index 1 is out of range just as -1 is, and the call answers
    // false. With two machines the same index is answered with true.
    EXPECT_FALSE(barrier->getBarrierData(1, &data));
    EXPECT_FALSE(barrier->getBarrierData(-1, &data));
}

TEST(BarrierTable, IdsWrapAfter16383AndZeroIsNewerThan16380)
{
    BarrierAlone alone;
    paBarrierTable& table = alone.network.barrierTable();
    // Barriers made and passed one after another move the oldest live id.
    for (int32_t id = 1; id <= 16'380; ++id) {
        // Each barrier is destroyed at the end of its turn, after it has passed, so the table
        // never has to hold many at once.
        BarrierPtr barrier = barrierMake(alone.network, 0);
        ASSERT_EQ(barrier->barrierId(), id);
        ASSERT_TRUE(barrier->update(true));
    }
    EXPECT_EQ(table.oldestLiveId(), 16'380);
    // Records of passed barriers go as newer ones pass, but the newest, 16,380, stays.
    EXPECT_EQ(table.recordCount(), 1);
    // The five ids that follow are 16,381, 16,382, 16,383, 0 and 1.
    int32_t ids[5];
    for (int32_t& id : ids) {
        BarrierPtr barrier = barrierMake(alone.network, 0);
        id = barrier->barrierId();
        ASSERT_TRUE(barrier->update(true));
    }
    EXPECT_EQ(ids[0], 16'381);
    EXPECT_EQ(ids[2], 16'383);
    EXPECT_EQ(ids[3], 0);
    EXPECT_EQ(ids[4], 1);
    EXPECT_EQ(table.oldestLiveId(), 1) << "0 and 1 came after 16,383";
    // Age is judged around the circle of 16,384 ids: 1 lies five steps after 16,380, so 16,380 is
    // the retired one although its number is larger.
    EXPECT_TRUE(table.isRetired(16'380));
    EXPECT_FALSE(table.isRetired(1));
}

TEST(BarrierTable, ArrivalNewerThanTheOldestAcrossTheWrapIsKeptAndAnOlderOneIgnored)
{
    Pair p;
    paBarrierTable& table = p.a.barrierTable();
    // The master's oldest live id at 16,380, after that many barriers settled
    // on both sides.
    for (int32_t id = 1; id <= 16'380; ++id) {
        ASSERT_EQ(table.takeNextId(), id);
        table.open(id, true);
        table.complete(id, p.a);
    }
    ASSERT_EQ(table.oldestLiveId(), 16'380);

    // Seen from 16,380, id 0 is four steps ahead and 16,379 one step behind. The data is 40 plus
    // the id, so the record kept for id 0 must hold 40.
    for (int32_t barrierId : {0, 16'379}) {
        paCountedRef<CMessage> arrival(new paBarrierArrivalMessage(1, barrierId, 40 + barrierId));
        p.b.unicastReliable(arrival.get(), 0);
    }
    // This sends machine 1's messages and receives them at the master's network. They reach the
    // master's table only in its next updateSend, so the test calls that itself before it looks.
    p.nextFrame();
    p.a.updateSend(exchangetest::kFrameSeconds); // the table takes what arrived
    const paBarrierRecord* kept = table.find(0);
    ASSERT_NE(kept, nullptr) << "0 is newer than 16,380";
    EXPECT_TRUE(kept->remoteArrived);
    EXPECT_EQ(kept->remoteData, 40);
    EXPECT_EQ(kept->sender, 1);
    EXPECT_EQ(table.find(16'379), nullptr) << "16,379 is older than the oldest live id";
}

TEST(BarrierTable, ArrivalBeforeTheMasterMadeTheBarrierWaitsInANewRecord)
{
    Pair p;
    paBarrierTable& table = p.a.barrierTable();
    // The master has made no barrier yet, so the arrival for 5 has to create a record that knows
    // only the other side.
    paCountedRef<CMessage> arrival(new paBarrierArrivalMessage(1, 5, 0x55));
    p.b.unicastReliable(arrival.get(), 0);
    p.nextFrame();
    p.a.updateSend(exchangetest::kFrameSeconds);
    const paBarrierRecord* early = table.find(5);
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(early->remoteArrived);
    EXPECT_FALSE(early->ownArrived);

    std::vector<BarrierPtr> barriers;
    // Ids are given out in order, so five barriers are needed to reach 5. Making the fifth must
    // take over the waiting record: the count below is 5, not 6, and the arrival and its data
    // survive.
    for (int32_t id = 1; id <= 5; ++id)
        barriers.push_back(barrierMake(p.a, 0));
    ASSERT_EQ(barriers.back()->barrierId(), 5);
    const paBarrierRecord* record = table.find(5);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->remoteArrived) << "making barrier 5 keeps the arrival";
    EXPECT_EQ(record->remoteData, 0x55);
    EXPECT_EQ(table.recordCount(), 5);
    EXPECT_FALSE(table.find(4)->remoteArrived);
}

TEST(BarrierTable, MessagesForNoBarrierOrAFullTableAreDropped)
{
    Pair p;
    paBarrierTable& table = p.a.barrierTable();
    // The first two lie just outside the range 0 to 16,383. 0x10005 has 5 in its low 14 bits, so a
    // table that cut ids down instead of refusing them would make a record for barrier 5.
    for (int32_t barrierId : {-1, 16'384, 0x10005}) {
        paCountedRef<CMessage> arrival(new paBarrierArrivalMessage(1, barrierId, 1));
        p.b.unicastReliable(arrival.get(), 0);
    }
    // A release time, unlike an arrival, must not create a record for a barrier that this side has
    // not made.
    paCountedRef<CMessage> release(new paBarrierReleaseTimeMessage(1, 9, Time{1}, 2));
    p.b.broadcastReliable(release.get());
    p.nextFrame();
    p.a.updateSend(exchangetest::kFrameSeconds);
    EXPECT_EQ(table.recordCount(), 0) << "not barrier ids, or a release for a barrier never made";

    // Arrivals for barriers 2 to 66: the 65th record is not made.
    for (int32_t barrierId = 2; barrierId <= paBarrierTable::kMaxRecords + 2; ++barrierId) {
        paCountedRef<CMessage> arrival(new paBarrierArrivalMessage(1, barrierId, 1));
        p.b.unicastReliable(arrival.get(), 0);
    }
    p.nextFrame();
    p.a.updateSend(exchangetest::kFrameSeconds);
    EXPECT_EQ(table.recordCount(), paBarrierTable::kMaxRecords);
    // Ids 2 to 65 fill the 64 records, so 66 is the one turned away.
    EXPECT_EQ(table.find(paBarrierTable::kMaxRecords + 2), nullptr);
    EXPECT_EQ(barrierMake(p.a, 0).get(), nullptr) << "barrier 1 would need a 65th record";
}

TEST(BarrierTable, DeinitLeavesOlderBarriersOutsideTheTable)
{
    BarrierAlone alone;
    BarrierPtr before = barrierMake(alone.network, 1'000'000);
    EXPECT_FALSE(before->update(true));
    // deinit empties the table and starts the ids again, so the barrier made afterwards has the
    // same id, 1, as the one from before.
    alone.network.deinit();
    alone.network.init(0);
    paBarrierTable& table = alone.network.barrierTable();
    EXPECT_EQ(table.recordCount(), 0);
    EXPECT_EQ(table.nextId(), 1);
    BarrierPtr after = barrierMake(alone.network, 1'000'000);
    EXPECT_EQ(after->barrierId(), 1);
    // Both deadlines are long past at 60 s, so time is not what holds the old barrier back.
    alone.at(Time{60'000'000});
    EXPECT_FALSE(before->update(true)) << "its table was reset: it never passes";
    // Both barriers have id 1, so the old one must not reach the new one's record through its id.
    before->dispose();
    EXPECT_FALSE(table.find(1)->ownArrived) << "disposing the old barrier 1 left the new one alone";
    EXPECT_TRUE(after->update(true));
}

} // namespace

namespace {

// One barrier on each machine of a pair, stepped together: each frame both
// update (machine 1 arrives from arriveFrame on), then the frame is sent.
struct BarrierPairRun {
    Pair& p;
    BarrierPtr master;
    BarrierPtr other;
    int32_t arriveFrame = 0;
    // -1 in these three times means that it has not happened yet.
    Time learnt{-1};       // the master's session time when it first saw the arrival
    Time masterPassed{-1}; // each side's session time when its update first answered true
    Time otherPassed{-1};

    // Both barriers are made at the same session time with the same offset, so their deadlines are
    // equal.
    BarrierPairRun(Pair& pair, int64_t offset, int64_t masterValue, int64_t otherValue, int32_t arriveFrame)
        : p(pair), master(barrierMake(pair.a, offset, masterValue)), other(barrierMake(pair.b, offset, otherValue)),
          arriveFrame(arriveFrame)
    {
    }

    bool run(int32_t maxFrames = 200)
    {
        for (int32_t frame = 0; frame < maxFrames; ++frame) {
            // Read before the master's update, so learnt is the session time of the very update
            // that can first act on the arrival. The record is looked up anew each frame because
            // the table may drop it.
            const paBarrierRecord* record = p.a.barrierTable().find(master->barrierId());
            if (learnt.microseconds < 0 && record && record->remoteArrived)
                learnt = p.now;
            // update stands on the left of the && so that it runs every frame, also after the
            // barrier has passed; only the first pass sets the time.
            if (master->update(true) && masterPassed.microseconds < 0)
                masterPassed = p.now;
            if (other->update(frame >= arriveFrame) && otherPassed.microseconds < 0)
                otherPassed = p.now;
            // Returns without stepping the pair on, so the pair's clock still shows the frame in
            // which the later side passed.
            if (masterPassed.microseconds >= 0 && otherPassed.microseconds >= 0)
                return true;
            p.nextFrame();
        }
        return false;
    }
};

struct BarrierReleaseCase {
    const char* name;
    int64_t offset;
    int32_t arriveFrame;
    bool releaseAtDeadline; // else 0.3 s after the master learnt of the arrival
};

TEST(BarrierTwoMachines, MasterReleasesNoEarlierThan300MillisecondsAfterItLearntOfTheArrival)
{
    // The release is the later of the deadline and the arrival's learning time plus 300,000. An
    // offset of 200,000 has run out before that lead ends, so the lead decides; 5,000,000 lies far
    // beyond it, so the deadline decides.
    const BarrierReleaseCase cases[] = {
        {"no offset", 0, 0, false},
        {"the other machine arrives late", 0, 40, false},
        {"a deadline beyond the lead", 5'000'000, 3, true},
        {"a deadline inside the lead", 200'000, 0, false},
    };
    for (const BarrierReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        const Time created = p.now;
        BarrierPairRun run(p, c.offset, 0, 0, c.arriveFrame);
        // 600 frames of 16,667 microseconds are about 10 s, enough for the deadline at 5 s.
        ASSERT_TRUE(run.run(600));
        ASSERT_GE(run.learnt.microseconds, 0);
        const Time release = run.master->releaseTime();
        EXPECT_GE(release.microseconds, run.learnt.microseconds + CBarrier::kReleaseLeadMicroseconds);
        EXPECT_EQ(release.microseconds, c.releaseAtDeadline
                                            ? created.microseconds + c.offset
                                            : run.learnt.microseconds + CBarrier::kReleaseLeadMicroseconds);
        EXPECT_EQ(run.other->releaseTime(), release) << "the other machine takes the announced time";
        EXPECT_EQ(run.masterPassed, run.otherPassed) << "both pass at the same session time";
        EXPECT_GE(run.masterPassed.microseconds, release.microseconds);
        // The barriers see the session time only once a frame, so they pass up to one frame after
        // the release, but not a whole frame late.
        EXPECT_LT(run.masterPassed.microseconds, release.microseconds + exchangetest::kFrameMicroseconds);
        EXPECT_TRUE(run.other->barrierArrivalSent());
        EXPECT_FALSE(run.master->barrierArrivalSent()) << "the master sends no arrival";
    }
}

TEST(BarrierTwoMachines, NoArrivalBeforeClockSynchronisationHasStarted)
{
    Pair p;
    // Pair starts the synchronisation on both machines; taking it back on machine 1 holds its
    // arrival there, although its condition is true.
    nettest::stubOf(p.b).clockSyncStarted = false;
    BarrierPairRun run(p, 0, 0, 0, 0);
    // About one second of frames. The master waits for the arrival and so knows no release time
    // either.
    EXPECT_FALSE(run.run(60));
    EXPECT_FALSE(run.other->readyToArrive());
    EXPECT_FALSE(run.master->releaseKnown());
    nettest::stubOf(p.b).clockSyncStarted = true;
    // The same two barriers go on from where they stood; nothing has to be made again.
    EXPECT_TRUE(run.run(60));
}

TEST(BarrierTwoMachines, MasterLearnsTheOtherMachinesValueOnceTheReleaseIsKnown)
{
    Pair p;
    BarrierPairRun run(p, 1'000'000, 0x1111, 0x2222, 10);
    CBarrierData data;
    // The call answers true because machine 1 exists, but the value stays 0 until the release is
    // known.
    ASSERT_TRUE(run.master->getBarrierData(1, &data));
    EXPECT_EQ(data.value, 0) << "nothing before the release is known";
    ASSERT_TRUE(run.run(400));
    ASSERT_TRUE(run.master->getBarrierData(1, &data));
    EXPECT_EQ(data.value, 0x2222);
    ASSERT_TRUE(run.master->getBarrierData(0, &data));
    EXPECT_EQ(data.value, 0x1111);
    // Machine 1 asks for its own index here, so this is its own value and not one sent by the
    // master.
    ASSERT_TRUE(run.other->getBarrierData(1, &data));
    EXPECT_EQ(data.value, 0x2222);
}

TEST(BarrierTwoMachines, AnArrivalForABarrierTheMasterHasNotMadeCountsOnceItMakesIt)
{
    Pair p;
    std::vector<BarrierPtr> others;
    for (int32_t id = 1; id <= 5; ++id)
        others.push_back(barrierMake(p.b, 0));
    CBarrier& other5 = *others.back();
    ASSERT_EQ(other5.barrierId(), 5);
    // Only the fifth barrier is updated, so only its arrival goes out while 1 to 4 stay silent.
    EXPECT_FALSE(other5.update(true));
    ASSERT_TRUE(other5.barrierArrivalSent());
    // The first frame brings the arrival to the master's network; the send step of the second lets
    // the master's table take it.
    p.nextFrame();
    p.nextFrame();
    ASSERT_NE(p.a.barrierTable().find(5), nullptr);

    std::vector<BarrierPtr> masters;
    for (int32_t id = 1; id <= 5; ++id)
        masters.push_back(barrierMake(p.a, 0));
    CBarrier& master5 = *masters.back();
    const Time made = p.now;
    // This one update marks the master's own arrival, finds the other's already there and sets the
    // release 300,000 ahead, so it answers false although the release is known.
    EXPECT_FALSE(master5.update(true));
    EXPECT_TRUE(master5.releaseKnown()) << "the early arrival counts at once";
    EXPECT_EQ(master5.releaseTime().microseconds, made.microseconds + CBarrier::kReleaseLeadMicroseconds);
    bool masterPassed = false, otherPassed = false;
    // The lead of 300,000 is about 18 frames, so 60 leave room. The answers are compared in every
    // frame, so one side passing a frame early would show.
    for (int32_t frame = 0; frame < 60 && !(masterPassed && otherPassed); ++frame) {
        p.nextFrame();
        masterPassed = master5.update(true);
        otherPassed = other5.update(true);
        EXPECT_EQ(masterPassed, otherPassed);
    }
    EXPECT_TRUE(masterPassed && otherPassed);
}

TEST(BarrierTwoMachines, RecordsOfPassedBarriersGoSoThatMoreThan64CanFollowEachOther)
{
    Pair p;
    int32_t mostRecords = 0;
    // 70 barriers follow each other while the table holds 64 records, so the run fails if passed
    // barriers keep theirs.
    for (int32_t i = 0; i < paBarrierTable::kMaxRecords + 6; ++i) {
        BarrierPairRun run(p, 0, i, i, 0);
        ASSERT_TRUE(run.run(100)) << "barrier " << i + 1;
        // Measured while both barriers of this turn still exist; they are destroyed when the turn
        // ends.
        mostRecords = std::max({mostRecords, p.a.barrierTable().recordCount(), p.b.barrierTable().recordCount()});
    }
    EXPECT_LE(mostRecords, 3);
    EXPECT_GT(p.a.barrierTable().oldestLiveId(), paBarrierTable::kMaxRecords);
}

} // namespace
