// The network session's state: the receive and send steps over two networks
// joined by loopback connections, the 32-state history and the frame stamps,
// the write state chosen by agreement, and what a joining machine restores
// from a welcome. Frame times are injected.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "tests/engine/panet/lockstep/lockstep_fixture.h"
#include "tests/support/extra_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using requesttest::TestRequest;
using requesttest::Types;
using Pair = paSessionState::Pair;

paGameSession& sessionOf(CNetwork& network) { return static_cast<paGameSession&>(network.session()); }

void stampBytes(uint8_t (&stamp)[paSessionLink::kStampSize], int32_t value, bool valid)
{
    memset(stamp, 0, sizeof stamp);
    memcpy(stamp, &value, 4); // little-endian host
    stamp[4] = valid ? 1 : 0;
}

bool stampAccepted(paGameSession& session, int32_t value, bool valid)
{
    uint8_t stamp[paSessionLink::kStampSize];
    stampBytes(stamp, value, valid);
    return session.readStamp(stamp);
}

paSessionState stateWith(Pair stamp, Pair writeRef, Pair machine0, Pair machine1)
{
    paSessionState state;
    state.stamp = stamp;
    state.writeStateRef = writeRef;
    state.machine0Solid = machine0;
    state.machine1Solid = machine1;
    return state;
}

void expectPair(const Pair& got, const Pair& want, const char* what)
{
    EXPECT_EQ(got.valid, want.valid) << what;
    if (want.valid) {
        EXPECT_EQ(got.value, want.value) << what;
    }
}

// Two networks, master 0 and machine 1, over quiet loopback connections. Each
// frame each network in turn: clock, receive, the test's hook (which may add
// requests to the session package of the step), send.
struct SessionPair {
    Types types;
    CNetwork* net[2];
    LoopbackConnection* toOne = new LoopbackConnection(0);
    LoopbackConnection* toZero = new LoopbackConnection(1);
    int64_t raw = 0;
    std::function<void(int32_t, paGameSession&)> hook;

    SessionPair()
    {
        LoopbackConnection::bindQuiet(toOne, toZero);
        for (int32_t i = 0; i < 2; ++i) {
            net[i] = paGameSession::newNetwork(&types.marshaller, 2, false);
            net[i]->init(i);
        }
        net[0]->addConnection(toOne);
        net[1]->addConnection(toZero);
    }
    ~SessionPair()
    {
        for (CNetwork* n : net)
            n->removeRemoteConnections();
        delete toOne;
        delete toZero;
        for (CNetwork* n : net)
            delete n;
    }
    SessionPair(const SessionPair&) = delete;
    SessionPair& operator=(const SessionPair&) = delete;

    paGameSession& session(int32_t i) { return sessionOf(*net[i]); }
    void step()
    {
        raw += lockstep::kFrame;
        for (int32_t i = 0; i < 2; ++i) {
            net[i]->update(0, Time{raw});
            net[i]->updateReceive(lockstep::kFrameSeconds, Time{raw});
            if (hook)
                hook(i, session(i));
            net[i]->updateSend(lockstep::kFrameSeconds);
        }
    }
    // Steps until the condition holds; false after the frames ran out.
    bool stepUntil(const std::function<bool()>& done, int32_t frames)
    {
        for (int32_t f = 0; f < frames; ++f) {
            if (done())
                return true;
            step();
            for (CNetwork* n : net)
                if (n->getError().isError())
                    return false;
        }
        return done();
    }
    // Both machines send session packages: machine 1 once its clock has been
    // synchronised for more than 10 s.
    void untilBothSend() { ASSERT_TRUE(stepUntil([&] { return session(1).sendingEnabled(); }, 60 * 15)); }
};

void addRequest(paGameSession& session, int32_t value)
{
    ASSERT_NE(session.currentPackage(), nullptr);
    session.currentPackage()->requestList()->add(new TestRequest(value));
}

TEST(SessionState, SendingStartsOnTheMasterAndAfterTenSecondsOfSync)
{
    SessionPair p;
    p.step();
    EXPECT_TRUE(p.session(0).sendingEnabled()) << "the master sends at once";
    EXPECT_FALSE(p.session(1).sendingEnabled());
    ASSERT_TRUE(p.stepUntil([&] { return p.net[1]->hasClockSyncStarted(); }, 60));
    const Time started = p.net[1]->sessionTime();
    p.untilBothSend();
    const int64_t synced = p.net[1]->sessionTime().microseconds - started.microseconds;
    EXPECT_GT(synced, paGameSession::kSendingAfterSync - lockstep::kFrame);
    EXPECT_LT(synced, paGameSession::kSendingAfterSync + 3 * lockstep::kFrame);
}

