// The lock-step core: two machines in one process, each a network and a
// "Simulation" package manager, over loopback connections with the default
// latency, jitter and late losses, 60 steps a second, 8 requests a step.
// Measures CPU per frame per machine of updateReceive + receivePackages +
// the step's two packages + sendOutgoingPackages + updateSend +
// advanceSolidState + advanceTentativeState, and the engine heap
// allocations per frame per machine in the steady state.
//
// The peer in the same run, "std::map + memcpy": the same data volume per
// step (a package of 8 requests) copied to and from a byte buffer with
// memcpy, kept in a std::map by (time, machine, sequence), handed out and
// erased up to the other machine's latest package, and walked for the
// tentative list: the bookkeeping without coding, checking or networking.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTV_BENCHMARKS=ON
//   ninja -C build/bench lockstep_bench && build/bench/tools/bench/lockstep_bench
#include "engine/core/text/paString.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/lockstep/requests/CRequest.h"
#include "engine/panet/lockstep/requests/CRequestList.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "engine/panet/lockstep/packages/paPackage.h"
#include "engine/panet/lockstep/packages/paPackageFactory.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include "tools/bench/allocation_counter.h"
#include "tools/bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ---------------------------------------------------------------- the project's lock-step core

constexpr int kRequests = 8;
constexpr int64_t kFrame = 16'667;
constexpr float kFrameSeconds = 1.0f / 60.0f;

class BenchRequest final : public CRequest {
public:
    static inline int32_t s_typeId = -1;
    explicit BenchRequest(int32_t value = 0, int32_t id = 0) : value(value), id(id) {}
    int32_t typeId() const override { return s_typeId; }
    paString typeName() const override { return name(); }
    static const paString& name()
    {
        static const paString n = paString::makePermanent("BenchRequest");
        return n;
    }
    int32_t value;
    int32_t id;

    static bool serialise(paMarshalContext& context, const CMarshallerEntry&, paMarshalObject** object)
    {
        paSerialiser& s = *context.serialiser;
        if (s.isReading())
            *object = new BenchRequest();
        BenchRequest* r = static_cast<BenchRequest*>(*object);
        serialiseInt32(s, &r->value);
        uint64_t id = uint64_t(r->id);
        serialiseRangedUInt64(s, &id, 129);
        r->id = int32_t(id);
        return s.isOk();
    }
};

struct Types {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    Types()
    {
        CRequestList::registerType(registrar);
        registrar.registerMessageType("BenchRequest", BenchRequest::serialise,
                                      [](int32_t index) { BenchRequest::s_typeId = index; });
        paPackage::registerTypes(registrar);
        if (!marshaller.build(nullptr, &registrar)) {
            fprintf(stderr, "lockstep_bench: %s\n", marshaller.lastError());
            std::abort();
        }
    }
};

struct Machine {
    CNetwork* network;
    CPackageManager* manager;
    CPackageList* solid = new CPackageList();
    CPackageList* tentative = new CPackageList();
    int32_t counter = 0;
    // Allocations inside updateReceive and updateSend (decoded packages and
    // their requests, packet buffers).
    int64_t networkAllocations = 0;

    Machine(CMarshaller* marshaller, int32_t id)
        : network(paGameSession::newNetwork(marshaller, 2, false)),
          manager(new CPackageManager(new paPackageFactory(EPackageKind::Simulation),
                                      paString::makePermanent("Simulation")))
    {
        network->init(id);
        manager->init();
    }
    ~Machine()
    {
        delete solid;
        delete tentative;
        delete manager;
        delete network;
    }

    // One frame: what the simulation and the session would call.
    void frame(Time t)
    {
        int64_t mark = g_allocations.load(std::memory_order_relaxed);
        network->updateReceive(kFrameSeconds, t);
        networkAllocations += g_allocations.load(std::memory_order_relaxed) - mark;
        manager->receivePackages(*network);
        paPackage* package = manager->beginNetworkPackage(t, *network);
        paPackage* predicted = manager->beginPredictedPackage(t, *network);
        for (int i = 0; i < kRequests; ++i)
            package->requestList()->add(new BenchRequest(counter++, i));
        manager->finishNetworkPackage(package, *network);
        manager->finishPredictedPackage(predicted, *network);
        package->drop();
        predicted->drop();
        manager->sendOutgoingPackages(t, *network);
        mark = g_allocations.load(std::memory_order_relaxed);
        network->updateSend(kFrameSeconds);
        networkAllocations += g_allocations.load(std::memory_order_relaxed) - mark;
        solid->clear();
        manager->advanceSolidState(*solid);
        tentative->clear();
        manager->advanceTentativeState(t, *tentative);
    }
};

struct Session {
    Types types;
    Machine a{&types.marshaller, 0};
    Machine b{&types.marshaller, 1};
    LoopbackConnection* toB = new LoopbackConnection(0);
    LoopbackConnection* toA = new LoopbackConnection(1);
    int64_t step = 0;

