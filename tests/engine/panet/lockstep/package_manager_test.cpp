// The package manager on one machine and on two over loopback connections:
// own packages become solid only once sent, chains with a gap stall the
// solid state, the tentative state merges the three lists by key, keep-alive
// packages, the foreign-package reserve, redundancy, ephemeral mode and the
// wipe number, presence changes, and a long run with a disturbed link.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/transport/paSequenceNumbers.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/engine/panet/lockstep/package_manager_test_peer.h"
#include "tests/engine/panet/transport/network_test_peer.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lockstep;

// A peer that is only a network: the test makes its packages by hand.
struct RawPeer {
    // Declared before the machine and the peer's network because both are built with a pointer to
    // its marshaller. Members go in reverse order, so it outlives them.
    requesttest::Types types;
    Machine a{&types.marshaller, 0};
    CNetwork* peer = paGameSession::newNetwork(&types.marshaller, 2, false);
    // Stamps the peer's packages with the same kind as the manager under test, and gives the type
    // name by which taken() picks messages out of the peer's network.
    paPackageFactory factory{EPackageKind::Simulation};
    LoopbackConnection* toPeer = new LoopbackConnection(0);
    LoopbackConnection* toA = new LoopbackConnection(1);

    // The peer is machine 1 and the tested machine is 0, so every package of send() is built with
    // machine 1 in its key and sequence number. The link is quiet: what is sent in one step
    // arrives at the other side's next receive, which lets the tests count packages exactly.
    RawPeer()
    {
        peer->init(1);
        LoopbackConnection::bindQuiet(toPeer, toA);
        a.network->addConnection(toPeer);
        peer->addConnection(toA);
    }
    // Both networks let go of the connections before these are deleted. The peer's network is
    // deleted here, but the machine's network lives until the member a is destroyed after this
    // body, so it must not keep a pointer to toPeer by then.
    ~RawPeer()
    {
        a.network->removeRemoteConnections();
        peer->removeRemoteConnections();
        delete peer;
        delete toPeer;
        delete toA;
    }

    // One package as the peer sends it.
    struct PeerPackage {
        // Microseconds, unlike the milliseconds in most of the tests' expected lists.
        int64_t time;
        // The bare counter; send() combines it with machine 1. Nothing checks it against earlier
        // packages, so a test can leave gaps, repeat a number or send out of order.
        int32_t counter;
        int32_t previous; // -1: none
        std::vector<int32_t> values;
        bool ephemeral = false;
        // Has to equal the receiving manager's wipe number for the package to show up in the
        // tentative state. A fresh manager is at 0, the default here.
        int32_t wipe = 0;
    };
    // Broadcasts all the given packages first and runs the network's send step once at the end, so
    // they travel together and arrive in the order of the list. Anything the test broadcast by
    // hand before this call goes out with them.
    void send(const std::vector<PeerPackage>& packages)
    {
        for (const PeerPackage& sent : packages) {
            CRequestList* list = new CRequestList();
            for (int32_t v : sent.values)
                list->add(new TestRequest(v));
            // The fields set below are those a manager would fill in when finishing a package.
            // They are set by hand so that a test can describe a chain with a missing link, such
            // as counter 3 with previous 2 while 2 was never sent.
            paPackage* package = factory.create(list, Time{sent.time}, 1, false);
            package->sequenceNumber = makeSequenceNumber(sent.counter, 1);
            package->hasPrevious = sent.previous >= 0;
            package->previousSequenceNumber = sent.previous >= 0 ? makeSequenceNumber(sent.previous, 1) : 0;
            package->ephemeral = sent.ephemeral;
            package->wipeSequenceNumber = sent.wipe;
            package->hold();
            EXPECT_TRUE(peer->broadcast(package));
            package->drop();
        }
        peer->updateSend(kFrameSeconds);
    }
    // The packages the peer received, by sequence number.
    std::vector<int32_t> taken()
    {
        // Redundant copies show up as repeated numbers, since nothing is filtered here. Each call
        // runs one receive step of the peer and then empties its queue of this factory's messages,
        // so a caller that calls it once per step knows in which step a copy arrived.
        std::vector<int32_t> out;
        peer->updateReceive(kFrameSeconds, Time{});
        paCountedRef<CMessage> message;
        int32_t sender = -1;
        while (peer->takeMessage(factory.typeName(), message, sender))
            out.push_back(static_cast<paPackage*>(message.get())->sequenceNumber);
        return out;
    }
};

// Whole milliseconds, rounded down, which keeps expected lists short: steps 1, 2 and 3 lie at
// 16667, 33334 and 50001 microseconds and read 16, 33 and 50.
std::vector<int32_t> timesOf(const std::vector<Seen>& packages)
{
    std::vector<int32_t> out;
    for (const Seen& s : packages)
        out.push_back(int32_t(s.time / 1000));
    return out;
}

// ---------------------------------------------------------------- one machine

TEST(PackageManager, SingleMachineOwnPackageIsSolidAfterItsSendStep)
{
    // A lone machine has nobody to wait for, so the only thing between finishing a package and its
    // becoming solid is its own send. The test looks at the solid state on both sides of that
    // send.
    requesttest::Types types;
    Machine m(&types.marshaller, 0);
    for (int32_t step = 1; step <= 5; ++step) {
        const Time t = stepTime(step);
        m.receive(t);
        m.finish(t, {step});
        EXPECT_TRUE(m.solid().empty()) << "not yet handed to the network, step " << step;
        EXPECT_EQ(m.tentative(t).size(), 1u) << "the tentative state has it at once";
        m.send(t);
        const std::vector<Seen> solid = m.solid();
        ASSERT_EQ(solid.size(), 1u) << step;
        EXPECT_EQ(solid[0].values, std::vector<int32_t>{step});
        // The counter starts at 1, so the package of step n carries n. This holds only because
        // each of the five steps has requests and therefore makes a package.
        EXPECT_EQ(solid[0].sequence, makeSequenceNumber(step, 0));
        EXPECT_EQ(m.manager->getPackageQueueLength(), 0);
        EXPECT_EQ(CPackageManagerTestPeer(*m.manager).lastSolidKey().time, t);
    }
    // A step without requests queues nothing and makes nothing solid.
    m.step(stepTime(6), {});
    EXPECT_TRUE(m.solid().empty());
    EXPECT_FALSE(m.manager->hasError());
    EXPECT_EQ(CNetworkTestPeer(*m.network).frameCounter(), 5) << "the empty step sent no frame";
}