// One machine alone makes a session package each step but never finishes
// it: requests added to it are not queued; two machines queue them.
TEST(SessionState, OneMachineMakesSessionPackagesButSendsNone)
{
    struct Row {
        const char* why;
        bool connected;
        bool queued;
    };
    const Row rows[] = {{"alone", false, false}, {"with a second machine", true, true}};
    for (const Row& row : rows) {
        Types types;
        CNetwork* network = paGameSession::newNetwork(&types.marshaller, 2, false);
        network->init(0);
        LoopbackConnection* mine = new LoopbackConnection(0);
        LoopbackConnection* theirs = new LoopbackConnection(1);
        LoopbackConnection::bindQuiet(mine, theirs);
        if (row.connected)
            network->addConnection(mine);
        paGameSession& session = sessionOf(*network);
        for (int32_t frame = 1; frame <= 5; ++frame) {
            network->update(0, Time{frame * lockstep::kFrame});
            network->updateReceive(lockstep::kFrameSeconds, Time{frame * lockstep::kFrame});
            addRequest(session, frame);
            EXPECT_EQ(session.sendingEnabled(), row.connected) << row.why;
            network->updateSend(lockstep::kFrameSeconds);
            EXPECT_EQ(session.currentPackage(), nullptr) << row.why << ": the send step lets it go";
        }
        EXPECT_EQ(session.packageManager().getPackageQueueLength() > 0, row.queued) << row.why;
        theirs->update(lockstep::kFrameSeconds);
        paMessageBuffer* packet = theirs->receive();
        EXPECT_EQ(packet != nullptr, row.queued) << row.why;
        paMessageBuffer::destroy(packet);
        network->removeRemoteConnections();
        delete mine;
        delete theirs;
        delete network;
    }
}

// Solid session packages are recorded one by one; the history keeps the
// last 32, and a stamp of a state that left it is refused.
TEST(SessionState, HistoryKeepsTheLastThirtyTwoSolidStates)
{
    SessionPair p;
    p.untilBothSend();
    p.hook = [](int32_t machine, paGameSession& session) {
        if (machine == 0)
            addRequest(session, 1);
    };
    paGameSession& master = p.session(0);
    ASSERT_TRUE(p.stepUntil([&] { return master.priorStateCount() > 0; }, 120));
    const Pair first = master.priorState(0).stamp;
    ASSERT_TRUE(first.valid);
    int32_t frames = 0;
    while (master.priorState(0).stamp.value == first.value) {
        ASSERT_TRUE(stampAccepted(master, first.value, true)) << "still held after " << master.priorStateCount();
        ASSERT_LE(master.priorStateCount(), 32);
        ASSERT_LT(++frames, 60 * 30) << "the history never moved on";
        p.step();
    }
    EXPECT_EQ(master.priorStateCount(), 32);
    EXPECT_FALSE(stampAccepted(master, first.value, true)) << "the 33rd solid state pushed the first out";
    EXPECT_EQ(master.matchedState(), nullptr);
    const Pair oldest = master.priorState(0).stamp;
    EXPECT_TRUE(stampAccepted(master, oldest.value, true));
    ASSERT_NE(master.matchedState(), nullptr);
    EXPECT_EQ(master.matchedState()->stamp.value, oldest.value);
    // The newest recorded state is the solid state, with both chains' ends.
    const paSessionState& newest = master.priorState(master.priorStateCount() - 1);
    expectPair(newest.stamp, master.solidState().stamp, "newest");
    expectPair(newest.machine0Solid,
               {master.packageManager().machineRecord(0).lastSolidSequence,
                master.packageManager().machineRecord(0).lastSolidValid},
               "machine 0's chain");
    // Both machines record the same solid states, machine 1 a little later.
    p.hook = nullptr;
    ASSERT_TRUE(p.stepUntil(
        [&] { return p.session(1).solidState().stamp.matches(master.solidState().stamp); }, 120));
    ASSERT_EQ(p.session(1).priorStateCount(), 32);
    for (int32_t i = 0; i < 32; ++i) {
        const paSessionState& a = master.priorState(i);
        const paSessionState& b = p.session(1).priorState(i);
        EXPECT_TRUE(a.stamp.matches(b.stamp) && a.writeStateRef.matches(b.writeStateRef) &&
                    a.machine0Solid.matches(b.machine0Solid) && a.machine1Solid.matches(b.machine1Solid))
            << "recorded state " << i;
    }
}