    Session()
    {
        LoopbackConnection::bind(toB, toA);
        a.network->addConnection(toB);
        b.network->addConnection(toA);
    }
    ~Session()
    {
        a.network->removeRemoteConnections();
        b.network->removeRemoteConnections();
        delete toB;
        delete toA;
    }
    void frame()
    {
        ++step;
        const Time t{step * kFrame};
        a.frame(t);
        b.frame(t);
    }
};

void lockstep_project(benchmark::State& state)
{
    Session session;
    for (int i = 0; i < 240; ++i) // past the first late losses: the steady state
        session.frame();
    int64_t frames = 0;
    const int64_t before = g_allocations.load();
    const int64_t networkBefore = session.a.networkAllocations + session.b.networkAllocations;
    for (auto _ : state) {
        session.frame();
        ++frames;
        if (session.a.manager->hasError() || session.b.manager->hasError() || session.a.network->getError().isError()) {
            state.SkipWithError("the session failed");
            break;
        }
    }
    const int64_t allocations = g_allocations.load() - before;
    // Two machines a frame: the time per machine is half.
    state.SetItemsProcessed(frames * 2);
    state.counters["allocs_per_machine_frame"] = double(allocations) / double(frames * 2);
    state.counters["network_allocs"] =
        double(session.a.networkAllocations + session.b.networkAllocations - networkBefore) / double(frames * 2);
    state.counters["queue_a"] = session.a.manager->getPackageQueueLength();
}

// ---------------------------------------------------------------- the peer: std::map + memcpy

struct PlainRequest {
    int32_t value;
    int32_t id;
};
struct PlainPackage {
    int64_t time;
    int32_t machine;
    int32_t sequence;
    PlainRequest requests[kRequests];
};
using Key = std::tuple<int64_t, int32_t, int32_t>;

struct PlainMachine {
    std::map<Key, PlainPackage> queue;
    std::vector<PlainPackage> solid;
    std::vector<const PlainPackage*> tentative;
    int64_t latest[2] = {-1, -1};
    int32_t sequence = 0;
    int32_t counter = 0;
    int32_t id;
    explicit PlainMachine(int32_t id) : id(id) {}

    void receive(const std::vector<uint8_t>& wire)
    {
        for (size_t at = 0; at + sizeof(PlainPackage) <= wire.size(); at += sizeof(PlainPackage)) {
            PlainPackage p;
            memcpy(&p, wire.data() + at, sizeof p);
            queue.emplace(Key{p.time, p.machine, p.sequence}, p);
            latest[p.machine] = p.time;
        }
    }
    void frame(int64_t t, std::vector<uint8_t>& out)
    {
        PlainPackage p{t, id, ++sequence, {}};
        for (int i = 0; i < kRequests; ++i)
            p.requests[i] = {counter++, i};
        queue.emplace(Key{t, id, p.sequence}, p);
        latest[id] = t;
        const size_t at = out.size();
        out.resize(at + sizeof p);
        memcpy(out.data() + at, &p, sizeof p);
        const int64_t limit = std::min(latest[0], latest[1]);
        solid.clear();
        for (auto it = queue.begin(); it != queue.end() && std::get<0>(it->first) <= limit;) {
            solid.push_back(it->second);
            it = queue.erase(it);
        }
        tentative.clear();
        for (const auto& [key, package] : queue)
            if (std::get<0>(key) <= t)
                tentative.push_back(&package);
    }
};

void lockstep_map_memcpy(benchmark::State& state)
{
    PlainMachine a(0), b(1);
    std::vector<uint8_t> toB, toA;
    // Packages arrive three frames (50 ms) after they were sent, near the
    // loopback's 60 ms latency.
    std::vector<std::vector<uint8_t>> flightB(4), flightA(4);
    int64_t step = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        ++step;
        const int64_t t = step * kFrame;
        const size_t slot = size_t(step % 4);
        a.receive(flightA[slot]);
        flightA[slot].clear();
        a.frame(t, flightB[slot]);
        b.receive(flightB[(slot + 1) % 4]);
        flightB[(slot + 1) % 4].clear();
        b.frame(t, flightA[(slot + 3) % 4]);
        benchmark::DoNotOptimize(a.solid.data());
        benchmark::DoNotOptimize(b.tentative.data());
        ++frames;
    }
    state.SetItemsProcessed(frames * 2);
}

BENCHMARK(lockstep_project)->Unit(benchmark::kMicrosecond);
BENCHMARK(lockstep_map_memcpy)->Unit(benchmark::kMicrosecond);

// The per-machine figures and the ratio, after the table (two machines per iteration).
void printRatios(const RatioReporter& runs)
{
    const char* ours = "lockstep_project";
    const char* peer = "lockstep_map_memcpy";
    if (!runs.has(ours) || !runs.has(peer))
        return;
    const double project = runs.cpuTime(ours) / 2.0;
    const double mapMemcpy = runs.cpuTime(peer) / 2.0;
    printf("\nCPU us per frame per machine (8 requests a step): project %.2f, std::map + memcpy %.3f,"
           " project / peer %.1f; engine heap allocations per frame per machine %.2f, of them %.2f in"
           " updateReceive and updateSend\n",
           project, mapMemcpy, project / mapMemcpy, runs.counter(ours, "allocs_per_machine_frame"),
           runs.counter(ours, "network_allocs"));
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
