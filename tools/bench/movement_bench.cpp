// Each movement command kind's "kuMovementRequest" through the range coder
// beside Protocol Buffers' wire format coding the same values (each coded
// value a field: a 32-bit pattern as fixed32, the rest as varints, zero
// fields omitted, strings length-delimited), and computeIntent for 22
// players in one step. Prints bytes per request and project / protobuf
// ratios.
//
//   build/bench/tools/bench/movement_bench
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paStreamCoder.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "game/characters/CMovementConfig.h"
#include "game/movement/travel/CDampenedMoveGamer.h"
#include "game/movement/travel/CHitTargetAtTime.h"
#include "game/movement/turning/CIdleCommand.h"
#include "game/movement/travel/CMoveGamer.h"
#include "game/movement/travel/CMoveHeading.h"
#include "game/movement/travel/CMoveInCircleAroundPoint.h"
#include "game/movement/travel/CMoveToTarget.h"
#include "game/movement/travel/CMoveToTargetInArc.h"
#include "game/movement/requests/CMovementRequest.h"
#include "game/movement/turning/CRotateGamer.h"
#include "game/movement/turning/CStrafeAroundCircle.h"
#include "game/movement/turning/CStrafeCommand.h"
#include "game/movement/turning/CStrafeToTargetAtTime.h"
#include "game/movement/requests/paMovementCommandTypes.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/CMovementCommandContext.h"
#include "game/sim/movement/CMovementIntent.h"
#include "game/sim/prediction/CPositionInfo.h"

#include "tools/bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

struct Types {
    CMarshallingRegistrar registrar;
    CMarshaller marshaller;
    Types()
    {
        CMovementRequest::registerType(registrar);
        registerMovementCommandTypes(registrar);
        marshaller.build(nullptr, &registrar);
    }
};

Types& types()
{
    static Types t;
    return t;
}

Time sec(double s) { return Time{int64_t(s * 1e6)}; }

// One request of each kind, with the optional fields a behaviour sets.
std::vector<CMovementRequest*> makeRequests()
{
    CMoveToTarget* toTarget = new CMoveToTarget({12.0f, 30.0f}, {2.0f, 3.0f}, {0.0f, 1.0f});
    toTarget->faceBallDist.set(4.0f, DISTANCE_GRID);
    toTarget->speed.set(7.5f, SPEED_GRID);
    toTarget->idlePolicy.setName(paString::fromCString("ready"));
    toTarget->hasStopAtTarget = toTarget->stopAtTarget = true;
    CHitTargetAtTime* hit = new CHitTargetAtTime({-20.0f, 15.0f}, sec(9));
    hit->maxSpeed.set(6.0f, SPEED_GRID);
    CMoveToTargetInArc* arc = new CMoveToTargetInArc({10.0f, 10.0f}, {0.0f, 0.0f}, sec(1), sec(6), 5.0f);
    arc->stopDist.set(1.0f, DISTANCE_GRID);
    CMoveInCircleAroundPoint* circle = new CMoveInCircleAroundPoint({0.0f, 0.0f}, 8.0f, {8.0f, 0.0f}, {-8.0f, 0.0f});
    circle->speed = paGridStep::of(2.0f, SPEED_GRID);
    circle->idlePolicy = paString::fromCString("watch");
    CMovementCommand* commands[] = {
        new CStrafeCommand({1.0f, 0.0f}, {0.0f, 1.0f}, 1.5f),
        toTarget,
        arc,
        circle,
        new CMoveHeading({0.0f, -1.0f}, 2.5f),
        new CIdleCommand(paString::fromCString("idle_ready")),
        hit,
        new CMoveGamer({0.6f, 0.8f}, {1.0f, 0.0f}, 4.0f),
        new CStrafeAroundCircle({5.0f, 5.0f}, 6.0f, -1.0f, 2.0f, paString()),
        new CStrafeToTargetAtTime({3.0f, 4.0f}, {6.0f, 6.0f}, sec(12), paString::fromCString("set")),
        new CRotateGamer({-1.0f, 0.0f}, paString::fromCString("turn")),
        new CDampenedMoveGamer({0.0f, 0.0f}, {20.0f, 5.0f}, sec(1), sec(5), 3.0f),
    };
    std::vector<CMovementRequest*> requests;
    uint64_t guid = uint64_t(1) << 40;
    for (CMovementCommand* command : commands) {
        CMovementRequest* request = new CMovementRequest(7, CGuid(guid += 4097), command);
        request->hold();
        requests.push_back(request);
    }
    return requests;
}

const std::vector<CMovementRequest*>& requests()
{
    static const std::vector<CMovementRequest*> all = makeRequests();
    return all;
}