// A request that asks for a write state makes every machine put a
// kuSetWriteStateRequest naming its own solid stamp into its next session
// package (the two may name different states: the later to become solid
// wins everywhere); once solid, both machines write frames stamped with the
// same state, and each accepts the other's frames.
TEST(SessionState, WriteStateIsChosenByAgreement)
{
    SessionPair p;
    p.untilBothSend();
    // The master sends a session package every tenth step, so that stamped
    // frames flow while the write state stays in the 32-state history.
    int32_t steps = 0;
    p.hook = [&](int32_t machine, paGameSession& session) {
        if (machine == 0 && steps++ % 10 == 0)
            addRequest(session, steps == 1 ? 99 : 1);
    };
    EXPECT_FALSE(p.session(0).hasWriteState());
    ASSERT_TRUE(p.stepUntil([&] { return p.session(0).hasWriteState() && p.session(1).hasWriteState(); }, 60 * 10));
    for (int32_t i = 0; i < 120; ++i)
        p.step();
    ASSERT_TRUE(p.session(0).hasWriteState());
    expectPair(p.session(0).writeState().stamp, p.session(1).writeState().stamp, "the same write state");
    uint8_t stamps[2][paSessionLink::kStampSize];
    p.session(0).writeStamp(stamps[0]);
    p.session(1).writeStamp(stamps[1]);
    EXPECT_EQ(memcmp(stamps[0], stamps[1], sizeof stamps[0]), 0);
    uint8_t expected[paSessionLink::kStampSize];
    stampBytes(expected, p.session(0).writeState().stamp.value, true);
    EXPECT_EQ(memcmp(stamps[0], expected, sizeof expected), 0);
    EXPECT_FALSE(p.net[0]->getError().isError());
    EXPECT_FALSE(p.net[1]->getError().isError());
    ASSERT_NE(p.session(1).matchedState(), nullptr) << "machine 1 read a stamped frame of the master's";
    expectPair(p.session(1).matchedState()->stamp, p.session(0).writeState().stamp, "matched");
}

