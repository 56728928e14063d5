// The range coder and value coders beside Protocol Buffers' wire format on
// the same fields: a fixed-seed corpus of frames, each 2 packages of 8
// requests with quantised positions, times coded against their package time,
// ids and bools. Prints ns per value, coded bytes per frame against the
// information limit ceil(sum log2 N / 8), and project / protobuf ratios.
//
//   build/bench/tools/bench/panet_bench
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/codec/paQuantise.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paValueCoders.h"

#include "tools/bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 1000;
constexpr int kPackages = 2;
constexpr int kRequests = 8;
// Package times are left out of this count, so one pass over the corpus is 1000 * 2 * 8 * 5 =
// 80,000 values.
constexpr int kValuesPerRequest = 5; // x, y, time, id, flag
// Ids run from 0 to 128. That is just over 7 bits (log2 129 = 7.01) for the range coder, while a
// varint needs a second byte for id 128 alone.
constexpr uint64_t kIdRange = 129;

struct Request {
    quantisedVec2 position;
    // Held as an absolute time here; both codecs write it as a difference from the package's time.
    int64_t time;
    uint8_t id;
    bool flag;
};
struct Package {
    int64_t time;
    Request requests[kRequests];
};
struct Frame {
    Package packages[kPackages];
};

// Lower corner, upper corner and step: nominally 500 / 0.01 = 50,000 steps on each axis. frameBits
// repeats these numbers, so the two must change together or the limit is wrong.
const range2D kPitch = {vec2(-250.0f, -250.0f), vec2(250.0f, 250.0f), vec2(0.01f, 0.01f)};

std::vector<Frame> makeCorpus()
{
    std::mt19937_64 random(20261213);
    // The edge of the range is 250 / 40 = 6.25 standard deviations out, so the corpus hardly ever
    // comes near it.
    std::normal_distribution<float> spread(0.0f, 40.0f);
    std::vector<Frame> frames(kFrames);
    int64_t clock = 1000000000;
    for (Frame& frame : frames) {
        for (Package& package : frame.packages) {
            // The clock runs on across packages and frames, so package times keep rising:
            // 1,000,166,667, then 1,000,333,334 and so on.
            clock += 166667;
            package.time = clock;
            for (Request& r : package.requests) {
                // One generator feeds every field, so adding, dropping or reordering a draw
                // changes all later values and makes sizes incomparable with earlier runs. The
                // standard fixes the engine's numbers but not those of normal_distribution, so
                // positions can also differ between standard libraries.
                r.position = quantiseVec2(vec2(spread(random), spread(random)), kPitch);
                // Mostly just after the package time; now and then far off.
                r.time = random() % 16 == 0 ? clock - int64_t(random() % 100000000)
                                            : clock + int64_t(random() % 50000);
                r.id = uint8_t(random() % kIdRange);
                r.flag = random() % 3 == 0;
            }
        }
    }
    return frames;
}

const std::vector<Frame>& corpus()
{
    // Built on the first call and then shared, so both codecs work on identical frames. Each
    // benchmark calls this before its timed loop.
    static const std::vector<Frame> frames = makeCorpus();
    return frames;
}

// Bits of information in a frame as the coder sees it: every field is one of
// N equally likely values.
double frameBits(const Frame& frame)
{
    // N steps have N + 1 end points, hence the + 1. With 50,001 values an axis takes 15.6 bits and
    // a position 31.2.
    const double position = 2 * std::log2(double(quantiseStepCount(-250.0f, 250.0f, 0.01f) + 1));
    double bits = 0;
    for (const Package& package : frame.packages) {
        bits += 64; // the package time, in full
        for (const Request& r : package.requests) {
            // The subtraction is unsigned, so a request even 1 before its package wraps to 2^64 -
            // 1 and is counted at the full 64 bits.
            const uint64_t d = uint64_t(r.time - package.time);
            // One of the single bits is the flag, the other the choice between the 24-bit and
            // 64-bit delta. A usual request comes to 31.2 + 7.0 + 1 + 1 + 24 = 64.2 bits, a
            // far-off one to 104.2.
            bits += position + std::log2(double(kIdRange)) + 1 + 1 + (d > 0xFFFFFFu ? 64 : 24);
        }
    }
    return bits;
}

