#pragma once
// Barrier and large data tests: a marshaller with the exchange's messages,
// the session machinery's and the network's test blob, and two networks (0,
// the session master, and 1) over quiet loopback connections, stepped on an
// injected clock.
#include "engine/panet/exchange/paMessageFragments.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "engine/panet/transport/paBarrierMessages.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "tests/engine/panet/lockstep/request_fixture.h"
#include "tests/engine/panet/transport/network_fixture.h"

#include <cstdint>
#include <vector>

namespace exchangetest {

constexpr int64_t kFrameMicroseconds = 16'667;
constexpr float kFrameSeconds = 1.0f / 60.0f;

struct Registry {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    Registry()
    {
        registrar.registerMessageType("netTestBlob", nettest::codeMessage<nettest::Blob>,
                                      [](int32_t i) { nettest::Blob::s_typeId = i; });
        paPacketFragment::registerType(registrar);
        paNetworkStringTable::StringTableMessageStringAck::registerType(registrar);
        paMessageFragmentsHeader::registerType(registrar);
        paMessageFragmentAck::registerType(registrar);
        paMessageFragment::registerType(registrar);
        paBarrierArrivalMessage::registerType(registrar);
        paBarrierReleaseTimeMessage::registerType(registrar);
        // What the game's session machinery sends.
        requesttest::registerTypes(registrar);
        marshaller.build(nullptr, &registrar);
    }
};

// Two networks over a bound pair of loopback connections that deliver at the
// next receive step. Each frame is: receive (the frame time is the session
// time), the test's work, send. Clock synchronisation has started on both.
struct Pair {
    Registry types;
    CNetwork a{&types.marshaller, 2, false, new nettest::StubSession()};
    CNetwork b{&types.marshaller, 2, false, new nettest::StubSession()};
    LoopbackConnection* toB = new LoopbackConnection(0);
    LoopbackConnection* toA = new LoopbackConnection(1);
    Time now{1'000'000};

    Pair()
    {
        a.init(0);
        b.init(1);
        nettest::stubOf(a).clockSyncStarted = true;
        nettest::stubOf(b).clockSyncStarted = true;
        LoopbackConnection::bindQuiet(toB, toA);
        a.addConnection(toB);
        b.addConnection(toA);
        receive();
    }
    ~Pair()
    {
        a.deinit();
        b.deinit();
        delete toB;
        delete toA;
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    void receive()
    {
        a.update(kFrameSeconds, now);
        b.update(kFrameSeconds, now);
        a.updateReceive(kFrameSeconds, now);
        b.updateReceive(kFrameSeconds, now);
    }
    void send()
    {
        a.updateSend(kFrameSeconds);
        b.updateSend(kFrameSeconds);
    }
    // Sends what was queued, moves the clock on and receives it.
    void nextFrame(int64_t microseconds = kFrameMicroseconds)
    {
        send();
        now = Time{now.microseconds + microseconds};
        receive();
    }
};

// Every message of the type waiting at the network, taken.
template <class T>
std::vector<paCountedRef<T>> takeAll(CNetwork& network)
{
    std::vector<paCountedRef<T>> out;
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    while (network.takeMessage(T::registeredName(), message, sender))
        if (T* typed = dynamic_cast<T*>(message.get()))
            out.emplace_back(typed);
    return out;
}

} // namespace exchangetest