TEST(PackageManager, KeepAlivePackages)
{
    // Steps on one machine that never advances its solid state, so that what
    // it sent stays queued.
    const struct {
        int64_t ms;
        bool content;
        int32_t outgoing; // after the step's finish
        const char* why;
    } rows[] = {
        {1000, true, 1, "content goes out"},
        {1200, false, 0, "0.2 s since the last sent package: nothing"},
        {1340, false, 0, "0.34 s is not above 0.34 s"},
        {1350, false, 1, "pending content and 0.35 s: one empty package"},
        {1400, false, 0, "the content is older than the last empty package"},
        {2000, false, 0, "still nothing pending, however long"},
        {2100, true, 1, "new content"},
        {2500, false, 1, "pending again: one empty package"},
        {2900, false, 0, "the last empty package is newer than the content"},
    };
    // Traced: content at 1000 ms is pending, and at 1350 ms more than 0.34 s have passed, so an
    // empty package goes out. It is newer than the content, so nothing follows at 1400 or 2000 ms.
    // New content at 2100 ms starts the same cycle, with its empty package at 2500 ms.
    requesttest::Types types;
    Machine m(&types.marshaller, 0);
    m.receive(Time{});
    // Running total of everything finished. As the solid state is never advanced nothing leaves
    // the queue, so the length after the rows is 1, 1, 1, 2, 2, 2, 3, 4, 4.
    int32_t queued = 0;
    for (const auto& row : rows) {
        const Time t{row.ms * 1000};
        m.finish(t, row.content ? std::vector<int32_t>{1} : std::vector<int32_t>{});
        const int32_t expected = row.outgoing;
        EXPECT_EQ(CPackageManagerTestPeer(*m.manager).outgoingList().count(), expected) << row.why;
        queued += expected;
        EXPECT_EQ(m.manager->getPackageQueueLength(), queued) << row.why;
        if (expected == 1 && !row.content) {
            EXPECT_EQ(CPackageManagerTestPeer(*m.manager).outgoingList().at(0)->requestList()->count(), 0) << row.why;
        }
        // Empties the outgoing list, so that the next row counts only its own package. It has to
        // come after the checks above.
        m.manager->sendOutgoingPackages(t, *m.network);
    }
}