// ---- Protocol Buffers: the values the request codes, recorded.

struct CodedValue {
    uint64_t value;
    uint64_t range;
    std::string text;
    bool isText;
};

class Recorder final : public paStreamCoder {
public:
    std::vector<CodedValue> fields;
    void codeBytes(void* bytes, int32_t count) override
    {
        fields.push_back({0, 0, std::string(static_cast<const char*>(bytes), size_t(count)), true});
    }
    void codeValue(uint64_t* value, uint64_t n) override { fields.push_back({*value, n, {}, false}); }
    void codeString(paString* string, const paString*) override
    {
        fields.push_back({0, 0, string->isNull() ? std::string() : std::string(string->c_str()), true});
    }
    void forward(void* bytes, int32_t count) override { codeBytes(bytes, count); }
    int32_t mode() const override { return kModeWrite; }
    int32_t size() const override { return 0; }
    bool isOk() const override { return true; }
    void setFailed() override {}
};

std::vector<CodedValue> recordFields(CMovementRequest* request)
{
    Recorder recorder;
    paSerialiser s(&recorder, &types().marshaller, paStreamCoder::kModeWrite);
    paMarshalObject* object = request;
    types().marshaller.serialiseTyped(s, &object);
    return recorder.fields;
}

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

size_t encodeProtobuf(const std::vector<CodedValue>& fields, uint8_t* out, size_t capacity)
{
    google::protobuf::io::ArrayOutputStream array(out, int(capacity));
    CodedOutputStream os(&array);
    int number = 0;
    for (const CodedValue& f : fields) {
        ++number;
        if (f.isText) {
            if (f.text.empty())
                continue;
            os.WriteTag(WireFormatLite::MakeTag(number, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
            os.WriteVarint32(uint32_t(f.text.size()));
            os.WriteRaw(f.text.data(), int(f.text.size()));
        } else if (f.value == 0) {
            continue;
        } else if (f.range == (uint64_t(1) << 32)) {
            os.WriteTag(WireFormatLite::MakeTag(number, WireFormatLite::WIRETYPE_FIXED32));
            os.WriteLittleEndian32(uint32_t(f.value));
        } else {
            os.WriteTag(WireFormatLite::MakeTag(number, WireFormatLite::WIRETYPE_VARINT));
            os.WriteVarint64(f.value);
        }
    }
    return size_t(os.ByteCount());
}

bool decodeProtobuf(const uint8_t* data, size_t size, std::vector<CodedValue>* out)
{
    CodedInputStream is(data, int(size));
    for (CodedValue& f : *out) {
        f.value = 0;
        f.text.clear();
    }
    while (uint32_t tag = is.ReadTag()) {
        const size_t index = size_t(WireFormatLite::GetTagFieldNumber(tag)) - 1;
        if (index >= out->size())
            return false;
        CodedValue& f = (*out)[index];
        switch (WireFormatLite::GetTagWireType(tag)) {
        case WireFormatLite::WIRETYPE_LENGTH_DELIMITED: {
            uint32_t length;
            if (!is.ReadVarint32(&length) || !is.ReadString(&f.text, int(length)))
                return false;
            break;
        }
        case WireFormatLite::WIRETYPE_FIXED32: {
            uint32_t v;
            if (!is.ReadLittleEndian32(&v))
                return false;
            f.value = v;
            break;
        }
        default:
            if (!is.ReadVarint64(&f.value))
                return false;
        }
    }
    return true;
}

void request_project(benchmark::State& state)
{
    const int kind = int(state.range(0));
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    double bytes = 0;
    const auto& all = requests();
    for (auto _ : state) {
        bytes = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (kind >= 0 && size_t(kind) != i)
                continue;
            buffer->rewind();
            {
                paRangeCoderStream writer(buffer);
                {
                    paSerialiser s(&writer, &types().marshaller, writer.mode());
                    paMarshalObject* object = all[i];
                    types().marshaller.serialiseTyped(s, &object);
                }
                writer.finish();
            }
            bytes += buffer->position();
            paMessageBuffer* received = paMessageBuffer::makeReaderOf(*buffer);
            paMarshalObject* back = nullptr;
            bool ok;
            {
                paRangeCoderStream reader(received);
                paSerialiser s(&reader, &types().marshaller, reader.mode());
                ok = types().marshaller.serialiseTypedCreate(s, &back) && s.isOk();
            }
            paMessageBuffer::destroy(received);
            if (back)
                back->destroy();
            if (!ok) {
                state.SkipWithError("range coder round trip failed");
                break;
            }
        }
    }
    paMessageBuffer::destroy(buffer);
    state.counters["bytes_per_request"] = kind >= 0 ? bytes : bytes / double(all.size());
}

void request_protobuf(benchmark::State& state)
{
    const int kind = int(state.range(0));
    std::vector<std::vector<CodedValue>> recorded;
    for (CMovementRequest* request : requests())
        recorded.push_back(recordFields(request));
    std::vector<uint8_t> out(4096);
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (size_t i = 0; i < recorded.size(); ++i) {
            if (kind >= 0 && size_t(kind) != i)
                continue;
            const size_t n = encodeProtobuf(recorded[i], out.data(), out.size());
            bytes += double(n);
            std::vector<CodedValue> back = recorded[i];
            if (!decodeProtobuf(out.data(), n, &back)) {
                state.SkipWithError("protobuf round trip failed");
                break;
            }
        }
    }
    state.counters["bytes_per_request"] = kind >= 0 ? bytes : bytes / double(recorded.size());
}

