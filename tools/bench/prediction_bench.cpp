// One frame's "kuMovementPredictionMessage" for 11 players through the range
// coder beside Protocol Buffers' wire format coding the same fields: a
// fixed-seed corpus of frames, the same quantised steps on both sides.
// Prints ns per frame, coded bytes per frame and project / protobuf ratios.
//
//   build/bench/tools/bench/prediction_bench
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "game/sim/prediction/kuMovementPredictionMessage.h"

#include "tools/bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kFrames = 1000;
constexpr int kPlayers = 11;
using Message = kuMovementPredictionMessage;

std::vector<paCountedRef<Message>> makeCorpus()
{
    std::mt19937_64 random(20261214);
    std::normal_distribution<float> spread(0.0f, 40.0f);
    std::uniform_real_distribution<float> step(-0.9f, 0.9f);
    std::vector<paCountedRef<Message>> frames;
    int64_t clock = 1000000000;
    for (int f = 0; f < kFrames; ++f) {
        clock += 16667;
        paCountedRef<Message> message(new Message(Time{clock}));
        for (int i = 0; i < kPlayers; ++i) {
            const vec2 at{spread(random), spread(random)};
            message->addPrediction(uint8_t(i), at, {at.x + step(random), at.y + step(random)});
        }
        frames.push_back(message);
    }
    return frames;
}

const std::vector<paCountedRef<Message>>& corpus()
{
    static const std::vector<paCountedRef<Message>> frames = makeCorpus();
    return frames;
}

bool sameRecords(const Message& a, const Message& b)
{
    if (!(a.time == b.time) || a.entries.getCount() != b.entries.getCount())
        return false;
    for (int32_t i = 0; i < a.entries.getCount(); ++i) {
        const CMovementPredictionRecord& x = a.entries[i];
        const CMovementPredictionRecord& y = b.entries[i];
        if (x.objectId != y.objectId || x.positionX != y.positionX || x.positionZ != y.positionZ ||
            x.motionX != y.motionX || x.motionZ != y.motionZ)
            return false;
    }
    return true;
}

// The proto3 message generated code would write: Prediction { sint64 time = 1;
// repeated Entry entries = 2; } Entry { uint32 id = 1; uint32 position_x = 2;
// uint32 position_z = 3; uint32 motion_x = 4; uint32 motion_z = 5; } (zero
// fields omitted).
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

void fieldsOf(const CMovementPredictionRecord& r, uint64_t (&fields)[5])
{
    fields[0] = r.objectId;
    fields[1] = uint64_t(r.positionX);
    fields[2] = uint64_t(r.positionZ);
    fields[3] = uint64_t(r.motionX);
    fields[4] = uint64_t(r.motionZ);
}

size_t entrySize(const CMovementPredictionRecord& r)
{
    uint64_t fields[5];
    fieldsOf(r, fields);
    size_t n = 0;
    for (uint64_t v : fields)
        n += v ? 1 + CodedOutputStream::VarintSize64(v) : 0;
    return n;
}

