#pragma once
// Machines of a lock-step session in one process: a network and a
// "Simulation" package manager each, joined by loopback connections, stepped
// with an injected frame clock. A step is: receive, finish this step's
// network and predicted packages with the given request values, send.
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "tests/engine/panet/lockstep/request_fixture.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace lockstep {

using requesttest::TestRequest;

constexpr int64_t kFrame = 16'667;
constexpr float kFrameSeconds = 1.0f / 60.0f;

inline Time stepTime(int32_t step) { return Time{int64_t(step) * kFrame}; }

// A package the test reads without keeping: its key, flags and request values.
struct Seen {
    int64_t time;
    int32_t machine;
    int32_t sequence;
    bool ephemeral;
    bool predicted;
    std::vector<int32_t> values;
    bool operator==(const Seen&) const = default;
};

inline void PrintTo(const Seen& s, std::ostream* out)
{
    *out << "{" << s.time << " m" << s.machine << " #" << s.sequence << (s.ephemeral ? " ephemeral" : "")
         << (s.predicted ? " predicted" : "") << " [";
    for (int32_t v : s.values)
        *out << " " << v;
    *out << " ]}";
}

inline Seen seen(const paPackage& package)
{
    Seen s{package.time.microseconds, package.machine, package.sequenceNumber, package.ephemeral,
           package.localPredicted, {}};
    const CRequestList* list = package.requestList();
    for (int32_t i = 0; list && i < list->count(); ++i)
        s.values.push_back(static_cast<TestRequest*>(list->at(i))->value);
    return s;
}

inline std::vector<Seen> seenAll(const CPackageList& list)
{
    std::vector<Seen> out;
    for (int32_t i = 0; i < list.count(); ++i)
        out.push_back(seen(*list.at(i)));
    return out;
}

inline void addRequests(paPackage* package, const std::vector<int32_t>& values)
{
    for (int32_t value : values)
        package->requestList()->add(new TestRequest(value));
}

struct Machine {
    CNetwork* network;
    CPackageManager* manager;

    Machine(CMarshaller* marshaller, int32_t id)
        : network(paGameSession::newNetwork(marshaller, 2, false)),
          manager(new CPackageManager(new paPackageFactory(EPackageKind::Simulation),
                                      paString::fromCString("Simulation")))
    {
        network->init(id);
        manager->init();
    }
    ~Machine()
    {
        delete manager;
        delete network;
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void receive(Time time, float seconds = kFrameSeconds)
    {
        network->updateReceive(seconds, time);
        manager->receivePackages(*network);
    }
    // Finishes the step's network package, then its predicted package.
    void finish(Time time, const std::vector<int32_t>& values, const std::vector<int32_t>& predicted = {})
    {
        paPackage* package = manager->beginNetworkPackage(time, *network);
        paPackage* guess = manager->beginPredictedPackage(time, *network);
        addRequests(package, values);
        addRequests(guess, predicted);
        manager->finishNetworkPackage(package, *network);
        manager->finishPredictedPackage(guess, *network);
        package->drop();
        guess->drop();
    }
    // Finishes the step's network package with a keep-alive request (so the
    // machine's frontier moves on) and the given requests, which it adopts,
    // then an empty predicted package.
    void finishWith(Time time, const std::vector<CRequest*>& requests)
    {
        paPackage* package = manager->beginNetworkPackage(time, *network);
        paPackage* guess = manager->beginPredictedPackage(time, *network);
        package->requestList()->add(new TestRequest(0));
        for (CRequest* request : requests)
            package->requestList()->add(request);
        manager->finishNetworkPackage(package, *network);
        manager->finishPredictedPackage(guess, *network);
        package->drop();
        guess->drop();
    }
    void send(Time time, float seconds = kFrameSeconds)
    {
        manager->sendOutgoingPackages(time, *network);
        network->updateSend(seconds);
    }
    void step(Time time, const std::vector<int32_t>& values, const std::vector<int32_t>& predicted = {})
    {
        receive(time);
        finish(time, values, predicted);
        send(time);
    }
    std::vector<Seen> solid()
    {
        CPackageList out;
        manager->advanceSolidState(out);
        return seenAll(out);
    }
    // Applies the requests of the packages that became solid to the state,
    // each that it accepts, in the solid order.
    void applySolid(StateRef ref)
    {
        CPackageList out;
        manager->advanceSolidState(out);
        for (int32_t p = 0; p < out.count(); ++p) {
            paPackage* package = out.at(p);
            for (int32_t r = 0; r < package->requestList()->count(); ++r) {
                CRequest* request = package->requestList()->at(r);
                bool write = false;
                if (request->accepts(package->time, ref))
                    request->apply(package->time, ref, write);
            }
        }
    }
    std::vector<Seen> tentative(Time time)
    {
        CPackageList out;
        manager->advanceTentativeState(time, out);
        return seenAll(out);
    }
};

// Two machines, 0 and 1, joined by a bound pair of loopback connections;
// quiet ones deliver at the next receive step, in order. TypesT holds the
// registrar and marshaller the machines code with.
template <class TypesT>
struct BasicPair {
    TypesT types;
    Machine a{&types.marshaller, 0};
    Machine b{&types.marshaller, 1};
    LoopbackConnection* toB = new LoopbackConnection(0);
    LoopbackConnection* toA = new LoopbackConnection(1);

    explicit BasicPair(bool quiet = true)
    {
        if (quiet)
            LoopbackConnection::bindQuiet(toB, toA);
        else
            LoopbackConnection::bind(toB, toA);
        a.network->addConnection(toB);
        b.network->addConnection(toA);
    }
    ~BasicPair()
    {
        a.network->removeRemoteConnections();
        b.network->removeRemoteConnections();
        delete toB;
        delete toA;
    }
    BasicPair(const BasicPair&) = delete;
    BasicPair& operator=(const BasicPair&) = delete;
};

using Pair = BasicPair<requesttest::Types>;

} // namespace lockstep