// Serves both directions: the mode given to the serialiser decides whether the fields are read
// from the frame or stored into it. The order of the calls is therefore the format, and writer and
// reader cannot drift apart.
void serialiseFrame(paSerialiser& s, Frame& frame)
{
    for (Package& package : frame.packages) {
        serialiseInt64(s, &package.time);
        // Pushed only after the package time has been through the serialiser, so that a reader has
        // the decoded value to measure the request times against. The pop below keeps one
        // package's time from reaching the next.
        s.pushContext(&paSerialiser::kTimeContext, uint64_t(package.time));
        for (Request& r : package.requests) {
            serialiseQuantisedVec2(s, &r.position, kPitch);
            serialiseInt64Delta(s, &r.time);
            // The ranged coder works on a 64-bit value, so the id goes through a copy. Storing it
            // back matters when reading; when writing it puts the same id back.
            uint64_t id = r.id;
            serialiseRangedUInt64(s, &id, kIdRange);
            r.id = uint8_t(id);
            serialiseBool(s, &r.flag);
        }
        s.popContext(&paSerialiser::kTimeContext);
    }
}

// The coded size of each frame, block length included.
int32_t encodeProject(Frame& frame, paMessageBuffer* buffer)
{
    // One buffer serves every frame; rewinding makes the position returned below the size of this
    // frame alone.
    buffer->rewind();
    paRangeCoderStream writer(buffer);
    {
        paSerialiser s(&writer, nullptr, writer.mode());
        serialiseFrame(s, frame);
    }
    // This must come before the position is read, so that whatever the coder writes at the end is
    // counted.
    writer.finish();
    return buffer->position();
}

bool decodeProject(const paMessageBuffer* buffer, Frame* out)
{
    paMessageBuffer* received = paMessageBuffer::makeReaderOf(*buffer);
    bool ok;
    {
        paRangeCoderStream reader(received);
        paSerialiser s(&reader, nullptr, reader.mode());
        serialiseFrame(s, *out);
        // Taken while the serialiser still exists. The inner scope also ends the reader before the
        // buffer it was built on is destroyed.
        ok = s.isOk();
    }
    paMessageBuffer::destroy(received);
    return ok;
}

// The same fields as a proto3 message would be written by generated code:
// Frame { repeated Package packages = 1; } Package { sint64 time = 1;
// repeated Request requests = 2; } Request { uint32 x = 1; uint32 y = 2;
// sint64 time_delta = 3; uint32 id = 4; bool flag = 5; } (zero fields omitted).
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

// Must apply the same zero-skipping as encodeProtobuf, because the result is written as the length
// prefix. Field numbers below 16 give one-byte tags. For example, x and y of 25,000 take 4 bytes
// each, a delta of 40,000 (zigzag 80,000) takes 4, id 100 takes 2 and a set flag 2: 16 bytes.
size_t requestSize(const Request& r, int64_t packageTime)
{
    // Zigzag keeps small negative numbers short: -1 becomes 1 and 1 becomes 2. Even an offset of
    // -99,999,999 fits a 4-byte varint, where frameBits counts 64 bits.
    const uint64_t zz = WireFormatLite::ZigZagEncode64(r.time - packageTime);
    size_t n = 0;
    n += r.position.x ? 1 + CodedOutputStream::VarintSize64(r.position.x) : 0;
    n += r.position.y ? 1 + CodedOutputStream::VarintSize64(r.position.y) : 0;
    n += zz ? 1 + CodedOutputStream::VarintSize64(zz) : 0;
    n += r.id ? 1 + CodedOutputStream::VarintSize32(r.id) : 0;
    n += r.flag ? 2 : 0;
    return n;
}