TEST(PackageManager, ContentOlderThanTheLastSentPackageIsNeitherQueuedNorSent)
{
    requesttest::Types types;
    Machine m(&types.marshaller, 0);
    m.receive(Time{});
    // Nothing is sent between the three finishes, so the time compared against is that of the last
    // finished package and not of the last one handed to the network. The package at 50 ms
    // disappears from both the queue and the outgoing list without an error.
    m.finish(Time{100'000}, {1});
    m.finish(Time{50'000}, {2});
    EXPECT_EQ(m.manager->getPackageQueueLength(), 1);
    EXPECT_EQ(CPackageManagerTestPeer(*m.manager).outgoingList().count(), 1);
    m.finish(Time{100'000}, {3});
    EXPECT_EQ(m.manager->getPackageQueueLength(), 2) << "the same time is not earlier";
    m.send(Time{100'000});
    EXPECT_EQ(timesOf(m.solid()), (std::vector<int32_t>{100, 100}));
}

TEST(PackageManager, SequenceNumbersChainAndWrap)
{
    requesttest::Types types;
    Machine m(&types.marshaller, 1);
    m.receive(Time{});
    int32_t previous = -1;
    // Runs three packages past the largest counter. The number after kMaxSequenceNumber is 0, as i
    // - 16384 gives for i = 16384, then 1 and 2. Times grow by one microsecond per package, so the
    // keys stay in order although the counter falls back.
    for (int32_t i = 1; i <= kMaxSequenceNumber + 3; ++i) {
        m.finish(Time{i}, {i});
        const paPackage* package = CPackageManagerTestPeer(*m.manager).outgoingList().at(0);
        EXPECT_EQ(package->sequenceNumber, makeSequenceNumber(i > kMaxSequenceNumber ? i - 16384 : i, 1));
        // Only the very first package has no predecessor. The package with counter 0 after the
        // wrap still names the one before it, which is why the flag is separate from the number: 0
        // is a valid previous number.
        EXPECT_EQ(package->hasPrevious, previous >= 0);
        if (previous >= 0) {
            ASSERT_EQ(package->previousSequenceNumber, previous);
        }
        previous = package->sequenceNumber;
        m.send(Time{i});
        // Draining the solid state in each round is also what keeps the loop going: the queue has
        // 512 slots, far fewer than the packages made here.
        ASSERT_EQ(m.solid().size(), 1u) << "across the wrap too, at " << i;
    }
}

// ---------------------------------------------------------------- two machines, quiet link

TEST(PackageManager, TwoMachinesHandOutTheSameSolidSequence)
{
    Pair pair;
    std::vector<Seen> solidA, solidB;
    for (int32_t step = 1; step <= 40; ++step) {
        const Time t = stepTime(step);
        pair.a.step(t, {step});
        pair.b.step(t, {1000 + step});
        for (const Seen& s : pair.a.solid())
            solidA.push_back(s);
        for (const Seen& s : pair.b.solid())
            solidB.push_back(s);
        // One machine may be ahead of the other at a given step, so only the common prefix can be
        // compared. It must match after every step, because packages already handed out cannot be
        // reordered later.
        const size_t common = std::min(solidA.size(), solidB.size());
        ASSERT_TRUE(std::equal(solidA.begin(), solidA.begin() + int64_t(common), solidB.begin())) << step;
    }
    // A package of step s becomes solid once the other machine's package of
    // step s arrived: on A (which steps first) one step later, on B already
    // its own package of step s.
    ASSERT_EQ(solidA.size(), 78u);
    // B already has A's package of step 40, which sorts before B's own of the same time, so it is
    // the 79th. B's own package of step 40 still waits for a later one of A.
    ASSERT_EQ(solidB.size(), 79u);
    for (size_t i = 0; i < solidA.size(); ++i) {
        EXPECT_EQ(solidA[i].time, stepTime(int32_t(i / 2) + 1).microseconds);
        EXPECT_EQ(solidA[i].machine, int32_t(i % 2)) << "at equal times machine 0 first";
    }
}

// Machine 0's empty package and machine 1's content share a time: the
// content sorts after the empty package, so machine 0 still has it pending
// and sends another empty package later, which lets both hand it out.
TEST(PackageManager, ContentAtTheTimeOfTheOtherMachinesEmptyPackageBecomesSolid)
{
    Pair pair;
    const auto at = [](int64_t ms) { return Time{ms * 1000}; };
    pair.b.step(at(1000), {1});
    // Both machines receive before either finishes, so neither knows of the other's package of
    // 1400 ms when it makes its own. Using step() here would let one see the other's first.
    pair.a.receive(at(1400));
    pair.b.receive(at(1400));
    pair.b.finish(at(1400), {2});
    pair.a.finish(at(1400), {}); // pending: B's content of 1000, so an empty package
    ASSERT_EQ(CPackageManagerTestPeer(*pair.a.manager).outgoingList().count(), 1);
    pair.a.send(at(1400));
    pair.b.send(at(1400));
    std::vector<int32_t> solidA, solidB;
    // A's next empty package is due more than 0.34 s after the one of 1400 ms. In steps of 100 ms
    // that is at 1800 ms, and its key lies after B's content of 1400 ms. The loop runs on to 3000
    // ms to show that each value is handed out once only.
    for (int64_t ms = 1500; ms <= 3000; ms += 100) {
        pair.a.step(at(ms), {});
        pair.b.step(at(ms), {});
        for (const Seen& s : pair.a.solid())
            solidA.insert(solidA.end(), s.values.begin(), s.values.end());
        for (const Seen& s : pair.b.solid())
            solidB.insert(solidB.end(), s.values.begin(), s.values.end());
    }
    EXPECT_EQ(solidA, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(solidB, (std::vector<int32_t>{1, 2}));
}

TEST(PackageManager, OwnPackageWaitsUntilSentToEveryPresentMachine)
{
    Pair pair;
    pair.a.step(stepTime(1), {1});
    pair.b.step(stepTime(1), {2});
    pair.a.receive(stepTime(2));
    pair.a.finish(stepTime(2), {3});
    pair.b.step(stepTime(2), {4});
    // This receive is not followed by a send yet, which leaves A in the state under test: its step
    // 2 package is finished and queued, but the network does not have it.
    pair.a.receive(stepTime(3));
    // B's package of step 2 is here, A's own of step 2 not yet sent.
    EXPECT_EQ(timesOf(pair.a.solid()), (std::vector<int32_t>{16, 16}));
    pair.a.send(stepTime(3));
    // Sending releases only A's own package: B's chain already reaches step 2, and at equal times
    // machine 0 sorts before machine 1.
    EXPECT_EQ(timesOf(pair.a.solid()), (std::vector<int32_t>{33})) << "B's of step 2 waits for A's next";
}

TEST(PackageManager, AGapStallsTheFrontierUntilTheMissingPackageArrives)
{
    RawPeer r;
    // Own packages at 0, 10, ... 40 ms; the peer's at 10, 20, 30 ms, the
    // one at 20 ms held back.
    auto own = [&](int64_t ms) { r.a.step(Time{ms * 1000}, {int32_t(ms)}); };
    own(0);
    // Package 3 names 2 as its predecessor. Without 2 the manager can't tell what lies between, so
    // the peer's chain counts only up to package 1 at 10 ms, even though package 3 is already
    // queued.
    r.send({{10'000, 1, -1, {101}}, {30'000, 3, 2, {103}}});
    own(10);
    own(20);
    own(30);
    own(40);
    std::vector<Seen> solid = r.a.solid();
    EXPECT_EQ(timesOf(solid), (std::vector<int32_t>{0, 10, 10})) << "nothing past the gap's key";
    // Seven packages were queued, five own and two of the peer, and three became solid. Left are
    // the own ones of 20, 30 and 40 ms and the peer's of 30 ms.
    EXPECT_EQ(r.a.manager->getPackageQueueLength(), 4);

    // The duplicate of a queued package is ignored.
    r.send({{30'000, 3, 2, {103}}});
    // Receives without a whole step, so that no further own package changes the counts. The same
    // holds for the two receives below.
    r.a.receive(Time{40'000});
    EXPECT_EQ(r.a.manager->getPackageQueueLength(), 4);

    r.send({{20'000, 2, 1, {102}}});
    r.a.receive(Time{40'000});
    solid = r.a.solid();
    // With 2 in place the chain 1, 2, 3 is closed and reaches 30 ms at once, so packages of two
    // different times become solid in one call, in key order and not in order of arrival.
    EXPECT_EQ(timesOf(solid), (std::vector<int32_t>{20, 20, 30, 30}));
    EXPECT_EQ(solid[1].values, std::vector<int32_t>{102});
    EXPECT_EQ(solid[3].values, std::vector<int32_t>{103});
    EXPECT_EQ(r.a.manager->getPackageQueueLength(), 1) << "own 40 ms waits for the peer";

    // An old copy of what already became solid is dropped, not queued again.
    r.send({{20'000, 2, 1, {102}}});
    r.a.receive(Time{40'000});
    EXPECT_EQ(r.a.manager->getPackageQueueLength(), 1);
}

TEST(PackageManager, TakesOnlyItsFactorysPackagesFromTheNetwork)
{
    RawPeer r;
    paPackageFactory sessionFactory(EPackageKind::Session);
    // It has the time, machine and sequence number of the simulation package sent below, so only
    // the type name of its factory can keep the two apart. It is not sent on its own but leaves
    // with the send step inside r.send().
    paPackage* package = sessionFactory.create(new CRequestList(), Time{5}, 1, false);
    package->sequenceNumber = makeSequenceNumber(1, 1);
    package->hold();
    r.peer->broadcast(package);
    package->drop();
    r.send({{5, 1, -1, {9}}});
    r.a.receive(Time{5});
    EXPECT_EQ(r.a.manager->getPackageQueueLength(), 1);
    // The network's own "Session" manager took the session package.
    CPackageManager& session = static_cast<paGameSession&>(r.a.network->session()).packageManager();
    ASSERT_EQ(session.getPackageQueueLength(), 1);
    EXPECT_EQ(session.queue().at(0)->kind(), EPackageKind::Session);
    EXPECT_EQ(session.name(), paString::fromCString("Session"));
}

TEST(PackageManager, ForeignPackagesLeaveTheLastTwentySlotsToOwnOnes)
{
    const struct {
        // Own packages already queued when the peer's package arrives. With 492 the foreign one
        // still gets in and makes 493; with 493 it is refused, while own packages may go on up to
        // 512.
        int32_t own;
        bool foreignAccepted;
    } rows[] = {{0, true}, {492, true}, {493, false}, {511, false}};
    for (const auto& row : rows) {
        // A fresh pair for each row, because the error of a refused package stays set and would
        // stop the manager from receiving in the next row.
        RawPeer r;
        r.a.receive(Time{});
        // The packages are neither sent nor made solid, so the queue length is exactly the number
        // of finishes.
        for (int32_t i = 1; i <= row.own; ++i)
            r.a.finish(Time{i}, {i});
        EXPECT_FALSE(r.a.manager->hasError());
        r.send({{1'000'000, 1, -1, {7}}});
        r.a.receive(Time{1'000'000});
        EXPECT_EQ(r.a.manager->getPackageQueueLength(), row.own + (row.foreignAccepted ? 1 : 0)) << row.own;
        EXPECT_EQ(r.a.manager->getLastError().errorCode, row.foreignAccepted ? 0u : uint32_t(NET_NO_MEMORY))
            << row.own;
    }

    // Own packages fill all 512 slots; the 513th is an error.
    RawPeer r;
    r.a.receive(Time{});
    for (int32_t i = 1; i <= 512; ++i)
        r.a.finish(Time{i}, {i});
    EXPECT_EQ(r.a.manager->getPackageQueueLength(), 512);
    EXPECT_FALSE(r.a.manager->hasError());
    r.a.finish(Time{513}, {513});
    EXPECT_EQ(r.a.manager->getPackageQueueLength(), 512);
    EXPECT_EQ(r.a.manager->getLastError().errorCode, uint32_t(NET_NO_MEMORY));
    // While the error is set, sending and receiving do nothing.
    r.a.manager->sendOutgoingPackages(Time{513}, *r.a.network);
    // The 512 packages are still in the outgoing list, which shows that sendOutgoingPackages
    // returned before touching it.
    EXPECT_EQ(CPackageManagerTestPeer(*r.a.manager).outgoingList().count(), 512);
    // With an error set the answer is true although 512 packages are still queued, so true alone
    // doesn't mean that the packages became solid. Check hasError() as well.
    EXPECT_TRUE(r.a.manager->areAllPackagesSolid());
}

TEST(PackageManager, RedundantCopyGoesOutOnceAfterTheDelay)
{
    RawPeer r;
    r.a.manager->setRedundancyEnabled(true);
    r.a.manager->setRedundancyDelay(0.1);
    const Time base{1'000'000};
    std::map<int32_t, std::vector<int32_t>> arrivals; // sequence -> steps
    for (int32_t step = 0; step < 30; ++step) {
        const Time t = Time::add(base, stepTime(step));
        // Requests stop after step 19, and the ten empty steps leave time for the last copy, due
        // at step 25. They span about 0.17 s, less than the 0.34 s after which an empty package
        // would go out, so exactly 20 sequence numbers arrive.
        r.a.step(t, step < 20 ? std::vector<int32_t>{step} : std::vector<int32_t>{});
        // Called once in each step right after the machine's send, so the index recorded is the
        // step in which the package or its copy went out.
        for (int32_t sequence : r.taken())
            arrivals[sequence].push_back(step);
    }
    ASSERT_EQ(arrivals.size(), 20u);
    for (const auto& [sequence, steps] : arrivals) {
        // Counters start at 1 and steps at 0. Five steps are only 83335 microseconds, too short
        // for the delay, so the copy leaves with the sixth. The exact vector also rules out a
        // second copy.
        const int32_t made = (sequence & kMaxSequenceNumber) - 1;
        // 6 steps are 100.002 ms, the first at least 0.1 s later.
        EXPECT_EQ(steps, (std::vector<int32_t>{made, made + 6})) << sequence;
    }
    EXPECT_EQ(CPackageManagerTestPeer(*r.a.manager).resendList().count(), 0);
    EXPECT_EQ(CPackageManagerTestPeer(*r.a.manager).redundancyList().count(), 0);
}

TEST(PackageManager, TentativeStateMergesTheThreeListsByKey)
{
    RawPeer r;
    const Time t10{10'000}, t20{20'000}, t30{30'000};
    r.a.receive(t10);
    r.a.finish(t10, {1}, {2}); // queue and predicted with the same key
    r.a.send(t10);
    // The peer's ephemeral package first, then its normal one with the same key.
    r.send({{20'000, 1, -1, {12}, true}, {20'000, 1, -1, {11}}, {30'000, 2, 1, {13}}});
    r.a.receive(t20);
    r.a.finish(t20, {3}, {4});

    std::vector<Seen> tentative = r.a.tentative(t20);
    std::vector<std::vector<int32_t>> values;
    for (const Seen& s : tentative)
        values.push_back(s.values);
    // By key: 1 and 2 at 10 ms, then 3 and 4 of machine 0 and 11 and 12 of machine 1, all at 20
    // ms. In each pair the queue's package comes first.
    EXPECT_EQ(values, (std::vector<std::vector<int32_t>>{{1}, {2}, {3}, {4}, {11}, {12}}))
        << "queue before predicted, queue before ephemeral; 30 ms is later than the time";
    // The same six and the peer's package of 30 ms, because a package exactly at the asked time is
    // included. One microsecond before the first package, as asked for next, there is nothing.
    EXPECT_EQ(r.a.tentative(t30).size(), 7u);
    EXPECT_TRUE(r.a.tentative(Time{9'999}).empty());

    // Packages of an older wipe number are skipped; the lists keep them.
    r.a.manager->incrementWipeNumber();
    // Packages finished from now on carry the new wipe number. The peer's package of 30 ms was
    // sent with 0 and is left out, although its time would fit.
    r.a.finish(t30, {5}, {6});
    values.clear();
    for (const Seen& s : r.a.tentative(t30))
        values.push_back(s.values);
    EXPECT_EQ(values, (std::vector<std::vector<int32_t>>{{5}, {6}}));
    EXPECT_FALSE(r.a.manager->hasError());
}

TEST(PackageManager, TentativeStateTooFarBehindIsAConnectionLoss)
{
    const struct {
        int32_t packages;
        int64_t age;
        uint32_t error;
    } rows[] = {
        {2, 75'000'000, 0},
        {2, 75'000'001, NET_CONNECTION_LOST},
        {1, 80'000'000, 0}, // a lone package is no sign of falling behind
    };
    for (const auto& row : rows) {
        requesttest::Types types;
        Machine m(&types.marshaller, 0);
        m.receive(Time{});
        // Packages lie at 1000000 and 1000001 microseconds. The age is counted from the first:
        // exactly 75 s later is still accepted, one microsecond more sets the error. The lone
        // package is asked for at 80 s without one.
        for (int32_t i = 0; i < row.packages; ++i)
            m.finish(Time{1'000'000 + i}, {i});
        m.tentative(Time{1'000'000 + row.age});
        EXPECT_EQ(m.manager->getLastError().errorCode, row.error) << row.packages << " " << row.age;
    }
}

TEST(PackageManager, EphemeralModeMarkerAndAllPackagesSolid)
{
    Pair pair;
    for (int32_t step = 1; step <= 5; ++step) {
        pair.a.step(stepTime(step), {step});
        pair.b.step(stepTime(step), {100 + step});
        pair.a.solid();
        pair.b.solid();
    }
    // No marker has been sent, so the answer is false however few packages are queued.
    EXPECT_FALSE(pair.a.manager->areAllPackagesSolid());
    // Only notes the wish. The mode changes when the next network package is finished, since that
    // package is the marker that tells the other machine where the solid part ends.
    pair.a.manager->enterEphemeralMode();
    pair.b.manager->enterEphemeralMode();
    EXPECT_TRUE(CPackageManagerTestPeer(*pair.a.manager).isEnterEphemeralPending());
    EXPECT_FALSE(CPackageManagerTestPeer(*pair.a.manager).isEphemeralMode());

    // The next finished step switches the mode on and sends the marker.
    pair.a.receive(stepTime(6));
    pair.a.finish(stepTime(6), {});
    EXPECT_TRUE(CPackageManagerTestPeer(*pair.a.manager).isEphemeralMode());
    ASSERT_EQ(CPackageManagerTestPeer(*pair.a.manager).outgoingList().count(), 1);
    const paPackage* marker = CPackageManagerTestPeer(*pair.a.manager).outgoingList().at(0);
    EXPECT_TRUE(marker->ephemeralStart);
    // The marker itself still belongs to the normal chain and has to become solid like other
    // packages. It goes out without requests, where an ordinary empty step would send nothing.
    EXPECT_FALSE(marker->ephemeral);
    EXPECT_EQ(marker->requestList()->count(), 0);
    pair.a.send(stepTime(6));
    pair.b.step(stepTime(6), {});

    std::vector<int32_t> ephemeralValues;
    bool solidA = false, solidB = false;
    // Content of these steps is recognised by its value: 7 to 20 from A and 107 to 120 from B both
    // leave at least 7 modulo 100, while the normal steps gave 1 to 5 and 101 to 105.
    for (int32_t step = 7; step <= 20; ++step) {
        pair.a.step(stepTime(step), {step});
        pair.b.step(stepTime(step), {100 + step});
        for (Machine* m : {&pair.a, &pair.b})
            for (const Seen& s : m->solid())
                EXPECT_FALSE(s.values.size() == 1 && s.values[0] % 100 >= 7) << "content of ephemeral mode is never solid";
        // Remembers whether it was ever true, since the two machines may reach the state in
        // different steps: each has to receive the other's marker first.
        solidA = solidA || pair.a.manager->areAllPackagesSolid();
        solidB = solidB || pair.b.manager->areAllPackagesSolid();
    }
    EXPECT_TRUE(solidA);
    EXPECT_TRUE(solidB);
    EXPECT_EQ(pair.a.manager->getPackageQueueLength(), 0);
    // Ephemeral packages of both machines reach the tentative state.
    const std::vector<Seen> tentative = pair.a.tentative(stepTime(20));
    int32_t ephemeral = 0;
    for (const Seen& s : tentative)
        ephemeral += s.ephemeral ? 1 : 0;
    // Steps 7 to 20 give A 14 ephemeral packages of its own. B's last one was sent after A's last
    // receive, so at most 13 of B's are here; the bound of 26 leaves room for one less.
    EXPECT_GE(ephemeral, 2 * 13);

    // A new wipe number throws them away; the markers of the old one no longer count.
    EXPECT_EQ(pair.a.manager->advanceWipeState(), 0);
    EXPECT_EQ(CPackageManagerTestPeer(*pair.a.manager).wipeNumber(), 1);
    EXPECT_TRUE(pair.a.tentative(stepTime(20)).empty());
    EXPECT_FALSE(pair.a.manager->areAllPackagesSolid());
    pair.a.manager->exitEphemeralMode();
    EXPECT_FALSE(CPackageManagerTestPeer(*pair.a.manager).isEphemeralMode());
}

TEST(PackageManager, PresenceChanges)
{
    Pair pair;
    // B is not connected yet: A's packages become solid among one machine,
    // but stay queued while A does not advance its solid state.
    pair.a.network->removeConnection(pair.toB);
    for (int32_t step = 1; step <= 3; ++step)
        pair.a.step(stepTime(step), {step});
    EXPECT_EQ(pair.a.manager->getPackageQueueLength(), 3);

    // B arrives: every own package not yet solid goes to B at the next send.
    pair.a.network->addConnection(pair.toB);
    pair.a.receive(stepTime(4));
    // The receive after the connection is back puts the three packages into the outgoing list
    // again, though each was already sent once while A was alone. They are still in the queue; had
    // A advanced its solid state they would be gone and B would never get them.
    EXPECT_EQ(CPackageManagerTestPeer(*pair.a.manager).outgoingList().count(), 3);
    pair.a.send(stepTime(4));
    pair.b.receive(stepTime(4));
    EXPECT_EQ(pair.b.manager->getPackageQueueLength(), 3);
    EXPECT_EQ(timesOf(pair.b.tentative(stepTime(4))), (std::vector<int32_t>{16, 33, 50}));

    pair.b.step(stepTime(5), {50});
    pair.a.receive(stepTime(5));
    EXPECT_EQ(pair.a.manager->getPackageQueueLength(), 4);
    // B leaves: its queued package goes, and A's chain alone bounds the solid state.
    pair.a.network->removeConnection(pair.toB);
    // The queue is looked at after a receive, as after the arrival above, so the manager has had a
    // step with the changed set of connections. Four packages become three: only B's of step 5 is
    // thrown out.
    pair.a.receive(stepTime(6));
    EXPECT_EQ(pair.a.manager->getPackageQueueLength(), 3);
    EXPECT_EQ(timesOf(pair.a.solid()), (std::vector<int32_t>{16, 33, 50}));
}

TEST(PackageManager, DeinitResetsTheLinkNotTheHistory)
{
    RawPeer r;
    r.a.manager->setRedundancyEnabled(true);
    // Three steps take about 50 ms, far less than this delay, so copies are still waiting when
    // deinit() has to clear them.
    r.a.manager->setRedundancyDelay(0.5);
    for (int32_t step = 1; step <= 3; ++step)
        r.a.step(stepTime(step), {step}, {step});
    r.a.manager->incrementWipeNumber();
    r.a.manager->deinit();
    CPackageManager& m = *r.a.manager;
    EXPECT_EQ(m.getPackageQueueLength(), 0);
    EXPECT_EQ(CPackageManagerTestPeer(m).predictedList().count(), 0);
    EXPECT_EQ(CPackageManagerTestPeer(m).resendList().count(), 0);
    EXPECT_FALSE(CPackageManagerTestPeer(m).isPresent(0) || CPackageManagerTestPeer(m).isPresent(1));
    EXPECT_EQ(m.ownMachine(), -1);
    EXPECT_EQ(CPackageManagerTestPeer(m).redundancyDelay(), Time{});
    EXPECT_FALSE(CPackageManagerTestPeer(m).isRedundancyEnabled());
    EXPECT_EQ(CPackageManagerTestPeer(m).wipeNumber(), 1) << "kept";
    EXPECT_TRUE(m.isInitialised()) << "kept";
    // The sequence counter starts again, the chain's last number is kept.
    r.a.receive(stepTime(4));
    r.a.finish(stepTime(4), {4});
    const paPackage* next = CPackageManagerTestPeer(m).outgoingList().at(0);
    // The first package after deinit() has number 1 but names 3 as its predecessor. A change that
    // clears the chain along with the counter would break this pair of checks.
    EXPECT_EQ(next->sequenceNumber, makeSequenceNumber(1, 0));
    EXPECT_TRUE(next->hasPrevious);
    EXPECT_EQ(next->previousSequenceNumber, makeSequenceNumber(3, 0));
}

TEST(PackageManager, RedundancyDelayIsTruncatedToWholeMicroseconds)
{
    const struct {
        double seconds;
        // Cut towards zero: 1.9 microseconds become 1, and -1.5 become -1, where rounding down
        // would give -2. A negative delay is taken as it is.
        int64_t microseconds;
    } rows[] = {{0.1, 100'000}, {1e-7, 0}, {0.0000019, 1}, {-0.0000015, -1}, {2.5, 2'500'000}};
    requesttest::Types types;
    Machine m(&types.marshaller, 0);
    for (const auto& row : rows) {
        m.manager->setRedundancyDelay(row.seconds);
        EXPECT_EQ(CPackageManagerTestPeer(*m.manager).redundancyDelay().microseconds, row.microseconds) << row.seconds;
    }
}

// ---------------------------------------------------------------- two machines, disturbed link

// The tentative list a machine must hand out at a time: every package of the
// three lists up to the time with the current wipe number, by key, the queue
// before the predicted list before the ephemeral list on equal keys.
std::vector<Seen> expectedTentative(const CPackageManager& m, Time time)
{
    struct Tagged {
        const paPackage* package;
        int32_t list;
    };
    std::vector<Tagged> all;
    const CPackageManagerTestPeer peer(m);
    // The order of this array is the rank used for equal keys, through the index stored in Tagged.
    // Swapping two entries changes the expected result.
    const CPackageList* lists[3] = {&m.queue(), &peer.predictedList(), &peer.ephemeralList()};
    for (int32_t l = 0; l < 3; ++l)
        for (int32_t i = 0; i < lists[l]->count(); ++i)
            all.push_back({lists[l]->at(i), l});
    // Packages with the same key from different lists are ordered by the list index. Two from the
    // same list compare equal and keep their order, which is why the sort has to be stable.
    std::stable_sort(all.begin(), all.end(), [](const Tagged& x, const Tagged& y) {
        if (x.package->key() < y.package->key())
            return true;
        if (y.package->key() < x.package->key())
            return false;
        return x.list < y.list;
    });
    std::vector<Seen> out;
    for (const Tagged& t : all)
        if (!(time < t.package->time) && t.package->wipeSequenceNumber == CPackageManagerTestPeer(m).wipeNumber())
            out.push_back(seen(*t.package));
    return out;
}

// Folds the values in one after another, so a different order gives a different result. The
// ephemeral and predicted flags are not mixed in; comparing the whole vectors covers those too.
uint64_t digest(const std::vector<Seen>& packages)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](int64_t v) {
        h ^= uint64_t(v);
        h *= 1099511628211ull;
    };
    for (const Seen& s : packages) {
        mix(s.time);
        mix(s.machine);
        mix(s.sequence);
        for (int32_t v : s.values)
            mix(v);
    }
    return h;
}

TEST(PackageManager, TwoMachinesOverADisturbedLinkAgreeOnTheSolidSequence)
{
    Pair pair(false); // default latency, jitter and late losses
    // A fixed seed and direct use of the generator's output, with no library distribution in
    // between, give the same requests in each run.
    std::mt19937 random(20261214);
    std::vector<Seen> solid[2];
    std::vector<std::vector<int32_t>> made[2];
    Machine* machines[2] = {&pair.a, &pair.b};
    // Shared by both machines, so no request value occurs twice in the run and a lost, doubled or
    // swapped package shows up in the final comparison.
    int32_t nextValue = 1;
    int32_t longestQueue = 0;
    constexpr int32_t kSteps = 600;
    constexpr int32_t kDrain = 180; // 3 s without requests lets every late packet arrive
    for (int32_t step = 1; step <= kSteps + kDrain; ++step) {
        const Time t = stepTime(step);
        for (int32_t i = 0; i < 2; ++i) {
            Machine& m = *machines[i];
            std::vector<int32_t> values;
            // Zero to four requests. About one step in five has none, so some 480 of the 600 steps
            // of a machine carry content, which leaves room above the 400 asked for at the end.
            const int32_t count = step <= kSteps ? int32_t(random() % 5) : 0;
            for (int32_t k = 0; k < count; ++k)
                values.push_back(nextValue++);
            // About every fourth step also predicts something, even while draining. The values are
            // negative, so a prediction that slipped into the solid state would not match what was
            // made.
            const std::vector<int32_t> predicted =
                random() % 4 == 0 ? std::vector<int32_t>{-nextValue} : std::vector<int32_t>{};
            m.receive(t);
            m.finish(t, values, predicted);
            if (!values.empty())
                made[i].push_back(values);
            m.send(t);
            // Taken before solid() below, which removes packages from the queue that both sides of
            // the comparison need. The queue length is measured before it for the same reason.
            const std::vector<Seen> expected = expectedTentative(*m.manager, t);
            ASSERT_EQ(m.tentative(t), expected) << "machine " << i << " step " << step;
            longestQueue = std::max(longestQueue, m.manager->getPackageQueueLength());
            for (const Seen& s : m.solid())
                solid[i].push_back(s);
            ASSERT_FALSE(m.manager->hasError()) << step;
        }
        const size_t common = std::min(solid[0].size(), solid[1].size());
        ASSERT_TRUE(std::equal(solid[0].begin(), solid[0].begin() + int64_t(common), solid[1].begin())) << step;
    }
    EXPECT_EQ(digest(solid[0]), digest(solid[1]));
    EXPECT_EQ(solid[0], solid[1]);
    // Each key must be strictly greater than the one before, so this also rules out a package
    // handed out twice.
    for (size_t i = 1; i < solid[0].size(); ++i) {
        const paPackageKey before{Time{solid[0][i - 1].time}, solid[0][i - 1].machine, solid[0][i - 1].sequence};
        const paPackageKey after{Time{solid[0][i].time}, solid[0][i].machine, solid[0][i].sequence};
        ASSERT_TRUE(before < after) << "key order at " << i;
    }
    // Every package with requests of both machines became solid exactly once.
    for (int32_t i = 0; i < 2; ++i) {
        std::vector<std::vector<int32_t>> solidOf;
        // Machine 0's list serves for both machines because the two lists were compared above.
        // Empty packages are skipped, as made holds only steps with requests.
        for (const Seen& s : solid[0])
            if (s.machine == i && !s.values.empty())
                solidOf.push_back(s.values);
        EXPECT_EQ(solidOf, made[i]) << "machine " << i;
    }
    EXPECT_GT(made[0].size(), 400u);
    EXPECT_GT(longestQueue, 30) << "a late packet held the solid state back for half a second at least";
}

} // namespace

// ---------------------------------------------------------------- the script face

namespace scripted {

// Functions registered in Lua are plain C functions without an object of their own, so they reach
// the test's machine, peer and open packages through these pointers.
Machine* g_machine = nullptr;
RawPeer* g_peer = nullptr;
paPackage* g_network = nullptr;
paPackage* g_predicted = nullptr;

// The simulation's side of a step, which scripts do not drive themselves:
// beginStep(time) -> the network package's request list, the predicted one's;
// endStep() finishes both.
int beginStep(lua_State* L)
{
    const Time t = luaCheckArgument<Time>(L, 1);
    Machine& m = *g_machine;
    // The two packages stay open until endStep(), which finishes and drops them. Each beginStep()
    // needs its endStep(): a second one in between would overwrite the pointers and lose both
    // packages.
    g_network = m.manager->beginNetworkPackage(t, *m.network);
    g_predicted = m.manager->beginPredictedPackage(t, *m.network);
    // The script gets the lists inside the open packages and fills them before endStep(); requests
    // have to be in the list when the package is finished.
    luaPushValue<CRequestList*>(L, g_network->requestList());
    luaPushValue<CRequestList*>(L, g_predicted->requestList());
    return 2;
}

int endStep(lua_State*)
{
    Machine& m = *g_machine;
    m.manager->finishNetworkPackage(g_network, *m.network);
    m.manager->finishPredictedPackage(g_predicted, *m.network);
    g_network->drop();
    g_predicted->drop();
    g_network = g_predicted = nullptr;
    return 0;
}

// peerSends(time, counter, previous or -1, value): one package of the peer.
int peerSends(lua_State* L)
{
    const int64_t t = luaCheckArgument<Time>(L, 1).microseconds;
    const int32_t counter = int32_t(luaL_checkinteger(L, 2));
    const int32_t previous = int32_t(luaL_checkinteger(L, 3));
    const int32_t value = int32_t(luaL_checkinteger(L, 4));
    // Always a normal package with one request and wipe number 0, sent at once in a send step of
    // its own.
    g_peer->send({{t, counter, previous, {value}}});
    return 0;
}

// A state whose globals `manager` and `network` are the machine's.
struct LuaState {
    tvtest::LuaState L{luaRegisterTime, luaRegisterCRequestList, requesttest::luaRegisterTestRequest,
                       luaRegisterCPackageManager};
    // Takes any machine, so it serves the peer tests and the two-machine test alike. The manager
    // and network are only lent to the script; the machine goes on owning and deleting them.
    explicit LuaState(Machine& machine)
    {
        g_machine = &machine;
        EXPECT_EQ(tvtest::loadLuaChecks(L), "");
        lua_register(L, "beginStep", beginStep);
        lua_register(L, "endStep", endStep);
        luaPushValue<CPackageManager*>(L, machine.manager);
        lua_setglobal(L, "manager");
        luaPushValue<CNetwork*>(L, machine.network);
        lua_setglobal(L, "network");
    }
    ~LuaState()
    {
        L.close();
        g_machine = nullptr;
    }
};

struct LuaManager {
    RawPeer peer;
    // Declared after the peer, so the Lua state is built on an existing machine and closed while
    // its manager and network are still there.
    LuaState lua{peer.a};
    lua_State* L = lua.L;
    LuaManager()
    {
        g_peer = &peer;
        lua_register(L, "peerSends", peerSends);
    }
    ~LuaManager() { g_peer = nullptr; }
};

// otherStep(time, value or nil): the native machine's whole step, its
// solid packages kept as "sequence:values" texts.
Machine* g_other = nullptr;
std::vector<std::string>* g_otherSolid = nullptr;

// Each value is followed by a comma, so {5, 6} with number 1 reads "1:5,6," and an empty package
// "1:". The script below builds its texts the same way, and the final count tells content by the
// trailing comma.
std::string solidText(int32_t sequence, const std::vector<int32_t>& values)
{
    std::string text = std::to_string(sequence) + ":";
    for (int32_t v : values)
        text += std::to_string(v) + ",";
    return text;
}

int otherStep(lua_State* L)
{
    const Time t = luaCheckArgument<Time>(L, 1);
    std::vector<int32_t> values;
    if (!lua_isnoneornil(L, 2))
        values.push_back(int32_t(luaL_checkinteger(L, 2)));
    g_other->step(t, values);
    for (const Seen& s : g_other->solid())
        g_otherSolid->push_back(solidText(s.sequence, s.values));
    return 0;
}

} // namespace scripted

TEST(PackageManagerScripting, AScriptDrivesTheManagerThroughItsClass)
{
    // The machine has already initialised the manager, so the script's init() is a second call on
    // the same object.
    scripted::LuaManager lua;
    // The three steps give three own, three predicted and three peer packages: nine in the
    // tentative state, six in the queue. Solid are own and peer of 10 and 20 ms and the own one of
    // 30 ms, so odd places hold 1, 2, 3 and even ones 101, 102. Of the refused delays, 1e13
    // seconds is finite but would be 1e19 microseconds, more than 64 signed bits hold.
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        local N = native
        assert(getmetatable(manager) == N.CPackageManager)
        expectError(function() return N.CPackageManager() end)
        manager:init()
        manager:setRedundancyEnabled(false)
        manager:setPrintPackages(true)
        manager:setBandwidthMonitor(nil)
        assert(manager:hasError() == false and manager:getLastError().isError == false)

        local function ms(n) return N.Time.FromMicroseconds(n * 1000) end
        local function receive(t)
            network:updateReceive(0.01, t)
            manager:receivePackages(network)
        end
        local solid, tentative = N.CPackageList(), N.CPackageList()
        for step = 1, 3 do
            local t = ms(step * 10)
            receive(t)
            local list, predicted = beginStep(t)
            list:add(N.TestRequest(step))
            predicted:add(N.TestRequest(-step))
            endStep()
            peerSends(t, step, step - 1 > 0 and step - 1 or -1, 100 + step)
            manager:sendOutgoingPackages(t, network)
            network:updateSend(0.01)
        end
        receive(ms(40))
        assert(manager:getPackageQueueLength() == 6)
        manager:advanceTentativeState(ms(30), tentative)
        assert(tentative:count() == 9, tentative:count())
        assert(tentative:get(1).requestList:get(1).value == 1)
        assert(tentative:get(2).requestList:get(1).value == -1) -- predicted after its network package
        assert(tentative:get(3).requestList:get(1).value == 101)

        local last = manager:advanceSolidState(ms(40), solid)
        -- The peer's package of 30 ms waits for an own package after it.
        assert(solid:count() == 5 and last == ms(30), tostring(last))
        for i = 1, 5 do
            local expected = i % 2 == 1 and (i + 1) / 2 or 100 + i / 2
            assert(solid:get(i).requestList:get(1).value == expected)
        end
        assert(manager:getPackageQueueLength() == 1)
        assert(manager:areAllPackagesSolid() == false)

        manager:enterEphemeralMode()
        assert(manager:incrementWipeNumber() == 0)
        assert(manager:advanceWipeState(nil) == 1)
        manager:exitEphemeralMode()
        manager:setRedundancyDelay(0.25)
        expectError(function() manager:setRedundancyDelay(1 / 0) end, "not a usable delay")
        expectError(function() manager:setRedundancyDelay(0 / 0) end, "not a usable delay")
        expectError(function() manager:setRedundancyDelay(1e13) end, "not a usable delay")
        expectError(function() manager:receivePackages(nil) end)
        expectError(function() manager:sendOutgoingPackages(ms(50), manager) end)
        manager:deinit()
        assert(manager:getPackageQueueLength() == 0)
        solid:dispose()
        tentative:dispose()
    )"),
              "");
}

TEST(PackageManagerScripting, DisposeDestroysTheManager)
{
    scripted::LuaManager lua;
    CPackageManager* made =
        new CPackageManager(new paPackageFactory(EPackageKind::Simulation), paString::fromCString("Simulation"));
    // From here on the manager belongs to the script, which is why the test never deletes it.
    // After dispose() the script still has its variable, but each call through it is a Lua error.
    made->giveToScript();
    luaPushValue<CPackageManager*>(lua.L, made);
    lua_setglobal(lua.L, "other");
    EXPECT_EQ(tvtest::runLua(lua.L, R"(
        other:init()
        other:dispose()
        expectError(function() other:init() end)
        expectError(function() other:getPackageQueueLength() end)
    )"),
              "");
}

TEST(PackageManagerScripting, AScriptedMachineAgreesWithANativeOne)
{
    // Declared before the Lua state, so that the state closes first and the script's machine is
    // still there at that moment.
    Pair pair(false); // default latency, jitter and late losses
    std::vector<std::string> nativeSolid;
    scripted::g_other = &pair.b;
    scripted::g_otherSolid = &nativeSolid;
    scripted::LuaState lua(pair.a);
    lua_register(lua.L, "otherStep", scripted::otherStep);
    // The script steps machine 0 and then calls otherStep for machine 1, the same order as in the
    // native tests. Requests stop after step 240, and the remaining 160 steps, about 2.7 s, let
    // late packets arrive and both solid states catch up.
    ASSERT_EQ(tvtest::runLua(lua.L, R"(
        local N = native
        manager:init()
        scriptedSolid = {}
        for step = 1, 400 do
            local t = N.Time.FromMicroseconds(step * 16667)
            network:updateReceive(1 / 60, t)
            manager:receivePackages(network)
            local list = beginStep(t)
            if step <= 240 and step % 3 ~= 0 then list:add(N.TestRequest(step)) end
            endStep()
            manager:sendOutgoingPackages(t, network)
            network:updateSend(1 / 60)
            local solid = N.CPackageList()
            manager:advanceSolidState(t, solid)
            for i = 1, solid:count() do
                local p = solid:get(i)
                local text = p.sequenceNumber .. ":"
                local requests = p.requestList
                for r = 1, requests.count do text = text .. requests:get(r).value .. "," end
                scriptedSolid[#scriptedSolid + 1] = text
            end
            solid:dispose()
            assert(not manager:hasError(), step)
            otherStep(t, step <= 240 and step % 2 == 0 and 1000 + step or nil)
        end
    )"),
              "");
    std::vector<std::string> scriptedSolid;
    lua_getglobal(lua.L, "scriptedSolid");
    // Lua arrays start at 1. Each text is copied into the vector before the pop, because the
    // pointer from lua_tostring is only good while the value stays on the stack.
    for (int i = 1; i <= int(lua_objlen(lua.L, -1)); ++i) {
        lua_rawgeti(lua.L, -1, i);
        scriptedSolid.push_back(lua_tostring(lua.L, -1));
        lua_pop(lua.L, 1);
    }
    lua_pop(lua.L, 1);
    EXPECT_EQ(scriptedSolid, nativeSolid);
    int32_t withContent = 0;
    for (const std::string& text : scriptedSolid)
        withContent += text.back() == ',' ? 1 : 0;
    // Of 240 steps the script skips every third, which leaves 160, and the native machine fills
    // every second, which makes 120. Equal lists alone would not show that a package was missing
    // on both sides.
    EXPECT_EQ(withContent, 160 + 120) << "every package with a request, of both machines";
    // Both point at locals of this test and must not outlive it.
    scripted::g_other = nullptr;
    scripted::g_otherSolid = nullptr;
}

// A manager a native owner keeps (the network session's own, the machine's)
// is not the script's to end: its dispose is a Lua error and the owner goes
// on using it.
TEST(PackageManagerScripting, AScriptCannotDisposeAManagerANativeOwnerKeeps)
{
    struct Row {
        const char* what;
        // Picks the manager from the row's own Lua fixture, which does not exist yet when the
        // table is written; hence a function and not a reference.
        CPackageManager& (*pick)(scripted::LuaManager&);
    };
    const Row rows[] = {
        {"the network session's own",
         [](scripted::LuaManager& l) -> CPackageManager& {
             return static_cast<paGameSession&>(l.peer.a.network->session()).packageManager();
         }},
        {"the machine's", [](scripted::LuaManager& l) -> CPackageManager& { return *l.peer.a.manager; }},
    };
    for (const Row& row : rows) {
        scripted::LuaManager lua;
        luaPushValue<CPackageManager*>(lua.L, &row.pick(lua));
        lua_setglobal(lua.L, "owned");
        // The refused dispose() is only half of it: giving up the script's variable and collecting
        // garbage must not end the manager either.
        EXPECT_EQ(tvtest::runLua(lua.L, R"(
            expectError(function() owned:dispose() end, "CPackageManager: this object belongs to its native owner")
            owned = nil
            collectgarbage()
            collectgarbage()
        )"),
                  "")
            << row.what;
        // Both managers are still there to take the peer's packages.
        lua.peer.send({{5, 1, -1, {9}}});
        // One receive feeds both managers, the session's inside the network and the machine's own.
        // Had either been destroyed, this call or the checks after it would work on a dead object.
        lua.peer.a.receive(Time{5});
        EXPECT_EQ(lua.peer.a.manager->getPackageQueueLength(), 1) << row.what;
        EXPECT_FALSE(row.pick(lua).hasError()) << row.what;
    }
}
