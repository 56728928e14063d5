// A host and a joining machine in one process, each a network with the
// game's session machinery, over loopback connections and on an injected
// clock (the joiner's raw clock runs 3.25 s behind the host's): the joiner
// takes the host's welcome (solid session state, string table snapshot),
// the clocks converge, the joiner sends session packages once its clock has
// been synchronised for more than 10 s, frames carry the agreed write
// state's stamp, a barrier releases at the same session time on both, and a
// block of 100 KB crosses as acknowledged fragments.
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/exchange/CBarrier.h"
#include "engine/panet/exchange/CLargeDataSerialiser.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/lockstep/paWelcomeMessage.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "tests/engine/panet/exchange/exchange_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kJoinerBehind = 3'250'000;
constexpr int32_t kHost = 0;
constexpr int32_t kJoiner = 1;

paGameSession& twoMachineSessionOf(CNetwork& network) { return static_cast<paGameSession&>(network.session()); }

struct TwoMachines {
    exchangetest::Registry types;
    CNetwork* net[2] = {paGameSession::newNetwork(&types.marshaller, 2, false),
                        paGameSession::newNetwork(&types.marshaller, 2, false)};
    LoopbackConnection* toJoiner = new LoopbackConnection(kHost);
    LoopbackConnection* toHost = new LoopbackConnection(kJoiner);
    int64_t raw = 10'000'000; // the host's raw clock
    std::function<void(int32_t)> hook; // between each machine's receive and send

    TwoMachines() { LoopbackConnection::bindQuiet(toJoiner, toHost); }
    ~TwoMachines()
    {
        for (CNetwork* n : net)
            n->removeRemoteConnections();
        delete toJoiner;
        delete toHost;
        for (CNetwork* n : net)
            delete n;
    }
    TwoMachines(const TwoMachines&) = delete;
    TwoMachines& operator=(const TwoMachines&) = delete;

    CNetwork& host() { return *net[kHost]; }
    CNetwork& joiner() { return *net[kJoiner]; }
    paGameSession& session(int32_t i) { return twoMachineSessionOf(*net[i]); }
    Time rawOf(int32_t i) const { return Time{i == kHost ? raw : raw - kJoinerBehind}; }

    // One frame of one machine: clock, receive, the hook, send.
    void frameOf(int32_t i)
    {
        net[i]->update(exchangetest::kFrameSeconds, rawOf(i));
        net[i]->updateReceive(exchangetest::kFrameSeconds, rawOf(i));
        if (hook)
            hook(i);
        net[i]->updateSend(exchangetest::kFrameSeconds);
    }
    void step()
    {
        raw += exchangetest::kFrameMicroseconds;
        frameOf(kHost);
        frameOf(kJoiner);
    }
    // Steps until done holds; false when the frames ran out or a network failed.
    bool stepUntil(const std::function<bool()>& done, int32_t frames)
    {
        for (int32_t f = 0; f < frames; ++f) {
            if (done())
                return true;
            step();
            for (CNetwork* n : net)
                if (n->getError().isError()) {
                    ADD_FAILURE() << "network error " << n->getError().errorCode;
                    return false;
                }
        }
        return done();
    }
};

// Puts a string into the table as coding it in a message would.
void twoMachineInternString(CNetwork& network, const char* text)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    {
        paRangeCoderStream coder(buffer);
        network.stringTable().writeString(paString::fromCString(text), coder);
    }
    paMessageBuffer::destroy(buffer);
}

// The host's side of a member joining: a connection for it, and a welcome
// with the solid session state, the string table snapshot and one byte of
// host data, sent at once.
void twoMachineWelcome(TwoMachines& m)
{
    CNetwork& host = m.host();
    ASSERT_TRUE(host.addConnection(m.toJoiner));
    paCountedRef<paWelcomeMessage> welcome(new paWelcomeMessage());
    welcome->participantId = kJoiner;
    welcome->masterId = host.sessionMasterId();
    paSolidSessionState* state = host.session().makeSolidSessionState();
    ASSERT_NE(state, nullptr);
    welcome->state = *state;
    state->destroy();
    std::vector<uint8_t> snapshot(paNetworkStringTable::kSnapshotCapacity);
    int32_t length = 0;
    ASSERT_TRUE(host.stringTable().writeSnapshot(snapshot.data(), int32_t(snapshot.size()), &length));
    ASSERT_TRUE(welcome->setStringTable(snapshot.data(), length));
    const uint8_t hostData = 1;
    ASSERT_TRUE(welcome->setHostData(&hostData, 1));
    ASSERT_TRUE(host.unicastStateless(welcome.get(), kJoiner));
    host.updateSend(exchangetest::kFrameSeconds);
}