size_t packageSize(const Package& p)
{
    const uint64_t zz = WireFormatLite::ZigZagEncode64(p.time);
    size_t n = zz ? 1 + CodedOutputStream::VarintSize64(zz) : 0;
    for (const Request& r : p.requests) {
        const size_t rs = requestSize(r, p.time);
        // The tag and the length are written even for a request whose fields are all zero, which
        // still costs 2 bytes.
        n += 1 + CodedOutputStream::VarintSize64(rs) + rs;
    }
    return n;
}

// Lengths precede contents, so each package is sized before it is written. requestSize thus runs
// twice per request, and both runs are part of the timed work. The frame itself gets no length
// prefix.
size_t encodeProtobuf(const Frame& frame, uint8_t* out, size_t capacity)
{
    google::protobuf::io::ArrayOutputStream array(out, int(capacity));
    CodedOutputStream os(&array);
    for (const Package& p : frame.packages) {
        os.WriteTag(WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
        os.WriteVarint64(packageSize(p));
        // The time goes out ahead of the requests because decodeProtobuf adds each delta to the
        // package time it has read so far.
        if (const uint64_t zz = WireFormatLite::ZigZagEncode64(p.time)) {
            os.WriteTag(WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_VARINT));
            os.WriteVarint64(zz);
        }
        for (const Request& r : p.requests) {
            os.WriteTag(WireFormatLite::MakeTag(2, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
            os.WriteVarint64(requestSize(r, p.time));
            // Listed in field-number order, so index f is field f + 1.
            const uint64_t fields[5] = {r.position.x, r.position.y, WireFormatLite::ZigZagEncode64(r.time - p.time),
                                        r.id, r.flag ? 1u : 0u};
            for (int f = 0; f < 5; ++f)
                if (fields[f]) {
                    os.WriteTag(WireFormatLite::MakeTag(f + 1, WireFormatLite::WIRETYPE_VARINT));
                    os.WriteVarint64(fields[f]);
                }
        }
    }
    return size_t(os.ByteCount());
}

// A true result says only that what was read was accepted, not that every package or request
// arrived; the callers rely on sameFrame for that.
bool decodeProtobuf(const uint8_t* data, size_t size, Frame* out)
{
    CodedInputStream is(data, int(size));
    int packageIndex = 0;
    while (uint32_t tag = is.ReadTag()) {
        uint32_t length;
        if (tag != WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED) || !is.ReadVarint32(&length) ||
            packageIndex >= kPackages)
            return false;
        Package& p = out->packages[packageIndex++];
        // The caller reuses one frame for all decodes, so this clears the previous frame's values,
        // and an omitted time reads as 0.
        p = Package{};
        // Within the limit ReadTag returns 0 at the package's last byte, which ends the inner
        // loop. Limits nest and must be popped in reverse order.
        const auto packageLimit = is.PushLimit(int(length));
        int requestIndex = 0;
        while (uint32_t ptag = is.ReadTag()) {
            uint64_t v;
            if (ptag == WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_VARINT)) {
                if (!is.ReadVarint64(&v))
                    return false;
                p.time = WireFormatLite::ZigZagDecode64(v);
                continue;
            }
            if (ptag != WireFormatLite::MakeTag(2, WireFormatLite::WIRETYPE_LENGTH_DELIMITED) ||
                !is.ReadVarint32(&length) || requestIndex >= kRequests)
                return false;
            Request& r = p.requests[requestIndex++];
            // Zero is the value of any field the writer omitted.
            uint64_t fields[5] = {};
            const auto requestLimit = is.PushLimit(int(length));
            while (uint32_t rtag = is.ReadTag()) {
                const int field = int(WireFormatLite::GetTagFieldNumber(rtag));
                if (field < 1 || field > 5 || !is.ReadVarint64(&fields[field - 1]))
                    return false;
            }
            is.PopLimit(requestLimit);
            r.position = {fields[0], fields[1]};
            r.time = p.time + WireFormatLite::ZigZagDecode64(fields[2]);
            r.id = uint8_t(fields[3]);
            r.flag = fields[4] != 0;
        }
        is.PopLimit(packageLimit);
        // A request's time is relative to its package's, which may come after.
    }
    return true;
}