size_t encodeProtobuf(const Message& message, uint8_t* out, size_t capacity)
{
    google::protobuf::io::ArrayOutputStream array(out, int(capacity));
    CodedOutputStream os(&array);
    if (const uint64_t zz = WireFormatLite::ZigZagEncode64(message.time.microseconds)) {
        os.WriteTag(WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_VARINT));
        os.WriteVarint64(zz);
    }
    for (const CMovementPredictionRecord& r : message.entries) {
        os.WriteTag(WireFormatLite::MakeTag(2, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
        os.WriteVarint64(entrySize(r));
        uint64_t fields[5];
        fieldsOf(r, fields);
        for (int f = 0; f < 5; ++f)
            if (fields[f]) {
                os.WriteTag(WireFormatLite::MakeTag(f + 1, WireFormatLite::WIRETYPE_VARINT));
                os.WriteVarint64(fields[f]);
            }
    }
    return size_t(os.ByteCount());
}

bool decodeProtobuf(const uint8_t* data, size_t size, Message* out)
{
    CodedInputStream is(data, int(size));
    out->entries.clear();
    out->time = Time{};
    while (uint32_t tag = is.ReadTag()) {
        uint64_t v;
        if (tag == WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_VARINT)) {
            if (!is.ReadVarint64(&v))
                return false;
            out->time = Time{WireFormatLite::ZigZagDecode64(v)};
            continue;
        }
        uint32_t length;
        if (tag != WireFormatLite::MakeTag(2, WireFormatLite::WIRETYPE_LENGTH_DELIMITED) || !is.ReadVarint32(&length))
            return false;
        uint64_t fields[5] = {};
        const auto limit = is.PushLimit(int(length));
        while (uint32_t etag = is.ReadTag()) {
            const int field = int(WireFormatLite::GetTagFieldNumber(etag));
            if (field < 1 || field > 5 || !is.ReadVarint64(&fields[field - 1]))
                return false;
        }
        is.PopLimit(limit);
        CMovementPredictionRecord* r = out->entries.pushBack();
        if (!r)
            return false;
        *r = {uint8_t(fields[0]), int64_t(fields[1]), int64_t(fields[2]), int64_t(fields[3]), int64_t(fields[4])};
    }
    return true;
}

void reportSizes(benchmark::State& state, double bytes)
{
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["bytes_per_frame"] = bytes / kFrames;
}

void prediction_project(benchmark::State& state)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    paCountedRef<Message> back(new Message());
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const paCountedRef<Message>& frame : corpus()) {
            buffer->rewind();
            {
                paRangeCoderStream writer(buffer);
                {
                    paSerialiser s(&writer, nullptr, writer.mode());
                    frame->serialiseFields(s);
                }
                writer.finish();
            }
            bytes += buffer->position();
            paMessageBuffer* received = paMessageBuffer::makeReaderOf(*buffer);
            bool ok;
            {
                paRangeCoderStream reader(received);
                paSerialiser s(&reader, nullptr, reader.mode());
                ok = back->serialiseFields(s) && s.isOk();
            }
            paMessageBuffer::destroy(received);
            if (!ok || !sameRecords(*frame.get(), *back.get())) {
                state.SkipWithError("range coder round trip failed");
                break;
            }
        }
    }
    paMessageBuffer::destroy(buffer);
    reportSizes(state, bytes);
}

void prediction_protobuf(benchmark::State& state)
{
    std::vector<uint8_t> out(4096);
    paCountedRef<Message> back(new Message());
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const paCountedRef<Message>& frame : corpus()) {
            const size_t n = encodeProtobuf(*frame.get(), out.data(), out.size());
            bytes += double(n);
            if (!decodeProtobuf(out.data(), n, back.get()) || !sameRecords(*frame.get(), *back.get())) {
                state.SkipWithError("protobuf round trip failed");
                break;
            }
        }
    }
    reportSizes(state, bytes);
}

BENCHMARK(prediction_project)->Unit(benchmark::kMicrosecond);
BENCHMARK(prediction_protobuf)->Unit(benchmark::kMicrosecond);

void printRatios(const RatioReporter& runs)
{
    const char* ours = "prediction_project";
    const char* peer = "prediction_protobuf";
    if (!runs.has(ours) || !runs.has(peer))
        return;
    const double bytesOurs = runs.counter(ours, "bytes_per_frame");
    const double bytesPeer = runs.counter(peer, "bytes_per_frame");
    printf("\nencode+decode CPU ns per frame of %d players: project %.0f, protobuf %.0f, project / protobuf %.2f\n",
           kPlayers, runs.cpuTime(ours) * 1000.0 / kFrames, runs.cpuTime(peer) * 1000.0 / kFrames,
           runs.cpuTime(ours) / runs.cpuTime(peer));
    printf("bytes per frame: project %.1f (4 of them the block length), protobuf %.1f; project / protobuf %.2f,"
           " without the block length %.2f\n",
           bytesOurs, bytesPeer, bytesOurs / bytesPeer, (bytesOurs - 4) / bytesPeer);
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