// A solid request naming a state the history does not hold changes the
// reference but keeps the write state there was (none here): frames go on
// with zero stamps rather than naming a state no machine has.
TEST(SessionState, WriteReferenceToAnUnheldStateKeepsTheWriteState)
{
    SessionPair p;
    p.untilBothSend();
    bool sent = false;
    p.hook = [&](int32_t machine, paGameSession& session) {
        if (machine == 0 && !sent) {
            ASSERT_NE(session.currentPackage(), nullptr);
            session.currentPackage()->requestList()->add(new kuSetWriteStateRequest(12'345, true));
            sent = true;
        }
    };
    ASSERT_TRUE(p.stepUntil(
        [&] {
            return p.session(0).solidState().writeStateRef.matches({12'345, true}) &&
                   p.session(1).solidState().writeStateRef.matches({12'345, true});
        },
        60 * 10));
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(p.session(i).hasWriteState()) << "machine " << i;
        uint8_t stamp[paSessionLink::kStampSize];
        p.session(i).writeStamp(stamp);
        const uint8_t zeros[paSessionLink::kStampSize] = {};
        EXPECT_EQ(memcmp(stamp, zeros, sizeof stamp), 0) << "machine " << i;
    }
}

// Stamps against a restored history: zeros always pass; a valid stamp
// passes only while a recorded state has it.
TEST(SessionState, StampsNameRecordedStates)
{
    Types types;
    CNetwork* network = paGameSession::newNetwork(&types.marshaller, 2, false);
    network->init(1);
    paGameSession& session = sessionOf(*network);
    paSolidSessionState solid;
    solid.first = stateWith({12, true}, {0x01020304, true}, {}, {});
    solid.second = stateWith({0x01020304, true}, {}, {}, {});
    solid.hasSecond = true;
    session.restoreSolidSessionState(solid);

    struct Row {
        const char* why;
        int32_t value;
        bool valid;
        bool accepted;
        int32_t matched; // -1: none
    };
    const Row rows[] = {
        {"zeros", 0, false, true, -1},
        {"an invalid stamp with a value", 12, false, true, -1},
        {"a recorded state", 12, true, true, 12},
        {"the write state", 0x01020304, true, true, 0x01020304},
        {"no such state", 13, true, false, -1},
        {"a negative value", -12, true, false, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(stampAccepted(session, row.value, row.valid), row.accepted) << row.why;
        EXPECT_EQ(session.matchedState() ? session.matchedState()->stamp.value : -1, row.matched) << row.why;
    }
    uint8_t written[paSessionLink::kStampSize];
    session.writeStamp(written);
    const uint8_t expected[paSessionLink::kStampSize] = {0x04, 0x03, 0x02, 0x01, 1, 0, 0, 0};
    EXPECT_EQ(memcmp(written, expected, sizeof written), 0);

    network->deinit();
    EXPECT_FALSE(stampAccepted(session, 12, true)) << "deinit empties the history";
    EXPECT_TRUE(stampAccepted(session, 0, false));
    session.writeStamp(written);
    const uint8_t zeros[paSessionLink::kStampSize] = {};
    EXPECT_EQ(memcmp(written, zeros, sizeof written), 0) << "no write state after deinit";
    delete network;
}

// What a joining machine gets: the solid state and, when one was chosen, the
// write state it names; coded in a welcome and restored, the joiner's
// history, write state and both chains continue where the sender stood.
TEST(SessionState, WelcomeCarriesTheSolidStateToTheJoiner)
{
    struct Row {
        const char* why;
        paSessionState solid;
        Pair writeStamp; // a recorded state with this stamp exists on the host
        bool hasSecond;
    };
    const Row rows[] = {
        {"no write state chosen", stateWith({40, true}, {}, {7, true}, {57, true}), {}, false},
        {"a write state chosen", stateWith({40, true}, {38, true}, {7, true}, {57, true}), {38, true}, true},
        {"the named state left the history", stateWith({40, true}, {3, true}, {}, {57, true}), {}, false},
    };
    for (const Row& row : rows) {
        Types types;
        CNetwork* host = paGameSession::newNetwork(&types.marshaller, 2, false);
        CNetwork* joiner = paGameSession::newNetwork(&types.marshaller, 2, false);
        host->init(0);
        // The host's history: restored so that it holds what the row says.
        paSolidSessionState hostState;
        hostState.first = row.solid;
        hostState.second = stateWith(row.writeStamp, {}, {}, {});
        hostState.hasSecond = row.writeStamp.valid;
        sessionOf(*host).restoreSolidSessionState(hostState);

        paSolidSessionState* made = sessionOf(*host).makeSolidSessionState();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->hasSecond, row.hasSecond) << row.why;
        paWelcomeMessage welcome;
        welcome.participantId = 1;
        welcome.masterId = host->sessionMasterId();
        welcome.state = *made;
        made->destroy();

        paWelcomeMessage* read = static_cast<paWelcomeMessage*>(
            requesttest::readObject(types.marshaller, requesttest::writeObject(types.marshaller, &welcome)));
        ASSERT_NE(read, nullptr) << row.why;
        joiner->init(read->participantId);
        joiner->setSessionMasterId(read->masterId);
        paGameSession& restored = sessionOf(*joiner);
        restored.restoreSolidSessionState(read->state);
        read->destroy();

        expectPair(restored.solidState().stamp, row.solid.stamp, row.why);
        EXPECT_EQ(restored.priorStateCount(), row.hasSecond ? 2 : 1) << row.why;
        EXPECT_EQ(restored.hasWriteState(), row.hasSecond) << row.why;
        if (row.hasSecond)
            expectPair(restored.writeState().stamp, row.writeStamp, row.why);
        // The joiner's package manager continues both chains: machine 1's
        // next normal package must name 57 as its previous one.
        const CPackageManager& manager = restored.packageManager();
        EXPECT_TRUE(manager.machineRecord(1).lastSolidValid) << row.why;
        EXPECT_EQ(manager.machineRecord(1).lastSolidSequence, 57) << row.why;
        EXPECT_EQ(manager.machineRecord(0).lastSolidValid, row.solid.machine0Solid.valid) << row.why;
        if (row.solid.machine0Solid.valid) {
            EXPECT_EQ(manager.machineRecord(0).lastSolidSequence, row.solid.machine0Solid.value) << row.why;
        }
        delete host;
        delete joiner;
    }
}

// A package manager error reaches the network at the next receive step,
// which then does nothing else.
TEST(SessionState, PackageManagerErrorStopsTheReceiveStep)
{
    Types types;
    CNetwork* network = paGameSession::newNetwork(&types.marshaller, 2, false);
    network->init(0);
    paGameSession& session = sessionOf(*network);
    network->updateReceive(lockstep::kFrameSeconds, Time{});
    ASSERT_NE(session.currentPackage(), nullptr);
    network->updateSend(lockstep::kFrameSeconds);
    session.packageManager().setLastError(CPANetErrorInfo::FromErrorCode(NET_NO_MEMORY));
    network->updateReceive(lockstep::kFrameSeconds, Time{});
    EXPECT_EQ(network->getError().errorCode, uint32_t(NET_NO_MEMORY));
    EXPECT_EQ(session.lastError().errorCode, uint32_t(NET_NO_MEMORY));
    EXPECT_EQ(session.currentPackage(), nullptr) << "no package is made";
    delete network;
}

} // namespace