// The joiner's side: waits for the welcome on its stateless receive, then
// starts its network from it. False when none came within the frames.
bool twoMachineJoin(TwoMachines& m, int32_t frames)
{
    CNetwork& joiner = m.joiner();
    EXPECT_TRUE(joiner.addConnection(m.toHost));
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    for (int32_t f = 0; f < frames; ++f) {
        joiner.updateReceiveStateless(exchangetest::kFrameSeconds, m.rawOf(kJoiner));
        if (joiner.takeMessage(paWelcomeMessage::registeredName(), message, sender))
            break;
        m.raw += exchangetest::kFrameMicroseconds;
    }
    auto* welcome = dynamic_cast<paWelcomeMessage*>(message.get());
    if (!welcome)
        return false;
    EXPECT_EQ(sender, kHost);
    joiner.init(welcome->participantId);
    joiner.setSessionMasterId(welcome->masterId);
    joiner.session().restoreSolidSessionState(welcome->state);
    EXPECT_TRUE(joiner.stringTable().readSnapshot(welcome->stringTable(), welcome->stringTableSize()));
    EXPECT_EQ(welcome->hostDataSize(), 1);
    return true;
}

int64_t twoMachineClockGap(TwoMachines& m)
{
    return std::llabs(m.host().sessionTime().microseconds - m.joiner().sessionTime().microseconds);
}