// -1: all twelve kinds in turn; 0 to 11: one kind, in the registry's order.
BENCHMARK(request_project)->DenseRange(-1, 11)->Unit(benchmark::kNanosecond);
BENCHMARK(request_protobuf)->DenseRange(-1, 11)->Unit(benchmark::kNanosecond);

// ---- computeIntent for 22 players, each with one of the kinds.

void intents_22_players(benchmark::State& state)
{
    constexpr int32_t kPlayers = 22;
    CIdManager ids;
    auto makePool = [&](int32_t size) {
        void* storage = operator new(size_t(CIdPool::totalSize(kPlayers, size)), std::align_val_t(16));
        return ::new (storage) CIdPool(kPlayers, size);
    };
    CIdPool* positions = makePool(int32_t(sizeof(CPositionInfo)));
    CIdPool* velocities = makePool(int32_t(sizeof(CVelocityInfo)));
    CMovementCommandContext contexts[kPlayers];
    for (uint8_t id = 0; id < kPlayers; ++id) {
        ::new (positions->insert(id, &ids)) CPositionInfo{{float(id) * 3.0f - 30.0f, float(id % 5) * 7.0f}, {0.0f, 1.0f}};
        ::new (velocities->insert(id, &ids)) CVelocityInfo{{1.0f, 2.0f}};
    }
    CMovementConfig config;
    config.gamerShouldStopSpeed = 0.5f;
    CMovementAttributes attributes{};
    attributes.values[2] = 6.0f;
    attributes.maxSpeed = 8.0f;
    const auto& all = requests();
    int64_t step = 0;
    for (auto _ : state) {
        ++step;
        for (uint8_t id = 0; id < kPlayers; ++id) {
            CMovementCommandStep s;
            s.playerId = id;
            s.positionInfoPool = positions;
            s.velocityInfoPool = velocities;
            s.movementAttributes = &attributes;
            s.movementConfig = &config;
            s.ballPosition = {1.0f, 0.5f, 2.0f};
            s.now = Time{1000000 + step * 16667};
            s.context = &contexts[id];
            CMovementIntent intent;
            all[id % all.size()]->command()->computeIntent(s, &intent);
            benchmark::DoNotOptimize(intent);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPlayers);
}
BENCHMARK(intents_22_players)->Unit(benchmark::kMicrosecond);

void printRatios(const RatioReporter& runs)
{
    const char* ours = "request_project/-1";
    const char* peer = "request_protobuf/-1";
    if (!runs.has(ours) || !runs.has(peer))
        return;
    const double bytesOurs = runs.counter(ours, "bytes_per_request");
    const double bytesPeer = runs.counter(peer, "bytes_per_request");
    printf("\nmean bytes per request: project %.1f (4 of them the block length), protobuf %.1f; project / protobuf "
           "%.2f, without the block length %.2f\n",
           bytesOurs, bytesPeer, bytesOurs / bytesPeer, (bytesOurs - 4) / bytesPeer);
    printf("encode+decode CPU: project / protobuf %.2f\n", runs.cpuTime(ours) / runs.cpuTime(peer));
    for (int kind = 0; kind < 12; ++kind) {
        const std::string a = "request_project/" + std::to_string(kind);
        const std::string b = "request_protobuf/" + std::to_string(kind);
        if (runs.has(a.c_str()) && runs.has(b.c_str()))
            printf("  kind %2d: %5.1f bytes (%.1f without the length) vs %5.1f\n", kind,
                   runs.counter(a.c_str(), "bytes_per_request"), runs.counter(a.c_str(), "bytes_per_request") - 4,
                   runs.counter(b.c_str(), "bytes_per_request"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