bool sameFrame(const Frame& a, const Frame& b)
{
    for (int p = 0; p < kPackages; ++p)
        for (int i = 0; i < kRequests; ++i) {
            const Request& x = a.packages[p].requests[i];
            const Request& y = b.packages[p].requests[i];
            if (x.position.x != y.position.x || x.position.y != y.position.y || x.time != y.time || x.id != y.id ||
                x.flag != y.flag)
                return false;
        }
    return true;
}

// The byte totals are for one pass over the corpus, not for all iterations.
void reportSizes(benchmark::State& state, double bytes, double limitBytes)
{
    state.SetItemsProcessed(state.iterations() * kFrames * kPackages * kRequests * kValuesPerRequest);
    state.counters["bytes_per_frame"] = bytes / kFrames;
    state.counters["limit_per_frame"] = limitBytes / kFrames;
    state.counters["size_over_limit"] = bytes / limitBytes;
}

// Rounds up per frame, since each frame is coded by itself. With only usual requests a frame is 2
// * (64 + 8 * 64.23) = 1155.7 bits, so 145 bytes; each far-off request adds 5.
double limitBytes()
{
    double total = 0;
    for (const Frame& frame : corpus())
        total += std::ceil(frameBits(frame) / 8);
    return total;
}

void codec_project(benchmark::State& state)
{
    // A copy, because serialiseFrame needs frames it may write to.
    std::vector<Frame> frames = corpus();
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    Frame back;
    double bytes = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the last pass is what gets reported.
        bytes = 0;
        for (Frame& frame : frames) {
            bytes += encodeProject(frame, buffer);
            if (!decodeProject(buffer, &back) || !sameFrame(frame, back)) {
                state.SkipWithError("range coder round trip failed");
                break;
            }
        }
    }
    paMessageBuffer::destroy(buffer);
    reportSizes(state, bytes, limitBytes());
}

void codec_protobuf(benchmark::State& state)
{
    const std::vector<Frame>& frames = corpus();
    // Ample: with every 64-bit varint at its 10-byte maximum a frame is still only 668 bytes.
    std::vector<uint8_t> out(4096);
    Frame back;
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const Frame& frame : frames) {
            const size_t n = encodeProtobuf(frame, out.data(), out.size());
            bytes += double(n);
            if (!decodeProtobuf(out.data(), n, &back) || !sameFrame(frame, back)) {
                state.SkipWithError("protobuf round trip failed");
                break;
            }
        }
    }
    reportSizes(state, bytes, limitBytes());
}

// Both rows must stay in microseconds, as printRatios multiplies their times by 1000 to get
// nanoseconds.
BENCHMARK(codec_project)->Unit(benchmark::kMicrosecond);
BENCHMARK(codec_protobuf)->Unit(benchmark::kMicrosecond);

// The time per value and the size of each run, and their ratios, after the table.
void printRatios(const RatioReporter& runs)
{
    const char* ours = "codec_project";
    const char* peer = "codec_protobuf";
    // A benchmark filter can leave out either row, and then there is no ratio to print.
    if (!runs.has(ours) || !runs.has(peer))
        return;
    const double values = double(kFrames) * kPackages * kRequests * kValuesPerRequest;
    // For example, 4,000 microseconds a pass is 4,000,000 / 80,000 = 50 ns per value.
    const double nsOurs = runs.cpuTime(ours) * 1000.0 / values;
    const double nsPeer = runs.cpuTime(peer) * 1000.0 / values;
    const double bytesOurs = runs.counter(ours, "bytes_per_frame");
    const double bytesPeer = runs.counter(peer, "bytes_per_frame");
    const double limit = runs.counter(peer, "limit_per_frame");
    printf("\nencode+decode CPU ns per value: project %.2f, protobuf %.2f, project / protobuf %.2f\n", nsOurs,
           nsPeer, nsOurs / nsPeer);
    printf("bytes per frame: project %.1f (4 of them the block length), protobuf %.1f, limit %.1f;"
           " project / protobuf %.2f, project / limit %.3f\n",
           bytesOurs, bytesPeer, limit, bytesOurs / bytesPeer, bytesOurs / limit);
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithSummary(argc, argv, printRatios);
}