TEST(TwoMachineSession, HostAndJoinerRunTheWholeSessionProtocol)
{
    const auto wallStart = std::chrono::steady_clock::now();
    TwoMachines m;
    CNetwork& host = m.host();
    CNetwork& joiner = m.joiner();

    // The host plays alone for a while, with a string in its table.
    host.init(kHost);
    twoMachineInternString(host, "a string the host coded");
    for (int32_t f = 0; f < 30; ++f) {
        m.raw += exchangetest::kFrameMicroseconds;
        m.frameOf(kHost);
    }
    const int32_t hostIndex = host.stringTable().indexOf(paString::fromCString("a string the host coded"));
    ASSERT_GE(hostIndex, 0);

    // The welcome.
    ASSERT_NO_FATAL_FAILURE(twoMachineWelcome(m));
    ASSERT_TRUE(twoMachineJoin(m, 10));
    EXPECT_EQ(joiner.participantId(), kJoiner);
    EXPECT_EQ(joiner.sessionMasterId(), kHost);
    EXPECT_EQ(joiner.stringTable().indexOf(paString::fromCString("a string the host coded")), hostIndex);
    EXPECT_TRUE(m.session(kJoiner).solidState().stamp.matches(m.session(kHost).solidState().stamp));

    // The clocks converge; the joiner sends session packages after more than
    // 10 s of synchronised time.
    ASSERT_TRUE(m.stepUntil([&] { return joiner.hasClockSyncStarted(); }, 60));
    const Time syncStart = m.session(kJoiner).clockSync().syncStartTime();
    EXPECT_GE(joiner.sessionTime().microseconds, host.sessionTime().microseconds - exchangetest::kFrameMicroseconds)
        << "the first reply moved the joiner's clock forward to the host's";
    ASSERT_TRUE(m.stepUntil([&] { return m.session(kJoiner).sendingEnabled(); }, 60 * 12));
    const int64_t synchronised = joiner.sessionTime().microseconds - syncStart.microseconds;
    EXPECT_GT(synchronised, 10'000'000);
    EXPECT_LT(synchronised, 10'000'000 + 2 * exchangetest::kFrameMicroseconds);
    EXPECT_LE(twoMachineClockGap(m), exchangetest::kFrameMicroseconds) << "the clocks converged";

    // A write state chosen by agreement: both stamp their frames with it, and
    // the joiner reads the host's stamped frames.
    bool asked = false;
    m.hook = [&](int32_t i) {
        paPackage* package = m.session(i).currentPackage();
        if (i == kHost && !asked && package) {
            package->requestList()->add(new requesttest::TestRequest(99));
            asked = true;
        }
    };
    ASSERT_TRUE(m.stepUntil([&] { return m.session(kHost).hasWriteState() && m.session(kJoiner).hasWriteState(); },
                            60 * 5));
    m.hook = nullptr;
    // The two may first name different states: the later to become solid
    // wins everywhere. The frames of what follows carry its stamp.
    for (int32_t f = 0; f < 120; ++f)
        m.step();
    const paSessionState::Pair agreed = m.session(kHost).writeState().stamp;
    ASSERT_TRUE(agreed.valid);
    ASSERT_TRUE(m.session(kJoiner).writeState().stamp.matches(agreed));

    // A barrier made on both in the same frame releases at one session time.
    struct Barriers {
        std::unique_ptr<CBarrier> on[2];
        Time passedAt[2] = {Time{-1}, Time{-1}};
    } barrier;
    for (int32_t i : {kHost, kJoiner})
        barrier.on[i].reset(CBarrier::create(*m.net[i], Time{500'000}, CBarrierData{100 + i}));
    ASSERT_TRUE(barrier.on[kHost] && barrier.on[kJoiner]);
    ASSERT_EQ(barrier.on[kHost]->barrierId(), barrier.on[kJoiner]->barrierId());
    m.hook = [&](int32_t i) {
        if (barrier.on[i]->update(true) && barrier.passedAt[i].microseconds < 0)
            barrier.passedAt[i] = m.net[i]->sessionTime();
    };
    ASSERT_TRUE(m.stepUntil(
        [&] { return barrier.passedAt[kHost].microseconds >= 0 && barrier.passedAt[kJoiner].microseconds >= 0; },
        60 * 3));
    m.hook = nullptr;
    const Time release = barrier.on[kHost]->releaseTime();
    EXPECT_EQ(barrier.on[kJoiner]->releaseTime(), release) << "the release time is announced";
    for (int32_t i : {kHost, kJoiner}) {
        EXPECT_GE(barrier.passedAt[i].microseconds, release.microseconds) << "machine " << i;
        EXPECT_LT(barrier.passedAt[i].microseconds, release.microseconds + 2 * exchangetest::kFrameMicroseconds)
            << "machine " << i;
    }
    CBarrierData joinerValue;
    ASSERT_TRUE(barrier.on[kHost]->getBarrierData(kJoiner, &joinerValue));
    EXPECT_EQ(joinerValue.value, 100 + kJoiner);

    // 100 KB from the host to the joiner, as acknowledged fragments.
    CLargeDataSerialiser sender(&host, &m.types.marshaller);
    CLargeDataSerialiser receiver(&joiner, &m.types.marshaller);
    receiver.beginRead();
    ASSERT_TRUE(sender.beginSerialise());
    for (int32_t tag : {1, 2})
        ASSERT_TRUE(sender.serialise(nettest::makeBlob(50'000, "part", tag)));
    ASSERT_TRUE(sender.endSerialise());
    EXPECT_GT(sender.sendSize(), 100'000);
    m.hook = [&](int32_t i) { (i == kHost ? sender : receiver).update(); };
    ASSERT_TRUE(m.stepUntil([&] { return sender.isSendComplete() && receiver.isReadComplete(); }, 60 * 20));
    m.hook = nullptr;
    EXPECT_EQ(sender.bytesSent(), sender.sendSize());
    EXPECT_EQ(receiver.receiveSize(), sender.sendSize());
    EXPECT_EQ(receiver.bytesReceived(), sender.sendSize());
    for (int32_t tag : {1, 2}) {
        paCountedRef<CMessage> object;
        ASSERT_TRUE(receiver.receive(object));
        const nettest::Blob* blob = dynamic_cast<const nettest::Blob*>(object.get());
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(blob->tag, tag);
        std::unique_ptr<nettest::Blob, void (*)(nettest::Blob*)> expected(nettest::makeBlob(50'000, "part", tag),
                                                                          [](nettest::Blob* b) { b->destroy(); });
        EXPECT_EQ(blob->bytes, expected->bytes);
    }
    EXPECT_FALSE(host.getError().isError());
    EXPECT_FALSE(joiner.getError().isError());

    // Every frame since carried the agreed write state's stamp, and each side
    // read the other's against a state it holds.
    uint8_t stamps[2][paSessionLink::kStampSize];
    m.session(kHost).writeStamp(stamps[kHost]);
    m.session(kJoiner).writeStamp(stamps[kJoiner]);
    EXPECT_EQ(memcmp(stamps[kHost], stamps[kJoiner], sizeof stamps[kHost]), 0);
    EXPECT_EQ(stamps[kHost][4], 1) << "a valid stamp";
    int32_t stampValue = 0;
    memcpy(&stampValue, stamps[kHost], 4);
    EXPECT_EQ(stampValue, agreed.value);
    for (int32_t i : {kHost, kJoiner}) {
        ASSERT_NE(m.session(i).matchedState(), nullptr) << "machine " << i;
        EXPECT_TRUE(m.session(i).matchedState()->stamp.matches(agreed)) << "machine " << i;
    }

    // The figure to watch; not a verdict, since a loaded machine may be slow.
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    RecordProperty("wall_seconds", std::to_string(wallSeconds));
}

} // namespace
